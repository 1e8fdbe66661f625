/*
 * Exercises the whole processor from the outside: what a host sees, how it is configured from the
 * environment, and how its assistant parts share state with it. Several tests concern lifetime:
 * the local model is shared by live processors and released with the last one, and a worker
 * waiting on the message thread must be let go when its owner disappears. The test's own thread
 * acts as the message thread, so posted calls arrive only while a test runs the message loop, and
 * some tests hold that back on purpose.
 */
#include <gtest/gtest.h>

#include "ProcessorTestSupport.h"
#include "support/MessageLoop.h"

#include <cstdlib>
#include <memory>
#include <thread>

using namespace zarvik;

namespace
{
/** Sets or unsets an environment variable for the life of the object. */
class ScopedEnv
{
public:
    // Only the pointer is kept, so the name must outlive this object, as a string literal does. A
    // null value means the variable is to be absent.
    ScopedEnv (const char* name, const char* value) : name (name)
    {
        if (value != nullptr)
            ::setenv (name, value, 1);
        else
            ::unsetenv (name);
    }
    ~ScopedEnv() { ::unsetenv (name); }

private:
    const char* name;
};
} // namespace

TEST (ZarvikProcessor, TwoProcessorsShareOneLocalModelUntilBothAreGone)
{
    auto a = std::make_unique<ZarvikProcessor>();
    auto b = std::make_unique<ZarvikProcessor>();
    ASSERT_NE (a->getLocalModel(), nullptr);
    EXPECT_EQ (a->getLocalModel(), b->getLocalModel());
    // A weak pointer lets the test watch the model without keeping it alive itself.
    std::weak_ptr<ai::LocalModel> model = a->getLocalModel();

    a.reset();
    EXPECT_FALSE (model.expired()); // still held by the second
    b.reset();
    EXPECT_TRUE (model.expired());

    auto c = std::make_unique<ZarvikProcessor>();
    ASSERT_NE (c->getLocalModel(), nullptr);
    // The third processor gets a new model; the weak pointer to the first one stays expired.
    EXPECT_EQ (model.lock(), nullptr);
    EXPECT_FALSE (c->getLocalModel()->isReady());
}

TEST (ZarvikProcessor, ProcessorsBuiltOnTwoThreadsAtOnceShareTheModel)
{
    std::unique_ptr<ZarvikProcessor> a, b;
    std::thread t ([&] { a = std::make_unique<ZarvikProcessor>(); });
    b = std::make_unique<ZarvikProcessor>();
    // The join comes before the comparison because the other thread is the one that writes a.
    t.join();
    EXPECT_EQ (a->getLocalModel(), b->getLocalModel());
}

TEST (ZarvikProcessor, HostOverridesAndInitialMembers)
{
    ZarvikProcessor p;
    EXPECT_EQ (p.getName(), "KIV Zuri");
    EXPECT_EQ (p.getTailLengthSeconds(), 10.0);
    EXPECT_FALSE (p.acceptsMidi());
    EXPECT_FALSE (p.producesMidi());
    EXPECT_FALSE (p.isMidiEffect());
    EXPECT_TRUE (p.hasEditor());
    EXPECT_EQ (p.getNumPrograms(), 1);
    EXPECT_EQ (p.getCurrentProgram(), 0);
    EXPECT_EQ (p.getProgramName (0), "");
    // There is a single program, so choosing another index leaves the current one at 0.
    p.setCurrentProgram (3);
    EXPECT_EQ (p.getCurrentProgram(), 0);

    EXPECT_EQ (p.selectedEffect, "pitch");
    EXPECT_EQ (p.sendNames, juce::StringArray ({ "SEND A", "SEND B", "SEND C", "SEND D" }));
    EXPECT_EQ (p.sendOrder, juce::Array<int> ({ 1, 2, 3, 4 }));
    EXPECT_EQ (p.getLastTotalLatency(), -1);
    EXPECT_TRUE (p.isLiveMode());
    EXPECT_NE (p.getChainHost(), nullptr);
    EXPECT_NE (p.getChainAgent(), nullptr);
    EXPECT_EQ (p.getRequestEngine().presetFolder.getFileName(), "Presets");
    EXPECT_EQ (p.getRequestEngine().presetFolder.getParentDirectory().getFileName(), "PLIM");

    // Stereo "Input" and "Output" buses; also mono in and out, never mixed.
    EXPECT_EQ (p.getBus (true, 0)->getName(), "Input");
    EXPECT_EQ (p.getBus (false, 0)->getName(), "Output");
    EXPECT_EQ (p.getTotalNumInputChannels(), 2);
    using Set = juce::AudioChannelSet;
    const auto layout = [] (Set in, Set out)
    {
        juce::AudioProcessor::BusesLayout l;
        l.inputBuses.add (in);
        l.outputBuses.add (out);
        return l;
    };
    EXPECT_TRUE (p.isBusesLayoutSupported (layout (Set::stereo(), Set::stereo())));
    EXPECT_TRUE (p.isBusesLayoutSupported (layout (Set::mono(), Set::mono())));
    EXPECT_FALSE (p.isBusesLayoutSupported (layout (Set::mono(), Set::stereo())));
    EXPECT_FALSE (p.isBusesLayoutSupported (layout (Set::create5point1(), Set::create5point1())));
}

