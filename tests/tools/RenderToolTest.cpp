/*
 * Runs the command-line render tool as a child process and judges it from outside: by its exit
 * code, its printed report and the WAV file it writes. The fixture writes a noise probe before
 * each of its tests and renders it with the rack bypassed, so the expected output is the probe
 * itself, delayed by the plug-in's latency and scaled by the output gain. That makes alignment and
 * level predictable enough for tight tolerances. Two tests first build a processor in this
 * process, only to produce the state or preset file that the tool then loads.
 */
#include "support/Measure.h"
#include "support/Signals.h"

#include "processor/PresetDocument.h"
#include "processor/ZarvikProcessor.h"

#include <gtest/gtest.h>
#include <juce_audio_formats/juce_audio_formats.h>

#include <memory>

namespace
{
constexpr double rate = 48000.0;

struct RunResult
{
    // Stays -1 when the tool cannot be started, which matches none of the codes the tests expect
    // (0, 1 and 2).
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
    // The output is drained before the wait: a child that fills its pipe blocks until someone
    // reads it, and would then never exit.
    result.output = child.readAllProcessOutput();
    child.waitForProcessToFinish (60000);
    result.exitCode = (int) child.getExitCode();
    return result;
}

juce::AudioBuffer<float> readWav (const juce::File& file, double* sampleRate = nullptr)
{
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file));
    // An unreadable or missing file gives an empty buffer and leaves sampleRate untouched, so
    // callers notice it through their checks on the sample count.
    if (reader == nullptr)
        return {};
    juce::AudioBuffer<float> audio ((int) reader->numChannels, (int) reader->lengthInSamples);
    reader->read (&audio, 0, audio.getNumSamples(), 0, true, true);
    if (sampleRate != nullptr)
        *sampleRate = reader->sampleRate;
    return audio;
}

/** Writes 24-bit audio; 24 bits keep a test signal exact to about 1e-7. */
void writeWav (const juce::File& file, const juce::AudioBuffer<float>& audio)
{
    // A JUCE file output stream opens an existing file at its end, so old content has to go first
    // or the new audio would be appended to it.
    file.deleteFile();
    juce::WavAudioFormat wav;
    // The writer owns the released stream, and its destructor completes the file, so the WAV is
    // ready only once this function returns. The header always says 48 kHz; signals passed in must
    // be made at that rate.
    std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (file.createOutputStream().release(), rate,
                                                                          (unsigned int) audio.getNumChannels(), 24, {}, 0));
    // A failed ASSERT leaves only this function; the calling test carries on.
    ASSERT_NE (writer, nullptr);
    ASSERT_TRUE (writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples()));
}

/** The number after "Latency:" in the tool's report, or -1. */
int reportedLatency (const juce::String& output)
{
    // getIntValue answers 0 for text without a number, which would pass for a real latency of
    // zero, so a line without digits is turned into -1 first.
    const auto line = output.fromFirstOccurrenceOf ("Latency:", false, false).upToFirstOccurrenceOf ("\n", false, false).trim();
    if (! line.containsAnyOf ("0123456789"))
        return -1;
    return line.getIntValue();
}

juce::File testVocal() { return juce::File (ZURI_SOURCE_DIR).getChildFile ("assets/test-vocal.wav"); }

/** One second of seeded noise bursts: every lag looks different, so a cross-correlation finds
    the delay to the sample. */
juce::AudioBuffer<float> probeSignal()
{
    // The gain below is 1 for 1200 samples and 0.3 for the next 2400, a 75 ms cycle at 48 kHz.
    // Peaks stay within 0.4, which leaves room for the tests that raise the output gain.
    auto audio = zarvik::test::makeNoise ((int) rate, 2, 0.4f, 11);
    for (int ch = 0; ch < audio.getNumChannels(); ++ch)
        for (int i = 0; i < audio.getNumSamples(); ++i)
            audio.setSample (ch, i, audio.getSample (ch, i) * (0.3f + 0.7f * (float) ((i / 1200) % 3 == 0)));
    return audio;
}

