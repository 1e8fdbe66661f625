#include "dsp/hwcore/TapeMachine.h"
#include "dsp/hwcore/HwModule.h"
#include "support/RealtimeGuard.h"
#include "support/CoreRender.h"
#include "support/Measure.h"
#include "support/ModuleRender.h"
#include "support/Signals.h"

#include <gtest/gtest.h>

using zarvik::dsp::hwcore::TapeMachine;
using namespace zarvik::test;

namespace
{
enum Mode
{
    modeThru = 0,
    modeInput = 1,
    modeSync = 2,
    modeRepro = 3
};

TapeMachine makeTape (double rate, int mode, int ips = 2, float mix = 1.0f)
{
    TapeMachine t;
    t.mode = mode;
    t.ips = ips;
    t.mix = mix;
    t.prepare (rate);
    return t;
}

void expectDelayedCopy (const juce::AudioBuffer<float>& in, const juce::AudioBuffer<float>& out, int delay)
{
    for (int ch = 0; ch < in.getNumChannels(); ++ch)
        for (int i = 0; i < in.getNumSamples(); ++i)
            ASSERT_EQ (out.getSample (ch, i), i < delay ? 0.0f : in.getSample (ch, i - delay)) << ch << " " << i;
}
} // namespace

TEST (TapeMachine, HeadDelayIsReportedAndMeasured)
{
    for (auto [rate, expected] : { std::pair { 44100.0, 79 }, { 48000.0, 86 }, { 96000.0, 172 }, { 100.0, 1 } })
    {
        // Mix 0 is the dry line alone: without wow, the input delayed by exactly the reported latency.
        auto dry = makeTape (rate, modeInput, 2, 0.0f);
        dry.input = 12.0f;
        dry.reset();
        EXPECT_EQ (dry.latencySamples, expected) << rate;
        auto in = makeNoise (4000, 2, 0.5f, 3);
        auto out = in;
        runCore (dry, out, 256);
        expectDelayedCopy (in, out, expected);

        if (rate < 1000.0)
            continue;
        // The record stage alone is heard at the same delay.
        auto recorded = makeTape (rate, modeInput);
        auto voice = makeVocalLike (rate, (int) rate / 2);
        auto processed = voice;
        runCore (recorded, processed, 512);
        EXPECT_EQ (estimateLatency (voice, processed, 0, 400), expected) << rate;
    }
}

TEST (TapeMachine, ThruAndSpeedOffPassTheInputDelayed)
{
    for (int mode : { modeThru, modeInput, modeSync, modeRepro })
    {
        auto t = makeTape (48000.0, mode, mode == modeThru ? 2 : 0);
        auto in = makeVocalLike (48000.0, 6000);
        auto out = in;
        runCore (t, out, 480);
        expectDelayedCopy (in, out, 86);
    }
}

TEST (TapeMachine, RecordStageEmphasisAndSaturation)
{
    constexpr double rate = 48000.0;
    // Small signal: +4 dB pre-emphasis and -2 dB de-emphasis leave +2 dB in the treble, none in the bass.
    for (auto [hz, expectedDb, tolerance] : { std::tuple { 100.0, 0.0f, 0.05f }, { 16000.0, 2.0f, 0.25f } })
    {
        auto t = makeTape (rate, modeInput);
        auto in = makeSine (rate, hz, 9600, 2, 0.01f);
        auto out = in;
        runCore (t, out);
        EXPECT_NEAR (gainDbAt (in, out, 0, rate, hz, 4800, 4096), expectedDb, tolerance) << hz;
    }

    // Driven hard, the tape compresses and adds both odd and (smaller) even harmonics.
    auto t = makeTape (rate, modeInput);
    t.input = 24.0f;
    t.output = -24.0f;
    t.reset();
    auto in = makeSine (rate, 200.0, 9600, 2, 0.5f);
    auto out = in;
    runCore (t, out);
    const float fundamental = amplitudeAt (out, 0, rate, 200.0, 4800, 4800);
    EXPECT_LT (toDb (fundamental / 0.5f), -6.0f);
    EXPECT_GT (amplitudeAt (out, 0, rate, 600.0, 4800, 4800) / fundamental, 0.05f);
    const float second = amplitudeAt (out, 0, rate, 400.0, 4800, 4800) / fundamental;
    EXPECT_GT (second, 0.002f);
    EXPECT_LT (second, 0.1f);
}

TEST (TapeMachine, PlaybackHeadBumpFollowsSpeedAndMode)
{
    constexpr double rate = 48000.0;
    // 15 ips head bump at 37.2 Hz: 2.531 dB plus 0.3 dB for type 2, scaled by 0.6 in modeSync.
    for (auto [mode, expectedDb] : { std::pair { (int) modeRepro, 2.831f }, { modeSync, 0.6f * 2.831f } })
    {
        auto t = makeTape (rate, mode);
        auto in = makeSine (rate, 37.203, 96000, 2, 0.02f);
        auto out = in;
        runCore (t, out, 512);
        EXPECT_NEAR (gainDbAt (in, out, 0, rate, 37.203, 48000, 48000), expectedDb, 0.2f) << mode;
    }

    // Sync adds a 9 kHz low-pass that modeRepro lacks.
    auto r = makeTape (rate, modeRepro), s = makeTape (rate, modeSync);
    auto in = makeSine (rate, 15000.0, 24000, 2, 0.02f);
    auto outR = in, outS = in;
    runCore (r, outR);
    runCore (s, outS);
    EXPECT_LT (gainDbAt (outR, outS, 0, rate, 15000.0, 12000, 12000), -6.0f);
}

