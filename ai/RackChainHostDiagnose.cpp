/*
 * Turns a user's free-text complaint about the sound into a list of likely causes, each with a
 * proposed parameter fix, plus one sentence of reply. The text is first sorted into noise or
 * distortion, and that choice picks which set of threshold checks runs against the live values in
 * the parameter tree. Checks that fire append to a shared causes array, whose order then shapes
 * the reply. Parameters are only read here: fixes are returned as data and nothing is applied.
 */
#include "ai/RackChainHost.h"

#include "params/ParamSpec.h"
#include "params/Rounding.h"

namespace zarvik::host
{
namespace
{
using Fix = std::vector<std::pair<const char*, const char*>>;

// Keeps the decimal even for whole numbers, so 8 prints as "8.0" where plain() gives "8".
juce::String oneDecimal (float v) { return juce::String (v, 1); }

/** The shortest general form with at most six significant digits ("8", "8.25"). */
juce::String plain (float v)
{
    return juce::String (juce::String::formatted ("%.6g", (double) v));
}
} // namespace

// Appends one cause. Fix values travel as strings, and the cause is added even if no pair survives
// the filter below, so a reader of the result must accept an empty "fix" array.
void addDiagnoseFix (juce::Array<juce::var>& causes, const juce::String& unit, const juce::String& why, const Fix& fix)
{
    juce::Array<juce::var> pairs;
    // Ids without a parameter spec are dropped, so a proposed fix names only parameters that
    // findParamSpec() knows.
    for (const auto& [id, value] : fix)
        if (findParamSpec (id) != nullptr)
            pairs.add (makeVarObject ({ { "param", id }, { "value", value } }));
    causes.add (makeVarObject ({ { "unit", unit }, { "why", why }, { "fix", pairs } }));
}

// Any text without a noise word, including an empty string, is treated as a distortion complaint.
juce::var RackChainHost::diagnose (const juce::String& problem)
{
    const auto lower = problem.toLowerCase();
    bool noise = false;
    // These match as substrings, not whole words: "nois" is what catches "noisy".
    for (const char* word : { "noise", "nois", "hiss", "hum", "buzz", "static", "room" })
        noise = noise || lower.contains (word);

    // Empty when the tree has no such parameter, which lets the checks tell "missing" from a real
    // 0. Each call loads the current value afresh.
    auto raw = [this] (const char* id) -> std::optional<float>
    {
        if (auto* value = paramTree.getRawParameterValue (id))
            return value->load();
        return std::nullopt;
    };
    // A module with no enable parameter, or one absent from the tree, counts as off, so checks
    // that require it on are skipped.
    auto on = [&] (const char* module)
    {
        const char* enable = moduleEnableParam (module);
        const auto v = enable != nullptr ? raw (enable) : std::nullopt;
        return v.has_value() && *v >= 0.5f;
    };
    // Both comparisons are strict and false for a missing parameter, so absence alone never
    // triggers them. A value exactly on the limit does not fire either.
    auto above = [&] (const char* id, float limit) { const auto v = raw (id); return v.has_value() && *v > limit; };
    auto below = [&] (const char* id, float limit) { const auto v = raw (id); return v.has_value() && *v < limit; };
    // For message text mainly: the 0 fallback hides a missing parameter, so conditions should go
    // through raw(), above() or below().
    auto value = [&] (const char* id) { return raw (id).value_or (0.0f); };

    juce::Array<juce::var> causes;
    // The same control can have different limits in the two branches, e.g. clip_amount fires above
    // 6 for noise but above 4 for distortion. Each fix value lies on the quiet side of its own
    // limit, so applying it stops that check from firing again; keep this true when changing
    // either number.
    if (noise)
    {
        // The one check that fires on a module being off rather than on.
        if (! on ("gate"))
            addDiagnoseFix (causes, "Noise Reduction", "Noise Reduction is off",
                            { { "gate_on", "1" }, { "fx_gate_suppression", "80" }, { "fx_gate_aggressive", "80" }, { "fx_gate_mix", "100" } });
        if (on ("distress") && above ("distress_input", 7.5f))
            addDiagnoseFix (causes, "KIV Distress",
                            "the Distress is squashing hard (INPUT " + oneDecimal (value ("distress_input")) + "), which pulls the room noise up",
                            { { "distress_input", "6" } });
        // The threshold is negative, so it is negated for the text: -8 is below -6 and reads as "8
        // dB".
        if (on ("tlim") && below ("tlim_threshold", -6.0f))
            addDiagnoseFix (causes, "KIV Limiter",
                            "KIV Limiter is pushing " + plain (-value ("tlim_threshold")) + " dB, so the quiet parts and the noise come up",
                            { { "tlim_threshold", "-3" } });
        if (on ("clip") && above ("clip_amount", 6.0f))
            addDiagnoseFix (causes, "KIV Clip", "KIV Clip is hitting " + plain (value ("clip_amount")) + " dB, which lifts the noise floor",
                            { { "clip_amount", "2" } });
        if (on ("tair") && above ("tair_high", 0.6f))
            addDiagnoseFix (causes, "KIV Air", "KIV Air's HIGH AIR is way up, and it boosts hiss with the top", { { "tair_high", "0.45" } });
        if (on ("eqp1a") && above ("eqp1a_high_boost", 5.0f))
            addDiagnoseFix (causes, "KIV EQP-1A", "the EQP-1A high boost is up, lifting hiss", { { "eqp1a_high_boost", "3" } });
        if (on ("spool") && above ("spool_lofi", 0.5f))
            addDiagnoseFix (causes, "KIV Ridu Didid", "the Ridu Didid's LoFi adds 12-bit grain to the repeats", { { "spool_lofi", "0" } });
        if (on ("tape") && above ("tape_input", 8.0f))
            addDiagnoseFix (causes, "KIV Tape", "KIV Tape is driven hard", { { "tape_input", "3" } });
    }
    else
    {
        if (on ("clip") && above ("clip_amount", 4.0f))
            addDiagnoseFix (causes, "KIV Clip", "KIV Clip is clipping " + oneDecimal (value ("clip_amount")) + " dB into its ceiling",
                            { { "clip_amount", "2" } });
        // A missing clip_mode is accepted as if it were below 0.5, hence the explicit has_value()
        // test; below() alone would reject it.
        if (on ("clip") && (! raw ("clip_mode").has_value() || below ("clip_mode", 0.5f)) && above ("clip_softness", 0.6f))
            addDiagnoseFix (causes, "KIV Clip", "KIV Clip's SOFTNESS is past 0.5, so it drives the whole vocal", { { "clip_softness", "0.4" } });
        if (on ("clip") && above ("clip_drive", 6.0f))
            addDiagnoseFix (causes, "KIV Clip", "KIV Clip's DRIVE is at +" + plain (value ("clip_drive")) + " dB", { { "clip_drive", "0" } });
        if (on ("tlim") && below ("tlim_threshold", -9.0f))
            addDiagnoseFix (causes, "KIV Limiter", "KIV Limiter is limiting " + plain (-value ("tlim_threshold")) + " dB", { { "tlim_threshold", "-4" } });
        // A missing release also counts as fast, and the message then shows the fallback, "0.0
        // ms".
        if (on ("tlim") && (! raw ("tlim_release").has_value() || below ("tlim_release", 20.0f)))
            addDiagnoseFix (causes, "KIV Limiter",
                            "KIV Limiter's release is very fast (" + oneDecimal (value ("tlim_release")) + " ms), which distorts low notes",
                            { { "tlim_release", "200" } });
        // The switch is read as a stepped value: 1 gives "Dist 2", 2 gives "Dist 3", split at 1.5.
        if (on ("distress") && above ("distress_audio", 0.5f))
            addDiagnoseFix (causes, "KIV Distress",
                            "the Distress AUDIO switch is on Dist " + juce::String (value ("distress_audio") > 1.5f ? 3 : 2) + " (added harmonics)",
                            { { "distress_audio", "0" } });
        if (on ("distress") && above ("distress_ratio", 6.5f))
            addDiagnoseFix (causes, "KIV Distress", "the Distress ratio is on Nuke", { { "distress_ratio", "3" } });
        if (on ("distress") && above ("distress_input", 8.0f))
            addDiagnoseFix (causes, "KIV Distress", "the Distress INPUT is at " + oneDecimal (value ("distress_input")), { { "distress_input", "6" } });
        if (on ("tape") && above ("tape_input", 6.0f))
            addDiagnoseFix (causes, "KIV Tape", "KIV Tape's INPUT is at +" + plain (value ("tape_input")) + " dB (tape saturation)",
                            { { "tape_input", "2" } });
        if (on ("pre1073") && above ("pre1073_gain", 8.0f))
            addDiagnoseFix (causes, "KIV 1073", "the 1073's GAIN is turned way up (preamp drive)", { { "pre1073_gain", "4" } });
        // Rounded before the cast because the cast truncates: 0.35 stored as a float is slightly
        // under, giving 34.9999994, which would print as 34 instead of 35.
        if (on ("demon") && above ("demon_growl", 0.3f))
            addDiagnoseFix (causes, "KIV Demon",
                            "the Demon's GROWL is at " + juce::String ((int) roundHalfEven (value ("demon_growl") * 100.0)) + " %",
                            { { "demon_growl", "0.1" } });
        if (on ("spool") && above ("spool_feedback", 110.0f))
            addDiagnoseFix (causes, "KIV Ridu Didid", "the Ridu Didid feedback is past 100 %, so the repeats build up and break up",
                            { { "spool_feedback", "55" } });
        if (on ("comp") && above ("comp_all_in", 0.5f))
            addDiagnoseFix (causes, "KIV 1176", "the 1176 is in ALL-buttons mode, which crunches on purpose", { { "comp_all_in", "0" } });
    }

    juce::String reply;
    if (causes.isEmpty())
    {
        reply = noise ? "Nothing in the rack is adding noise. It's most likely the recording itself: turn on Noise Reduction in the header, or record a little closer to the mic with the room quieter."
                      : "Nothing in the rack is pushing it into distortion. It's most likely the input: turn your mic or interface gain down until the loudest parts peak around -6 dB.";
    }
    else
    {
        // Only the first two causes are spoken, so the order of the checks above decides what the
        // user hears; a third or later one appears only in the "causes" array.
        auto why = causes[0]["why"].toString();
        if (causes.size() > 1)
            why += "; and " + causes[1]["why"].toString();
        reply = juce::String (noise ? "That noise is coming from here: " : "Here's what's distorting it: ") + why + ". Want me to fix it?";
    }
    // "problem" carries the chosen category, not the user's words, and "causes" is present even
    // when empty.
    return makeVarObject ({ { "problem", noise ? "noise" : "distortion" }, { "causes", causes }, { "reply", reply } });
}

} // namespace zarvik::host
