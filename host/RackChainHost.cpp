/*
 * Applies an assistant's parameter changes in turns that can be undone as a whole. beginTurn opens
 * a record, callTool passes set_param on to setParam, which notes the old value, and endTurn moves
 * the notes onto the turns stack if something changed. undoLastTurnText takes the newest turn off
 * that stack and puts its values back through the same applyParameterValue hook.
 */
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
    openBefore.clear();
    turnOpen = true;
}

juce::var RackChainHost::callTool (const juce::String& name, const juce::var& args)
{
    if (name == "set_param")
        return setParam (args);
    return errorResult ("Unknown tool: " + name);
}

juce::var RackChainHost::setParam (const juce::var& args)
{
    const auto id = args.getProperty ("param", {}).toString();
    auto* param = dynamic_cast<juce::RangedAudioParameter*> (state.getParameter (id));
    if (param == nullptr)
        return errorResult ("Unknown parameter: " + id);
    // Read before the hook runs, and in plain units rather than 0..1, because undo hands this
    // value to the same hook.
    const float before = param->convertFrom0to1 (param->getValue());
    const float plain = param->convertFrom0to1 (param->getValueForText (args.getProperty ("value", {}).toString()));
    if (! applyParameterValue || ! applyParameterValue (id, plain))
        return errorResult ("Could not set " + id);
    // Noted only after the hook has reported success, so a refused change leaves nothing to undo.
    if (turnOpen)
        openBefore.emplace_back (id, before);
    auto* o = new juce::DynamicObject();
    o->setProperty ("param", id);
    o->setProperty ("value", param->getCurrentValueAsText());
    return juce::var (o);
}

juce::var RackChainHost::endTurn (const juce::String&)
{
    if (! turnOpen)
        return {};
    turnOpen = false;
    const bool changed = ! openBefore.empty();
    if (changed)
        turns.push_back ({ openRequest, juce::Time::currentTimeMillis(), std::move (openBefore) });
    openBefore.clear();

    auto* o = new juce::DynamicObject();
    o->setProperty ("request", openRequest);
    o->setProperty ("changed", changed);
    // Called once the turn is on the stack, so canUndo already answers true inside the callback.
    if (changed && onChainChanged)
        onChainChanged();
    return juce::var (o);
}

juce::String RackChainHost::undoLastTurnText()
{
    if (turns.empty())
        return {};
    // A parameter taken from 3 to 5 to 8 in one turn has the notes 3 and 5; undo applies 5, then
    // 3.
    auto turn = std::move (turns.back());
    turns.pop_back();
    // Restored newest first, so a parameter set twice in the turn gets its first value back.
    for (auto it = turn.before.rbegin(); it != turn.before.rend(); ++it)
        if (applyParameterValue)
            applyParameterValue (it->first, it->second);
    auto request = turn.request.trimEnd();
    while (request.endsWithChar ('.'))
        request = request.dropLastCharacters (1);
    return "Undid " + request + ".";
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
