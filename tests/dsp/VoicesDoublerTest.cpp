#include "dsp/hwcore/HwModule.h"
#include "dsp/hwcore/VoicesDoubler.h"
#include "support/RealtimeGuard.h"
#include "support/CoreRender.h"
#include "support/Measure.h"
#include "support/ModuleRender.h"
#include "support/Signals.h"

#include <gtest/gtest.h>

namespace voices_doubler_test
{

using zarvik::dsp::hwcore::VoicesDoubler;
using namespace zarvik::test;

namespace
{
constexpr double rate = 48000.0;

/** Every voice off, no direct signal, full voice level. */
void makeEmpty (VoicesDoubler& d)
{
    d.direct = false;
    for (auto& v : d.voices)
        v.on = false;
}

/** Voice 0 alone, at 0 dB, `delayMs` late, panned by `pan`, detuned by `cents`; prepared. */
void makeSingle (VoicesDoubler& d, float delayMs, float pan, float cents)
{
    makeEmpty (d);
    d.voices[0] = { true, 0.0f, pan, delayMs, cents };
    d.prepare (rate);
}
} // namespace

TEST (VoicesDoubler, AllVoicesOffGivesTheInputTimesTheOutputGainExactly)
{
    const auto in = makeVocalLike (rate, 24000);
    for (float gain : { 1.0f, 0.12589255f, 7.943282f })
    {
        VoicesDoubler d;
        makeEmpty (d);
        d.direct = true;
        d.output = gain;
        d.prepare (rate);
        auto b = in;
        runCore (d, b);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < b.getNumSamples(); ++i)
                ASSERT_EQ (b.getSample (ch, i), in.getSample (ch, i) * gain) << "gain " << gain << " sample " << i;
    }
}

TEST (VoicesDoubler, VoiceLevelZeroLeavesOnlyTheDirectSignal)
{
    VoicesDoubler d; // two voices on by default
    d.mix = 0.0f;
    d.output = 0.5f;
    d.prepare (rate);
    const auto in = makeVocalLike (rate, 9600);
    auto b = in;
    runCore (d, b);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < b.getNumSamples(); ++i)
            ASSERT_EQ (b.getSample (ch, i), in.getSample (ch, i) * 0.5f) << "sample " << i;
    EXPECT_GT (d.voiceMeters[0].load(), 0.0f); // the voices still run, unheard
}

TEST (VoicesDoubler, PlainVoiceIsADelayedCopyPannedByItsAngle)
{
    // Pan -1 at full width: cos 0 = 1 on the left, sin 0 = 0 on the right. The pans open from 0
    // with a 20 ms time constant after a reset, so the comparison starts half a second in.
    VoicesDoubler d;
    makeSingle (d, 10.0f, -1.0f, 0.0f);
    const auto in = makeNoise (36000, 2, 0.5f);
    auto b = in;
    runCore (d, b);

    const auto* x = in.getReadPointer (0);
    const auto* y = in.getReadPointer (1);
    for (int i = 24000; i < 36000; ++i)
    {
        const float mono = 0.5f * (x[i - 480] + y[i - 480]);
        // The float one-pole smoothers settle within about 3e-5 of their targets.
        ASSERT_NEAR (b.getSample (0, i), mono, 2.0e-5f) << "sample " << i;
        ASSERT_EQ (b.getSample (1, i), 0.0f) << "sample " << i;
    }
}

TEST (VoicesDoubler, DelayTimesInSamples)
{
    for (float ms : { 0.0f, 1.0f / 48.0f, 9.4f, 31.0f, 100.0f })
    {
        VoicesDoubler d;
    makeSingle (d, ms, 0.0f, 0.0f);
        auto in = makeNoise (12000, 2, 0.5f);
        in.copyFrom (1, 0, in, 0, 0, 12000);
        auto b = in;
        runCore (d, b);
        const double samples = ms * 48.0;
        EXPECT_EQ (estimateLatency (in, b, 0, 4900), (int) std::lround (samples)) << ms << " ms";
    }
}

