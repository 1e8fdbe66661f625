/*
 * Forces fixed settings onto the rack, its buses and its hosted plug-ins according to a preset's
 * id. applyPresetTweaks drives it: pitch buses first, then key, scale and correction speed, then
 * settings picked by words in the id, then the built-in modules, with a resync at the end. Hosted
 * parameters are mostly set from display text and read back, because a plug-in decides itself how
 * text maps to its 0 to 1 value. Several steps add a line to the current turn's changeLines. The
 * order matters: correctors inserted for pitch buses must sit in their slots before the later
 * passes walk over the slots.
 */
#include "presets/PresetTweaks.h"

#include "ai/RackChainHost.h"
#include "host/PluginCatalog.h"
#include "presets/DecodedPresetChain.h"
#include "presets/PitchCorrectors.h"
#include "presets/PresetLibrary.h"
#include "ui/PrefsStore.h"

#include <cmath>

namespace zarvik
{

namespace presetTweakRows
{
// The words in this namespace are matched anywhere in an id and in any case, so a layer id that
// contains one matches as well as its lead.
const char* const personWord = "quillo";
const char* const doublerWords[2] = { "pellux", "pelux" };
const char* const airWords[2] = { "drezzy", "drez" };
const char* const lineWord = "Signature";
} // namespace presetTweakRows

bool isLayerVariant (const juce::String& presetId)
{
    if (! presetId.containsChar ('~'))
        return false;
    // Only the first "~" splits the id: "lead~Double~2" gives "double~2" and is a layer, while
    // "lead~2~double" gives "2~double" and is not.
    const auto part = presetId.fromFirstOccurrenceOf ("~", false, false).toLowerCase();
    return part.startsWith ("adlib") || part.startsWith ("double") || part.startsWith ("harmon");
}

bool isPartPreset (const juce::String& presetId)
{
    // An id without an entry, or with an entry that is no JSON object, gives a null object pointer
    // and so is no part preset.
    return isLayerVariant (presetId) && presetLibrary()[presetId.toRawUTF8()].getDynamicObject() != nullptr;
}

void setParamFromText (juce::AudioProcessorParameter& param, const juce::String& text)
{
    const float value = param.getValueForText (text);
    // jlimit lets NaN through, as every comparison with NaN is false. A value that is not finite
    // is therefore dropped and the parameter stays as it was.
    if (std::isfinite (value))
        param.setValueNotifyingHost (juce::jlimit (0.0f, 1.0f, value));
}

namespace
{
// One wanted pitch bus; upper means an octave up, otherwise an octave down. The position in the
// list counts too, since the entry at index 1 can get another send level.
struct TweakPitchBus
{
    const char* name;
    bool upper;
    float sendDb;
};

/** The pitch buses of the rows keyed by exact id: one (first send -21 dB) or two (-13 and -11 dB). */
std::vector<TweakPitchBus> tweakPitchBuses (const juce::String& presetId)
{
    if (presetId == "store.hyperpop" || presetId == "store.hyperpop-vocal-preset-stock-waves")
        return { { "High Pitch", true, -21.0f } };
    if (twoPitchBusPresets().contains (presetId))
        return { { "High Pitch", true, -13.0f }, { "Low Pitch", false, -11.0f } };
    return {};
}

bool tweakIdHolds (const juce::String& presetId, std::initializer_list<const char*> words)
{
    for (const char* word : words)
        if (presetId.containsIgnoreCase (word))
            return true;
    return false;
}

/** A number that lies within max (2 % of the target, 0.05) of the target. */
bool tweakNumberHolds (const juce::String& text, double target)
{
    const auto number = host::leadingNumber (text);
    // Text without a leading number fails. A target of 2594 allows about 51.9 either way, while
    // 0.1 falls back on the fixed 0.05 and accepts 0.05 to 0.15.
    return number.has_value() && std::abs (*number - target) <= std::max (0.02 * std::abs (target), 0.05);
}

/** Sets a parameter inside a change gesture, when it moves by 1e-4 or more. */
void tweakSetWithGesture (juce::AudioProcessorParameter& param, float value)
{
    // Clamping comes before the comparison, so asking for 1.2 on a parameter already at 1.0 is no
    // move and opens no gesture.
    value = juce::jlimit (0.0f, 1.0f, value);
    if (std::abs (param.getValue() - value) < 1.0e-4f)
        return;
    param.beginChangeGesture();
    param.setValueNotifyingHost (value);
    param.endChangeGesture();
}
} // namespace

namespace host
{

bool RackChainHost::isPitchBus (int bus) const
{
    if (bus < 0 || bus >= HostedRack::numBuses)
        return false;
    // The loaded plug-ins are asked first: at least one must be on the bus, and all of them must
    // be pitch correctors or have "demon" in their name. anySlot is needed because allPitch stays
    // true on an empty bus. Empty and mixed buses can still count through the bus name below.
    bool anySlot = false, allPitch = true;
    for (int slot = 0; slot < HostedRack::numSlots; ++slot)
        if (auto* instance = rack.slotInstance (slot); instance != nullptr && rack.slotBus (slot) == bus)
        {
            anySlot = true;
            const auto name = instance->getName();
            allPitch = allPitch && (isPitchCorrector (name) || name.containsIgnoreCase ("demon"));
        }
    if (anySlot && allPitch)
        return true;
    return rack.busName[(size_t) bus].containsIgnoreCase ("pitch");
}

juce::AudioProcessorParameter* RackChainHost::findHostedParamByNames (int slot, const juce::StringArray& names) const
{
    // The names are tried in the caller's order through the usual lookup. Only when none is found
    // does the second pass compare the plug-in's own parameter names exactly; there the plug-in's
    // parameter order decides which match wins.
    for (const auto& name : names)
        if (auto* param = findHostedParam (slot, name))
            return param;
    if (auto* instance = rack.slotInstance (slot))
        for (auto* param : instance->getParameters())
            for (const auto& name : names)
                if (param->getName (64) == name)
                    return param;
    return nullptr;
}

void RackChainHost::setHostedParamChecked (int slot, juce::AudioProcessorParameter* param, const juce::String& asked, bool isSwitch, double target)
{
    const juce::String word (presetTweakRows::lineWord);
    if (param == nullptr)
    {
        // A parameter the plug-in lacks leaves a line and nothing else, so the caller can go on
        // with its remaining rows.
        ensureTurn().changeLines.add (word + " missing " + asked);
        return;
    }
    // The check uses the text the plug-in shows, not the normalised value. A switch passes when
    // that text contains "off", and its target number is ignored.
    auto readBackFails = [&]
    {
        const auto text = param->getCurrentValueAsText();
        return isSwitch ? ! text.containsIgnoreCase ("off") : ! tweakNumberHolds (text, target);
    };
    const int index = param->getParameterIndex();
    // The value is taken before the first attempt, so a retry still ends up as one recorded change
    // from the old value to the final one. Nothing is recorded when the value did not move.
    const float before = param->getValue();
    setParamFromText (*param, asked);
    // There is one retry and no further check.
    if (readBackFails())
        setParamFromText (*param, asked);
    if (param->getValue() != before)
        recordHostedParamChange (slot, index, before, param->getValue());
    auto* instance = rack.slotInstance (slot);
    // The line holds both the text read back and the text asked for, so a setting that did not
    // take shows up as a difference between the two.
    ensureTurn().changeLines.add (word + " " + (instance != nullptr ? instance->getName() : juce::String()) + " " + param->getName (64) + " = "
                                  + param->getCurrentValueAsText() + " (asked " + asked + ")");
}

void RackChainHost::setHostedParamVerified (int slot, const juce::String& name, const juce::String& text, double target)
{
    setHostedParam (slot, name, text);
    auto* param = findHostedParam (slot, name);
    // The parameter is looked up again after the set and its shown number compared with the
    // target. A miss repeats the same call once; unlike setHostedParamChecked, this adds no line
    // of its own.
    if (param == nullptr || ! tweakNumberHolds (param->getCurrentValueAsText(), target))
        setHostedParam (slot, name, text);
}

// Expects the preset to be in the rack already, since the filled slots, the bus names and
// builtinVersionLoaded decide which steps run.
void RackChainHost::applyPresetTweaks (const juce::String& presetId)
{
    // The output stays silent while the rack is tweaked, however the tweaks end.
    struct TweakMute
    {
        explicit TweakMute (MuteGuard& g) : guard (g) { guard.raise(); }
        ~TweakMute() { guard.lower(); }
        MuteGuard& guard;
    } mute (rack.stateLoadGuard);

    setBuiltinParam ("pitch_retune_ms", "0");

    // Layers are left out here, so a layer of such a preset keeps the table's send level on its
    // second pitch bus.
    const bool personPreset = presetId.containsIgnoreCase (presetTweakRows::personWord) && ! isLayerVariant (presetId);
    const auto pitchBuses = tweakPitchBuses (presetId);
    if (! pitchBuses.empty())
    {
        // The buses are saved before either branch below renames, clears or adds one.
        saveBuses();
        if (builtinVersionLoaded)
        {
            // With the built-in version, existing pitch buses are emptied and made anew, so the
            // result does not depend on what they held.
            for (int bus = 0; bus < HostedRack::numBuses; ++bus)
                if (isPitchBus (bus))
                {
                    for (int slot = 0; slot < HostedRack::numSlots; ++slot)
                        if (rack.slotBus (slot) == bus && rack.slotInstance (slot) != nullptr)
                        {
                            // The snapshot has to come before clearSlot, while the slot still
                            // holds its plug-in.
                            snapshotSlot (slot);
                            dropGlides (slot);
                            rack.clearSlot (slot);
                        }
                    rack.clearBusUnit (bus);
                    // Without its name the bus counts as free in the search below and no longer as
                    // a pitch bus.
                    rack.busName[(size_t) bus] = {};
                }
            for (size_t k = 0; k < pitchBuses.size(); ++k)
            {
                int bus = 0;
                // A bus is free here when it has no name. Naming it a few lines on makes the next
                // round pick another one; when all are named, the remaining entries are left out.
                while (bus < HostedRack::numBuses && rack.busName[(size_t) bus].isNotEmpty())
                    ++bus;
                if (bus >= HostedRack::numBuses)
                    break;
                const auto& entry = pitchBuses[k];
                // Index 1 is the second bus: it gets -16 dB in place of the table's -11 dB for
                // these presets.
                const float sendDb = k == 1 && personPreset ? -16.0f : entry.sendDb;
                rack.busName[(size_t) bus] = entry.name;
                rack.setBusSendDb (bus, sendDb);
                rack.setBusReturnDb (bus, 0.0f);
                rack.setBusPre (bus, false);
                rack.setBusDemon (bus, (int) k, entry.upper);
                ensureTurn().changeLines.add (juce::String (entry.name) + " bus: KIV Demon mix 100%, "
                                              + (entry.upper ? "upper mix 100%, lower mix 0%" : "lower mix 100%, upper mix 0%") + ", pitch "
                                              + (entry.upper ? "+12" : "-12") + " st, send " + juce::String (sendDb, 1) + " dB");
            }
            setBuiltinParam ("demon_on", "off");
        }
        else
        {
            // Pitch buses that are already there are kept and counted, and only the shortfall is
            // added. With two wanted and one present, the loop below starts at index 1 and adds
            // just "Low Pitch".
            int present = 0;
            for (int bus = 0; bus < HostedRack::numBuses; ++bus)
                present += isPitchBus (bus) ? 1 : 0;

            std::optional<juce::PluginDescription> chosen;
            // The catalog is searched only when a bus is lacking. The list is in order of
            // preference: the first name that resolves to a usable plug-in is taken for all added
            // buses, and without one no bus is added.
            if (present < (int) pitchBuses.size())
                if (auto catalog = PluginCatalog::shared())
                    for (const auto* name : { "Auto-Tune Pro", "Auto-Tune Artist", "Auto-Tune EFX+", "Auto-Tune Access", "Waves Tune Real-Time",
                                              "Waves Tune", "Graillon 2", "Graillon" })
                        if (auto found = catalog->resolve (name); found && PluginCatalog::isUsable (*found))
                        {
                            chosen = found;
                            break;
                        }

            for (size_t k = (size_t) present; chosen && k < pitchBuses.size(); ++k)
            {
                int bus = 0;
                auto busTaken = [this] (int b)
                {
                    // Unlike the built-in branch, this one also treats a nameless bus as taken
                    // when a plug-in is routed to it.
                    if (rack.busName[(size_t) b].isNotEmpty())
                        return true;
                    for (int slot = 0; slot < HostedRack::numSlots; ++slot)
                        if (rack.slotInstance (slot) != nullptr && rack.slotBus (slot) == b)
                            return true;
                    return false;
                };
                while (bus < HostedRack::numBuses && busTaken (bus))
                    ++bus;
                const int slot = firstFreeSlot();
                juce::String error;
                // The tests run left to right, so insertPlugin is reached only with a free bus and
                // a free slot. A failure ends the loop before any bus has been named for this
                // entry.
                if (bus >= HostedRack::numBuses || slot < 0 || ! insertPlugin (slot, *chosen, -1, false, error))
                    break;
                const auto& entry = pitchBuses[k];
                rack.setBus (slot, bus);
                rack.setMix (slot, 1.0f);
                rack.busName[(size_t) bus] = entry.name;
                rack.setBusSendDb (bus, entry.sendDb);
                rack.setBusReturnDb (bus, 0.0f);
                rack.setBusPre (bus, false);

                if (auto* scale = findHostedParam (slot, "Scale"))
                {
                    const float v = scale->getValueForText ("Chromatic");
                    // The value is turned back into text before it is set, so a plug-in that maps
                    // the unknown word "Chromatic" to some other scale keeps its present one.
                    if (std::isfinite (v) && scale->getText (v, 32).containsIgnoreCase ("chrom"))
                        tweakSetWithGesture (*scale, v);
                }
                if (auto* transpose = findHostedParam (slot, "Transpose"))
                {
                    const float wanted = entry.upper ? 12.0f : -12.0f;
                    float v = transpose->getValueForText (entry.upper ? "+12" : "-12");
                    const auto shown = std::isfinite (v) ? leadingNumber (transpose->getText (v, 16)) : std::nullopt;
                    // The text is tried first and its reading must lie within 0.6 of 12 or -12. If
                    // it shows 0, or no number, the parameter goes to the end of its range
                    // instead: 1.0 for up, 0.0 for down.
                    if (! shown || std::abs (*shown - wanted) > 0.6)
                        v = entry.upper ? 1.0f : 0.0f;
                    tweakSetWithGesture (*transpose, v);
                }
            }

            if (personPreset)
                for (int bus = 0, seen = 0; bus < HostedRack::numBuses; ++bus)
                    if (isPitchBus (bus) && ++seen == 2)
                    {
                        rack.setBusSendDb (bus, -16.0f);
                        break;
                    }
        }
    }

    setBuiltinParam ("pitch_root", "0");
    setBuiltinParam ("pitch_scale", "2");

    // Only correctors on no bus (slotBus below 0) get this key and scale; those on a pitch bus
    // keep theirs, such as the Chromatic scale set above.
    for (int slot = 0; slot < HostedRack::numSlots; ++slot)
        if (auto* instance = rack.slotInstance (slot); instance != nullptr && isPitchCorrector (instance->getName()) && rack.slotBus (slot) < 0)
        {
            juce::String message;
            HostedRack::setKeyAndScale (*instance, 0, "minor", message, &rack.getSlot (slot).lock);
            if (message.isNotEmpty())
                ensureTurn().changeLines.add (message);
        }

    setPitchCorrectorsToFastEnd();
    setAutoTunesToAutoMode();
    // The plug-ins' own readings decide whether both steps are repeated, once at most.
    if (! pitchCorrectorsAtFastEnd())
    {
        setPitchCorrectorsToFastEnd();
        setAutoTunesToAutoMode();
    }

    // On unless the preference says otherwise, and only for Auto-Tunes that sit on a bus.
    if ((bool) ui::PrefsStore::get ("autotuneLowLatency", true))
        for (int slot = 0; slot < HostedRack::numSlots; ++slot)
            if (auto* instance = rack.slotInstance (slot); instance != nullptr && rack.slotBus (slot) >= 0 && isAutoTuneName (instance->getName()))
            {
                juce::String message;
                HostedRack::forceAutoTuneLowLatency (*instance, message, &rack.getSlot (slot).lock);
                if (message.isNotEmpty())
                    ensureTurn().changeLines.add (message);
            }

    const bool partPreset = isPartPreset (presetId);

    // This match includes layers, unlike personPreset. Only a part preset with the built-in
    // version loaded keeps its own reverb returns.
    if (presetId.containsIgnoreCase (presetTweakRows::personWord) && ! (builtinVersionLoaded && partPreset))
        for (int bus = 0; bus < HostedRack::numBuses; ++bus)
            if (const auto name = rack.busName[(size_t) bus]; name.containsIgnoreCase ("verb"))
            {
                saveBuses();
                const float before = rack.busReturnDb (bus);
                rack.setBusReturnDb (bus, -15.0f);
                ensureTurn().changeLines.add (name + " return was " + juce::String (before, 1) + " dB, set to -15 dB");
            }

    if (tweakIdHolds (presetId, { presetTweakRows::doublerWords[0], presetTweakRows::doublerWords[1] }))
        for (int slot = 0; slot < HostedRack::numSlots; ++slot)
        {
            auto* instance = rack.slotInstance (slot);
            if (instance == nullptr)
                continue;
            const auto name = instance->getName();
            if (name.containsIgnoreCase ("Doubler"))
                setHostedParamChecked (slot, findHostedParamByNames (slot, { "Direct", "Direct Gain", "Direct Level", "Center" }), "Off", true, 0.0);
            if (! name.containsIgnoreCase ("Vitamin"))
                continue;
            struct Row
            {
                juce::StringArray names;
                const char* text;
                bool isSwitch;
                double target;
            };
            // Each row lists the parameter's possible names, the text to ask for and how to check
            // it. Band B, for example, passes at 10.2 give or take 0.204, while Band A must read
            // "off".
            const Row rows[] {
                { { "Input" }, "0.0 dB", false, 0.0 },
                { { "Output", "Output Gain" }, "0.0 dB", false, 0.0 },
                { { "Trim" }, "-12.0", false, -12.0 },
                { { "Lo Crossover", "Low Crossover", "Crossover Lo", "Xover Lo" }, "90 Hz", false, 90.0 },
                { { "LoMid Crossover", "Low Mid Crossover", "LM Crossover" }, "500 Hz", false, 500.0 },
                { { "HiMid Crossover", "High Mid Crossover", "HM Crossover" }, "2594 Hz", false, 2594.0 },
                { { "Hi Crossover", "High Crossover", "HI Crossover" }, "9310 Hz", false, 9310.0 },
                { { "Direct Gain", "Direct" }, "0.0", false, 0.0 },
                { { "Band A Gain" }, "Off", true, 0.0 },
                { { "Band B Gain" }, "10.2", false, 10.2 },
                { { "Band C Gain" }, "15.8", false, 15.8 },
                { { "Band D Gain" }, "20.4", false, 20.4 },
                { { "Band E Gain" }, "27.1", false, 27.1 },
            };
            for (const auto& row : rows)
                setHostedParamChecked (slot, findHostedParamByNames (slot, row.names), row.text, row.isSwitch, row.target);
            // With the 13 rows above and Punch below, these 15 settings make 29 calls, and each
            // adds a line whether or not the parameter exists.
            for (const auto* letter : { "A", "B", "C", "D", "E" })
            {
                const auto band = juce::String ("Band ") + letter;
                setHostedParamChecked (slot, findHostedParamByNames (slot, { band + " Width" }), "1.00", false, 1.0);
                setHostedParamChecked (slot, findHostedParamByNames (slot, { band + " Solo" }), "Off", true, 0.0);
                setHostedParamChecked (slot, findHostedParamByNames (slot, { band + " Bypass" }), "Off", true, 0.0);
            }
            setHostedParamChecked (slot, findHostedParamByNames (slot, { "Punch" }), "3.0", false, 3.0);
        }

    if (tweakIdHolds (presetId, { presetTweakRows::airWords[0], presetTweakRows::airWords[1] }))
        for (int slot = 0; slot < HostedRack::numSlots; ++slot)
        {
            auto* instance = rack.slotInstance (slot);
            if (instance == nullptr)
                continue;
            const auto name = instance->getName();
            if (name.containsIgnoreCase ("Fresh Air"))
            {
                setHostedParamVerified (slot, "Mid Air", "34", 34.0);
                setHostedParamVerified (slot, "High Air", "52", 52.0);
            }
            const int bus = rack.slotBus (slot);
            // Either the plug-in's or the bus's name may contain "verb", so another plug-in on a
            // reverb bus is asked for "Decay" too. Reverbs on no bus are left alone.
            if (bus >= 0 && bus < HostedRack::numBuses
                && (name.containsIgnoreCase ("verb") || rack.busName[(size_t) bus].containsIgnoreCase ("verb")))
                setHostedParamVerified (slot, "Decay", "0.10", 0.1);
        }

    for (const auto* id : { "comp_output_db", "comp2_output_db", "comp_input_db", "comp2_input_db" })
        setBuiltinParam (id, "0");
    setBuiltinParam ("comp_auto_makeup", "off");
    setBuiltinParam ("comp2_auto_makeup", "off");
    // The de-esser works wideband for every preset.
    setBuiltinParam ("tdeess_wide", "on");

    if (builtinVersionLoaded && ! partPreset)
    {
        // This attack is the default. Presets without the person word keep their current one if it
        // lies strictly between 0.02 and 0.0768485: 0.05 is written as "0.0500", while 0.077 is
        // replaced and written as "0.0773".
        double attack = 0.0773485;
        if (! presetId.containsIgnoreCase (presetTweakRows::personWord))
            if (const auto* current = paramTree.getRawParameterValue ("comp_attack_ms"); current != nullptr && current->load() > 0.02f
                                                                                           && current->load() < 0.0768485f)
                attack = current->load();
        const std::pair<const char*, juce::String> face[] {
            { "comp_threshold_db", "-27.4" }, { "comp_cla_output_db", "-24.3" }, { "comp_ratio", "8" },
            { "comp_all_in", "off" },         { "comp_attack_ms", juce::String (attack, 4) }, { "comp_release_ms", juce::String (50.0, 2) },
            { "fx_comp2_compress", "51" },    { "comp2_makeup_db", "12" },  { "fx_comp2_la2a_limit", "off" },
            { "fx_gate_suppression", "87.6" }, { "fx_gate_aggressive", "77.1" }, { "fx_gate_listen", "0" },
            { "tdeess_range", "20.5" },
        };
        for (const auto& [id, value] : face)
            setBuiltinParam (id, value);
        ensureTurn().changeLines.add ("KIV face: 1176 In -27.4 Out -24.3 Ratio 8 Attack " + juce::String (attack, 3) + " ms Release "
                                      + juce::String (50.0, 1) + " ms. LA-2A Gain 12 Peak 51. Gate 87.6/77.1 SIGNAL. De-esser range 20.5 dB, wideband.");
    }

    // Runs after the last parameter write and before mute goes out of scope, so the output is
    // still silent here.
    resyncAfterRestore();
    if (absorbManualEdits)
        absorbManualEdits();
}

bool RackChainHost::pitchCorrectorsAtFastEnd() const
{
    // A rack without pitch correctors passes, as nothing in it can fail the test.
    for (int slot = 0; slot < HostedRack::numSlots; ++slot)
    {
        auto* instance = rack.slotInstance (slot);
        if (instance == nullptr || ! isPitchCorrector (instance->getName()))
            continue;
        for (auto* param : instance->getParameters())
        {
            const auto kind = classifyPitchParam (instance->getName(), param->getName (64));
            if (kind != PitchParamKind::retune && kind != PitchParamKind::speed && kind != PitchParamKind::amount)
                continue;
            const auto textAt0 = param->getText (0.0f, 64), textAt1 = param->getText (1.0f, 64);
            const double at0 = leadingNumber (textAt0).value_or (0.0), at1 = leadingNumber (textAt1).value_or (0.0);
            const bool timed = hasTimeUnit (textAt0) || hasTimeUnit (textAt1) || hasTimeUnit (param->getLabel());
            // Retune goes to its lowest number and amount to its highest. Speed depends on the
            // unit: 0 to 400 ms aims at 0, while a plain 0 to 100 aims at 100.
            const bool aimsLow = kind == PitchParamKind::retune || (kind == PitchParamKind::speed && timed);
            // Both ends are read as numbers because a plug-in may run its range backwards: if 0.0
            // shows 400 and 1.0 shows 0, the wanted number is still 0.
            const double wanted = aimsLow ? std::min (at0, at1) : std::max (at0, at1);
            // A reading of 0.5 still passes for a wanted 0, a reading of 1 does not. Text without
            // a number counts as 0.
            if (std::abs (leadingNumber (param->getCurrentValueAsText()).value_or (0.0) - wanted) > 0.51)
                return false;
        }
    }
    return true;
}

} // namespace host
} // namespace zarvik