// The output stage ramps up from silence once after the plug-in is made and the dry path's mix
// settles; comparisons start after that.
constexpr int settled = 4800;

// Holds the probe both as a file for the tool and as floats for the comparison, with a fresh pair
// of temporary files for each test.
class RenderToolAudio : public ::testing::Test
{
protected:
    void SetUp() override
    {
        input = probeSignal();
        writeWav (inFile.getFile(), input);
    }

    /** Renders the probe with the chain bypassed (the dry path, delayed by the plug-in's latency). */
    RunResult renderDry (const juce::StringArray& extra = {})
    {
        // Extra arguments follow the bypass setting, so a caller's own --set makes a second one in
        // the same command; the tool has to apply both.
        juce::StringArray args { ZURI_PLUGIN_VST3_PATH, inFile.getFile().getFullPathName(), outFile.getFile().getFullPathName(),
                                 "--set", "rack_bypass_all=On" };
        args.addArray (extra);
        return runRender (args);
    }

    // The temporary files are deleted with the fixture, so a test must read the output before it
    // ends.
    juce::TemporaryFile inFile { ".wav" }, outFile { ".wav" };
    juce::AudioBuffer<float> input;
};
} // namespace

TEST (RenderTool, RendersTheTestVocalThroughTheBuiltPlugin)
{
    juce::TemporaryFile out (".wav");
    const auto run = runRender ({ ZURI_PLUGIN_VST3_PATH, testVocal().getFullPathName(), out.getFile().getFullPathName(), "--block", "480" });

    ASSERT_EQ (run.exitCode, 0) << run.output;
    EXPECT_TRUE (run.output.contains ("Plug-in:     KIV Zuri")) << run.output;
    EXPECT_TRUE (run.output.contains ("host parameters")) << run.output;
    EXPECT_TRUE (run.output.contains ("Input level:  peak -3.0 dBFS, RMS ")) << run.output;
    EXPECT_TRUE (run.output.contains ("Output level: peak ")) << run.output;
    // The search starts after "Output level:" because the input line reports LUFS as well and
    // would satisfy a search of the whole report.
    EXPECT_TRUE (run.output.fromFirstOccurrenceOf ("Output level:", false, false).contains (" LUFS")) << run.output;

    double outRate = 0.0;
    const auto rendered = readWav (out.getFile(), &outRate);
    const auto in = readWav (testVocal());
    // Without --keep-latency the tool's output is as long as its input, with no extra samples for
    // the plug-in's delay.
    EXPECT_EQ (rendered.getNumSamples(), in.getNumSamples());
    EXPECT_EQ (outRate, rate);
    EXPECT_EQ (rendered.getNumChannels(), 2);
    EXPECT_TRUE (zarvik::test::allFinite (rendered));
    // A silent render would pass the length, rate and finiteness checks, so some level is required
    // too.
    EXPECT_GT (zarvik::test::rms (rendered, 0), 0.01f);
}

TEST (RenderTool, ReportsTheLoudnessOfTheInput)
{
    // By the loudness standard's calibration a full-scale 1 kHz sine in one channel reads
    // -3.0 LUFS; in both channels at -20 dBFS it reads -20 LUFS.
    juce::TemporaryFile in (".wav"), out (".wav");
    writeWav (in.getFile(), zarvik::test::makeSine (rate, 1000.0, (int) rate * 2, 2, 0.1f));
    const auto run = runRender ({ ZURI_PLUGIN_VST3_PATH, in.getFile().getFullPathName(), out.getFile().getFullPathName() });

    ASSERT_EQ (run.exitCode, 0) << run.output;
    const auto inputLine = run.output.fromFirstOccurrenceOf ("Input level:", false, false).upToFirstOccurrenceOf ("\n", false, false);
    // A peak of 0.1 is 20 log10(0.1) = -20 dBFS; a sine's RMS is the peak over the square root of
    // 2, here 0.0707, or -23.0 dBFS.
    EXPECT_TRUE (inputLine.contains ("peak -20.0 dBFS, RMS -23.0 dBFS, integrated ")) << inputLine;
    EXPECT_TRUE (inputLine.endsWith (" LUFS")) << inputLine;
    EXPECT_NEAR (inputLine.fromFirstOccurrenceOf ("integrated ", false, false).getDoubleValue(), -20.0, 0.1) << inputLine;
}

