#include <gtest/gtest.h>

#include <juce_core/juce_core.h>

// The artist and store tables are generated data: the committed files must be exactly what the
// seeded generator writes from the register, so that nobody edits them by hand.
TEST (ArtistPresetGenerator, ReproducesTheCommittedOutput)
{
    const juce::File source (ZURI_SOURCE_DIR);
    const juce::TemporaryFile scratch;
    const auto out = scratch.getFile();
    ASSERT_TRUE (out.createDirectory());

    juce::ChildProcess generator;
    ASSERT_TRUE (generator.start (juce::StringArray { "python3", source.getChildFile ("tools/make_artist_presets.py").getFullPathName(),
                                                      "--out", out.getFullPathName() }));
    const auto output = generator.readAllProcessOutput();
    ASSERT_TRUE (generator.waitForProcessToFinish (60000));
    ASSERT_EQ (generator.getExitCode(), 0u) << output;

    for (const char* name : { "presets/ArtistPresetRows.cpp", "presets/ArtistLimiterRows.inc", "presets/ArtistSpellingRules.cpp", "ui/SpeechArtistRows.cpp", "speech/SttPrompt.cpp",
                              "assets/embedded/artist-catalog.json" })
    {
        juce::MemoryBlock made, committed;
        ASSERT_TRUE (out.getChildFile (name).loadFileAsData (made)) << name;
        ASSERT_TRUE (source.getChildFile (name).loadFileAsData (committed)) << name;
        EXPECT_TRUE (made == committed) << name;
    }
    out.deleteRecursively();
}