TEST (TapeMachine, WowAndFlutterSwingTheDelayOnlyOnPlayback)
{
    // Wow is a 0.05 % speed deviation at 0.55 Hz: a delay swing of 0.0005 x 48000 / (2 pi 0.55)
    // = 6.9 samples each way, with 0.3 samples of 7.3 Hz flutter on top.
    constexpr double rate = 48000.0;
    for (auto [mode, lowest, highest] : { std::tuple { (int) modeRepro, 13.0, 15.5 }, { (int) modeInput, 0.0, 0.02 } })
    {
        auto t = makeTape (rate, mode);
        auto in = makeSine (rate, 1000.0, 96000, 2, 0.05f);
        auto out = in;
        runCore (t, out);
        double least = 1.0e9, most = -1.0e9;
        for (int start = 4800; start + 960 <= 96000; start += 960)
        {
            const double d = phaseDelaySamples (in, out, 0, rate, 1000.0, start, 960);
            least = std::min (least, d);
            most = std::max (most, d);
        }
        EXPECT_GE (most - least, lowest) << mode;
        EXPECT_LE (most - least, highest) << mode;
    }
}

TEST (TapeMachine, ParallelMixFollowsTheWanderingTapeWithoutCombing)
{
    // Half dry, half tape under wow: the dry part rides the same delay, so no tone dips into a
    // comb notch at any moment of the wow cycle.
    constexpr double rate = 48000.0;
    for (const double hz : { 3000.0, 10000.0 })
    {
        auto t = makeTape (rate, modeRepro, 2, 0.5f);
        const auto in = makeSine (rate, hz, 96000, 2, 0.03f);
        auto out = in;
        runCore (t, out);
        for (int start = 4800; start + 960 <= 96000; start += 960)
        {
            const float gain = gainDbAt (in, out, 0, rate, hz, start, 960);
            ASSERT_GT (gain, -1.5f) << hz << " Hz at " << start;
            ASSERT_LT (gain, 2.5f) << hz << " Hz at " << start;
        }
    }
}

TEST (TapeMachine, NoiseFloorIsGatedBySignal)
{
    constexpr double rate = 48000.0;
    auto t = makeTape (rate, modeRepro);
    // Identical channels: any left-right difference is the tape noise, which is drawn per channel.
    juce::AudioBuffer<float> b (2, 3 * 48000);
    b.clear();
    auto tone = makeSine (rate, 500.0, 24000, 2, 0.1f);
    for (int ch = 0; ch < 2; ++ch)
        b.copyFrom (ch, 0, tone, ch, 0, 24000);
    runCore (t, b, 512);

    juce::AudioBuffer<float> diff (1, b.getNumSamples());
    for (int i = 0; i < b.getNumSamples(); ++i)
        diff.setSample (0, i, b.getSample (0, i) - b.getSample (1, i));
    const float whilePlaying = rms (diff, 0, 4800, 14400);
    EXPECT_GT (whilePlaying, 1.0e-5f);
    EXPECT_LT (whilePlaying, 3.0e-4f);
    // About 2.5 s of silence later the gate is shut and the tape is silent.
    EXPECT_LT (rms (b, 0, b.getNumSamples() - 9600, 9600), 1.0e-7f);
    EXPECT_EQ (rms (diff, 0, b.getNumSamples() - 9600, 9600), 0.0f);
}

TEST (TapeMachine, SettingChangesGlideAndProcessingDoesNotAllocate)
{
    constexpr double rate = 48000.0;
    auto t = makeTape (rate, modeRepro);
    auto b = makeVocalLike (rate, 24000);
    {
        RealtimeGuard counter;
        runCore (t, b, 256);
        t.ips = 3;
        t.mode = modeThru;
        t.output = -6.0f;
        runCore (t, b, 256);
        EXPECT_TRUE (counter.clean());
    }
    EXPECT_TRUE (allFinite (b));

    // An output change glides over about 20 ms instead of jumping.
    auto g = makeTape (rate, modeThru);
    juce::AudioBuffer<float> ones (1, 2000);
    juce::AudioBuffer<float> right (1, 2000);
    for (int i = 0; i < 2000; ++i)
        ones.setSample (0, i, 1.0f);
    right.makeCopyOf (ones);
    g.process (ones.getWritePointer (0), right.getWritePointer (0), 200);
    g.output = -20.0f;
    g.process (ones.getWritePointer (0) + 200, right.getWritePointer (0) + 200, 1800);
    // The gain acts at the output, so the glide starts at once: 0.1 + 0.9 exp(-k / 960).
    for (int k : { 0, 960, 1799 })
        EXPECT_NEAR (ones.getSample (0, 200 + k), 0.1f + 0.9f * std::exp (-(float) k / 960.0f), 0.005f) << k;
}

TEST (TapeMachine, FrameReportsTheHeadDelayAndRunsMonoThroughTheLeft)
{
    zarvik::dsp::HwModule<TapeMachine> unit ("tape");
    unit.bypassed = false;
    unit.core.mode = modeInput;
    auto mono = makeVocalLike (44100.0, 22050, 1);
    const auto out = renderModule (unit, mono, { 44100.0, 256 });
    EXPECT_EQ (unit.getLatencySamples(), 79);
    EXPECT_EQ (estimateLatency (mono, out, 0, 400), 79);

    // A mono block equals the left output of the same signal on both channels.
    const auto [frame, stereo] = monoFrameAndStereoCore<TapeMachine> (mono, [] (TapeMachine& t) { t.mode = modeRepro; }, 44100.0);
    EXPECT_EQ (maxAbsDifference (frame, stereo), 0.0f);
    EXPECT_GT (rms (frame, 0), 0.01f);
}