TEST_F (RenderToolAudio, ReportsTheMeasuredLatencyOfTheDefaultRack)
{
    const auto run = renderDry ({ "--keep-latency" });
    ASSERT_EQ (run.exitCode, 0) << run.output;

    const auto reported = reportedLatency (run.output);
    const auto raw = readWav (outFile.getFile());
    // With --keep-latency the delay stays at the front and the file grows by it: a reported
    // latency of 100 would give 48100 samples from the 48000-sample probe.
    ASSERT_EQ (raw.getNumSamples(), input.getNumSamples() + reported);

    // The bypassed rack delays its dry signal by exactly the latency it reports to the host.
    const auto measured = zarvik::test::estimateLatency (input, raw, 0, 24000);
    // Rules out a missing report (-1) and a zero latency, with which this test would show nothing
    // about the delay.
    EXPECT_GT (reported, 0) << run.output;
    EXPECT_EQ (reported, measured) << run.output;
    EXPECT_TRUE (run.output.contains ("kept in the output")) << run.output;
}

TEST_F (RenderToolAudio, OutputLinesUpWithTheInputToTheSample)
{
    // Neither size divides the 48000-sample probe evenly, and 37 is odd as well, so the alignment
    // cannot depend on blocks that happen to fit.
    for (const auto* block : { "512", "37" })
    {
        const auto run = renderDry ({ "--block", block });
        ASSERT_EQ (run.exitCode, 0) << run.output;
        EXPECT_GT (reportedLatency (run.output), 0) << run.output;

        const auto aligned = readWav (outFile.getFile());
        ASSERT_EQ (aligned.getNumSamples(), input.getNumSamples()) << block;
        EXPECT_EQ (zarvik::test::estimateLatency (input, aligned, 0, 24000), 0) << block;

        // The correlation only finds a whole-sample offset. The largest single difference also
        // catches a wrong gain or altered samples; its limit of 1e-5 lies well above the 24-bit
        // step of about 1.2e-7 in the input file.
        float worst = 0.0f;
        for (int ch = 0; ch < 2; ++ch)
            for (int i = settled; i < input.getNumSamples(); ++i)
                worst = std::max (worst, std::abs (aligned.getSample (ch, i) - input.getSample (ch, i)));
        EXPECT_LT (worst, 1.0e-5f) << "block " << block;
    }
}

TEST_F (RenderToolAudio, SetChangesTheSoundAsTheParameterSays)
{
    struct Case
    {
        const char* setting;
        float expectedDb;
    };
    // The cases name the parameter by its ID and by its display name, and give the value bare,
    // with a unit and with an explicit plus sign. At +3.5 dB the probe's peak of 0.4 grows to
    // about 0.6, still below full scale.
    const Case cases[] = {
        { "out_gain_db=-6", -6.0f },
        { "Output Gain=-12 dB", -12.0f },
        { "out_gain_db=+3.5", 3.5f },
    };

    for (const auto& c : cases)
    {
        const auto run = renderDry ({ "--set", c.setting });
        ASSERT_EQ (run.exitCode, 0) << c.setting << "\n" << run.output;
        // The report uses the display name even when the setting was given by ID.
        EXPECT_TRUE (run.output.contains ("Set:         Output Gain = ")) << run.output;

        const auto rendered = readWav (outFile.getFile());
        ASSERT_EQ (rendered.getNumSamples(), input.getNumSamples());
        const auto length = input.getNumSamples() - settled;
        for (int ch = 0; ch < 2; ++ch)
        {
            // Both levels are taken over the same samples, so the probe's own loudness cancels
            // out: a ratio of 0.501 reads as -6 dB.
            const auto gainDb = zarvik::test::toDb (zarvik::test::rms (rendered, ch, settled, length) / zarvik::test::rms (input, ch, settled, length));
            EXPECT_NEAR (gainDb, c.expectedDb, 0.02f) << c.setting;
        }
    }
}

