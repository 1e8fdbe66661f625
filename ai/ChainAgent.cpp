#include "ai/ChainAgent.h"

namespace zarvik::ai
{

ChainAgent::Result ChainAgent::run (const juce::String&)
{
    const auto started = juce::Time::getMillisecondCounterHiRes();
    cancelFlag.store (false);
    Result r;
    r.ok = false;
    r.error = "The assistant agent is not available.";
    r.reply = r.error;
    r.seconds = (juce::Time::getMillisecondCounterHiRes() - started) / 1000.0;
    return r;
}

} // namespace zarvik::ai
