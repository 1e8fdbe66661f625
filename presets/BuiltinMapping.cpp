/*
 * Translates a preset's source plugin chain and send buses into settings of the built-in units.
 * mapToBuiltinUnits finds the library entry, sends each chain plugin to the delay, reverb or
 * mapPluginFamily path, then sets up the buses, and finishes with the defaults, the list of
 * removed modules and the output gain. The order matters: later steps overwrite earlier writes on
 * purpose or read parameters back to see what they left. The free functions at the top turn source
 * text into numbers and classify plugins by name.
 */
#include "presets/BuiltinMapping.h"

#include "ai/RackChainHost.h"
#include "presets/DecodedPresetChain.h"
#include "presets/PresetLibrary.h"
#include "presets/PresetTweaks.h"
#include "presets/TimeEffectSettings.h"

#include <cmath>

namespace zarvik
{

// Flattens the entry's params object into name and text pairs in property order. Numbers become
// text too, so one parser serves both forms; an entry without a params object gives an empty list.
SourceParams readSourceParams (const juce::var& entry)
{
    SourceParams params;
    if (auto* object = entry["params"].getDynamicObject())
        for (const auto& property : object->getProperties())
            params.emplace_back (property.name.toString(), property.value.toString());
    return params;
}

// Ignores ASCII case on both sides and returns the first match. An absent name gives nullopt,
// which differs from a present but empty value.
std::optional<juce::String> findSourceParam (const SourceParams& params, const juce::String& name)
{
    const auto wanted = toLowerAscii (name);
    for (const auto& [key, value] : params)
        if (toLowerAscii (key) == wanted)
            return value;
    return std::nullopt;
}

// Reads the number at the front of the text and ignores what follows, so "3.5 dB" gives 3.5,
// "2.5kHz" gives 2500 and "norm:0.25" gives 0.25. The k must touch the number: "2 kHz" gives 2.
// Text without a leading number returns a default-constructed result.
ValueNumber readValueNumber (const juce::String& text)
{
    const std::string s = text.toStdString();
    size_t i = 0;
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t' || s[i] == '\n' || s[i] == '\r' || s[i] == '\f' || s[i] == '\v'))
        ++i;
    // The prefix counts only at the very start of the text. No blanks were skipped in that case,
    // so i is still 0 and adding 5 lands just behind the colon.
    if (text.startsWith ("norm:"))
    {
        // strtod would skip blanks after the prefix too.
        i += 5;
        while (i < s.size() && (s[i] == ' ' || s[i] == '\t'))
            ++i;
    }

    // A plain decimal number: sign, digits with one point, an exponent only when digits follow.
    const size_t start = i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-'))
        ++i;
    size_t digits = 0;
    while (i < s.size() && std::isdigit ((unsigned char) s[i]))
        ++i, ++digits;
    if (i < s.size() && s[i] == '.')
    {
        ++i;
        while (i < s.size() && std::isdigit ((unsigned char) s[i]))
            ++i, ++digits;
    }
    // A lone sign or point is not a number, while ".5" and "5." both pass with one digit.
    if (digits == 0)
        return {};
    // The exponent is looked at through j and taken over only once a digit is found, so "2e" stays
    // 2 and "1e3" becomes 1000.
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E'))
    {
        size_t j = i + 1;
        if (j < s.size() && (s[j] == '+' || s[j] == '-'))
            ++j;
        if (j < s.size() && std::isdigit ((unsigned char) s[j]))
        {
            while (j < s.size() && std::isdigit ((unsigned char) s[j]))
                ++j;
            i = j;
        }
    }
    // strtod gets just the characters accepted above, because on the whole text it would take more
    // forms: "0x10" reads as 0 here, not as 16.
    double value = std::strtod (s.substr (start, i - start).c_str(), nullptr);
    if (i < s.size() && (s[i] == 'k' || s[i] == 'K'))
        value *= 1000.0;
    // An exponent too large for a double, as in "1e999", comes back infinite and is rejected here.
    if (! std::isfinite (value))
        return {};
    return { value, true };
}

bool isNormValue (const juce::String& text)
{
    return text.startsWith ("norm:");
}

// Folds A to Z only and passes other characters through, so matching does not depend on Unicode
// case rules. The byte length stays the same, which is why the input's size fits the
// preallocation.
juce::String toLowerAscii (const juce::String& text)
{
    juce::String folded;
    folded.preallocateBytes (text.getNumBytesAsUTF8());
    for (auto p = text.getCharPointer(); ! p.isEmpty(); ++p)
    {
        const auto c = *p;
        folded += (c >= 'A' && c <= 'Z') ? (juce::juce_wchar) (c + ('a' - 'A')) : c;
    }
    return folded;
}

// The kind and the name match on a part of the text, but func has to be exactly "delay" apart from
// case. Callers pass empty strings for fields they do not have, and those match nothing.
bool isDelaySource (const juce::String& kind, const juce::String& func, const juce::String& name)
{
    const auto k = toLowerAscii (kind), f = toLowerAscii (func), n = toLowerAscii (name);
    return k.contains ("delay") || k.contains ("echo") || f == "delay" || n.contains ("delay") || n.contains ("echo");
}

// Delay wins when both words occur, so a plugin named "Reverb Delay" is never also a reverb.
bool isReverbSource (const juce::String& kind, const juce::String& func, const juce::String& name)
{
    if (isDelaySource (kind, func, name))
        return false;
    return toLowerAscii (kind).contains ("verb") || toLowerAscii (func) == "verb" || toLowerAscii (name).contains ("verb");
}

// Exponential sweep over the 1 to 7 knob, where a higher setting is faster: 1 gives 0.8 ms, 4
// about 0.126 ms and 7 gives 0.02 ms. Knob values outside the range clamp to its ends.
float cla76AttackMs (double knob)
{
    const float t = juce::jlimit (0.0f, 1.0f, (float) ((knob - 1.0) / 6.0));
    return 0.8f * std::pow (0.025f, t);
}

// Same curve shape as the attack: knob 1 gives 1100 ms, 4 about 235 ms and 7 gives 50 ms.
float cla76ReleaseMs (double knob)
{
    const float t = juce::jlimit (0.0f, 1.0f, (float) ((knob - 1.0) / 6.0));
    return 1100.0f * std::pow (1.0f / 22.0f, t);
}

// Holds base ids, so callers must cut a "~" suffix off before looking a preset up here.
const juce::StringArray& demonOffPresets()
{
    static const juce::StringArray ids = []
    {
        juce::StringArray list { "store.hyperpop", "store.hyperpop-vocal-preset-stock-waves" };
        list.addArray (twoPitchBusPresets());
        return list;
    }();
    return ids;
}

const juce::StringArray& ghostKeptPresets()
{
    static const juce::StringArray ids { "store.the-quillo-preset", "store.the-quillo-preset-bundle", "store.quillo-v2" };
    return ids;
}

const char* const ownAirFamilyWord = "nyra";

namespace
{
/** The preset whose raised air defaults are fixed rather than worked out. */
constexpr const char* mappingFixedAirPreset = "store.nyra-solenne-aurora-tape";

juce::String mappingFixed (double value, int decimals)
{
    return juce::String (value, decimals);
}

/** The stereo delay's choice for one of the eight inline divisions. */
juce::String mappingDivisionName (int index)
{
    // The index is clamped, so 9 gives "1/2" and a negative one gives "1/16".
    static const char* const names[8] { "1/16", "1/8T", "1/8", "1/8D", "1/4T", "1/4", "1/4D", "1/2" };
    return names[juce::jlimit (0, 7, index)];
}

} // namespace

namespace host
{

// Picks a family by looking for parts of the lower-cased plugin name. The first matching branch
// wins and an unknown name changes nothing. Each knob is written only when the source has it, so a
// missing one leaves the built-in parameter at its current value. With excluded set, the Fresh Air
// branch is skipped because the caller sets the air unit itself.
void RackChainHost::mapPluginFamily (const juce::String& name, const juce::var& entry, const SourceParams& params, bool excluded)
{
    const auto lower = name.toLowerCase();
    auto number = [&params] (const char* key) -> std::optional<double>
    {
        if (const auto text = findSourceParam (params, key))
            return readValueNumber (*text).value;
        return std::nullopt;
    };
    auto write = [this] (const char* id, const juce::String& value) { setBuiltinParam (id, value); };
    auto note = [this, &name] (const char* text) { ensureTurn().changeLines.add (name + text); };
    // Accepts a mix as percent or as a fraction: 40 becomes 0.4 and 0.4 stays. Exactly 1 counts as
    // fully wet, not as one percent.
    auto fraction = [] (double v) { return v > 1.0 ? v / 100.0 : v; };

    if (lower.contains ("cla-76") || lower.contains ("1176"))
    {
        write ("comp_on", "on");
        if (const auto v = number ("Input"))
            write ("comp_input_db", mappingFixed (*v, 2));
        if (const auto v = number ("Ratio"))
        {
            // A ratio of 20 or more selects the all-in switch and leaves comp_ratio untouched.
            if (*v >= 20.0)
                write ("comp_all_in", "on");
            else
                write ("comp_ratio", mappingFixed (*v, 2));
        }
        if (const auto v = number ("Attack"))
            write ("comp_attack_ms", mappingFixed (cla76AttackMs (*v), 3));
        if (const auto v = number ("Release"))
            write ("comp_release_ms", mappingFixed (cla76ReleaseMs (*v), 1));
        if (const auto v = number ("Output"))
            write ("comp_cla_output_db", mappingFixed (*v, 2));
        if (const auto v = number ("Mix"))
            write ("comp_mix", mappingFixed (fraction (*v), 3));
        note (": 1176 attack/release use the 1-7 knob times (0.8 ms..0.02 ms, 1.1 s..50 ms). Input below -12 dB clamps.");
    }
    else if (lower.contains ("cla-2a") || lower.contains ("la-2a") || lower.contains ("la2a"))
    {
        write ("comp2_on", "on");
        if (const auto v = number ("Peak Reduction"))
            write ("fx_comp2_compress", mappingFixed (*v, 2));
        if (const auto v = number ("Hi Freq"))
            write ("fx_comp2_la2a_hifreq", mappingFixed (*v, 2));
        note (": peak reduction and hi-freq map onto KIV LA-2A. Its Gain knob is not dB, so makeup stays on the recipe.");
    }
    else if (lower.contains ("rcomp") || lower == "rcompressor")
    {
        write ("comp2_on", "on");
        if (const auto v = number ("Threshold"))
            write ("comp2_threshold_db", mappingFixed (*v, 2));
        if (const auto v = number ("Ratio"))
            write ("comp2_ratio", mappingFixed (*v, 2));
        if (const auto v = number ("Attack"))
            write ("comp2_attack_ms", mappingFixed (*v, 2));
        if (const auto v = number ("Release"))
            write ("comp2_release_ms", mappingFixed (*v, 2));
        // Negative gain is written as 0, so this makeup never turns the signal down.
        if (const auto v = number ("Gain"))
            write ("comp2_makeup_db", mappingFixed (*v <= 0.0 ? 0.0 : *v, 2));
        if (const auto v = number ("Mix"))
            write ("comp2_mix", mappingFixed (fraction (*v), 3));
    }
    else if (lower.contains ("deess"))
    {
        // The tape de-esser does the job; its threshold is a setting of its own curve, not dB,
        // so the source's threshold has no match there.
        write ("tdeess_on", "on");
        if (const auto v = number ("Freq"))
            write ("tdeess_freq", mappingFixed (*v, 1));
        if (const auto v = number ("Range"))
            write ("tdeess_range", mappingFixed (*v, 2));
    }
    else if (lower.contains ("vitamin"))
    {
        // The air values are constants; none of the plugin's own parameters are read.
        write ("tair_on", "on");
        write ("tair_high", "0.4984");
        write ("tair_mid", "0.2994");
        note (": multiband exciter, closest KIV Air uses its two loudest band gains.");
    }
    else if (lower.contains ("doubler"))
    {
        write ("width_on", "on");
        write ("width_doubler_mix", "0.57");
        note (": slot mix 57% onto KIV Double. Detune voices have no one-knob match.");
    }
    else if (lower.contains ("decapitator"))
    {
        // Writes no parameter; the branch exists so that the change list says why the plugin has
        // no counterpart.
        note (": no KIV unit takes its saturation settings, so it is left out.");
    }
    else if (lower.contains ("pro-q") && entry["bands"].isArray())
    {
        write ("curve_on", "on");
        const auto* bands = entry["bands"].getArray();
        for (int i = 0; i < juce::jmin (3, bands->size()); ++i)
        {
            // Band 1 of the curve is its low cut; the bells go on bands 2 to 4.
            const auto prefix = "curve_b" + juce::String (i + 2) + "_";
            const auto& band = bands->getReference (i);
            setBuiltinParam (prefix + "on", "on");
            setBuiltinParam (prefix + "shape", "Bell");
            // Frequency and gain go through as the source's own text, without readValueNumber. A
            // band lacking one of them keeps whatever that curve band held before.
            if (band.hasProperty ("Frequency"))
                setBuiltinParam (prefix + "freq", band["Frequency"].toString());
            if (band.hasProperty ("Gain"))
                setBuiltinParam (prefix + "gain", band["Gain"].toString());
        }
        note (": first three bells' frequency and gain onto the KIV Curve EQ (their Q has no match there). A fourth bell and the second Pro-Q have no extra bands.");
    }
    else if (lower.contains ("fresh air") && ! excluded)
    {
        write ("tair_on", "on");
        auto share = [&] (const char* key, const char* id)
        {
            if (const auto text = findSourceParam (params, key))
            {
                // Plain values are percent and "norm:" values already run 0 to 1, so "35" and
                // "norm:0.35" both end up as 0.3500.
                const auto v = readValueNumber (*text).value;
                write (id, mappingFixed ((isNormValue (*text) ? v * 100.0 : v) / 100.0, 4));
            }
        };
        share ("High Air", "tair_high");
        share ("Mid Air", "tair_mid");
    }
    else if (lower == "l1" || lower.startsWith ("l1 ") || lower.contains ("l1 limiter"))
    {
        // Unlike most branches, this one sets values without switching its unit on. The name test
        // is narrow so that a name such as "cl1b", which merely contains "l1", does not land here.
        if (const auto v = number ("Ceiling"))
            write ("lim_ceiling_db", mappingFixed (*v, 2));
        if (const auto v = number ("Release"))
            write ("lim_release_ms", mappingFixed (*v, 2));
        // The || binds tighter than the ?:, so either test gives "on". Text such as "1.0" gives
        // "off".
        if (const auto text = findSourceParam (params, "Auto Release"))
            write ("lim_auto_release", toLowerAscii (*text).contains ("on") || *text == "1" ? "on" : "off");
    }
    else if (lower.contains ("ns1"))
    {
        write ("gate_on", "on");
        // The suppression parameter is in percent: 0.6 becomes 60, 1 becomes 100 and 45 stays 45.
        if (const auto v = number ("NS1"))
            write ("fx_gate_suppression", mappingFixed (*v > 1.0 ? *v : *v * 100.0, 2));
    }
}

void RackChainHost::mapToBuiltinUnits (const juce::String& presetId)
{
    mapToBuiltinUnits (presetId, presetLibrary());
}

void RackChainHost::mapToBuiltinUnits (const juce::String& presetId, const juce::var& library)
{
    // Cleared ahead of the early return, so an unknown preset does not inherit the previous one's
    // removals.
    presetRemovedModules.clear();
    auto line = [this] (const juce::String& text) { ensureTurn().changeLines.add (text); };
    auto gateDefaults = [&]
    {
        setBuiltinParam ("fx_gate_suppression", "87.6");
        setBuiltinParam ("fx_gate_aggressive", "77.1");
        setBuiltinParam ("fx_gate_listen", "0");
        line ("KIV Gate suppression 87.6, aggressive 77.1, listen SIGNAL");
    };
    // Reads the live value in the parameter's own units, which lets later steps react to what
    // earlier writes left. An id without a parameter gives nullopt, and the callers then skip it
    // or use a fallback.
    auto current = [this] (const char* id) -> std::optional<float>
    {
        if (const auto* value = paramTree.getRawParameterValue (id))
            return value->load();
        return std::nullopt;
    };
    // Lead presets lift the air unit's high and mid air unless they are already above half;
    // the air unit's knobs run 0..1 where the lift is worked out in percent.
    auto raiseAirDefaults = [&] (bool fixed)
    {
        const std::pair<const char*, double> knobs[] { { "tair_high", 75.0 }, { "tair_mid", 60.0 } };
        for (const auto& [id, fixedPercent] : knobs)
        {
            const auto before = current (id);
            if (! before)
                continue;
            const double percent = (double) *before * 100.0;
            // With fixed set, the current value is ignored. Otherwise anything above 50 percent
            // stays, and the rest is lifted into 55 to 75: 0 becomes 55, 30 becomes 67 and 50
            // becomes 75.
            const double after = fixed ? fixedPercent : percent > 50.0 ? percent : juce::jlimit (0.0, 100.0, std::max (percent, 0.0) * 0.4 + 55.0);
            setBuiltinParam (id, mappingFixed (after / 100.0, 4));
            // The new value is read back, so the line reports what the parameter holds and not
            // what was asked for.
            line (juce::String (id) + " " + mappingFixed (*before, 3) + " -> " + mappingFixed (current (id).value_or (0.0f), 3));
        }
    };

    const auto baseId = presetId.upToFirstOccurrenceOf ("~", false, false);
    // A layer variant counts as a part only if the library has an entry under its full id. A
    // variant without one uses the entry of the base id and is treated like a lead from here on.
    const bool partPreset = isLayerVariant (presetId) && library[presetId.toRawUTF8()].getDynamicObject() != nullptr;
    const auto entry = library[(partPreset ? presetId : baseId).toRawUTF8()];
    if (entry.getDynamicObject() == nullptr)
    {
        // Without an entry only the gate values are set. The return comes before clearBusUnits, so
        // the units on the buses stay as they were.
        gateDefaults();
        return;
    }

    rack.clearBusUnits();

    // Has to run before the chain loop, whose writes switch the named units back on. A lead skips
    // this and keeps the on states it came with.
    if (partPreset)
    {
        // The part's own chain decides what plays: the units a part does not name start off.
        for (const auto* id : { "pitch_on", "gate_on", "comp_on", "comp2_on", "tdeess_on", "curve_on", "tair_on", "spool_on", "lumen_on", "demon_on",
                                "ce1_on", "width_on" })
            setBuiltinParam (id, "off");
        setBuiltinParam ("ghost_on", "0");
        line ("KIV part: building " + presetId + " from its own chain, not the lead's.");
    }

    // The stereo delay takes a delay's time, division, feedback, ping-pong and filters with the
    // same meaning; it has no ducking, so that is left out.
    auto writeDelay = [this] (const DelaySettings& delay)
    {
        setBuiltinParam ("spool_on", "on");
        setBuiltinParam ("spool_sync", delay.sync ? "Host" : "MS");
        // Division and time are both written whatever the sync mode is; spool_sync says which one
        // applies.
        setBuiltinParam ("spool_division", mappingDivisionName (delay.divisionIndex));
        setBuiltinParam ("spool_time", mappingFixed (delay.timeMs, 1));
        // Feedback arrives as a fraction and the unit wants percent, so 0.35 is written as "35.0".
        setBuiltinParam ("spool_feedback", mappingFixed (delay.feedback * 100.0, 1));
        setBuiltinParam ("spool_pingpong", delay.pingPong ? "on" : "off");
        setBuiltinParam ("spool_hp", mappingFixed (delay.highPassHz, 1));
        setBuiltinParam ("spool_lp", mappingFixed (delay.lowPassHz, 1));
    };
    // The vintage reverb takes the wet mix, the low cut and the modulation depth with the same
    // meaning; its decay, pre-delay and size are knob positions without stated times, so those
    // are left out.
    auto writeReverb = [this] (const ReverbSettings& reverb)
    {
        setBuiltinParam ("lumen_on", "on");
        setBuiltinParam ("lumen_mix", mappingFixed (reverb.mix, 3));
        setBuiltinParam ("lumen_lo_cut", mappingFixed (reverb.lowCutHz, 1));
        setBuiltinParam ("lumen_mod_depth", mappingFixed (reverb.modDepth, 3));
    };

    const bool ownAirFamily = ! partPreset && presetId.containsIgnoreCase (ownAirFamilyWord);
    bool chainHasDelay = false, chainHasReverb = false;
    if (const auto* chain = entry["chain"].getArray())
        for (const auto& plugin : *chain)
        {
            const auto name = plugin["plugin"].toString(), func = plugin["func"].toString();
            const auto params = readSourceParams (plugin);
            if (isDelaySource ({}, func, name))
            {
                // Set before the settings are known to be valid. Even an unreadable delay in the
                // chain keeps the bus step below from switching the inline unit off.
                chainHasDelay = true;
                if (const auto delay = readDelaySettings (name, params); delay.valid)
                {
                    // Each valid delay writes the same parameters, so with several in the chain
                    // the last one decides.
                    writeDelay (delay);
                    if (delay.notes.isNotEmpty())
                        line (delay.notes);
                }
            }
            else if (isReverbSource ({}, func, name))
            {
                chainHasReverb = true;
                if (const auto reverb = readReverbSettings (name, params, false); reverb.valid)
                {
                    writeReverb (reverb);
                    if (reverb.notes.isNotEmpty())
                        line (reverb.notes);
                }
            }
            else
            {
                mapPluginFamily (name, plugin, params, ownAirFamily);
            }
        }

    // Comes after the chain loop so that no plugin can overwrite it. The full high air also
    // survives raiseAirDefaults, being above half, except for the fixed preset, where 0.75
    // replaces it.
    if (ownAirFamily)
    {
        setBuiltinParam ("tair_on", "on");
        setBuiltinParam ("tair_high", "1");
    }

    bool anyDelayBus = false, anyReverbBus = false;
    if (const auto* buses = entry["bus_list"].getArray())
    {
        saveBuses();
        for (int b = 0; b < buses->size(); ++b)
        {
            if (b >= HostedRack::numBuses)
            {
                // Reported once for all surplus buses because the loop ends here. The 8 is plain
                // text and has to follow HostedRack::numBuses if that changes.
                line ("A send bus was left off: all 8 buses are in use.");
                break;
            }
            const auto& bus = buses->getReference (b);
            const auto number = [&bus] (const char* key) -> std::optional<double>
            {
                const auto v = bus[key];
                // Only true numbers count. A string or a bool is treated as missing, so the
                // fallbacks below apply.
                if (v.isInt() || v.isInt64() || v.isDouble())
                    if (const double d = (double) v; std::isfinite (d))
                        return d;
                return std::nullopt;
            };
            const double scale = number ("source_gain_scale").value_or (12800.0);
            double sendDb = -24.0, returnDb = 0.0;
            // Raw fader values win over decibel ones, and a return is read only in the same form
            // as its send. A bus with return_db but no send therefore gets the defaults, -24 dB
            // send and 0 dB return.
            if (const auto sendRaw = number ("source_send_raw"))
            {
                sendDb = decodedSendDb (*sendRaw, scale);
                if (const auto returnRaw = number ("source_return_raw"))
                    returnDb = decodedFaderDb (*returnRaw, scale);
            }
            else if (const auto send = number ("send_db"))
            {
                sendDb = *send;
                returnDb = number ("return_db").value_or (0.0);
            }

            const auto kind = bus["kind"].toString();
            bool delayBus = false, reverbBus = false;
            float delayOutputDb = 0.0f;
            if (const auto* plugins = bus["plugins"].getArray())
                for (const auto& plugin : *plugins)
                {
                    const auto name = plugin["plugin"].toString(), func = plugin["func"].toString();
                    // The bus kind takes part in the test, so on a bus of kind "delay" the first
                    // plugin counts as the delay whatever its name. Only that first one supplies
                    // the output level; a second delay fails the reverb test as well.
                    if (! delayBus && isDelaySource (kind, func, name))
                    {
                        delayBus = true;
                        delayOutputDb = readDelaySettings (name, readSourceParams (plugin)).outputDb;
                    }
                    else if (! reverbBus && isReverbSource (kind, func, name))
                    {
                        reverbBus = true;
                    }
                }
            // Decides by kind alone, which matters for a bus that lists no plugins.
            if (! delayBus && ! reverbBus)
            {
                delayBus = isDelaySource (kind, {}, {});
                reverbBus = isReverbSource (kind, {}, {});
            }

            const auto busName = bus["name"].toString();
            // The delay's own output level is folded into the return, since the delay itself is
            // not rebuilt on the bus: a return of -6 dB with an output of 2 dB gives -4 dB.
            const double returnTotal = returnDb + (delayBus ? (double) delayOutputDb : 0.0);
            rack.busName[(size_t) b] = busName;
            rack.setBusSendDb (b, (float) sendDb);
            rack.setBusReturnDb (b, (float) returnTotal);
            rack.busPre[(size_t) b].store (false);
            if (delayBus)
                line (busName + ": delay bus kept; the old KIV Delay is not in V3, skipped.");
            else if (reverbBus)
                line (busName + ": reverb bus kept; the old KIV Verb is not in V3, skipped.");
            line (busName + " bus on the KIV version, send " + mappingFixed (sendDb, 2) + " dB, return " + mappingFixed (returnTotal, 2) + " dB");
            anyDelayBus = anyDelayBus || delayBus;
            // A bus with both effects counts as a delay bus only, so it does not cause the inline
            // reverb to be switched off.
            anyReverbBus = anyReverbBus || (reverbBus && ! delayBus);
        }
    }

    // A delay or reverb that plays on a bus is not doubled by the built-in unit inline.
    if (! chainHasDelay && anyDelayBus)
    {
        setBuiltinParam ("spool_on", "off");
        presetRemovedModules.addIfNotAlreadyThere ("spool");
    }
    if (! chainHasReverb && anyReverbBus)
    {
        setBuiltinParam ("lumen_on", "off");
        presetRemovedModules.addIfNotAlreadyThere ("lumen");
    }

    if (! partPreset)
    {
        if (demonOffPresets().contains (baseId))
        {
            setBuiltinParam ("demon_on", "off");
            presetRemovedModules.addIfNotAlreadyThere ("demon");
        }
        // Runs after the chain, so for a lead these values replace a suppression that an NS1 in
        // the chain has written.
        gateDefaults();
        // Compares the full id, so a "~" variant of that preset gets the worked-out lift instead.
        raiseAirDefaults (presetId == mappingFixedAirPreset);
    }
    else if (current ("gate_on").value_or (0.0f) > 0.5f)
    {
        // A part keeps the suppression its own chain wrote; only the listen switch is reset.
        setBuiltinParam ("fx_gate_listen", "0");
    }

    // From here on the switches are read back, with 0.5 splitting off from on, so these checks
    // must follow the writes above. A unit found off joins the removed modules, and an unknown
    // parameter is passed over.
    if (const auto width = current ("width_on"); width && *width < 0.5f)
        presetRemovedModules.addIfNotAlreadyThere ("width");
    if (const auto ghost = current ("ghost_on"); ghost && *ghost < 0.5f && ! ghostKeptPresets().contains (baseId))
        presetRemovedModules.addIfNotAlreadyThere ("ghost");
    if (const auto demon = current ("demon_on"); demon && *demon < 0.5f)
        presetRemovedModules.addIfNotAlreadyThere ("demon");
    for (const auto* unit : { "ce1", "spool", "lumen" })
        if (const auto on = current ((juce::String (unit) + "_on").toRawUTF8()); on && *on < 0.5f)
            presetRemovedModules.addIfNotAlreadyThere (unit);

    // Matches a suffix such as "~Adlib2" in any case, for parts and for variants that fall back to
    // the lead. It follows the loop above because that may just have listed ce1 as removed, which
    // has to be undone once the chorus is on.
    if (presetId.fromFirstOccurrenceOf ("~", false, false).toLowerCase().startsWith ("adlib") && presetId.containsChar ('~'))
    {
        setBuiltinParam ("ce1_on", "on");
        setBuiltinParam ("ce1_mix", "0.3");
        presetRemovedModules.removeString ("ce1");
        line ("KIV adlib: built-in chorus on, mix 30%.");
    }

    auto entryNumber = [&entry] (const char* key) -> std::optional<double>
    {
        const auto v = entry[key];
        if ((v.isInt() || v.isInt64() || v.isDouble()) && std::isfinite ((double) v))
            return (double) v;
        return std::nullopt;
    };
    // Only a part uses lead_fader_db. A lead, or a part without that number, falls through to the
    // raw fader value, and with neither present the output gain stays as it is.
    if (const auto fader = entryNumber ("lead_fader_db"); partPreset && fader)
        setBuiltinParam ("out_gain_db", mappingFixed (*fader, 3));
    else if (const auto raw = entryNumber ("source_lead_fader_raw"))
        setBuiltinParam ("out_gain_db", mappingFixed (decodedFaderDb (*raw, entryNumber ("source_gain_scale").value_or (12800.0)), 3));
}

} // namespace host
} // namespace zarvik