TEST_F (RenderToolAudio, RestoresASavedStateBeforeRendering)
{
    // The state a host saves for the plug-in: the bypassed rack at -9 dB output.
    juce::TemporaryFile stateFile (".state");
    {
        // The processor lives only in this block and is gone before the tool starts; the file
        // alone carries its settings over.
        zarvik::ZarvikProcessor processor;
        for (auto* parameter : processor.getParameters())
            if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter))
            {
                // setValueNotifyingHost takes a value from 0 to 1, so the decibels are converted
                // through the parameter's own range; the bypass switch is simply 1 for on.
                if (ranged->paramID == "out_gain_db")
                    ranged->setValueNotifyingHost (ranged->convertTo0to1 (-9.0f));
                else if (ranged->paramID == "rack_bypass_all")
                    ranged->setValueNotifyingHost (1.0f);
            }
        juce::MemoryBlock state;
        processor.getStateInformation (state);
        ASSERT_TRUE (stateFile.getFile().replaceWithData (state.getData(), state.getSize()));
    }

    // No --set is given here, so both the bypass and the gain can only come from the state file.
    const auto run = runRender ({ ZURI_PLUGIN_VST3_PATH, inFile.getFile().getFullPathName(), outFile.getFile().getFullPathName(),
                                  "--state", stateFile.getFile().getFullPathName() });
    ASSERT_EQ (run.exitCode, 0) << run.output;

    const auto rendered = readWav (outFile.getFile());
    ASSERT_EQ (rendered.getNumSamples(), input.getNumSamples());
    const auto length = input.getNumSamples() - settled;
    const auto gainDb = zarvik::test::toDb (zarvik::test::rms (rendered, 0, settled, length) / zarvik::test::rms (input, 0, settled, length));
    EXPECT_NEAR (gainDb, -9.0f, 0.02f) << run.output;
    EXPECT_EQ (zarvik::test::estimateLatency (input, rendered, 0, 24000), 0);
}

TEST_F (RenderToolAudio, LoadsAPresetDocumentBeforeRendering)
{
    // A preset file as the plug-in writes it: the bypassed rack at -7 dB output.
    juce::TemporaryFile presetFile (".json");
    {
        zarvik::ZarvikProcessor processor;
        // Starts from the processor's current parameters so that the document is complete, then
        // changes two of them. Its values are in the parameter's own units, so -7 dB is written as
        // it is, unlike the 0 to 1 values in the state test.
        auto document = zarvik::PresetDocument::fromParameters (processor.getState(), "Quiet Bypass");
        document.values["out_gain_db"] = -7.0f;
        document.values["rack_bypass_all"] = 1.0f;
        ASSERT_TRUE (document.writeToFile (presetFile.getFile()));
    }

    const auto run = runRender ({ ZURI_PLUGIN_VST3_PATH, inFile.getFile().getFullPathName(), outFile.getFile().getFullPathName(),
                                  "--preset", presetFile.getFile().getFullPathName() });
    ASSERT_EQ (run.exitCode, 0) << run.output;
    EXPECT_TRUE (run.output.contains ("Preset:      Quiet Bypass")) << run.output;

    const auto rendered = readWav (outFile.getFile());
    ASSERT_EQ (rendered.getNumSamples(), input.getNumSamples());
    const auto length = input.getNumSamples() - settled;
    const auto gainDb = zarvik::test::toDb (zarvik::test::rms (rendered, 0, settled, length) / zarvik::test::rms (input, 0, settled, length));
    EXPECT_NEAR (gainDb, -7.0f, 0.02f) << run.output;
}

