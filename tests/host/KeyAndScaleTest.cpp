/*
 * Checks how HostedRack::setKeyAndScale sets a plug-in's key and scale, and which names count as
 * pitch correctors. The scripted plug-ins offer either parameters, whose texts are matched and
 * read back, or an inner XML state that is edited and then read again. Each call reports twice:
 * the return value says whether the request succeeded, and the message says what was really set,
 * so the tests compare both.
 */
#include "ScriptedPlugin.h"

#include "host/HostedRack.h"
#include "host/StateLayers.h"

#include <gtest/gtest.h>

using zarvik::host::HostedRack;
using zarvik::test::ScriptedInstance;

namespace
{
juce::StringArray sharpNames() { return { "C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B" }; }
juce::StringArray flatNames() { return { "C", "Db", "D", "Eb", "E", "F", "Gb", "G", "Ab", "A", "Bb", "B" }; }
// Builds texts such as "C#/Db" where the two spellings differ and leaves the others plain, so
// index 10 is "A#/Bb" and index 0 is "C".
juce::StringArray combinedNames()
{
    juce::StringArray names;
    for (int k = 0; k < 12; ++k)
        names.add (sharpNames()[k] == flatNames()[k] ? sharpNames()[k] : sharpNames()[k] + "/" + flatNames()[k]);
    return names;
}
} // namespace

TEST (KeyAndScale, PitchCorrectorsByName)
{
    // Containing a corrector's family name is not enough, as this rejected name shows. Upper or
    // lower case makes no difference in the names below, and an empty name is no corrector.
    EXPECT_FALSE (zarvik::host::isPitchCorrector ("Auto-Tune Vocal EQ"));
    EXPECT_TRUE (zarvik::host::isPitchCorrector ("Graillon 3"));
    EXPECT_TRUE (zarvik::host::isPitchCorrector ("AUTOTUNE EFX"));
    EXPECT_TRUE (zarvik::host::isPitchCorrector ("melodyne"));
    EXPECT_FALSE (zarvik::host::isPitchCorrector ("SoundSoap Pitcher"));
    EXPECT_FALSE (zarvik::host::isPitchCorrector ("ZamComp"));
    EXPECT_FALSE (zarvik::host::isPitchCorrector ({}));
}

TEST (KeyAndScale, KeyParametersOfEveryValueForm)
{
    struct Case
    {
        const char* what;
        juce::StringArray texts;
        // Semitones above C, taken modulo 12. Negative keys need care because -1 % 12 is -1 in
        // C++, while the expected index is 11.
        int key;
        juce::String expectedText;
    };
    const Case cases[] {
        { "sharp names, key 13 wraps to C#", sharpNames(), 13, "C#" },
        { "flat names, key -1 wraps to B", flatNames(), -1, "B" },
        { "flat names through the second candidate", flatNames(), 3, "Eb" },
        { "combined texts through the third candidate", combinedNames(), 10, "A#/Bb" },
    };
    for (const auto& c : cases)
    {
        ScriptedInstance plugin ("KIV Tune Test");
        // The blanks around the name and the extra word must not stop it from being recognised as
        // the key.
        auto& key = plugin.addScripted ("k", " Root Key ", c.texts);
        auto& scale = plugin.addScripted ("s", "scale", { "Major", "Natural Minor", "Chromatic" });
        juce::String message;
        EXPECT_TRUE (HostedRack::setKeyAndScale (plugin, c.key, "minor", message)) << c.what;
        EXPECT_EQ (key.getCurrentValueAsText(), c.expectedText) << c.what;
        // The request says "minor", yet the plug-in's longer text for it has to be found.
        EXPECT_EQ (scale.getCurrentValueAsText(), "Natural Minor");
        EXPECT_EQ (message, "KIV Tune Test: key " + c.expectedText + ", scale Natural Minor (read back)") << c.what;
    }

    // A continuous key parameter is probed at 200 evenly spaced values.
    ScriptedInstance continuous ("Graillon");
    // Its getValueForText gives 0 for every text, so the key can be found only by trying values
    // and reading getText.
    struct KeyByNumber final : juce::HostedAudioProcessorParameter
    {
        juce::String getParameterID() const override { return "key"; }
        float getValue() const override { return value; }
        void setValue (float v) override { value = v; }
        float getDefaultValue() const override { return 0.0f; }
        juce::String getName (int n) const override { return juce::String ("Key").substring (0, n); }
        juce::String getLabel() const override { return {}; }
        float getValueForText (const juce::String&) const override { return 0.0f; }
        juce::String getText (float v, int) const override
        {
            ++probes;
            // Each name covers a twelfth of the range; the cap keeps v = 1.0, which gives 12, on
            // "B".
            return juce::StringArray { "C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B" }[juce::jmin (11, (int) (v * 12.0f))];
        }
        float value = 0.0f;
        mutable int probes = 0;
    };
    // The plug-in takes ownership; the raw pointer serves to inspect the parameter while
    // `continuous` lives.
    auto* param = new KeyByNumber();
    continuous.addHostedParameter (std::unique_ptr<juce::HostedAudioProcessorParameter> (param));
    juce::String message;
    EXPECT_TRUE (HostedRack::setKeyAndScale (continuous, 11, "Minor", message)); // not a scale word: no scale
    EXPECT_EQ (message, "Graillon: key B (read back)");
    EXPECT_GE (param->value, 11.0f / 12.0f);
    // With steps of 1/199, "B" begins at 11/12 = 0.9167: step 182 gives 0.9146 and step 183 gives
    // 0.9196, which is the 184th probe.
    EXPECT_GE (param->probes, 184); // probed up to the first B of 200 steps
}

