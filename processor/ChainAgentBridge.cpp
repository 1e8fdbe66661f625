#include "processor/ZarvikProcessor.h"

#include "ai/AgentTexts.h"

namespace zarvik
{
namespace
{
const juce::String notReadyText ("Local AI isn't set up yet. Set it up in Settings.");

/** The marker property of a runner result that timed out. */
const juce::Identifier timeoutKey ("runnerTimeout");

juce::var makeOutcome (bool ok, const juce::String& reply, const juce::String& error)
{
    auto* o = new juce::DynamicObject();
    o->setProperty ("ok", ok);
    o->setProperty ("reply", reply);
    o->setProperty ("error", error);
    return juce::var (o);
}

juce::var timeoutResult()
{
    auto* o = new juce::DynamicObject();
    o->setProperty ("error", ZarvikProcessor::runnerTimeoutText);
    o->setProperty (timeoutKey, true);
    return juce::var (o);
}
} // namespace

//==============================================================================
host::RackChainHost* ZarvikProcessor::getChainHost()
{
    if (chainHost != nullptr)
        return chainHost.get();

    host::ChainHostHooks orderHooks;
    orderHooks.getEffectOrder = [this] { return getEffectOrder(); };
    orderHooks.setEffectOrder = [this] (const juce::StringArray& keys) { return setEffectOrder (keys); };
    chainHost = std::make_unique<host::RackChainHost> (hostedRack, state, history, std::move (orderHooks));
    installChainHostHooks();

    chainAgent = std::make_shared<ai::ChainAgent> (chainHost.get(), host::assistantGuideText());

    // The runner holds the agent weakly: the agent owns the runner, and a strong reference
    // would keep both alive for ever.
    std::weak_ptr<ai::ChainAgent> weakAgent = chainAgent;
    chainAgent->runner = [flag = alive, guard = agentCallGuard, weakAgent] (std::function<juce::var()> fn)
    {
        // After one call timed out, the rest of the run gives up at once.
        if (guard->timedOut.load())
            return timeoutResult();
        auto result = runOnMessageThreadAndWait (flag, std::move (fn), guard->timeoutMs.load());
        if (isRunnerTimeout (result))
        {
            // A message thread that no longer answers cannot be waited out step by step:
            // stop the whole run, and let the job report why.
            guard->timedOut.store (true);
            if (auto agent = weakAgent.lock())
                agent->cancelFlag.store (true);
        }
        return result;
    };
    return chainHost.get();
}

bool ZarvikProcessor::isRunnerTimeout (const juce::var& result)
{
    return result.isObject() && (bool) result.getProperty (timeoutKey, false);
}

juce::var ZarvikProcessor::runOnMessageThreadAndWait (std::shared_ptr<std::atomic<bool>> flag, std::function<juce::var()> fn, int timeoutMs)
{
    // Posting and waiting from the message thread would wait on itself.
    if (juce::MessageManager::existsAndIsCurrentThread())
        return flag->load() ? fn() : juce::var();

    enum : int { pending, running, abandoned };
    struct Call
    {
        juce::WaitableEvent done;
        juce::var result;
        std::function<juce::var()> fn;
        std::atomic<int> stage { pending };
    };
    auto call = std::make_shared<Call>();
    call->fn = std::move (fn);

    juce::MessageManager::callAsync ([call, flag]
    {
        int expected = pending;
        if (flag->load() && call->stage.compare_exchange_strong (expected, running))
            call->result = call->fn();
        call->done.signal();
    });

    const auto deadline = juce::Time::getMillisecondCounterHiRes() + juce::jmax (0, timeoutMs);
    for (;;)
    {
        if (call->done.wait (50))
            return call->result;
        if (! flag->load())
            return {};
        if (juce::Time::getMillisecondCounterHiRes() >= deadline)
        {
            // Give up only if the call has not started; one that is running is waited for,
            // so that a tool never runs after its caller has gone on.
            int expected = pending;
            if (call->stage.compare_exchange_strong (expected, abandoned))
                return timeoutResult();
        }
    }
}

bool ZarvikProcessor::askChainAgent (const juce::String& request, std::function<void (juce::var)> onDone)
{
    getChainHost();

    if (localModel == nullptr || ! localModel->isReady())
    {
        if (onDone)
            onDone (makeOutcome (false, notReadyText, notReadyText));
        return true;
    }

    if (agentBusy->exchange (true))
        return false;

    agentPool.addJob ([agent = chainAgent, request, onDone, flag = alive, busy = agentBusy, guard = agentCallGuard] (const std::function<bool()>&)
    {
        guard->timedOut.store (false);
        const auto r = agent->run (request);

        const bool stalled = guard->timedOut.exchange (false);
        auto outcome = stalled ? makeOutcome (false, runnerTimeoutText, runnerTimeoutText) : makeOutcome (r.ok, r.reply, r.error);
        auto* o = outcome.getDynamicObject();
        o->setProperty ("tools", juce::var (r.tools));
        o->setProperty ("seconds", r.seconds);
        o->setProperty ("entry", stalled ? juce::var() : r.entry);

        juce::MessageManager::callAsync ([outcome, onDone, flag, busy]
        {
            if (! flag->load())
                return;
            busy->store (false);
            if (onDone)
                onDone (outcome);
        });
    });
    return true;
}

} // namespace zarvik