TEST (RenderTool, RefusesBadArgumentsWithAMessageAndLeavesNoOutput)
{
    // TemporaryFile only picks a name and creates nothing, so a file found at this path later was
    // left there by the tool.
    juce::TemporaryFile out (".wav");
    const auto outPath = out.getFile().getFullPathName();
    const auto vocal = testVocal().getFullPathName();
    const juce::String plugin = ZURI_PLUGIN_VST3_PATH;

    struct Case
    {
        juce::StringArray args;
        int exitCode;
        const char* message;
    };
    // Code 2 stands for a command line that is wrong in itself, code 1 for a fault that shows only
    // once files or the plug-in are looked at, such as an unknown parameter. The case with both
    // --preset and --state expects 2 although the vocal is no preset document, so the arguments
    // must be checked before any file is loaded.
    const Case cases[] = {
        { { plugin, vocal }, 2, "expected a plug-in" },
        { { plugin, vocal, outPath, "--block", "0" }, 2, "--block must be" },
        { { plugin, vocal, outPath, "--block" }, 2, "--block needs" },
        { { plugin, vocal, outPath, "--rate", "100" }, 2, "--rate must be a sample rate" },
        { { plugin, vocal, outPath, "--rate", "fast" }, 2, "--rate must be a sample rate" },
        { { plugin, vocal, outPath, "--set", "out_gain_db" }, 2, "--set needs ID=VALUE" },
        { { plugin, vocal, outPath, "--loud" }, 2, "unknown option --loud" },
        { { plugin, vocal, vocal }, 2, "must not be the input" },
        { { "/nonexistent/None.vst3", vocal, outPath }, 1, "plug-in not found" },
        { { plugin, "/nonexistent/in.wav", outPath }, 1, "input file not found" },
        { { plugin, vocal, "/nonexistent/folder/out.wav" }, 1, "folder of the output file does not exist" },
        { { plugin, vocal, outPath, "--state", "/nonexistent/saved.state" }, 1, "state file not found" },
        { { plugin, vocal, outPath, "--preset", "/nonexistent/vocal.json" }, 1, "preset file not found" },
        { { plugin, vocal, outPath, "--preset", vocal }, 1, "not a preset document" },
        { { plugin, vocal, outPath, "--preset", vocal, "--state", vocal }, 2, "give --state or --preset, not both" },
        { { vocal, vocal, outPath }, 1, "no VST3 plug-in found" },
        { { plugin, ZURI_RENDER_PATH, outPath }, 1, "cannot read audio" },
        { { plugin, vocal, outPath, "--set", "loudness=3" }, 1, "unknown parameter \"loudness\"" },
        { { plugin, vocal, outPath, "--set", "out_gain_db=loud" }, 1, "\"loud\" is not a value of \"Output Gain\", which takes numbers from -24" },
        { { plugin, vocal, outPath, "--set", "out_gain_db=40" }, 1, "40 is out of range for \"Output Gain\"" },
        { { plugin, vocal, outPath, "--set", "rack_bypass_all=maybe" }, 1, "which takes one of: Off, On" },
    };

    // EXPECT rather than ASSERT lets the remaining cases run after a failure, and the full command
    // in the message tells which one it was.
    for (const auto& c : cases)
    {
        const auto run = runRender (c.args);
        const auto what = c.args.joinIntoString (" ") + "\n" + run.output;
        EXPECT_EQ (run.exitCode, c.exitCode) << what;
        EXPECT_TRUE (run.output.contains (c.message)) << what;
        EXPECT_FALSE (out.getFile().exists()) << what;
    }
    // One case names the vocal as both input and output; refusing it must not delete the asset,
    // which other tests read.
    EXPECT_TRUE (testVocal().existsAsFile());
}
