#include "dsp/hwcore/ChorusCE1.h"
#include "support/RealtimeGuard.h"
#include "support/CoreRender.h"
#include "support/Measure.h"
#include "support/Signals.h"

#include <gtest/gtest.h>

namespace chorus_ce1_test
{

using zarvik::dsp::hwcore::ChorusCE1;
using namespace zarvik::test;

namespace
{
constexpr double rate = 48000.0;

ChorusCE1 makeChorus (int mode, float mix = 1.0f)
{
    ChorusCE1 c;
    c.mode = mode;
    c.mix = mix;
    c.prepare (rate);
    return c;
}

/** Spread (max - min) of the pitch estimated in 10 ms windows over the second half of `b`. */
double pitchSpread (const juce::AudioBuffer<float>& b)
{
    double lo = 1.0e9, hi = 0.0;
    for (int start = b.getNumSamples() / 2; start + 960 <= b.getNumSamples(); start += 480)
    {
        const double hz = estimatePitchHz (b, 0, rate, start, 960, 200.0, 1000.0);
        lo = std::min (lo, hz);
        hi = std::max (hi, hz);
    }
    return hi - lo;
}
} // namespace

TEST (ChorusCE1, LevelSetsTheOutputGain)
{
    const auto in = makeVocalLike (rate, 24000);
    const auto render = [&] (float level)
    {
        ChorusCE1 c;
        c.level = level;
        c.prepare (rate);
        auto b = in;
        runCore (c, b);
        return b;
    };

    const auto silent = render (0.0f);
    EXPECT_EQ (peak (silent, 0), 0.0f);
    EXPECT_EQ (peak (silent, 1), 0.0f);

    const auto unity = render (0.5f);
    const auto loud = render (1.0f);
    EXPECT_NEAR (toDb (rms (loud, 0)) - toDb (rms (unity, 0)), 12.041f, 0.01f);
    EXPECT_NEAR (toDb (rms (loud, 1)) - toDb (rms (unity, 1)), 12.041f, 0.01f);
}

TEST (ChorusCE1, MixZeroSettlesOnTheDryInput)
{
    // The mix glides from where it was (fully wet at construction) and lands exactly on 0.
    ChorusCE1 c = makeChorus (0, 0.0f);
    const auto in = makeVocalLike (rate, 48000);
    auto b = in;
    runCore (c, b);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 24000; i < 48000; ++i)
            ASSERT_EQ (b.getSample (ch, i), in.getSample (ch, i)) << "sample " << i;
}

TEST (ChorusCE1, ChorusWithoutIntensityIsAFixedCopyAtTheBaseDelay)
{
    // On a send the chorus has no dry path, so what remains is the wet copy alone: 2.345 ms late
    // (112.6 samples, plus a couple of samples through the band-limiting filters), at 0.9.
    ChorusCE1 c = makeChorus (0);
    c.intensity = 0.0f;
    c.routedToSend = true;
    c.reset();
    auto in = makeNoise (24000, 2, 0.05f);
    in.copyFrom (1, 0, in, 0, 0, 24000); // the chorus works on the mono sum
    auto b = in;
    runCore (c, b);
    const int lag = estimateLatency (in, b, 0, 200);
    EXPECT_GE (lag, 112);
    EXPECT_LE (lag, 116);
    EXPECT_EQ (estimateLatency (in, b, 1, 200), lag);
    EXPECT_NEAR (gainDbAt (in, b, 0, rate, 1000.0, 4800, 19200), toDb (0.9f), 1.0f);
}

