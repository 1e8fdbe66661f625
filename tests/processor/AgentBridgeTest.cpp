/*
 * Sends requests to the processor's chain agent and checks when the callback comes, on which
 * thread and with what content. An accepted request runs as a job away from the message thread,
 * calls back into that thread for chain-host work and delivers its result there, so nothing
 * finishes until the test pumps the message loop. Holding back the pump is how the deletion and
 * time-out tests stall a request. The last two tests call the blocking runner directly.
 */
#include <gtest/gtest.h>

#include "ProcessorTestSupport.h"
#include "support/MessageLoop.h"

#include <memory>
#include <thread>

namespace agent_bridge_test
{

using namespace zarvik;

namespace
{
// Keeps the object's property order, so the comparisons below check the order of the keys too.
// Anything but an object gives an empty list.
juce::StringArray keysOf (const juce::var& v)
{
    juce::StringArray keys;
    if (auto* o = v.getDynamicObject())
        for (const auto& p : o->getProperties())
            keys.add (p.name.toString());
    return keys;
}

std::unique_ptr<ZarvikProcessor> processorWithReadyModel()
{
    auto p = std::make_unique<ZarvikProcessor>();
    p->setLocalModel (std::make_shared<test::ReadyLocalModel>());
    return p;
}
} // namespace

TEST (AgentBridge, WithoutAReadyModelAnswersAtOnce)
{
    ZarvikProcessor p;
    juce::var outcome;
    int calls = 0;
    // True means the request was taken and answered, not that it succeeded; a request made while
    // another is running gets false.
    EXPECT_TRUE (p.askChainAgent ("add reverb", [&] (juce::var v) { outcome = v; ++calls; }));
    EXPECT_EQ (calls, 1); // before askChainAgent returned
    EXPECT_EQ (keysOf (outcome), juce::StringArray ({ "ok", "reply", "error" }));
    EXPECT_FALSE ((bool) outcome["ok"]);
    EXPECT_EQ (outcome["reply"].toString(), "Local AI isn't set up yet. Set it up in Settings.");
    EXPECT_EQ (outcome["error"].toString(), "Local AI isn't set up yet. Set it up in Settings.");
    EXPECT_FALSE (p.isAgentBusy());
    EXPECT_TRUE (p.askChainAgent ("add reverb", nullptr));
    EXPECT_FALSE (p.isAgentBusy());
}

TEST (AgentBridge, OneRequestAtATimeAndTheResultArrivesOnTheMessageThread)
{
    auto p = processorWithReadyModel();
    juce::var outcome;
    int firstCalls = 0, secondCalls = 0;
    bool onMessageThread = false;
    EXPECT_TRUE (p->askChainAgent ("warm it up.", [&] (juce::var v)
    {
        onMessageThread = juce::MessageManager::existsAndIsCurrentThread();
        outcome = v;
        ++firstCalls;
    }));
    // The result needs the message loop, which hasn't been pumped yet, so the agent is still busy
    // here and the second request must be refused.
    EXPECT_TRUE (p->isAgentBusy());
    EXPECT_FALSE (p->askChainAgent ("brighter", [&] (juce::var) { ++secondCalls; }));

    ASSERT_TRUE (test::runMessageLoopUntil ([&] { return firstCalls > 0; }, 5000));
    // Pumps on after the first result so that a second delivery would show up in the counts.
    test::runMessageLoopFor (30);
    EXPECT_EQ (firstCalls, 1);
    EXPECT_EQ (secondCalls, 0);
    EXPECT_TRUE (onMessageThread);
    EXPECT_FALSE (p->isAgentBusy());
    EXPECT_EQ (keysOf (outcome), juce::StringArray ({ "ok", "reply", "error", "tools", "seconds", "entry" }));
    EXPECT_TRUE (outcome["tools"].isArray());
    EXPECT_GE ((double) outcome["seconds"], 0.0);
    // The agent's turn went through the chain host on the message thread.
    EXPECT_EQ (outcome["entry"]["request"].toString(), "warm it up.");
}

TEST (AgentBridge, ARequestWithoutCallbackStillRunsAndFreesTheAgent)
{
    auto p = processorWithReadyModel();
    EXPECT_TRUE (p->askChainAgent ("more air", nullptr));
    EXPECT_TRUE (p->isAgentBusy());
    EXPECT_TRUE (test::runMessageLoopUntil ([&] { return ! p->isAgentBusy(); }, 5000));
}

TEST (AgentBridge, DeletingTheProcessorMidRequestDropsTheResult)
{
    auto p = processorWithReadyModel();
    auto agent = p->getChainAgent();
    // Shared with the callback rather than captured by reference, so the counter lives as long as
    // whichever holder lets go last.
    auto calls = std::make_shared<int> (0);
    EXPECT_TRUE (p->askChainAgent ("add delay", [calls] (juce::var) { ++*calls; }));
    // The message loop is not pumped: the job now waits for its first chain-host call.
    juce::Thread::sleep (80);

    const auto started = juce::Time::getMillisecondCounterHiRes();
    p.reset();
    // The thread deleting the processor is the one the job is waiting for, so the deletion must
    // end that wait by cancelling instead of sitting out the time-out.
    EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - started, 1000.0);
    EXPECT_TRUE (agent->cancelFlag.load());

