/*
 * Checks the snapshots the editor sends its page: which keys a full or delta push carries, how
 * meters, scopes and spectra come out, and that the text stays JSON. A test opens an editor on the
 * fixture's processor, changes processor state directly, calls pushState() by hand and reads the
 * result through states() or getLastStateJson(). Pushes compare against a cache of what was sent
 * before, so the order of calls within a test decides what the next delta holds. The scope and
 * spectrum functions are also called directly on 2048-sample buffers whose result can be worked
 * out on paper.
 */
#include "host/HostedRack.h"
#include "params/ParamSpec.h"
#include "processor/ZarvikProcessor.h"
#include "support/EditorTesting.h"
#include "support/MessageLoop.h"
#include "support/Signals.h"
#include "support/TempHome.h"
#include "ui/PlimFxEditor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <vector>

namespace zarvik::test
{
namespace
{
/** The state push on a processor that renders. */
struct EditorStateTest : EditorBridgeTest
{
    // Runs a stereo sine through processBlock() on the calling thread, so that the meters and
    // analysers have something to show. The tests call prepare() first. Eight blocks are 4096
    // samples, and a second call starts a new sine from its beginning.
    void render (int blocks, double hz = 440.0)
    {
        constexpr int blockSize = 512;
        // The sine is made once for the whole length and then cut up, so its phase runs on across
        // block borders and no clicks reach the spectra.
        const auto sine = makeSine (48000.0, hz, blockSize * blocks, 2, 0.5f);
        juce::MidiBuffer midi;
        for (int b = 0; b < blocks; ++b)
        {
            // processBlock() works in place, so each pass gets its own copy and the source sine
            // stays as it was.
            juce::AudioBuffer<float> block (2, blockSize);
            for (int c = 0; c < 2; ++c)
                block.copyFrom (c, 0, sine, c, b * blockSize, blockSize);
            processor.processBlock (block, midi);
        }
    }
};

// Gives -1 for anything that is not an object, so a missing "params" cannot pass for an empty one,
// which gives 0.
int numProperties (const juce::var& object)
{
    auto* o = object.getDynamicObject();
    return o != nullptr ? o->getProperties().size() : -1;
}

/** Whether a text is JSON that a browser's parser takes: no number forms JSON lacks, and
    JUCE's parser reads it back as an object. Node, where installed, parses it as V8 does. */
::testing::AssertionResult isStrictJson (const std::string& text)
{
    // The search is case-sensitive, hence the several spellings, and it covers keys and string
    // values as well as numbers: a text holding the word "info" would be refused.
    for (const char* bad : { "nan", "NaN", "inf", "Infinity", "undefined" })
        if (text.find (bad) != std::string::npos)
            return ::testing::AssertionFailure() << "contains " << bad;
    juce::var parsed;
    if (juce::JSON::parse (juce::String::fromUTF8 (text.c_str()), parsed).failed() || ! parsed.isObject())
        return ::testing::AssertionFailure() << "JUCE cannot parse it";

    const juce::File node ("/usr/bin/node");
    if (node.existsAsFile())
    {
        // The text travels in a file, so its length and quotes never meet the command line. The
        // file is deleted at the end of this scope, by which time the child has been waited for.
        juce::TemporaryFile file (".json");
        file.getFile().replaceWithText (juce::String::fromUTF8 (text.c_str()));
        juce::ChildProcess child;
        // With -e there is no script path among the arguments, so argv[1] is already the file
        // name.
        const juce::StringArray command { node.getFullPathName(), "-e",
                                          "JSON.parse(require('fs').readFileSync(process.argv[1],'utf8'))",
                                          file.getFile().getFullPathName() };
        // JSON.parse throws on bad text and node then exits with a non-zero code. The order
        // matters: the exit code means something only after the process has ended, and a child
        // still running after 20 seconds counts as a failure.
        if (! child.start (command) || ! child.waitForProcessToFinish (20000) || child.getExitCode() != 0)
            return ::testing::AssertionFailure() << "node's JSON.parse refuses it";
    }
    return ::testing::AssertionSuccess();
}
} // namespace

// One editor goes through the push rules in sequence. Each step builds on the cache the step
// before it left, so steps cannot be reordered on their own.
TEST_F (EditorStateTest, FirstPushIsFullLaterPushesCarryOnlyChangesAndAQuietEditorSendsNothing)
{
    prepare();
    render (8);
    auto editor = open();

    // A delta is asked for, but the new editor has sent nothing yet, so everything counts as
    // changed and all parameters go out.
    editor->pushState (false);
    ASSERT_EQ (states (*editor).size(), 1u);
    EXPECT_EQ (numProperties (states (*editor).back()["params"]), (int) paramSpecs().size());

    // Meters settle once nothing renders; from then on a push sends nothing.
    editor->pushState (false);
    editor->pushState (false);
    // The two pushes above may or may not have sent settling meters, so the later counts are taken
    // relative to this one instead of as fixed numbers.
    const auto settled = states (*editor).size();
    editor->pushState (false);
    editor->pushState (false);
    EXPECT_EQ (states (*editor).size(), settled);

    setParam ("clip_drive", 6.0f);
    editor->pushState (false);
    ASSERT_EQ (states (*editor).size(), settled + 1);
    const auto params = states (*editor).back()["params"];
    EXPECT_EQ (numProperties (params), 1);
    EXPECT_NEAR ((double) params["clip_drive"], 6.0, 1.0e-4);

    // A full push goes out even when nothing changed, with every parameter.
    editor->pushState (true);
    ASSERT_EQ (states (*editor).size(), settled + 2);
    EXPECT_EQ (numProperties (states (*editor).back()["params"]), (int) paramSpecs().size());

    // While hidden nothing is sent and the cache stays, so the change arrives once it shows.
    showing = false;
    setParam ("clip_drive", -3.0f);
    editor->pushState (false);
    // A full push is withheld too. Had either of these calls refreshed the cache, the push after
    // showing would take -3 for already sent and the page would keep 6.
    editor->pushState (true);
    EXPECT_EQ (states (*editor).size(), settled + 2);
    showing = true;
    editor->pushState (false);
    ASSERT_EQ (states (*editor).size(), settled + 3);
    EXPECT_NEAR ((double) states (*editor).back()["params"]["clip_drive"], -3.0, 1.0e-4);
}

TEST_F (EditorStateTest, SnapshotKeysComeInTheirOrder)
{
    auto editor = open();
    editor->pushState (true);
    ASSERT_EQ (states (*editor).size(), 1u);
    const auto state = states (*editor).back();
    juce::StringArray keys;
    // A DynamicObject keeps its properties in the order they were added, so the joined names show
    // the order in which the snapshot was written. "voiceWave" is not among them because it comes
    // only in phase 2.
    for (const auto& property : state.getDynamicObject()->getProperties())
        keys.add (property.name.toString());
    EXPECT_EQ (keys.joinIntoString (","),
               "params,presetId,pendingPresetReplace,presetName,userPresets,savePresetStatus,pluginVersion,voiceChange,replyVoice,"
               "hintsEnabled,processingMode,prefsRev,selectedEffect,presetChain,effectOrder,ideasRequest,latencyMs,latencyBuiltInMs,"
               "latencyPlugins,greetingEnabled,presetReply,uiMode,showRobot,listeningSounds,localAI,voiceMuted,transcript,voice,"
               "status,peak,replyLevel,voiceLevel,voiceOnset,micLevel,inputHz,targetMidi,cents,tracking,meters");
    EXPECT_EQ (state["pluginVersion"].toString(), "4.0.0");
    EXPECT_EQ (state["replyVoice"].toString(), "pInDPBaJgbCGGh8CN1UB");
    EXPECT_EQ (state["effectOrder"].size(), 75);
    // The key is in the list above, so this is a null that was sent and not a key left out.
    EXPECT_TRUE (state["presetReply"].isVoid());
    EXPECT_TRUE ((bool) state["showRobot"]);
    EXPECT_TRUE (state["localAI"].hasProperty ("ready"));

    // The unchanged user presets and preset chain stay out of a delta push.
    processor.getChain().peakIn[10].store (0.5f);
    // The peak stored just above gives this delta a changed meter. Without a change the push could
    // send nothing, and back() would still be the full snapshot.
    editor->pushState (false);
    ASSERT_EQ (states (*editor).size(), 2u);
    EXPECT_FALSE (states (*editor).back().hasProperty ("userPresets"));
    EXPECT_FALSE (states (*editor).back().hasProperty ("presetChain"));
}

// Removal treats the two kinds of instance differently: "tape" is taken out and still has meters,
// while the extra instance "tapex2" is taken out and loses its entry.
TEST_F (EditorStateTest, PitchShowsOnlyWhileSelectedAndRemovedExtraInstancesDisappear)
{
    // Extra instances start out of the rack; two are put back, and one of them taken out again.
    processor.setModuleRemoved ("tapex2", false);
    processor.setModuleRemoved ("tapex3", false);
    processor.setModuleRemoved ("curvex4", false);
    processor.setModuleRemoved ("tapex2", true);
    processor.setModuleRemoved ("tape", true);
    processor.selectedEffect = "comp";
    {
        // This editor ends with the block, before the second one opens, so the two never share the
        // processor.
        auto editor = open();
        editor->pushState (true);
        const auto meters = states (*editor).back()["meters"];
        EXPECT_FALSE (meters.hasProperty ("pitch"));
        EXPECT_FALSE (meters.hasProperty ("tapex2"));
        for (const char* key : { "tape", "tapex3", "comp", "comp2", "limiter", "demon", "width", "ghost", "curvex4", "clip" })
            EXPECT_TRUE (meters.hasProperty (key)) << key;
        // 24 first instances and built-in effects without "pitch", two extra instances, sends, noise.
        EXPECT_EQ (numProperties (meters), 23 + 2 + 2);
        ASSERT_EQ (meters["sends"].size(), 4);
        for (const auto& send : *meters["sends"].getArray())
            EXPECT_TRUE (send.hasProperty ("returnDb") && send.hasProperty ("duckDb"));
        // Nothing has been rendered in this test, so the noise reduction reads 0 and the levels
        // rest on their -90 dB floor.
        EXPECT_EQ ((double) meters["noiseReductionDb"], 0.0);
        EXPECT_EQ ((double) meters["comp"]["inputDb"], -90.0);
    }
    processor.selectedEffect = "pitch";
    auto editor = open();
    editor->pushState (true);
    EXPECT_TRUE (states (*editor).back()["meters"].hasProperty ("pitch"));
}

TEST_F (EditorStateTest, BypassedClipAndCurveSendNoScopesNullSpectraAndZeroGains)
{
    // The switches are set before rendering, so all eight blocks pass through with clip and curve
    // bypassed.
    prepare();
    setParam ("clip_on", 0.0f);
    setParam ("curve_on", 0.0f);
    render (8);
    auto editor = open();
    editor->pushState (true);
    auto meters = states (*editor).back()["meters"];
    auto clip = meters["clip"];
    for (const char* key : { "scopePre", "scopePost", "specPre", "specPost" })
        EXPECT_FALSE (clip.hasProperty (key)) << key;
    // The numbers of a bypassed clip are still sent: no reduction, and the ceiling as it is set.
    // Only its drawings are left out.
    EXPECT_EQ ((double) clip["reductionDb"], 0.0);
    EXPECT_NEAR ((double) clip["ceilingDb"], -0.1, 1.0e-3);
    auto curve = meters["curve"];
    // isVoid() is true for a null and for an absent key alike, so these two lines state that there
    // is no spectrum to draw, not which form that takes.
    EXPECT_TRUE (curve["spectrumPre"].isVoid());
    EXPECT_TRUE (curve["spectrumPost"].isVoid());
    ASSERT_EQ (curve["dynamicDb"].size(), 8);
    // The eight gains are sent as zeros and not dropped, so the array keeps its length whether the
    // curve is on or off.
    for (const auto& gain : *curve["dynamicDb"].getArray())
        EXPECT_EQ ((double) gain, 0.0);
    EXPECT_EQ (curve["outPeak"].size(), 2);
    EXPECT_EQ (curve["outRms"].size(), 2);
    EXPECT_TRUE (isStrictJson (editor->getLastStateJson()));

    // Switched on and fed a tone, both draw.
    setParam ("clip_on", 1.0f);
    setParam ("curve_on", 1.0f);
    // Sixteen blocks are 8192 samples, four times the 2048 a spectrum takes, so the windows hold
    // only audio rendered after the switch.
    render (16, 1000.0);
    editor->pushState (false);
    meters = states (*editor).back()["meters"];
    clip = meters["clip"];
    // The 240 points are 960 samples in groups of four. The 64 and 160 below are the lengths that
    // clipSpectrum() and curveSpectrum() return.
    EXPECT_EQ (clip["scopePre"].size(), 240);
    EXPECT_EQ (clip["scopePost"].size(), 240);
    EXPECT_EQ (clip["specPre"].size(), 64);
    EXPECT_EQ (clip["specPost"].size(), 64);
    curve = meters["curve"];
    EXPECT_EQ (curve["spectrumPre"].size(), 160);
    EXPECT_EQ (curve["spectrumPost"].size(), 160);
    EXPECT_GT ((double) meters["curve"]["inputDb"], -40.0);
}

TEST_F (EditorStateTest, ScopeTakesTheLargestOfFourAmongTheNewestSamples)
{
    std::vector<float> samples (2048, 0.0f);
    // Addresses sample k of the group that becomes scope point "group". 1088 is 2048 - 960, the
    // first sample shown, so at (10, 2) is sample 1130.
    const auto at = [&samples] (int group, int k) -> float& { return samples[(size_t) (1088 + group * 4 + k)]; };
    samples[1087] = 1.0f; // older than the newest 960: never shown
    at (10, 2) = 0.8f;
    // A NaN compares false with everything, so one that became the running maximum would stay
    // there. Group 20 must still find its 0.3, and group 21, with nothing else but zeros, must
    // give 0.
    at (20, 0) = std::numeric_limits<float>::quiet_NaN();
    at (20, 3) = 0.3f;
    at (21, 1) = std::numeric_limits<float>::quiet_NaN();
    // Size is compared without the sign but the sign is kept. On a tie the earlier sample wins, so
    // this group gives -0.25.
    at (30, 1) = -0.25f;
    at (30, 2) = 0.25f;
    // Points are rounded to three decimals: 0.12345 becomes 0.123, and 0.0005 moves away from zero
    // on both sides, to 0.001 and -0.001.
    at (40, 0) = 0.12345f;
    at (41, 0) = 0.0005f;
    at (42, 0) = -0.0005f;
    // Infinity is held to the limit of 1.5 where NaN is skipped; -2 in the last group is held to
    // -1.5 in the same way.
    at (50, 3) = std::numeric_limits<float>::infinity();
    at (239, 3) = -2.0f;

    const auto scope = ui::PlimFxEditor::scopeArray (samples.data());
    ASSERT_EQ (scope.size(), 240);
    const std::pair<int, double> expected[] = {
        { 0, 0.0 },     { 10, 0.8 },   { 20, 0.3 },   { 21, 0.0 },    { 30, -0.25 },
        { 40, 0.123 },  { 41, 0.001 }, { 42, -0.001 }, { 50, 1.5 },   { 239, -1.5 },
    };
    // The comparison allows only a few last places of a double, so the rounding has to be done in
    // double: 0.123f widened would already miss 0.123.
    for (const auto& [index, value] : expected)
        EXPECT_DOUBLE_EQ ((double) scope[index], value) << index;
}

TEST_F (EditorStateTest, SpectraOfAKnownSinePeakInTheirBandAtTheExpectedLevel)
{
    auto editor = open();

    // A 0.5 sine centred on bin 43 at 48 kHz: the Hann window leaves the bin at half the
    // amplitude (-12 dB after the band's 1/512 scale would be -6) and each neighbour at a quarter;
    // the band from 949 to 1051 Hz spans bins 40..45, so its level is sqrt (1.5 x 0.25^2 / 6) = 0.25.
    constexpr double rate = 48000.0;
    // This is 1007.8125 Hz, exactly 43 cycles in 2048 samples. A fraction of a cycle would spread
    // the tone over more bins and spoil the levels worked out above.
    const double hz = 43.0 * rate / 2048.0;
    std::vector<float> samples (2048);
    for (int n = 0; n < 2048; ++n)
        samples[(size_t) n] = 0.5f * (float) std::sin (juce::MathConstants<double>::twoPi * hz * n / rate);

    const auto bands = editor->clipSpectrum (samples.data(), rate);
    ASSERT_EQ (bands.size(), 64);
    int loudest = 0;
    for (int e = 0; e < 64; ++e)
        if ((double) bands[e] > (double) bands[loudest])
            loudest = e;
    EXPECT_EQ (loudest, 34);
    EXPECT_NEAR ((double) bands[34], -12.0, 0.2);
    // With whole cycles the Hann window reaches only the neighbouring bins, so bands far below and
    // above must be almost empty.
    EXPECT_LT ((double) bands[10], -60.0);
    EXPECT_LT ((double) bands[60], -60.0);

    // The curve's point 80 lies on bin 24 at a rate chosen for it, so it reads the bin itself.
    const double pointHz = 10.0 * std::pow (3000.0, 80.0 / 159.0);
    // The point lies near 562 Hz, which makes the rate about 47.93 kHz; 24 bins of rate / 2048
    // then end exactly on the point. Another point index needs another rate.
    const double curveRate = 2048.0 * pointHz / 24.0;
    for (int n = 0; n < 2048; ++n)
        samples[(size_t) n] = 0.5f * (float) std::sin (juce::MathConstants<double>::twoPi * 24.0 * n / 2048.0);
    const auto points = editor->curveSpectrum (samples.data(), 0, curveRate);
    ASSERT_EQ (points.size(), 160);
    // A single bin reads back the sine's own amplitude, 20 log10 (0.5) = -6.02 dB, where the
    // clip's band averaged six bins and came to -12.
    EXPECT_NEAR ((double) points[80], -6.0, 0.2);
    EXPECT_LT ((double) points[70], -30.0);

    // A ring read from its head gives what the unrolled ring gives.
    std::vector<float> ring (2048);
    // The oldest sample goes to index 700 and sample 1348 wraps round to index 0, so the head
    // passed below is the position of the oldest sample.
    for (int n = 0; n < 2048; ++n)
        ring[(size_t) ((n + 700) % 2048)] = samples[(size_t) n];
    const auto rolled = editor->curveSpectrum (ring.data(), 700, curveRate);
    // Both calls window the same samples in the same order, so the results must be equal to the
    // last bit and no tolerance is given.
    for (int n = 0; n < 160; ++n)
        EXPECT_EQ ((double) rolled[n], (double) points[n]) << n;
}

TEST_F (EditorStateTest, CurvePointsAboveNyquistAreSilentAndOddRatesStayInRange)
{
    auto editor = open();
    // Noise has energy all over the spectrum, so a point on the floor means the rate cut it off,
    // not that the signal was empty there.
    const auto noise = makeNoise (2048, 1, 0.5f, 3);
    const auto points = editor->curveSpectrum (noise.getReadPointer (0), 0, 44100.0);
    ASSERT_EQ (points.size(), 160);
    for (int n = 0; n < 160; ++n)
    {
        const double f = 10.0 * std::pow (3000.0, n / 159.0);
        if (f > 22050.0)
            EXPECT_EQ ((double) points[n], -90.0) << n;
        else
            EXPECT_GT ((double) points[n], -90.0) << n;
    }
    // Point 153 lies near 22.18 kHz and point 152 near 21.09 kHz, so this is the first one above
    // the 22.05 kHz limit. The fixed index holds even if the formula in the loop is changed.
    EXPECT_EQ ((double) points[153], -90.0);

    // A rate of 0, and samples that are not numbers, still give numbers in range.
    std::vector<float> hostile (2048, std::numeric_limits<float>::quiet_NaN());
    hostile[5] = std::numeric_limits<float>::infinity();
    for (const double rate : { 0.0, -1.0, 44100.0 })
    {
        const auto hostileBands = editor->clipSpectrum (hostile.data(), rate);
        const auto hostilePoints = editor->curveSpectrum (hostile.data(), 3, rate);
        // Ordinary noise at the same rates separates the effect of a bad rate from that of bad
        // samples.
        const auto noiseBands = editor->clipSpectrum (noise.getReadPointer (0), rate);
        ASSERT_EQ (hostileBands.size(), 64);
        ASSERT_EQ (hostilePoints.size(), 160);
        // The clip's bands may reach 6 dB, the curve's points only 0. A NaN fails both
        // comparisons, so the range check rejects it too.
        for (const auto& value : *hostileBands.getArray())
            EXPECT_TRUE ((double) value >= -90.0 && (double) value <= 6.0) << rate;
        for (const auto& value : *hostilePoints.getArray())
            EXPECT_TRUE ((double) value >= -90.0 && (double) value <= 0.0) << rate;
        for (const auto& value : *noiseBands.getArray())
            EXPECT_TRUE ((double) value >= -90.0 && (double) value <= 6.0) << rate;
    }
}

TEST_F (EditorStateTest, StateWordAndTextFollowThePhase)
{
    auto editor = open();
    auto& speaking = processor.getSpeechEngine().gates.speakingActive;
    // The dash is written as UTF-8 bytes and needs fromUTF8(); the plain const char* constructor
    // of juce::String is meant for ASCII.
    const auto listening = juce::String::fromUTF8 ("Listening \xe2\x80\x94 click to finish");
    const juce::String noInput = "No active microphone input. Choose your connected input and enable its channel in Options > Audio settings.";
    const juce::String permission = "Allow KIV Zuri microphone access in macOS System Settings.";
    struct Case
    {
        int phase;
        bool speakingActive;
        const char* word;
        juce::String text;
    };
    // Phases 2, 3 and 4 win over speech, while speech wins over 0 and 9: phase 9 gives "idle" with
    // a hint when silent, but "speaking" with an empty text when the flag is set.
    const Case cases[] = {
        { 0, false, "idle", "" },           { 2, false, "listening", listening }, { 2, true, "listening", listening },
        { 3, false, "processing", "Applying your request..." },                   { 4, true, "processing", "Applying your request..." },
        { 0, true, "speaking", "" },        { 8, false, "idle", permission },     { 9, false, "idle", noInput },
        { 9, true, "speaking", "" },
    };
    for (const auto& c : cases)
    {
        editor->getMainController().phase = c.phase;
        speaking = c.speakingActive;
        // The push is a full one because neighbouring cases can agree: going from phase 2 silent
        // to phase 2 speaking changes neither word nor text, and a delta could leave both out.
        editor->pushState (true);
        const auto state = states (*editor).back();
        EXPECT_EQ (state["voice"].toString(), c.word) << c.phase;
        EXPECT_EQ (state["status"].toString(), c.text) << c.phase;
        EXPECT_EQ (state.hasProperty ("voiceWave"), c.phase == 2) << c.phase;
        if (c.phase == 2)
        {
            EXPECT_EQ (state["voiceWave"].size(), 256);
            EXPECT_EQ ((int) state["voiceWaveHead"], 0);
        }
    }
    // The flag belongs to the processor's speech engine and not to the editor, so it is put back
    // before either is torn down.
    speaking = false;
}

TEST_F (EditorStateTest, NonFiniteValuesBecomeNullAndTheTextStaysJson)
{
    auto editor = open();
    // Fills the cache first. Otherwise the first push below would be a full one and would carry
    // "clip_drive" whether it had changed or not.
    editor->pushState (true);

    auto* parameter = processor.getState().getParameter ("clip_drive");
    ASSERT_NE (parameter, nullptr);
    // setValue() takes the normalised value and, unlike setValueNotifyingHost(), tells no host
    // about it.
    parameter->setValue (std::numeric_limits<float>::quiet_NaN());
    auto& chain = processor.getChain();
    chain.peakIn[8].store (std::numeric_limits<float>::quiet_NaN());
    chain.peakOut[8].store (std::numeric_limits<float>::infinity());
    chain.busMeterDb[0].store (std::numeric_limits<float>::quiet_NaN());

    // The NaN parameter counts as changed on every push: each snapshot carries it, as null.
    for (int push = 0; push < 2; ++push)
    {
        editor->pushState (false);
        const auto& text = editor->getLastStateJson();
        // The raw text is searched because a parsed null reads the same as a missing key; the
        // match proves that the key was sent.
        EXPECT_NE (text.find ("\"clip_drive\":null"), std::string::npos) << push;
        EXPECT_TRUE (isStrictJson (text)) << push;
    }
    const auto meters = states (*editor).back()["meters"];
    // A NaN peak turns into the -90 dB floor, whereas the NaN bus level goes out as null, which
    // the next line looks for.
    EXPECT_EQ ((double) meters["pre1073"]["inputDb"], -90.0);
    EXPECT_NE (editor->getLastStateJson().find ("\"returnDb\":null"), std::string::npos);
}

TEST_F (EditorStateTest, SmallEventsCarryTheirPayloads)
{
    auto editor = open();
    editor->sendPresetSwitch (7, "basics.warm", "Warm");
    // A loading notice with an empty token sends nothing, which is why these three calls leave
    // only two events.
    editor->sendPresetLoading (true, "", true);
    editor->sendPresetLoading (true, "t1", true);
    editor->sendPresetLoading (false, "t1", false);
    editor->sendFaceClick();
    editor->sendMouse (0.25, 0.5, true, false);
    editor->sendVisualOpen();
    editor->sendVisualBubble();
    editor->sendAgentHistory();

    const auto switches = events (*editor, "kivPresetSwitch");
    ASSERT_EQ (switches.size(), 1u);
    EXPECT_EQ ((int) switches[0]["token"], 7);
    EXPECT_EQ (switches[0]["id"].toString(), "basics.warm");
    EXPECT_EQ (switches[0]["label"].toString(), "Warm");

    const auto loading = events (*editor, "kivPresetLoading");
    ASSERT_EQ (loading.size(), 2u);
    EXPECT_TRUE ((bool) loading[0]["active"]);
    // The opening event has no "plugins"; the closing one carries it, here as 0, along with "ok".
    EXPECT_FALSE (loading[0].hasProperty ("plugins"));
    EXPECT_FALSE ((bool) loading[1]["active"]);
    EXPECT_FALSE ((bool) loading[1]["ok"]);
    EXPECT_EQ ((int) loading[1]["plugins"], 0);

    ASSERT_EQ (events (*editor, "kivFaceClick").size(), 1u);
    // The payload is a bare true and not an object, while "kivVisualOpen" below carries none at
    // all.
    EXPECT_TRUE ((bool) events (*editor, "kivFaceClick")[0]);
    const auto mouse = events (*editor, "plimFxMouse");
    ASSERT_EQ (mouse.size(), 1u);
    EXPECT_EQ ((double) mouse[0]["u"], 0.25);
    EXPECT_EQ ((double) mouse[0]["v"], 0.5);
    EXPECT_TRUE ((bool) mouse[0]["down"]);
    EXPECT_FALSE ((bool) mouse[0]["alt"]);
    ASSERT_EQ (events (*editor, "kivVisualOpen").size(), 1u);
    EXPECT_TRUE (events (*editor, "kivVisualOpen")[0].isVoid());
    ASSERT_EQ (events (*editor, "kivVisualBubble").size(), 1u);
    ASSERT_EQ (events (*editor, "kivAgentHistory").size(), 1u);
    EXPECT_TRUE (events (*editor, "kivAgentHistory")[0].isArray());
}

} // namespace zarvik::test
