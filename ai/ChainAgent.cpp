#include "ai/ChainAgent.h"

namespace zarvik::ai
{

juce::var ChainAgent::callHost (std::function<juce::var()> call)
{
    return runner ? runner (std::move (call)) : call();
}

ChainAgent::Result ChainAgent::run (const juce::String& request)
{
    const auto started = juce::Time::getMillisecondCounterHiRes();
    cancelFlag.store (false);
    Result r;

    // No model can be asked in this build: the turn is opened and closed empty, so the chain
    // host's bookkeeping sees the request, and the user hears why nothing changed.
    callHost ([this, request] { host->beginTurn (request); return juce::var(); });
    if (cancelFlag.load())
    {
        r.error = "Cancelled";
    }
    else
    {
        r.error = "The assistant agent is not available.";
        r.reply = r.error;
    }
    r.entry = callHost ([this, reply = r.reply] { return host->endTurn (reply); });
    r.seconds = (juce::Time::getMillisecondCounterHiRes() - started) / 1000.0;
    return r;
}

} // namespace zarvik::ai