TEST (ZarvikProcessor, CommandServerComesFromTheEnvironment)
{
    struct Case
    {
        const char* backend;
        const char* model;
        const char* expectedUrl;
        const char* expectedModel;
        bool enabled;
    };
    // The last row sets both variables to empty strings and expects the same result as leaving
    // them unset: the default address, no model name and the model path switched off.
    const Case cases[] = {
        { nullptr, nullptr, "http://127.0.0.1:8787", "", false },
        { "http://127.0.0.1:9911", "tiny-voice", "http://127.0.0.1:9911", "tiny-voice", true },
        { "", "", "http://127.0.0.1:8787", "", false },
    };
    for (const auto& c : cases)
    {
        // Both variables are in place before the processor is built, so its configuration comes
        // from this row. Being declared first, they also outlast it.
        const ScopedEnv backend ("PLIM_BACKEND", c.backend);
        const ScopedEnv model ("PLIM_MODEL", c.model);
        ZarvikProcessor p;
        const auto& config = p.getCommandClient().config;
        EXPECT_EQ (config.baseUrl, c.expectedUrl);
        EXPECT_EQ (config.model, c.expectedModel);
        EXPECT_EQ (config.token, "");
        EXPECT_EQ (config.timeoutMs, 6000);
        EXPECT_EQ (config.failureThreshold, 3);
        EXPECT_EQ (config.cooldownMs, 15000);
        EXPECT_EQ (p.getTextPipeline().modelPathOn, c.enabled);
    }
}

TEST (ZarvikProcessor, AssistantHooksAnswerWithoutAModel)
{
    ZarvikProcessor p;
    auto& rules = p.getTextPipeline().getVoiceRules();
    EXPECT_EQ (p.modelCompletion ("make it warmer"), "");
    EXPECT_EQ (rules.selectedEffectId(), "pitch");
    EXPECT_EQ (rules.fallbackEffectId(), "");
    EXPECT_EQ (rules.undoAgentTurn(), "");
    EXPECT_FALSE (rules.hasUnsavedChanges());

    // Changes made while a preset loads do not count as unsaved edits. The same kind of
    // notification after the flag is cleared does.
    p.presetLoading = true;
    rules.markChainChanged();
    EXPECT_FALSE (rules.hasUnsavedChanges());
    p.presetLoading = false;
    p.getRequestEngine().changeListener();
    EXPECT_TRUE (rules.hasUnsavedChanges());

    juce::var outcome;
    // The callback has already run when the call returns, since the outcome is read next without
    // running the message loop. The return value is true even though the outcome says ok is false,
    // so it must not be read as success.
    EXPECT_TRUE (p.askChainAgent ("add reverb", [&] (juce::var v) { outcome = v; }));
    EXPECT_FALSE ((bool) outcome["ok"]);
    EXPECT_EQ (outcome["reply"].toString(), "Local AI isn't set up yet. Set it up in Settings.");
    EXPECT_FALSE (p.isAgentBusy());
}

TEST (ZarvikProcessor, SpeakingCallbackHoldsTheInputGuard)
{
    ZarvikProcessor p;
    auto& guard = p.getSpeakingGuard();
    auto& speak = p.getSpeechEngine().onSpeakingChange;
    // Holds are counted, not switched: two starts and one end leave one hold, so the guard stays
    // active until the second end.
    speak (true);
    speak (true);
    speak (false);
    EXPECT_TRUE (guard.isActive());
    speak (false);
    EXPECT_FALSE (guard.isActive());
    speak (false); // an end without a start changes nothing
    EXPECT_FALSE (guard.isActive());
    // The count stops at zero. If a stray end took it to -1, the next start would only bring it
    // back to 0 and leave the input unguarded.
    EXPECT_EQ (guard.getHoldCount(), 0);
}

