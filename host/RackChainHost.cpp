#include "host/RackChainHost.h"

namespace zarvik::host
{
namespace
{
juce::var errorResult (const juce::String& text)
{
    auto* o = new juce::DynamicObject();
    o->setProperty ("error", text);
    return juce::var (o);
}
} // namespace

void RackChainHost::beginTurn (const juce::String& request)
{
    openRequest = request;
    turnOpen = true;
}

juce::var RackChainHost::callTool (const juce::String& name, const juce::var&)
{
    return errorResult ("Unknown tool: " + name);
}

juce::var RackChainHost::endTurn (const juce::String&)
{
    if (! turnOpen)
        return {};
    turnOpen = false;
    auto* o = new juce::DynamicObject();
    o->setProperty ("request", openRequest);
    return juce::var (o);
}

juce::String RackChainHost::moveModule (const juce::String& unit, const juce::String&)
{
    return "I can't move " + unit + " here.";
}

juce::String RackChainHost::moveSlot (int from, int)
{
    return "I can't move slot " + juce::String (from) + " here.";
}

} // namespace zarvik::host
