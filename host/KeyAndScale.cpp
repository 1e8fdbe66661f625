/*
 * Sets a musical key and scale in a plug-in and reports in words whether they took. setKeyAndScale
 * first tries parameters with known names, then looks in the plug-in's saved state for a
 * ScaleGivenKey attribute. Where that exists, the state is rewritten if it differs, read back, and
 * alone decides the result; otherwise the parameters decide. isPitchCorrector is a separate test
 * on the plug-in's name.
 */
#include "host/HostedRack.h"
#include "host/StateLayers.h"

namespace zarvik::host
{
namespace
{
// Both tables are indexed by semitones above C, so one index gives the two spellings of a key.
const char* const sharpKeyNames[12] { "C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B" };
const char* const flatKeyNames[12] { "C", "Db", "D", "Eb", "E", "F", "Gb", "G", "Ab", "A", "Bb", "B" };

const char* const excludedWords[] { "Vocal EQ", "Vocal Compressor", "SoundSoap", "Slice", "Vocodist" };
const char* const acceptedWords[] { "Auto-Tune", "AutoTune", "Waves Tune", "Melodyne", "KIV Tune", "Graillon", "MAutoPitch", "Pitch Correct", "Pitcher" };

const char* const keyParameterNames[] { "Key", "Auto-Tune Key", "Scale Root", "Root Key", "Key Root", "Root" };
const char* const scaleParameterNames[] { "Scale", "Auto-Tune Scale", "Scale Type" };

template <size_t n>
bool nameIsOneOf (const juce::String& name, const char* const (&names)[n])
{
    // The whole name must match, apart from case and outer spaces: \"key\" matches \"Key\", \"Key
    // Tracking\" does not.
    const auto trimmed = name.trim();
    for (const auto* candidate : names)
        if (trimmed.equalsIgnoreCase (candidate))
            return true;
    return false;
}

bool isCandidate (const juce::String& text, const juce::StringArray& candidates)
{
    for (const auto& c : candidates)
        if (text.equalsIgnoreCase (c))
            return true;
    return false;
}

/** The key and scale attributes of the target element; -1 when missing. */
int attributeOf (const AtState& state, const char* name)
{
    // Without the hasAttribute test a missing attribute would read as 0, which stands for C or
    // major.
    return state.target != nullptr && state.target->hasAttribute (name) ? state.target->getIntAttribute (name) : -1;
}
} // namespace

bool isPitchCorrector (const juce::String& name)
{
    // Exclusions go first, so a name that contains words from both lists is refused.
    for (const auto* word : excludedWords)
        if (name.containsIgnoreCase (word))
            return false;
    for (const auto* word : acceptedWords)
        if (name.containsIgnoreCase (word))
            return true;
    return false;
}

bool setParamToOneOf (juce::AudioProcessorParameter& param, const juce::StringArray& candidates)
{
    const int steps = param.getNumSteps();
    // Other step counts, such as the huge one of a continuous parameter, are sampled at 200 even
    // points. The count is at least 2, so the division below never meets zero.
    const int count = steps >= 2 && steps <= 399 ? steps : 200;
    for (int i = 0; i < count; ++i)
    {
        // With 12 steps, i = 3 tries 3/11, about 0.273.
        const auto v = (float) i / (float) (count - 1);
        if (! isCandidate (param.getText (v, 64).trim(), candidates))
            continue;
        param.setValueNotifyingHost (v);
        // The first matching text ends the search; reading the parameter again shows whether the
        // plug-in took the value.
        return isCandidate (param.getCurrentValueAsText().trim(), candidates);
    }
    return false;
}

bool loadAtState (juce::AudioPluginInstance& plugin, AtState& state)
{
    // Cleared first so that a failed load leaves no old pointer. The target points into the inner
    // tree and is valid only as long as that tree.
    state.target = nullptr;
    if (! loadComponentState (plugin, state.outer, state.component, state.inner))
        return false;
    state.target = findFirstWithAttribute (*state.inner, "ScaleGivenKey");
    return state.target != nullptr;
}

bool HostedRack::setKeyAndScale (juce::AudioPluginInstance& plugin, int key, const juce::String& scale, juce::String& message,
                                 const juce::CriticalSection* slotLock)
{
    // The second modulo brings negative keys into range: -1 becomes 11, which is B, and 13 becomes
    // 1.
    const int k = ((key % 12) + 12) % 12;
    const juce::String sharp (sharpKeyNames[k]), flat (flatKeyNames[k]);
    // Key 1 is looked for as C#, Db, C#/Db and C# / Db.
    const juce::StringArray keyCandidates { sharp, flat, sharp + "/" + flat, sharp + " / " + flat };

    juce::StringArray scaleCandidates;
    // Stays -1 for a scale name not handled below; then only the key is set and compared.
    int code = -1;
    if (scale == "major")
    {
        scaleCandidates = { "Major" };
        code = 0;
    }
    else if (scale == "minor")
    {
        scaleCandidates = { "Minor", "Natural Minor" };
        code = 1;
    }
    else if (scale == "chromatic")
    {
        scaleCandidates = { "Chromatic" };
        code = 2;
    }

    juce::AudioProcessorParameter* keyParam = nullptr;
    juce::AudioProcessorParameter* scaleParam = nullptr;
    // The first parameter with a fitting name wins; later ones are ignored.
    for (auto* p : plugin.getParameters())
    {
        const auto name = p->getName (64);
        if (keyParam == nullptr && nameIsOneOf (name, keyParameterNames))
            keyParam = p;
        if (scaleParam == nullptr && nameIsOneOf (name, scaleParameterNames))
            scaleParam = p;
    }

    juce::StringArray done;
    bool allGood = true;
    if (keyParam != nullptr)
    {
        if (setParamToOneOf (*keyParam, keyCandidates))
            done.add ("key " + keyParam->getCurrentValueAsText());
        else
            allGood = false;
    }
    if (scaleParam != nullptr && ! scaleCandidates.isEmpty())
    {
        if (setParamToOneOf (*scaleParam, scaleCandidates))
            done.add ("scale " + scaleParam->getCurrentValueAsText());
        else
            allGood = false;
    }

    const auto name = plugin.getName();
    AtState first;
    // Loaded after the parameter writes, so the state can already hold the wanted values and need
    // no rewrite.
    if (loadAtState (plugin, first))
    {
        const auto matches = [k, code] (const AtState& s)
        {
            return attributeOf (s, "ScaleGivenKey") == k && (code == -1 || attributeOf (s, "ScaleGivenScale") == code);
        };

        juce::String tag = " (set";
        if (! matches (first))
        {
            first.target->setAttribute ("ScaleGivenKey", k);
            if (code != -1)
                first.target->setAttribute ("ScaleGivenScale", code);
            storeComponentState (plugin, *first.outer, *first.component, *first.inner, slotLock);
            tag = " (written to its state";
        }

        // A fresh load compares what the plug-in now reports, not the tree edited above.
        AtState second;
        const bool verified = loadAtState (plugin, second) && matches (second);
        message = name + ": key " + sharp + (code != -1 ? " " + scale : juce::String()) + tag
                  + (verified ? ", verified by reading the state back)" : ", but the state did not read back)");
        return verified;
    }

    if (keyParam != nullptr || scaleParam != nullptr)
    {
        message = name + ": " + done.joinIntoString (", ") + (allGood ? " (read back)" : " (some values not available in this plugin)");
        // Setting a scale alone does not count as success: a key parameter must exist and each
        // attempted value must read back.
        return keyParam != nullptr && allGood;
    }

    message = name + " has no key/scale control Zuri can reach: set it in its own window";
    return false;
}

} // namespace zarvik::host