TEST (ZarvikProcessor, WaitingRunnerGivesUpOnceTheOwnerIsGone)
{
    // The message thread here never dispatches, as when a host is busy tearing down.
    auto alive = std::make_shared<std::atomic<bool>> (true);
    auto ran = std::make_shared<std::atomic<bool>> (false);
    std::atomic<bool> returned { false };
    // The marker text makes a returned void value distinguishable from a result that was never
    // assigned.
    juce::var result ("unset");
    std::thread worker ([&]
    {
        result = ZarvikProcessor::runOnMessageThreadAndWait (alive, [ran] { ran->store (true); return juce::var (1); });
        returned = true;
    });
    // This thread sleeps without dispatching, so the worker's call cannot have run and the worker
    // must still be waiting.
    juce::Thread::sleep (120);
    EXPECT_FALSE (returned.load());
    // Timed from just before the flag is cleared, so the limit below covers how long the waiting
    // worker takes to notice it.
    const auto cleared = juce::Time::getMillisecondCounterHiRes();
    alive->store (false);
    worker.join();
    EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - cleared, 500.0);
    EXPECT_TRUE (result.isVoid());

    // The posted call arriving later only signals; it never runs the function.
    test::runMessageLoopFor (50);
    EXPECT_FALSE (ran->load());
}

TEST (ZarvikProcessor, RunnerReturnsTheMessageThreadResult)
{
    auto alive = std::make_shared<std::atomic<bool>> (true);
    juce::var result;
    std::atomic<bool> finished { false };
    std::thread worker ([&]
    {
        result = ZarvikProcessor::runOnMessageThreadAndWait (alive, [] { return juce::var ("done"); });
        finished.store (true);
    });
    // The worker's result is only read once it says it is done writing it.
    test::runMessageLoopUntil ([&] { return finished.load(); }, 1000);
    // The loop has to run before this join: the worker waits for this thread to dispatch its call,
    // and alive stays true, so joining first would hang.
    worker.join();
    EXPECT_EQ (result.toString(), "done");
}

TEST (ZarvikProcessor, ChainHostHooksReachTheProcessor)
{
    ZarvikProcessor p;
    auto* host = p.getChainHost();
    EXPECT_EQ (host, p.getChainHost()); // made once

    const auto order = host->getOrderHooks().getEffectOrder();
    ASSERT_EQ (order.size(), 75);
    EXPECT_EQ (order[0], "pitch");
    EXPECT_EQ (order[74], "tlimx4");

    // Passing a value stores it and returns the previous one, hence live here and mixing from the
    // next read. A void value only reads, and a key in the wrong case returns void.
    EXPECT_EQ (host->chainSetting ("processingMode", "mixing").toString(), "live");
    EXPECT_FALSE (p.isLiveMode());
    EXPECT_EQ (host->chainSetting ("processingMode", {}).toString(), "mixing");
    EXPECT_TRUE (host->chainSetting ("ProcessingMode", "live").isVoid());

    p.removedModules.clear(); // the default rack starts with the extra instances removed
    // Removing the same module twice lists it once. Ids are compared case-sensitively, so
    // restoring CE1 leaves ce1 in the list.
    host->setModuleRemoved ("ce1", true);
    host->setModuleRemoved ("ce1", true);
    host->setModuleRemoved ("tape", true);
    host->setModuleRemoved ("CE1", false);
    EXPECT_EQ (host->removedModules(), juce::StringArray ({ "ce1", "tape" }));
    host->setModuleRemoved ("ce1", false);
    EXPECT_EQ (p.removedModules, juce::StringArray ({ "tape" }));

    // Sends are numbered from 1 while the list starts at 0, so send 2 is entry 1. Names are cut to
    // 24 characters, which here ends at the t of twenty, and a number past the fourth send is
    // ignored.
    host->setSendName (2, "A name far longer than twenty-four characters");
    host->setSendName (5, "nowhere");
    EXPECT_EQ (host->sendNames()[1], "A name far longer than t");
    EXPECT_EQ (host->sendNames()[3], "SEND D");
}

TEST (ZarvikProcessor, TeardownReleasesAnAgentWaitingOnTheMessageThread)
{
    auto p = std::make_unique<ZarvikProcessor>();
    auto agent = p->getChainAgent();
    std::atomic<bool> returned { false };
    juce::var result ("unset");
    std::thread worker ([&]
    {
        // The runner is called straight from a worker, as agent work would be, and blocks because
        // nothing dispatches messages.
        result = agent->runner ([] { return juce::var ("ran"); });
        returned = true;
    });
    juce::Thread::sleep (60);
    EXPECT_FALSE (returned.load());
    p.reset(); // the agent's own reference outlives the processor
    // Returns only because destroying the processor released the worker; the message loop has not
    // run up to this point.
    worker.join();
    EXPECT_TRUE (result.isVoid());
    EXPECT_TRUE (agent->cancelFlag.load());
    // Lets a call posted before the teardown arrive now, with the processor gone and the test's
    // own variables still in scope.
    test::runMessageLoopFor (20);
}