TEST (ChorusCE1, DryPlusDelayedCopyCombsTheSpectrum)
{
    ChorusCE1 c = makeChorus (0);
    c.intensity = 0.0f;
    c.reset();
    // Notch where the 2.345 ms copy is half a cycle late, peak where it is a full cycle late.
    const double notchHz = 1000.0 / (2.0 * 2.345), peakHz = 1000.0 / 2.345;
    const auto notchIn = makeSine (rate, notchHz, 24000, 2, 0.05f);
    const auto peakIn = makeSine (rate, peakHz, 24000, 2, 0.05f);
    auto notchOut = notchIn, peakOut = peakIn;
    runCore (c, notchOut);
    c.reset();
    runCore (c, peakOut);
    EXPECT_LT (gainDbAt (notchIn, notchOut, 0, rate, notchHz, 12000, 12000), -10.0f);
    EXPECT_GT (gainDbAt (peakIn, peakOut, 0, rate, peakHz, 12000, 12000), 4.0f);
}

TEST (ChorusCE1, VibratoHasNoDryPathAndBendsThePitch)
{
    ChorusCE1 still = makeChorus (1);
    still.vibDepth = 0.0f; // 0.2 ms of delay, modulated by 0.2 ms
    still.reset();
    const auto in = makeNoise (24000, 2, 0.05f);
    auto b = in;
    runCore (still, b);
    EXPECT_GE (estimateLatency (in, b, 0, 50), 2);

    ChorusCE1 vib = makeChorus (1);
    vib.vibDepth = 1.0f;
    vib.vibRate = 1.0f; // 6 Hz, 1.8 ms: about +-7 % of pitch
    vib.reset();
    auto sine = makeSine (rate, 400.0, 48000, 2, 0.1f);
    runCore (vib, sine);
    EXPECT_GT (pitchSpread (sine), 30.0);

    ChorusCE1 fixed = makeChorus (0);
    fixed.intensity = 0.0f;
    fixed.reset();
    auto plain = makeSine (rate, 400.0, 48000, 2, 0.1f);
    runCore (fixed, plain);
    EXPECT_LT (pitchSpread (plain), 3.0);
}

TEST (ChorusCE1, ChannelsMoveApartInChorusMode)
{
    ChorusCE1 c = makeChorus (0);
    c.intensity = 1.0f;
    c.reset();
    auto b = makeSine (rate, 500.0, 48000, 2, 0.1f);
    runCore (c, b);
    float maxDiff = 0.0f;
    for (int i = 24000; i < 48000; ++i)
        maxDiff = std::max (maxDiff, std::abs (b.getSample (0, i) - b.getSample (1, i)));
    EXPECT_GT (maxDiff, 0.01f);
}

TEST (ChorusCE1, SilenceAfterInputLeavesASilentOutput)
{
    ChorusCE1 c = makeChorus (0);
    auto b = makeNoise (48000 * 3, 2, 0.3f);
    for (int ch = 0; ch < 2; ++ch)
        b.clear (ch, 12000, b.getNumSamples() - 12000);
    runCore (c, b);
    EXPECT_GT (rms (b, 0, 0, 12000), 0.05f);
    // The noise floor stays for the half-second hold, then fades (to zero after about 1.7 s).
    EXPECT_GT (peak (b, 0, 12500, 2400), 1.0e-6f);
    EXPECT_LT (peak (b, 0, 120000, 24000), 1.0e-15f);
    EXPECT_LT (peak (b, 1, 120000, 24000), 1.0e-15f);
}

TEST (ChorusCE1, FrameRunsMonoLikeAStereoCopyWithoutLatency)
{
    EXPECT_EQ (zarvik::dsp::HwModule<ChorusCE1> ("ce1").getLatencySamples(), 0);
    const auto in = makeVocalLike (rate, 9600, 1);
    const auto [mono, stereo] = monoFrameAndStereoCore<ChorusCE1> (in, [] (ChorusCE1& c) { c.intensity = 0.8f; }, rate);
    EXPECT_EQ (maxAbsDifference (mono, stereo), 0.0f);
    EXPECT_GT (maxAbsDifference (mono, in), 0.01f);
}

TEST (ChorusCE1, ProcessDoesNotAllocate)
{
    ChorusCE1 c = makeChorus (1);
    auto b = makeNoise (4096);
    RealtimeGuard counter;
    runCore (c, b);
    EXPECT_TRUE (counter.clean());
}

} // namespace chorus_ce1_test
