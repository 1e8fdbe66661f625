/*
 * Turns words about sound, such as darker or tighter, into small moves of a hosted plug-in's
 * controls. shapeSound extracts the ideas, looks up the controls for each and passes them to
 * helpers that nudge a position, scale a displayed number or pick a smooth mode. The helpers share
 * one ShapeCallRecord, which notes the controls already moved and the changes to report. A control
 * is marked as moved before it is set, so a later idea in the same request can't move it again.
 * The functions at the end tell whether a built-in unit is on.
 */
#include "ai/RackChainHost.h"
#include "ai/SoundConcepts.h"

#include <algorithm>

#include <cmath>

namespace zarvik::host
{
namespace
{
constexpr float smallestStep = 0.001f;
constexpr int mostProbedModes = 64;

juce::String displayText (const juce::AudioProcessorParameter& param)
{
    return (param.getCurrentValueAsText() + " " + param.getLabel()).trim();
}

// Ideas can share a control: 'dark' and 'smooth' both lower the tone. Checking this list keeps
// their steps from adding up, so with 'dark' handled first the tone moves by -0.12 and not by
// -0.18.
bool hasMoved (const ShapeCallRecord& record, const juce::AudioProcessorParameter& param)
{
    return std::find (record.moved.begin(), record.moved.end(), param.getParameterIndex()) != record.moved.end();
}

juce::String ideaPhrase (const juce::String& idea)
{
    for (const auto& row : soundIdeaPhrases())
        if (idea == row.word)
            return row.key;
    return idea;
}

/** Switches a mode control to a smooth option of its family (plate, room, hall ...), or the first smooth one. */
void chooseSmoothOption (ShapeCallRecord& record, juce::AudioProcessorParameter* param)
{
    if (param == nullptr || ! isOptionControl (*param) || hasMoved (record, *param))
        return;
    const auto current = param->getCurrentValueAsText().toLowerCase();
    if (current.contains ("smooth"))
        return;

    const auto options = optionValues (*param, mostProbedModes);
    std::optional<float> choice;
    // With the mode at a plate setting, a smooth plate is taken before other smooth options. The
    // test on choice makes the first match stick.
    for (const char* family : { "plate", "room", "hall", "chamber", "random" })
        if (! choice && current.contains (family))
            for (const auto& [position, text] : options)
                if (! choice && text.toLowerCase().contains ("smooth") && text.toLowerCase().contains (family))
                    choice = position;
    for (const auto& [position, text] : options)
        if (! choice && text.toLowerCase().contains ("smooth"))
            choice = position;
    if (! choice)
        return;

    record.moved.push_back (param->getParameterIndex());
    const auto before = displayText (*param);
    const auto result = record.host.setHostedParam (record.slot, param->getName (64), "norm:" + juce::String (*choice, 6));
    recordShapeChange (record, *param, before, result);
}
} // namespace

//==============================================================================
void recordShapeChange (ShapeCallRecord& record, juce::AudioProcessorParameter& param, const juce::String& before, const juce::var& result)
{
    // Refused calls and moves that leave the displayed text the same are not recorded. shapeSound
    // relies on this: an empty change list is its sign that the request had no effect.
    if (result.hasProperty ("error"))
        return;
    const auto after = result.getProperty ("value", {}).toString();
    if (after == before)
        return;
    const auto name = param.getName (64);
    record.changes.add (makeVarObject ({ { "param", name }, { "from", before }, { "to", after } }));
    record.lines.add (name + " " + before + " -> " + after);
}

void nudgeShapeParam (ShapeCallRecord& record, juce::AudioProcessorParameter* param, float step)
{
    if (param == nullptr || hasMoved (record, *param) || isOptionControl (*param))
        return;
    const float now = param->getValue();
    // The step is cut off at the ends of the 0 to 1 range: 0.95 + 0.15 gives 1.0, a real move of
    // 0.05. A control already at its end is left unmarked and unrecorded.
    const float target = juce::jlimit (0.0f, 1.0f, now + step);
    if (std::abs (target - now) < smallestStep)
        return;

    record.moved.push_back (param->getParameterIndex());
    const auto before = displayText (*param);
    const auto result = record.host.setHostedParam (record.slot, param->getName (64), "norm:" + juce::String (target, 6));
    recordShapeChange (record, *param, before, result);
}

void scaleShapeParam (ShapeCallRecord& record, juce::AudioProcessorParameter* param, float factor)
{
    if (param == nullptr || hasMoved (record, *param) || isOptionControl (*param))
        return;
    const auto before = displayText (*param);
    const auto number = leadingNumber (before);
    // Without a positive number there is nothing to scale, so the direction of the factor becomes
    // a step of 0.1. This has to come before the control is marked as moved, or nudgeShapeParam
    // would turn it away.
    if (! number.has_value() || *number <= 0.0)
    {
        nudgeShapeParam (record, param, factor > 1.0f ? 0.1f : -0.1f);
        return;
    }

    record.moved.push_back (param->getParameterIndex());
    // The text search finds the position that shows this number.
    const auto result = record.host.setHostedParam (record.slot, param->getName (64), ai::formatGeneralNumber ((float) (factor * *number)));
    recordShapeChange (record, *param, before, result);
}

//==============================================================================
juce::var RackChainHost::shapeSound (int slot, const juce::String& idea)
{
    auto* instance = rack.slotInstance (slot);
    if (instance == nullptr)
        return errorResult ("Slot " + juce::String (slot) + " is empty");

    auto ideas = extractSoundIdeas (idea);
    const auto pluginName = instance->getName();
    if (ideas.isEmpty())
        return errorResult ("I don't know what '" + idea + "' means for " + pluginName
                            + ": try darker, brighter, smoother, bigger, tighter, less muddy or less busy, or name a control (list_params)");

    // "Tighter" on a delay means fewer repeats, "less busy" on anything else means shorter. Only an
    // idea that was asked for is swapped: the other is not added to every request.
    const bool isDelay = busKind ({}, juce::StringArray (pluginName)) == "Delay" || pluginName.containsIgnoreCase ("delay")
                      || pluginName.containsIgnoreCase ("echo");
    const juce::String dropped = isDelay ? "tight" : "lessbusy";
    const juce::String swapped = isDelay ? "lessbusy" : "tight";
    // If both ideas were asked for, one is left: a delay with 'tight' and 'lessbusy' keeps only
    // 'lessbusy'. The reply names the idea that was applied.
    if (ideas.contains (dropped))
    {
        ideas.removeString (dropped);
        ideas.addIfNotAlreadyThere (swapped);
    }

    ShapeCallRecord record { *this, slot, {}, {}, {} };
    // A null from here needs no check below, because the helpers return at once on a null control.
    auto find = [instance] (ShapeControl control) { return findShapeParam (*instance, shapeControlWords (control)); };
    using C = ShapeControl;
    for (const auto& each : ideas)
    {
        if (each == "dark" || each == "bright")
        {
            // 'bright' is 'dark' with the signs turned: tone goes up by 0.12 and damping down by
            // 0.1.
            const float sign = each == "dark" ? 1.0f : -1.0f;
            nudgeShapeParam (record, find (C::tone), -0.12f * sign);
            nudgeShapeParam (record, find (C::highShelf), -0.1f * sign);
            nudgeShapeParam (record, find (C::damping), 0.1f * sign);
        }
        else if (each == "smooth")
        {
            chooseSmoothOption (record, find (C::mode));
            nudgeShapeParam (record, find (C::modulationDepth), 0.12f);
            nudgeShapeParam (record, find (C::diffusion), 0.1f);
            nudgeShapeParam (record, find (C::tone), -0.06f);
        }
        else if (each == "big")
        {
            // On a delay, bigger means more repeats: a feedback of 40 becomes 52. Elsewhere the
            // decay grows, so 2 s becomes 2.8 s.
            if (isDelay)
                scaleShapeParam (record, find (C::feedback), 1.3f);
            else
            {
                scaleShapeParam (record, find (C::decay), 1.4f);
                nudgeShapeParam (record, find (C::size), 0.15f);
            }
        }
        else if (each == "tight")
        {
            scaleShapeParam (record, find (C::decay), 0.7f);
            nudgeShapeParam (record, find (C::size), -0.15f);
        }
        else if (each == "unmud")
        {
            nudgeShapeParam (record, find (C::lowCut), 0.15f);
            nudgeShapeParam (record, find (C::bass), -0.1f);
        }
        else if (each == "lessbusy")
        {
            scaleShapeParam (record, find (C::feedback), 0.6f);
            nudgeShapeParam (record, find (C::tone), -0.08f);
        }
        else if (each == "morebusy")
        {
            scaleShapeParam (record, find (C::feedback), 1.4f);
        }
    }

    // Cuts a trailing bracket from the name for the reply, so 'Hall (Stereo)' becomes 'Hall'. A
    // name that starts with ' (' could be cut to nothing, hence the fallback.
    auto shortName = pluginName.contains (" (") ? pluginName.upToLastOccurrenceOf (" (", false, false) : pluginName;
    if (shortName.isEmpty())
        shortName = pluginName;
    if (record.changes.isEmpty())
        return errorResult (shortName + " has no controls left to make it " + ideas.joinIntoString ("/")
                            + " (they are at their limit or it has none; use list_params)");

    juce::StringArray phrases;
    for (const auto& each : ideas)
        phrases.add (ideaPhrase (each));
    const int bus = rack.slotBus (slot);
    return makeVarObject ({ { "slot", slot },
                            { "plugin", pluginName },
                            { "changes", record.changes },
                            { "reply", "Made " + shortName + " " + phrases.joinIntoString (" and ") + ": " + record.lines.joinIntoString (", ") + "." },
                            { "bus", bus >= 0 ? hostedBusName (bus) : juce::String() } });
}

juce::var RackChainHost::shapeSoundTool (const juce::String& target, const juce::String& idea)
{
    const auto t = target.toLowerCase().trim();
    int slot = -1;
    // An empty target means the reverb. Text with 'slot' in it skips both searches by kind, so
    // 'slot 2 reverb' is left to hostedSlotForTarget.
    if (t.isEmpty() || (t.contains ("verb") && ! t.contains ("slot")))
        slot = hostedSlotOfKind ("Reverb");
    if (slot < 0 && (t.contains ("delay") || t.contains ("echo")) && ! t.contains ("slot"))
        slot = hostedSlotOfKind ("Delay");
    if (slot < 0)
        slot = hostedSlotForTarget (rack, target);
    if (rack.slotInstance (slot) == nullptr)
        return errorResult ("No loaded plugin '" + target + "' (use list_chain for slots)");
    return shapeSound (slot, idea);
}

//==============================================================================
bool RackChainHost::builtinSwitchedOn (const juce::String& word) const
{
    // Looks at the enable parameter alone, and a word without one counts as off. builtinUnitActive
    // also checks the list of removed modules.
    const char* enable = moduleEnableParam (word);
    auto* raw = enable != nullptr ? paramTree.getRawParameterValue (enable) : nullptr;
    return raw != nullptr && raw->load() > 0.5f;
}

bool RackChainHost::builtinUnitActive (const juce::String& word) const
{
    const char* enable = moduleEnableParam (word);
    auto* raw = enable != nullptr ? paramTree.getRawParameterValue (enable) : nullptr;
    if (raw == nullptr || raw->load() < 0.5f)
        return false;
    return ! removedModules || ! removedModules().contains (word);
}

} // namespace zarvik::host
