/*
 * Converts the saved parameters of delay and reverb plug-ins into settings for the built-in delay
 * and reverb. The plug-in's name selects a family, and the family decides which parameters are
 * looked up and how their numbers are scaled. Small readers do the common work of parsing a text,
 * choosing a default and clamping, and differ in what they do with a missing or unreadable value.
 * Several things the built-in effects cannot take over are written to the notes. A name that fits
 * no family comes back with valid still false.
 */
#include "presets/TimeEffectSettings.h"

#include <cmath>

namespace zarvik
{

// Not in rising order: 0.75 at index 3 comes before 2/3 at index 4, so a search has to look at all
// eight. The order is part of the meaning, since divisionIndex stores the position.
const float delayDivisionBeats[8] { 0.25f, 1.0f / 3.0f, 0.5f, 0.75f, 2.0f / 3.0f, 1.0f, 1.5f, 2.0f };

namespace
{
/** A percent or a fraction: a number above 1 is divided by 100; unreadable gives 0. */
float timeEffectPercentOrFraction (const juce::String& text)
{
    const auto n = readValueNumber (text);
    if (! n.read)
        return 0.0f;
    // Exactly 1 is taken as the whole, not as one percent: 1 gives 1.0, 35 gives 0.35. Negative
    // numbers pass through and are left to the caller's clamp.
    return (float) (n.value > 1.0 ? n.value / 100.0 : n.value);
}

float timeEffectClamp (float value, float low, float high)
{
    // Upper bound first, then the lower; a value that is not a number ends at the lower bound.
    if (! (value <= high))
        value = std::isnan (value) ? low : high;
    return value < low ? low : value;
}

/** Whole number nearest, halves away from zero. */
std::int32_t timeEffectRound (float value)
{
    // Callers clamp first, because converting a NaN or an out-of-range float to an integer is
    // undefined.
    return (std::int32_t) std::round (value);
}

float timeEffectNumber (const juce::String& text)
{
    return (float) readValueNumber (text).value;
}
} // namespace

// A whole note is four beats, so 1/n is 4 / n: 1/8d gives 0.5 * 1.5 = 0.75 and 1/4t gives 1 * 2/3.
// A text such as 3/4, which does not start with 1, is refused.
float noteValueBeats (const juce::String& text, bool& isNote)
{
    isNote = false;
    const auto t = toLowerAscii (text).trimEnd();
    if (t.isEmpty() || ! t.startsWithChar ('1') || ! t.containsChar ('/'))
        return 1.0f;
    const auto n = readValueNumber (t.fromFirstOccurrenceOf ("/", false, false));
    if (! n.read || n.value <= 0.0)
        return 1.0f;
    float beats = (float) (4.0 / n.value);
    const auto last = t.getLastCharacter();
    if (last == '.' || last == 'd')
        beats *= 1.5f;
    else if (last == 't')
        beats *= 2.0f / 3.0f;
    isNote = std::isfinite (beats);
    return isNote ? beats : 1.0f;
}

int nearestDelayDivision (float beats)
{
    if (! std::isfinite (beats))
        return 5;
    // The strict comparison keeps the lower index on a tie: 1.25 lies 0.25 from both 1.0 and 1.5
    // and gives 5.
    int best = 0;
    for (int i = 1; i < 8; ++i)
        if (std::abs (delayDivisionBeats[i] - beats) < std::abs (delayDivisionBeats[best] - beats))
            best = i;
    return best;
}

// Unreadable text becomes 0 and is then lifted to the lower bound, so it does not give the
// default: an unreadable hf_damp ends at 1000 Hz, a missing one at 9500. The default itself is
// returned unclamped.
float readBoundedParam (const SourceParams& params, const juce::String& name, float fallback, float low, float high)
{
    const auto text = findSourceParam (params, name);
    if (! text)
        return fallback;
    return timeEffectClamp (timeEffectNumber (*text), low, high);
}

// Off has to be caught before the number is read; as unreadable text it would clamp to the lower
// bound, which for a low-pass is 1000 Hz instead of fully open.
float readBoundedParamUnlessOff (const SourceParams& params, const juce::String& name, float fallback, float low, float high)
{
    const auto text = findSourceParam (params, name);
    if (text && text->containsIgnoreCase ("off"))
        return fallback;
    return readBoundedParam (params, name, fallback, low, high);
}

float readParamFraction (const SourceParams& params, const juce::String& name, float fallback)
{
    const auto text = findSourceParam (params, name);
    if (! text)
        return fallback;
    const auto n = readValueNumber (*text);
    if (! n.read)
        return fallback;
    double v = n.value;
    // A norm value is not treated as percent, so one slightly above 1 clamps to 1 rather than
    // shrinking to about 0.01.
    if (! isNormValue (*text) && v > 1.0)
        v /= 100.0;
    return timeEffectClamp ((float) v, 0.0f, 1.0f);
}

DelaySettings readDelaySettings (const juce::String& name, const SourceParams& params)
{
    DelaySettings s;
    const auto lower = toLowerAscii (name);
    if (! lower.contains ("delay") && ! lower.contains ("echo"))
        return s;
    s.valid = true;
    auto param = [&params] (const char* key) { return findSourceParam (params, key); };

    if (lower.contains ("kiv") && lower.contains ("delay"))
    {
        // A saved time implies free running, but the sync parameter is read afterwards and has the
        // last word if it is readable.
        if (const auto t = param ("time"))
        {
            s.timeMs = timeEffectClamp (timeEffectNumber (*t), 20.0f, 6000.0f);
            s.sync = false;
        }
        if (const auto t = param ("sync"); t && readValueNumber (*t).read)
            s.sync = readValueNumber (*t).value >= 0.5;
        if (const auto t = param ("division"))
        {
            bool isNote = false;
            s.beats = noteValueBeats (*t, isNote);
            if (! isNote)
                s.beats = timeEffectNumber (*t);
        }
        // The cap below 1 makes the repeats die away.
        if (const auto t = param ("feedback"))
            s.feedback = timeEffectClamp (timeEffectPercentOrFraction (*t), 0.0f, 0.95f);
        if (const auto t = param ("ping_pong"))
            s.pingPong = readValueNumber (*t).value >= 0.5;
        if (const auto t = param ("highpass"))
            s.highPassHz = timeEffectClamp (timeEffectNumber (*t), 20.0f, 1000.0f);
        if (const auto t = param ("lowpass"))
            s.lowPassHz = timeEffectClamp (timeEffectNumber (*t), 1000.0f, 16000.0f);
        if (const auto t = param ("duck"))
            s.duck = timeEffectClamp (timeEffectPercentOrFraction (*t), 0.0f, 1.0f);
        if (const auto t = param ("duck_on"))
            s.duckOn = readValueNumber (*t).value >= 0.5;
    }
    else
    {
        if (const auto t = param ("Delay BPM"))
        {
            bool isNote = false;
            s.beats = noteValueBeats (*t, isNote);
            if (! isNote)
                s.notes << "Delay BPM was not a note value. ";
        }
        if (const auto t = param ("Sync"))
        {
            const auto sync = toLowerAscii (*t);
            s.sync = sync.contains ("host") || sync == "1" || sync == "on";
            if (! s.sync)
                if (const auto seconds = param ("Delay Sec"))
                    s.timeMs = timeEffectClamp (timeEffectNumber (*seconds), 20.0f, 1500.0f);
        }
        if (const auto t = param ("Feedback"))
            s.feedback = timeEffectClamp (timeEffectPercentOrFraction (*t), 0.0f, 0.95f);
        if (const auto t = param ("PingPong"))
        {
            const auto mode = toLowerAscii (*t);
            s.pingPong = mode.contains ("ping");
            if (mode.contains ("mono"))
                s.notes << "H-Delay mono has no KIV switch; stereo was used. ";
        }
        s.highPassHz = readBoundedParamUnlessOff (params, "HiPass", 20.0f, 20.0f, 1000.0f);
        s.lowPassHz = readBoundedParamUnlessOff (params, "LoPass", 16000.0f, 1000.0f, 16000.0f);
        if (const auto t = param ("Depth"))
            if (const auto n = readValueNumber (*t); n.read && n.value > 0.5)
                s.notes << "H-Delay modulation has no KIV knob; depth was left off. ";
        if (const auto t = param ("Output"))
            s.outputDb = timeEffectNumber (*t);
    }

    // beats keeps the exact value beside the rounded index. 1/16d is 0.375 beats: the nearest
    // division is 1/3, about 0.042 away, more than the 0.02 allowed, so the note is added. The
    // negated test below also catches NaN.
    s.divisionIndex = nearestDelayDivision (s.beats);
    if (! (std::abs (delayDivisionBeats[s.divisionIndex] - s.beats) <= 0.02f))
        s.notes << "Inline delay uses the nearest of 8 divisions; the bus uses the exact note. ";
    return s;
}

ReverbSettings readReverbSettings (const juce::String& name, const SourceParams& params, bool onBus)
{
    ReverbSettings s;
    const auto lower = toLowerAscii (name);
    enum class Family { own, valhalla, rverb, other } family;
    // The order of the tests matters: rverb itself contains verb, so the catch-all has to come
    // last.
    if (lower.contains ("kiv"))
        family = Family::own;
    else if (lower.contains ("valhalla"))
        family = Family::valhalla;
    else if (lower.contains ("rverb") || lower.contains ("renaissance"))
        family = Family::rverb;
    else if (lower.contains ("verb"))
        family = Family::other;
    else
        return s;

    s.valid = true;
    s.mix = onBus ? 1.0f : 0.2f;
    auto param = [&params] (const char* key) { return findSourceParam (params, key); };

    switch (family)
    {
        case Family::own:
        {
            s.decaySeconds = readBoundedParam (params, "decay", 1.8f, 0.1f, 70.0f);
            s.preDelayMs = readBoundedParam (params, "predelay", 20.0f, 0.0f, 200.0f);
            s.size = readBoundedParam (params, "size", 1.0f, 0.6f, 1.4f);
            s.highDampHz = readBoundedParam (params, "hf_damp", 9500.0f, 1000.0f, 16000.0f);
            s.lowCutHz = readBoundedParam (params, "low_cut", 80.0f, 20.0f, 500.0f);
            s.modDepth = readBoundedParam (params, "mod_depth", 42.0f, 0.0f, 100.0f);
            // Both percent and fraction are accepted: the default 42 becomes 0.42, while a saved
            // 0.42 stays. er_late below works the same way.
            if (s.modDepth > 1.0f)
                s.modDepth /= 100.0f;
            s.earlyLate = readBoundedParam (params, "er_late", 62.0f, 0.0f, 100.0f);
            if (s.earlyLate > 1.0f)
                s.earlyLate /= 100.0f;
            if (const auto t = param ("character"))
                s.character = timeEffectRound (timeEffectClamp (timeEffectNumber (*t), 0.0f, 21.0f));
            if (const auto t = param ("color"))
                s.color = timeEffectRound (timeEffectClamp (timeEffectNumber (*t), 0.0f, 2.0f));
            if (const auto t = param ("duck"))
                s.duck = timeEffectClamp (timeEffectPercentOrFraction (*t), 0.0f, 1.0f);
            if (const auto t = param ("duck_enable"))
                s.duckOn = readValueNumber (*t).value >= 0.5;
            if (const auto t = param ("mix"); t && ! onBus)
                s.mix = timeEffectClamp (timeEffectPercentOrFraction (*t), 0.0f, 1.0f);
            break;
        }
        case Family::valhalla:
        {
            // Exponential knob from 0.1 s to 100 s: 0.4 gives 0.1 * 1000^0.4, about 1.58 s. The
            // top of the travel is cut to 70 s by the clamp.
            const float decay = 0.1f * std::pow (1000.0f, readParamFraction (params, "Decay", 0.4f));
            s.decaySeconds = timeEffectClamp (decay, 0.1f, 70.0f);
            if (s.decaySeconds > 10.0f)
                s.notes << "Decay above 10 s is kept on the bus; the inline knob stops at 10 s. ";
            const float preDelay = 500.0f * readParamFraction (params, "PreDelay", 0.0f);
            s.preDelayMs = timeEffectClamp (preDelay, 0.0f, 200.0f);
            if (preDelay > 200.0f)
                s.notes << "Pre-delay above 200 ms was clamped. ";
            s.size = timeEffectClamp (0.6f + 0.8f * readParamFraction (params, "Size", 1.0f), 0.6f, 1.4f);
            // Four octaves up from 1000 Hz: 0.6 gives 1000 * 2^2.4, about 5278 Hz. The low cut
            // below runs from 20 to 500 Hz in the same way, 0.3 giving about 53 Hz.
            s.highDampHz = timeEffectClamp (1000.0f * std::pow (2.0f, 4.0f * readParamFraction (params, "HighCut", 0.6f)), 1000.0f, 16000.0f);
            s.lowCutHz = timeEffectClamp (20.0f * std::pow (25.0f, readParamFraction (params, "LowCut", 0.3f)), 20.0f, 500.0f);
            s.modDepth = readParamFraction (params, "ModDepth", 0.3f);
            const float early = readParamFraction (params, "EarlyDiffusion", 1.0f), late = readParamFraction (params, "LateDiffusion", 1.0f);
            // The late share of the two: equal knobs give 0.5. The floor of 0.001 prevents 0 / 0
            // when both are at zero.
            s.earlyLate = late / std::max (early + late, 0.001f);
            s.notes << "Early/Late follows the plugin's two diffusion knobs. ";
            s.color = timeEffectRound (timeEffectClamp (2.0f * readParamFraction (params, "ColorMode", 0.5f), 0.0f, 2.0f));
            s.character = timeEffectRound (timeEffectClamp (21.0f * readParamFraction (params, "ReverbMode", 0.1f), 0.0f, 21.0f));
            s.notes << "Reverb mode uses KIV's 22 characters. ";
            if (! onBus)
                s.mix = readParamFraction (params, "Mix", 0.2f);
            s.notes << "Bass multiply, attack and mod rate have no KIV knob. ";
            break;
        }
        case Family::rverb:
        {
            if (const auto t = param ("Time"))
            {
                float seconds = timeEffectNumber (*t);
                // Milliseconds are converted before the clamp; 1800 ms would otherwise be cut to
                // 70.
                if (toLowerAscii (*t).contains ("ms"))
                    seconds /= 1000.0f;
                s.decaySeconds = timeEffectClamp (seconds, 0.1f, 70.0f);
            }
            if (const auto t = param ("Size"))
            {
                float size = timeEffectNumber (*t);
                // Up to 1.5 the number is taken as a factor, above as percent: 50 becomes 0.5 and
                // gives a size of 1.0, while 1.2 gives 1.56 and is clamped to 1.4.
                if (size > 1.5f)
                    size /= 100.0f;
                s.size = timeEffectClamp (0.6f + 0.8f * size, 0.6f, 1.4f);
            }
            if (const auto t = param ("Dmp Hi-F Freq"))
                s.highDampHz = timeEffectClamp (timeEffectNumber (*t), 1000.0f, 16000.0f);
            if (const auto t = param ("Dmp Low-F Freq"))
                s.lowCutHz = timeEffectClamp (timeEffectNumber (*t), 20.0f, 500.0f);
            if (const auto t = param ("Diffusion"))
            {
                s.earlyLate = timeEffectClamp (timeEffectPercentOrFraction (*t), 0.0f, 1.0f);
                s.notes << "RVerb diffusion stands in for early/late. ";
            }
            if (const auto t = param ("Wet-Dry"); t && ! onBus)
                s.mix = timeEffectClamp (timeEffectPercentOrFraction (*t), 0.0f, 1.0f);
            s.notes << "RVerb damping ratios have no separate KIV control. ";
            break;
        }
        case Family::other:
            // Still valid: apart from the mix set above, the struct's defaults stay as they are.
            s.notes << name << " has no matching reverb settings; KIV verb defaults were used. ";
            break;
    }
    return s;
}

} // namespace zarvik
