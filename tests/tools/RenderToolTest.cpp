#include "support/Measure.h"

#include <gtest/gtest.h>
#include <juce_audio_formats/juce_audio_formats.h>

#include <memory>

namespace
{
struct RunResult
{
    int exitCode = -1;
    juce::String output;
};

RunResult runRender (const juce::StringArray& extraArgs)
{
    juce::StringArray args { ZURI_RENDER_PATH };
    args.addArray (extraArgs);
    juce::ChildProcess child;
    RunResult result;
    if (! child.start (args))
        return result;
    result.output = child.readAllProcessOutput();
    child.waitForProcessToFinish (60000);
    result.exitCode = (int) child.getExitCode();
    return result;
}

std::unique_ptr<juce::AudioFormatReader> openWav (const juce::File& file)
{
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    return std::unique_ptr<juce::AudioFormatReader> (formats.createReaderFor (file));
}

juce::File testVocal() { return juce::File (ZURI_SOURCE_DIR).getChildFile ("assets/test-vocal.wav"); }
} // namespace

TEST (RenderTool, RendersTheTestVocalThroughTheBuiltPlugin)
{
    juce::TemporaryFile out (".wav");
    const auto run = runRender ({ ZURI_PLUGIN_VST3_PATH, testVocal().getFullPathName(), out.getFile().getFullPathName(), "--block", "480" });

    ASSERT_EQ (run.exitCode, 0) << run.output;
    EXPECT_TRUE (run.output.contains ("Plug-in:     KIV Zuri")) << run.output;
    EXPECT_TRUE (run.output.contains ("Latency:")) << run.output;
    EXPECT_TRUE (run.output.contains ("host parameters")) << run.output;
    EXPECT_TRUE (run.output.contains ("Input level:  peak -3.0 dBFS")) << run.output;
    EXPECT_TRUE (run.output.contains ("Output level: peak ")) << run.output;

    auto in = openWav (testVocal());
    auto rendered = openWav (out.getFile());
    ASSERT_NE (in, nullptr);
    ASSERT_NE (rendered, nullptr);
    EXPECT_EQ (rendered->lengthInSamples, in->lengthInSamples);
    EXPECT_EQ (rendered->sampleRate, in->sampleRate);
    EXPECT_EQ (rendered->numChannels, 2u);
    EXPECT_EQ (rendered->bitsPerSample, 24u);

    juce::AudioBuffer<float> audio ((int) rendered->numChannels, (int) rendered->lengthInSamples);
    ASSERT_TRUE (rendered->read (&audio, 0, audio.getNumSamples(), 0, true, true));
    EXPECT_TRUE (zarvik::test::allFinite (audio));
    EXPECT_GT (zarvik::test::rms (audio, 0), 0.01f);
}

TEST (RenderTool, RefusesBadInputWithAMessage)
{
    juce::TemporaryFile out (".wav");
    const auto outPath = out.getFile().getFullPathName();
    const auto vocal = testVocal().getFullPathName();

    struct Case
    {
        juce::StringArray args;
        int exitCode;
        const char* message;
    };
    const Case cases[] = {
        { { ZURI_PLUGIN_VST3_PATH, vocal }, 2, "expected a plug-in" },
        { { ZURI_PLUGIN_VST3_PATH, vocal, outPath, "--block", "0" }, 2, "--block must be" },
        { { ZURI_PLUGIN_VST3_PATH, vocal, outPath, "--block" }, 2, "--block needs" },
        { { ZURI_PLUGIN_VST3_PATH, vocal, outPath, "--loud" }, 2, "unknown option" },
        { { "/nonexistent/None.vst3", vocal, outPath }, 1, "plug-in not found" },
        { { ZURI_PLUGIN_VST3_PATH, "/nonexistent/in.wav", outPath }, 1, "input file not found" },
        { { vocal, vocal, outPath }, 1, "no VST3 plug-in found" },
        { { ZURI_PLUGIN_VST3_PATH, ZURI_RENDER_PATH, outPath }, 1, "cannot read audio" },
    };

    for (const auto& c : cases)
    {
        const auto run = runRender (c.args);
        EXPECT_EQ (run.exitCode, c.exitCode) << c.args.joinIntoString (" ") << "\n" << run.output;
        EXPECT_TRUE (run.output.contains (c.message)) << c.args.joinIntoString (" ") << "\n" << run.output;
        EXPECT_EQ (out.getFile().getSize(), 0) << c.args.joinIntoString (" ");
    }
}