    test::runMessageLoopFor (100); // posted calls arriving now find the processor gone
    EXPECT_EQ (*calls, 0);
}

TEST (AgentBridge, AStalledMessageThreadEndsTheRunWithAnError)
{
    auto p = processorWithReadyModel();
    // Far shorter than the 900 ms sleep below, so the wait has run out before pumping starts.
    p->setAgentCallTimeout (150);
    juce::var outcome;
    EXPECT_TRUE (p->askChainAgent ("add chorus", [&] (juce::var v) { outcome = v; }));

    // The message thread stays busy past the call's time-out, then pumps again.
    juce::Thread::sleep (900);
    ASSERT_TRUE (test::runMessageLoopUntil ([&] { return ! outcome.isVoid(); }, 3000));
    EXPECT_FALSE ((bool) outcome["ok"]);
    EXPECT_EQ (outcome["error"].toString(), ZarvikProcessor::runnerTimeoutText);
    EXPECT_EQ (outcome["reply"].toString(), ZarvikProcessor::runnerTimeoutText);
    EXPECT_FALSE (p->isAgentBusy());
    EXPECT_TRUE (outcome["entry"].isVoid()); // no turn was opened or ended

    // The next request runs normally again.
    outcome = juce::var();
    // Back to the normal limit, or the short one could end this run as well.
    p->setAgentCallTimeout (ZarvikProcessor::runnerTimeoutMs);
    EXPECT_TRUE (p->askChainAgent ("add chorus", [&] (juce::var v) { outcome = v; }));
    ASSERT_TRUE (test::runMessageLoopUntil ([&] { return ! outcome.isVoid(); }, 5000));
    EXPECT_NE (outcome["error"].toString(), ZarvikProcessor::runnerTimeoutText);
    EXPECT_EQ (outcome["entry"]["request"].toString(), "add chorus");
}

TEST (AgentBridge, RunnerTimesOutAndNeverRunsTheCallLater)
{
    auto alive = std::make_shared<std::atomic<bool>> (true);
    auto ran = std::make_shared<std::atomic<bool>> (false);
    juce::var result;
    double waited = 0.0;
    // Needs a thread of its own, because on the message thread the runner makes the call directly
    // instead of waiting.
    std::thread worker ([&]
    {
        const auto t0 = juce::Time::getMillisecondCounterHiRes();
        result = ZarvikProcessor::runOnMessageThreadAndWait (alive, [ran] { ran->store (true); return juce::var (1); }, 120);
        waited = juce::Time::getMillisecondCounterHiRes() - t0;
    });
    // Blocks the message thread for the whole wait and makes result and waited ready to read
    // afterwards.
    worker.join(); // the message thread is not pumped meanwhile
    EXPECT_TRUE (ZarvikProcessor::isRunnerTimeout (result));
    EXPECT_GE (waited, 100.0);
    EXPECT_LT (waited, 1000.0);
    // Gives the abandoned call its chance to arrive; it must do nothing.
    test::runMessageLoopFor (50);
    EXPECT_FALSE (ran->load());
    EXPECT_FALSE (ZarvikProcessor::isRunnerTimeout (juce::var ("done")));
}

TEST (AgentBridge, RunnerOnTheMessageThreadRunsAtOnce)
{
    auto alive = std::make_shared<std::atomic<bool>> (true);
    EXPECT_EQ (ZarvikProcessor::runOnMessageThreadAndWait (alive, [] { return juce::var ("here"); }).toString(), "here");
    // With the flag down, the call is skipped even on the message thread, and the answer is an
    // empty value.
    alive->store (false);
    bool ran = false;
    EXPECT_TRUE (ZarvikProcessor::runOnMessageThreadAndWait (alive, [&] { ran = true; return juce::var (1); }).isVoid());
    EXPECT_FALSE (ran);
}

} // namespace agent_bridge_test
