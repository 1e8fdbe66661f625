/*
 * Turns plain parameter values into short display text. formatParamValue picks the form by the
 * row's type, then by its unit, then asks formatModuleValue about the console knobs, and falls
 * back to a number with unit whose decimals follow the step. An empty answer from the console path
 * means the id is not one of its knobs, so that path has to give text for each knob it knows.
 * Values are pulled into range before they index a list or enter a knob curve.
 */
#include "params/ValueText.h"

#include "params/Rounding.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <string_view>

namespace zarvik
{
namespace
{
/** printf-style fixed form with the given decimals, or the %g general form for 0 decimals. */
juce::String number (double value, int decimals)
{
    // %g keeps up to six significant digits and drops trailing zeros, so 0 decimals does not round
    // to a whole number: 2.75 stays 2.75.
    char buffer[64];
    if (decimals > 0)
        std::snprintf (buffer, sizeof (buffer), "%.*f", decimals, value);
    else
        std::snprintf (buffer, sizeof (buffer), "%g", value);
    return juce::String (buffer);
}

/** Whole number of a value, half to even; a value that is not a number counts as 0 so that it
    can never reach an index or an integer conversion. */
int wholeNumberIn (float value, int low, int high)
{
    // Caught first, because clamp would hand a NaN through and casting it to int is undefined.
    // Clamping before the cast also keeps infinities and huge values within int.
    if (std::isnan (value))
        return low;
    return (int) std::clamp (roundHalfEven ((double) value), (double) low, (double) high);
}

juce::String noteName (float value)
{
    static constexpr const char* names[] { "C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B" };
    const auto note = wholeNumberIn (value, 0, 127);
    // Note 60 gives 60 % 12 = 0 and 60 / 12 - 1 = 4, so C4; the ends are C-1 for 0 and G9 for 127.
    return juce::String (names[note % 12]) + juce::String (note / 12 - 1);
}

enum class ConsoleKnob
{
    line, drive, hpf, lpf, hfFreq, hmfFreq, lmfFreq, lfFreq, hmfQ, lmfQ,
    compThresh, compRatio, compRelease, gateThresh, gateRange, gateRelease
};

struct ConsoleKey
{
    std::string_view key;
    ConsoleKnob knob;
};

constexpr std::array<ConsoleKey, 16> consoleKeys { {
    { "line", ConsoleKnob::line },
    { "drive", ConsoleKnob::drive },
    { "hpf", ConsoleKnob::hpf },
    { "lpf", ConsoleKnob::lpf },
    { "hf_freq", ConsoleKnob::hfFreq },
    { "hmf_freq", ConsoleKnob::hmfFreq },
    { "lmf_freq", ConsoleKnob::lmfFreq },
    { "lf_freq", ConsoleKnob::lfFreq },
    { "hmf_q", ConsoleKnob::hmfQ },
    { "lmf_q", ConsoleKnob::lmfQ },
    { "comp_thresh", ConsoleKnob::compThresh },
    { "comp_ratio", ConsoleKnob::compRatio },
    { "comp_release", ConsoleKnob::compRelease },
    { "gate_thresh", ConsoleKnob::gateThresh },
    { "gate_range", ConsoleKnob::gateRange },
    { "gate_release", ConsoleKnob::gateRelease },
} };

// The filter knobs have an "off" zone below 3 % of their travel.
constexpr float filterOffBelow = 0.03f;
// 1 - 0.03, so that (f - 0.03) / 0.97 runs from 0 at the edge of the off zone to 1 at full travel.
constexpr float filterTravel = 0.97f;

juce::String seconds (float s)
{
    return number (s, 2) + " s";
}

juce::String ratioText (float f)
{
    const auto gap = 1.0f - f;
    auto r = 1.0f / gap;
    // At f = 0.75 the gap is 0.25 and the text 4.0:1. A gap at or near 0 would give an infinite or
    // huge ratio, so it is held at 1000, which reads as a limit.
    if (gap <= 0.001f || r >= 1000.0f)
        r = 1000.0f;
    if (r >= 999.0f)
        return "limit (inf:1)";
    return number (r, r < 10.0f ? 1 : 0) + ":1";
}
} // namespace

//==============================================================================
juce::String formatSignedDb (float db)
{
    // Takes the sign off small negatives: -0.03 would otherwise print as -0.0.
    const auto shown = std::abs (db) < 0.05f ? 0.0f : db;
    return juce::String (db > 0.05f ? "+" : "") + number (shown, 1) + " dB";
}

juce::String formatFrequency (float hz)
{
    // Rounding comes first because the 0-decimal form would print 80.4 with its fraction.
    if (hz < 1000.0f)
        return number (roundHalfEven (hz), 0) + " Hz";
    return number (hz / 1000.0f, hz < 10000.0f ? 2 : 1) + " kHz";
}

juce::String formatModuleValue (const juce::String& paramId, float value)
{
    if (! paramId.startsWith ("e4000"))
        return {};

    // Splitting at the first underscore gives hf_freq for both e4000_hf_freq and e4000x2_hf_freq,
    // so numbered instances share the curves. Without an underscore the key is empty and matches
    // nothing.
    const auto underscore = paramId.indexOfChar ('_');
    const auto key = underscore >= 0 ? paramId.substring (underscore + 1) : juce::String();
    const std::string_view keyText (key.toRawUTF8(), key.getNumBytesAsUTF8());

    const auto found = std::find_if (consoleKeys.begin(), consoleKeys.end(), [&] (const ConsoleKey& k) { return k.key == keyText; });
    if (found == consoleKeys.end())
        return {};

    const auto knob = found->knob;
    if (std::isnan (value) && (knob == ConsoleKnob::hpf || knob == ConsoleKnob::lpf))
        return "OUT";

    const auto f = std::isnan (value) ? 0.0f : std::clamp (value, 0.0f, 1.0f);

    switch (knob)
    {
        case ConsoleKnob::line:        return formatSignedDb (40.0f * f - 20.0f);
        case ConsoleKnob::drive:       return number (30.0f * f, 1) + " dB";
        case ConsoleKnob::hpf:
            if (f < filterOffBelow)
                return "OUT";
            return formatFrequency (20.0f * std::pow (17.5f, (f - filterOffBelow) / filterTravel));
        case ConsoleKnob::lpf:
            if (f < filterOffBelow)
                return "OUT";
            // Runs downwards over two octaves: 12 kHz at 0.03 and 12 * 2^-2 = 3 kHz at 1.
            return formatFrequency (std::exp2 (-2.0f * (f - filterOffBelow) / filterTravel) * 12.0f * 1000.0f);
        case ConsoleKnob::hfFreq:      return formatFrequency (1500.0f * std::pow (10.666667f, f));
        case ConsoleKnob::hmfFreq:     return formatFrequency (600.0f * std::pow (11.666667f, f));
        case ConsoleKnob::lmfFreq:     return formatFrequency (200.0f * std::pow (12.5f, f));
        // Equal knob steps multiply the frequency equally: 30 Hz at 0, about 116 Hz halfway and 30
        // * 15 = 450 Hz at 1.
        case ConsoleKnob::lfFreq:      return formatFrequency (30.0f * std::pow (15.0f, f));
        case ConsoleKnob::hmfQ:
        // Falls as the knob rises: Q 3.00 at 0, Q 1.22 halfway and Q 0.50 at 1.
        case ConsoleKnob::lmfQ:        return "Q " + number (3.0f * std::pow (0.16666667f, f), 2);
        case ConsoleKnob::compThresh:  return formatSignedDb (10.0f - 30.0f * f);
        case ConsoleKnob::compRatio:   return ratioText (f);
        case ConsoleKnob::compRelease:
        case ConsoleKnob::gateRelease: return seconds (0.1f * std::pow (40.0f, f));
        case ConsoleKnob::gateThresh:  return formatSignedDb (40.0f * f - 30.0f);
        case ConsoleKnob::gateRange:   return number (40.0f * f, 1) + " dB";
    }

    return {};
}

juce::String formatParamValue (const ParamSpec& spec, float value)
{
    if (spec.type == paramChoice)
    {
        if (spec.choices == nullptr || spec.numChoices <= 0)
            return {};
        return juce::String::fromUTF8 (spec.choices[wholeNumberIn (value, 0, spec.numChoices - 1)]);
    }

    if (spec.type == paramBool)
        return value >= 0.5f ? "On" : "Off";

    const std::string_view unit (spec.unit != nullptr ? spec.unit : "");

    if (unit == "note")
        return noteName (value);

    if (auto special = formatModuleValue (juce::String::fromUTF8 (spec.id), value); special.isNotEmpty())
        return special;

    const int decimals = spec.step >= 1.0f ? 0 : (spec.step >= 0.1f ? 1 : 2);
    // Half of the last shown place: with two decimals, -0.004 prints as 0.00 and not -0.00.
    const float zeroBelow = decimals == 0 ? 0.5f : (decimals == 1 ? 0.05f : 0.005f);
    const auto shown = std::abs (value) < zeroBelow ? 0.0f : value;

    auto text = number (shown, decimals);
    if (! unit.empty())
        text << " " << juce::String::fromUTF8 (unit.data(), (int) unit.size());
    return text;
}

} // namespace zarvik