TEST (KeyAndScale, ScaleOnlyParametersAndFailures)
{
    ScriptedInstance scaleOnly ("Waves Tune Real-Time");
    scaleOnly.addScripted ("s", "Scale Type", { "Major", "Minor", "Chromatic" });
    juce::String message;
    // The scale is set and reported, but the result is still false because the key found no
    // parameter.
    EXPECT_FALSE (HostedRack::setKeyAndScale (scaleOnly, 0, "chromatic", message));
    EXPECT_EQ (message, "Waves Tune Real-Time: scale Chromatic (read back)");

    ScriptedInstance missing ("Pitcher");
    missing.addScripted ("k", "Key", { "Do", "Re", "Mi" });
    // A key parameter exists, but none of its texts names D, so the list of set values in the
    // message stays empty.
    EXPECT_FALSE (HostedRack::setKeyAndScale (missing, 2, "major", message));
    EXPECT_EQ (message, "Pitcher:  (some values not available in this plugin)");

    ScriptedInstance nothing ("MAutoPitch");
    // Neither a key nor a scale by name, which leads to a different message from a parameter that
    // lacks the value.
    nothing.addScripted ("x", "Depth");
    EXPECT_FALSE (HostedRack::setKeyAndScale (nothing, 2, "major", message));
    EXPECT_EQ (message, "MAutoPitch has no key/scale control Zuri can reach: set it in its own window");
}

TEST (KeyAndScale, LayeredStateIsWrittenAndReadBack)
{
    ScriptedInstance plugin ("Auto-Tune Pro");
    auto& key = plugin.addScripted ("k", "Key", sharpNames());
    // Only B carries both attributes. A has neither and C has just the key, so both must come
    // through unchanged.
    plugin.setInner (R"(<S><A Other="1"/><B ScaleGivenKey="0" ScaleGivenScale="0"/><C ScaleGivenKey="5"/></S>)");
    juce::String message;
    juce::CriticalSection lock;
    // Key 9 is A, and minor is stored as 1. The lock is optional; the later calls leave it out.
    EXPECT_TRUE (HostedRack::setKeyAndScale (plugin, 9, "minor", message, &lock));
    EXPECT_EQ (message, "Auto-Tune Pro: key A minor (written to its state, verified by reading the state back)");
    EXPECT_EQ (plugin.innerText(), R"(<S><A Other="1"/><B ScaleGivenKey="9" ScaleGivenScale="1"/><C ScaleGivenKey="5"/></S>)");
    EXPECT_EQ (key.getCurrentValueAsText(), "A"); // the parameter changed too
    EXPECT_EQ (plugin.stateWrites, 1);

    // Already there, with a scale word that is none of the three: nothing written.
    EXPECT_TRUE (HostedRack::setKeyAndScale (plugin, 21, "dorian", message));
    // 21 % 12 = 9 is the key already stored, and without a known scale there is nothing else to
    // change, so the write count stays at 1.
    EXPECT_EQ (message, "Auto-Tune Pro: key A (set, verified by reading the state back)");
    EXPECT_EQ (plugin.stateWrites, 1);

    // From here on the state does not read back as written. The message still names the requested
    // key, but the result must be false.
    plugin.stateSticks = false;
    EXPECT_FALSE (HostedRack::setKeyAndScale (plugin, 2, "major", message));
    EXPECT_EQ (message, "Auto-Tune Pro: key D major (written to its state, but the state did not read back)");

    zarvik::host::AtState state;
    // The target is the element that holds both attributes; a plug-in without such a state makes
    // the load fail.
    EXPECT_TRUE (zarvik::host::loadAtState (plugin, state));
    EXPECT_EQ (state.target->getTagName(), "B");
    ScriptedInstance plain ("Plain");
    EXPECT_FALSE (zarvik::host::loadAtState (plain, state));
}
