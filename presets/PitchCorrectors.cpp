/*
 * Decides from the words of plug-in and control names what a pitch corrector's control does, and
 * uses that to drive the correctors in the rack to their fastest, hardest setting. The name tests
 * work on lower-cased text and hold no state. The host pass walks the slots, asks
 * classifyPitchParam about each control, moves the retune, speed and amount controls to the end
 * their own display text points to, reads the text back and notes the outcome in the current turn.
 * A second pass hands Auto-Tune plug-ins to HostedRack to be put in auto mode.
 */
#include "presets/PitchCorrectors.h"

#include "ai/RackChainHost.h"
#include "presets/BuiltinMapping.h"

#include <cmath>

namespace zarvik
{
namespace
{
bool pitchNameHolds (const juce::String& name, std::initializer_list<const char*> words)
{
    for (const char* word : words)
        if (name.contains (word))
            return true;
    return false;
}

bool pitchNameIs (const juce::String& name, std::initializer_list<const char*> words)
{
    for (const char* word : words)
        if (name == word)
            return true;
    return false;
}
} // namespace

bool isAutoTuneName (const juce::String& name)
{
    return pitchNameHolds (toLowerAscii (name), { "auto-tune", "autotune" });
}

bool isWavesTuneName (const juce::String& name)
{
    return toLowerAscii (name).contains ("waves tune");
}

bool isKivTuneName (const juce::String& name)
{
    return toLowerAscii (name).contains ("kiv tune");
}

bool hasTimeUnit (const juce::String& text)
{
    return pitchNameHolds (toLowerAscii (text), { "ms", "sec" });
}

// The first test that hits decides, so their order is part of the rule. "Correction Mode" becomes
// mode because that test stands before the amount words, and "Formant Correction" has already left
// as none by then. The plug-in's family is asked only after these shared tests.
PitchParamKind classifyPitchParam (const juce::String& pluginName, const juce::String& paramName)
{
    const auto n = toLowerAscii (paramName);
    if (n.isEmpty())
        return PitchParamKind::none;
    // Formant, humanize, natural vibrato and flex controls soften the correction: left alone.
    if (pitchNameHolds (n, { "formant", "human", "natural", "flex" }))
        return PitchParamKind::none;
    if (n.contains ("graph") || (n.contains ("correction") && n.contains ("mode")) || n == "mode")
        return PitchParamKind::mode;
    if (pitchNameIs (n, { "key", "scale", "root" }) || pitchNameHolds (n, { "transpose", "scale root", "scale type", "mode" }))
        return PitchParamKind::none;

    if (isAutoTuneName (pluginName))
        return n.contains ("retune") ? PitchParamKind::retune : PitchParamKind::none;
    if (isWavesTuneName (pluginName))
    {
        if (pitchNameHolds (n, { "transition", "retune" }))
            return PitchParamKind::retune;
        if (n.contains ("speed"))
            return PitchParamKind::speed;
        if (pitchNameHolds (n, { "correction", "amount", "strength" }))
            return PitchParamKind::amount;
        return PitchParamKind::none;
    }
    if (isKivTuneName (pluginName))
        return n.contains ("retune") || n == "speed" ? PitchParamKind::retune : PitchParamKind::none;

    if (pitchNameHolds (n, { "retune", "transition" }))
        return PitchParamKind::retune;
    if (n.contains ("speed"))
        return PitchParamKind::speed;
    // The word "amount" alone is too common to trust in an unknown plug-in, so it needs a tuning
    // word beside it: "Tune Amount" is an amount, "Reverb Amount" is none.
    if (pitchNameHolds (n, { "strength", "correction" }) || (n.contains ("amount") && pitchNameHolds (n, { "tune", "pitch", "correct" })))
        return PitchParamKind::amount;
    return PitchParamKind::none;
}

} // namespace zarvik

