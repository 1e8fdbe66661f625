/*
 * Reads a key and a scale from free text and applies them to a hosted pitch corrector, if one is
 * found, and also to the built-in pitch parameters. setKey works out a pitch class from 0 to 11
 * and a scale that may stay empty, picks the slot and adds a result entry for each place it writes
 * to. The overall ok comes from the hosted plug-in if there is one, otherwise from reading the
 * built-in root back.
 */
#include "ai/RackChainHost.h"

#include "params/ParamSpec.h"
#include "params/ValueText.h"
#include "processor/EffectKeys.h"

namespace zarvik::host
{
namespace
{
const char* const noteNames[12] { "C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B" };

int letterValue (juce::juce_wchar c)
{
    switch (c)
    {
        case 'c': return 0;
        case 'd': return 2;
        case 'e': return 4;
        case 'f': return 5;
        case 'g': return 7;
        case 'a': return 9;
        case 'b': return 11;
        default: return -1;
    }
}
} // namespace

juce::var RackChainHost::setKey (const juce::String& keyText, const juce::String& scaleText, const juce::String& target)
{
    auto k = keyText.trim().toLowerCase().replace (juce::String (juce::CharPointer_UTF8 ("\xe2\x99\xaf")), "#")
                 .replace (juce::String (juce::CharPointer_UTF8 ("\xe2\x99\xad")), "b");

    juce::String keyScale;
    // This has to run before the spaces are removed, because ' min' needs one. A final 'm' means
    // minor only in texts of up to three characters, such as 'am' or 'f#m'.
    if (k.contains ("minor") || k.endsWith (" min") || (k.endsWithChar ('m') && k.length() <= 3))
        keyScale = "minor";
    else if (k.contains ("major") || k.endsWith (" maj"))
        keyScale = "major";
    else if (k.contains ("chromatic"))
        keyScale = "chromatic";

    k = k.replace ("sharp", "#").replace ("flat", "b").removeCharacters (" ");
    const int letter = k.isNotEmpty() ? letterValue (k[0]) : -1;
    if (letter < 0)
        return errorResult ("Key must be a note name such as 'F#', 'Bb' or 'C'");
    int pitchClass = letter;
    // For a key of one letter, k[1] is the terminating zero, so neither test matches.
    if (k[1] == '#')
        ++pitchClass;
    else if (k[1] == 'b')
        --pitchClass;
    // Adding 12 keeps the value from going negative: 'Cb' gives (0 - 1 + 12) % 12 = 11, and 'B#'
    // gives 24 % 12 = 0.
    pitchClass = (pitchClass + 12) % 12;

    const auto s = scaleText.trim().toLowerCase();
    // The scale text outranks a scale found in the key. If neither names one, scale stays empty
    // and the built-in scale is left alone.
    juce::String scale = keyScale;
    if (s.contains ("min"))
        scale = "minor";
    else if (s.contains ("maj"))
        scale = "major";
    else if (s.contains ("chrom"))
        scale = "chromatic";

    int slot = -1;
    if (! target.startsWithIgnoreCase ("builtin"))
    {
        if (target.isNotEmpty())
        {
            const int named = hostedSlotForTarget (rack, target);
            if (named >= 0 && named < HostedRack::numSlots && rack.slotInstance (named) != nullptr)
                slot = named;
        }
        // A target that leads to no loaded plug-in falls back to this search, which passes over
        // bypassed correctors. A target that starts with 'builtin' skips both.
        if (slot < 0)
        {
            const int pitchIndex = effectKeyIndex ("pitch");
            for (int s2 = 0; s2 < HostedRack::numSlots; ++s2)
            {
                auto* instance = rack.slotInstance (s2);
                if (instance == nullptr || ! isPitchCorrector (instance->getName()) || rack.slotBypassed (s2))
                    continue;
                // The first corrector, unless a later one sits in the built-in Tune's place.
                if (slot < 0 || rack.slotAnchor (s2) == pitchIndex)
                    slot = s2;
            }
        }
    }

    juce::Array<juce::var> results;
    bool ok = false;
    bool hostedSet = false;
    if (slot >= 0)
    {
        // The snapshot has to come before setKeyAndScale changes the plug-in.
        snapshotSlot (slot);
        auto* instance = rack.slotInstance (slot);
        juce::String report;
        ok = HostedRack::setKeyAndScale (*instance, pitchClass, scale, report, &rack.getSlot (slot).lock);
        ensureTurn().changeLines.add (report);
        results.add (makeVarObject ({ { "slot", slot }, { "plugin", instance->getName() }, { "ok", ok }, { "report", report } }));
        hostedSet = true;
    }

    setBuiltinParam ("pitch_root", juce::String (pitchClass));
    if (scale.isNotEmpty())
        setBuiltinParam ("pitch_scale", scale == "major" ? "1" : scale == "minor" ? "2" : "0");

    auto displayOf = [this] (const char* id)
    {
        const auto* spec = findParamSpec (id);
        auto* raw = paramTree.getRawParameterValue (id);
        return spec != nullptr && raw != nullptr ? formatParamValue (*spec, raw->load()) : juce::String();
    };
    const auto rootText = displayOf ("pitch_root").trim();
    const auto scaleShown = displayOf ("pitch_scale");
    if (! hostedSet)
    {
        ok = rootText == noteNames[pitchClass];
        ensureTurn().changeLines.add ("KIV Tune key " + rootText + " " + scaleShown);
    }
    results.add (makeVarObject ({ { "plugin", "KIV Tune (built-in)" }, { "key", rootText }, { "scale", scaleShown } }));

    return makeVarObject ({ { "ok", ok },
                            { "key", noteNames[pitchClass] },
                            { "scale", scale.isNotEmpty() ? scale : juce::String ("unchanged") },
                            { "results", results } });
}

} // namespace zarvik::host