TEST (VoicesDoubler, WidthZeroCentresEveryVoice)
{
    VoicesDoubler d;
    d.width = 0.0f;
    d.direct = false;
    d.prepare (rate);
    auto b = makeNoise (9600, 2, 0.5f);
    runCore (d, b);
    EXPECT_GT (rms (b, 0, 4800, 4800), 0.05f);
    for (int i = 4800; i < 9600; ++i)
        ASSERT_EQ (b.getSample (0, i), b.getSample (1, i));
}

TEST (VoicesDoubler, DetuneShiftsThePitchOfAVoice)
{
    for (float cents : { 100.0f, -100.0f, 30.0f })
    {
        VoicesDoubler d;
    makeSingle (d, 20.0f, 0.0f, cents);
        auto b = makeSine (rate, 300.0, 48000 * 2, 2, 0.5f);
        runCore (d, b);
        const double expected = 300.0 * std::pow (2.0, cents / 1200.0);
        // Average over several splice periods (0.4 s each).
        double sum = 0.0;
        int count = 0;
        for (int start = 24000; start + 4800 <= 96000; start += 2400, ++count)
            sum += estimatePitchHz (b, 0, rate, start, 4800, 100.0, 1000.0);
        EXPECT_NEAR (sum / count, expected, expected * 0.006) << cents << " cents";
        EXPECT_TRUE (allFinite (b));
    }
}

TEST (VoicesDoubler, SendPositionPlaysOnlyTheVoices)
{
    // The binder switches the direct voice off on a send: the dry input disappears entirely.
    VoicesDoubler d; // the default four-voice set, two of them on
    d.direct = false;
    d.prepare (rate);
    auto in = makeImpulse (4800, 0);
    auto b = in;
    runCore (d, b);
    EXPECT_EQ (b.getSample (0, 0), 0.0f);
    EXPECT_EQ (peak (b, 0, 0, 400), 0.0f); // nothing before the first voice's 9.4 ms
    EXPECT_GT (peak (b, 0, 400, 1200), 0.05f);
    EXPECT_GT (d.voiceMeters[0].load(), 0.0f);
    EXPECT_EQ (d.voiceMeters[1].load(), 0.0f);
}

TEST (VoicesDoubler, ModulationMovesTheDelayForEveryShape)
{
    for (int shape = 0; shape < 3; ++shape)
    {
        VoicesDoubler d;
    makeSingle (d, 10.0f, 0.0f, 0.0f);
        d.modShape = shape;
        d.modRate = 5.0f;
        d.modDepth = 1.0f;
        auto b = makeSine (rate, 1000.0, 48000, 2, 0.5f);
        const auto in = b;
        runCore (d, b);
        EXPECT_TRUE (allFinite (b));
        // A moving delay is a moving phase: the output leaves the fixed-delay copy by far.
        VoicesDoubler still;
    makeSingle (still, 10.0f, 0.0f, 0.0f);
        auto s = in;
        runCore (still, s);
        EXPECT_GT (maxAbsDifference (b, s), 0.1f) << "shape " << shape;
    }
}

TEST (VoicesDoubler, MonoRunsLikeAStereoCopyThroughTheFrameAndWithoutARightChannel)
{
    EXPECT_EQ (zarvik::dsp::HwModule<VoicesDoubler> ("voices").getLatencySamples(), 0);
    const auto in = makeVocalLike (rate, 9600, 1);
    const auto [mono, stereo] = monoFrameAndStereoCore<VoicesDoubler> (in, [] (VoicesDoubler&) {}, rate);
    EXPECT_EQ (maxAbsDifference (mono, stereo), 0.0f);
    EXPECT_GT (maxAbsDifference (mono, in), 0.01f);

    VoicesDoubler d;
    d.prepare (rate);
    auto alone = in;
    runCore (d, alone, 256);
    EXPECT_EQ (maxAbsDifference (alone, stereo), 0.0f);
}
TEST (VoicesDoubler, ProcessDoesNotAllocate)
{
    VoicesDoubler d;
    for (auto& v : d.voices)
        v.on = true;
    d.modDepth = 0.5f;
    d.modShape = 2;
    d.prepare (rate);
    auto b = makeNoise (48000);
    RealtimeGuard counter;
    runCore (d, b);
    EXPECT_TRUE (counter.clean());
}

} // namespace voices_doubler_test