namespace zarvik::host
{
namespace
{
constexpr float pitchMoveThreshold = 1.0e-4f;
// In the units the plug-in displays: with 20 expected, a shown 20.5 still passes and 21 does not.
constexpr double pitchReadBackTolerance = 0.51;

// A text without a leading number counts as 0 and compares like a zero setting.
double pitchShownNumber (const juce::String& text)
{
    return leadingNumber (text).value_or (0.0);
}
} // namespace

void RackChainHost::setPitchCorrectorsToFastEnd()
{
    for (int slot = 0; slot < HostedRack::numSlots; ++slot)
    {
        auto* instance = rack.slotInstance (slot);
        if (instance == nullptr || ! isPitchCorrector (instance->getName()))
            continue;
        // Reached only once a corrector turns up, so a rack without one starts no turn.
        if (! turnOpen)
            beginTurn ("Manual AI tool call");

        const auto pluginName = instance->getName();
        for (auto* param : instance->getParameters())
        {
            const auto name = param->getName (64);
            const auto kind = classifyPitchParam (pluginName, name);
            if (kind == PitchParamKind::none || kind == PitchParamKind::mode)
                continue;

            // getText formats a value without moving the control, so both ends can be compared
            // before anything changes.
            const auto textAt0 = param->getText (0.0f, 64), textAt1 = param->getText (1.0f, 64);
            const double at0 = pitchShownNumber (textAt0), at1 = pitchShownNumber (textAt1);
            const bool timed = hasTimeUnit (textAt0) || hasTimeUnit (textAt1) || hasTimeUnit (param->getLabel());
            // A retune time is fastest at its smallest number; an amount is strongest at its largest.
            const bool aimsLow = kind == PitchParamKind::retune || (kind == PitchParamKind::speed && timed);
            // The displayed numbers choose the end. A retune showing 400 ms at 0 and 0 ms at 1
            // gives end 1, and so does an amount running from 0 to 100. Equal numbers leave 0 for
            // a time and 1 for an amount.
            int end = aimsLow ? (at1 < at0 ? 1 : 0) : (at1 < at0 ? 0 : 1);

            const int index = param->getParameterIndex();
            auto moveTo = [&] (int position)
            {
                const float before = param->getValue(), target = (float) position;
                if (std::abs (before - target) < pitchMoveThreshold)
                    return;
                // A glide still on its way would carry the control off the end again.
                glides.erase (std::remove_if (glides.begin(), glides.end(), [&] (const ParameterGlide& g) { return g.slot == slot && g.index == index; }),
                              glides.end());
                param->beginChangeGesture();
                param->setValueNotifyingHost (target);
                param->endChangeGesture();
                // The value is read again for the record, since a plug-in may snap or refuse the
                // target.
                recordHostedParamChange (slot, index, before, param->getValue());
            };
            auto holds = [&] (int position)
            {
                return std::abs (pitchShownNumber (param->getCurrentValueAsText()) - (position == 0 ? at0 : at1)) <= pitchReadBackTolerance;
            };

            moveTo (end);
            bool readBack = holds (end);
            // When the display does not confirm the first end, the opposite one is tried once. If
            // that fails too, the control stays there and the change line says so.
            if (! readBack)
            {
                end = 1 - end;
                moveTo (end);
                readBack = holds (end);
            }

            const auto shown = (param->getCurrentValueAsText() + " " + param->getLabel()).trim();
            ensureTurn().changeLines.add (pluginName + ": " + name + " = " + shown
                                          + (readBack ? " (read back)" : " (read back did not match the fast end)"));
        }
    }
}

void RackChainHost::setAutoTunesToAutoMode()
{
    for (int slot = 0; slot < HostedRack::numSlots; ++slot)
    {
        auto* instance = rack.slotInstance (slot);
        if (instance == nullptr || ! isAutoTuneName (instance->getName()))
            continue;
        juce::String message;
        HostedRack::forceAutoTuneAutoMode (*instance, message, &rack.getSlot (slot).lock);
        if (message.isNotEmpty())
            ensureTurn().changeLines.add (message);
    }
}

} // namespace zarvik::host
