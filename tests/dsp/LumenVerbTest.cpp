/*
 * Runs a sixteen-line reverb on impulses, noise, tones and voice-like input, and checks its
 * timing, line lengths, decay and mono handling. Most tests set the fields, call prepare, then let
 * runCore process a buffer in place and measure windows of the result. Setting the mix to 1
 * removes the dry signal, so those windows hold reverb alone. Later field changes are picked up
 * during rendering, or by calling updateCoefficients when no audio is run.
 */
#include "dsp/hwcore/LumenVerb.h"
#include "support/RealtimeGuard.h"
#include "support/CoreRender.h"
#include "support/Measure.h"
#include "support/Signals.h"

#include <gtest/gtest.h>

#include <vector>

namespace lumen_verb_test
{

using zarvik::dsp::hwcore::LumenVerb;
using namespace zarvik::test;

namespace
{
constexpr double rate = 48000.0;
} // namespace

TEST (LumenVerb, PredelayFollowsItsCurveInSamples)
{
    struct Case
    {
        float knob;
        int samples;
    };
    // 11.8 ms, 29 ms, 109 ms, 266 ms and 509 ms at the five curve points.
    const Case cases[] { { 0.0f, 566 }, { 0.25f, 1392 }, { 0.5f, 5232 }, { 0.75f, 12768 }, { 1.0f, 24432 } };
    for (const auto& c : cases)
    {
        LumenVerb v;
        v.predelay = c.knob;
        v.mix = 1.0f;
        v.prepare (rate);
        EXPECT_EQ (v.preDelaySamples(), c.samples) << "predelay " << c.knob;

        // The diffusers pass part of a sample straight through, so the wet signal starts exactly
        // at the pre-delay.
        auto b = makeImpulse (c.samples + 2000, 0);
        // The impulse sits at sample 0, so the index of the first output above the threshold is
        // the delay itself.
        runCore (v, b);
        EXPECT_EQ (firstIndexAbove (b, 0, 1.0e-9f), c.samples) << "predelay " << c.knob;
        EXPECT_EQ (firstIndexAbove (b, 1, 1.0e-9f), c.samples) << "predelay " << c.knob;
    }

    LumenVerb v;
    v.predelay = 0.125f; // geometric between 11.8 and 29 ms
    v.prepare (rate);
    // The geometric middle is about 18.5 ms, or 888 samples. A straight average of 20.4 ms would
    // give 979, so the test tells the two curves apart.
    EXPECT_EQ (v.preDelaySamples(), (int) std::lround (std::sqrt (11.8 * 29.0) * 48.0));
}

TEST (LumenVerb, LineLengthsAreDistinctPrimesFromTheModeTable)
{
    // These are the lengths at 48 kHz and the size used below. Distinct primes share no common
    // factor, which keeps the lines' echoes from falling together at short intervals.
    const std::vector<int> hall { 977, 1151, 1301, 1439, 1619, 1783, 2011, 2129, 2269, 2459, 2591, 2879, 3037, 3221, 3449, 3821 };
    const std::vector<int> plate { 241, 277, 307, 331, 367, 397, 443, 463, 491, 541, 557, 607, 641, 673, 719, 787 };

    LumenVerb v;
    v.size = 0.333f;
    v.mode = 0;
    v.prepare (rate);
    EXPECT_EQ (std::vector<int> (v.lineLengths().begin(), v.lineLengths().end()), hall);

    v.mode = 6;
    // No audio is rendered here, so the new mode has to be applied by hand before the lengths are
    // read.
    v.updateCoefficients();
    EXPECT_EQ (std::vector<int> (v.lineLengths().begin(), v.lineLengths().end()), plate);
}

TEST (LumenVerb, LargestRoomStaysInsideTheLines)
{
    for (double r : { 44100.0, 48000.0, 96000.0 })
    {
        LumenVerb v;
        v.mode = 3; // "Cathedral"
        v.size = 1.0f;
        // Full modulation moves the read points furthest, on top of the longest delays, so the
        // noise render below exercises the extreme reads too.
        v.modDepth = 1.0f;
        v.prepare (r);
        const int longest = v.lineLengths()[15];
        if (r == 48000.0)
        {
            EXPECT_EQ (longest, 11047);
        }
        EXPECT_LE (longest, v.lineLimit());

        auto b = makeNoise (8192);
        runCore (v, b);
        EXPECT_TRUE (allFinite (b));
    }
}

TEST (LumenVerb, MixZeroIsTheInputAndMixOneIsOnlyWet)
{
    const auto input = makeVocalLike (rate, 24000);
    LumenVerb dry;
    dry.mix = 0.0f;
    dry.prepare (rate);
    auto b = input;
    runCore (dry, b);
    EXPECT_TRUE (bitExact (b, input));

    LumenVerb wet;
    wet.mix = 1.0f;
    wet.predelay = 0.5f;
    wet.prepare (rate);
    auto w = makeNoise (12000, 2, 0.5f);
    runCore (wet, w);
    // A pre-delay of 0.5 is 5232 samples. Exact zero up to there shows that no dry signal leaks
    // through, and the next check shows that the reverb does arrive.
    EXPECT_EQ (peak (w, 0, 0, wet.preDelaySamples()), 0.0f);
    EXPECT_GT (rms (w, 0, wet.preDelaySamples(), 4000), 1.0e-3f);
}

TEST (LumenVerb, OnlyNonMixChangesRecompute)
{
    LumenVerb v;
    v.prepare (rate);
    auto b = makeNoise (1024);
    runCore (v, b);
    // The count is taken after a first render, so work done by prepare or the first block does not
    // matter. The checks below look at increases from here.
    const int before = v.recomputeCount();

    v.mix = 0.9f;
    runCore (v, b);
    EXPECT_EQ (v.recomputeCount(), before);

    v.size = 0.8f;
    runCore (v, b);
    EXPECT_EQ (v.recomputeCount(), before + 1);

    // Setting the flag forces one recompute although no setting has changed.
    v.dirty = true;
    runCore (v, b, 1024);
    EXPECT_EQ (v.recomputeCount(), before + 2);
}

TEST (LumenVerb, ColourNowIsLinearAndOlderColoursSaturate)
{
    // Twice the input gives twice the output only without the colour stage's drive.
    const auto in = makeSine (rate, 300.0, 9600, 2, 0.45f);
    // Each call builds a fresh reverb, so no tail carries over between gains. The level is read
    // from the second half, after the onset.
    const auto render = [&] (int colour, float gain)
    {
        LumenVerb v;
        v.color = colour;
        v.mix = 1.0f;
        v.predelay = 0.0f;
        v.prepare (rate);
        auto b = in;
        b.applyGain (gain);
        runCore (v, b);
        return rms (b, 0, 4800, 4800);
    };
    EXPECT_NEAR (render (2, 2.0f) / render (2, 1.0f), 2.0f, 1.0e-3f);
    EXPECT_LT (render (0, 2.0f) / render (0, 1.0f), 1.9f);
}

TEST (LumenVerb, ShortTailDecaysBelowTheNoiseFloor)
{
    LumenVerb v;
    v.mode = 8; // "Ambience"
    v.decay = 0.0f;
    v.mix = 1.0f;
    v.prepare (rate);
    auto b = makeNoise (48000 * 3, 2, 0.5f);
    for (int ch = 0; ch < 2; ++ch)
        b.clear (ch, 9600, b.getNumSamples() - 9600);
    runCore (v, b);
    // Shows that the reverb sounds at all, so the near-silence required below cannot come from a
    // dead output. That later window starts 1.8 s after the noise stops.
    EXPECT_GT (rms (b, 0, 2000, 4000), 1.0e-3f);
    EXPECT_LT (peak (b, 0, 48000 * 2, 48000), 1.0e-15f);
    EXPECT_LT (peak (b, 1, 48000 * 2, 48000), 1.0e-15f);
}

TEST (LumenVerb, DeepModulationOfShortLinesNeverReadsOldAudio)
{
    // "Vocal Plate" at size 0: the first line is 109 samples and its modulation swings 115, so near
    // the trough of its oscillator (about 0.67 s in) the read would pass the write position and
    // wrap round the 16384-sample line to what it held 0.34 s before. The burst is placed so that
    // it fills the lines then; it must not come back.
    LumenVerb v;
    v.mode = 7;
    v.size = 0.0f;
    v.decay = 0.0f;
    v.modDepth = 1.0f;
    v.mix = 1.0f;
    v.prepare (rate);
    // The case depends on this length: with a longer first line, the 115-sample swing might not
    // reach the write position.
    EXPECT_EQ (v.lineLengths()[0], 109);
    auto b = makeNoise (48000, 2, 0.5f);
    for (int ch = 0; ch < 2; ++ch)
    {
        // What remains is a 40 ms burst from 0.23 s to 0.27 s.
        b.clear (ch, 0, 11040);
        b.clear (ch, 12960, b.getNumSamples() - 12960);
    }
    runCore (v, b);
    EXPECT_GT (rms (b, 0, 14400, 4800), 1.0e-2f);
    // The 50 ms decay is long gone by then.
    EXPECT_LT (peak (b, 0, 30000, 6000), 1.0e-9f);
    // Samples 30000 to 36000 span 0.625 s to 0.75 s, around the trough at 0.67 s where old audio
    // would return.
    EXPECT_LT (peak (b, 1, 30000, 6000), 1.0e-9f);
}

TEST (LumenVerb, LongerDecayRingsLonger)
{
    const auto tailRms = [] (float decay)
    {
        LumenVerb v;
        v.decay = decay;
        v.mix = 1.0f;
        v.prepare (rate);
        auto b = makeNoise (48000, 2, 0.5f);
        for (int ch = 0; ch < 2; ++ch)
            b.clear (ch, 4800, b.getNumSamples() - 4800);
        runCore (v, b);
        // The last quarter second begins 0.65 s after the noise ends, so the level there depends
        // on the decay. The 20 dB asked for below is a factor of ten in amplitude.
        return rms (b, 0, 36000, 12000);
    };
    EXPECT_GT (toDb (tailRms (0.5f)) - toDb (tailRms (0.2f)), 20.0f);
}

TEST (LumenVerb, MonoRunsLikeAStereoCopyThroughTheFrameAndWithoutARightChannel)
{
    EXPECT_EQ (zarvik::dsp::HwModule<LumenVerb> ("lumen").getLatencySamples(), 0);
    const auto in = makeVocalLike (rate, 9600, 1);
    const auto configure = [] (LumenVerb& v) { v.mix = 0.5f; };
    const auto [mono, stereo] = monoFrameAndStereoCore<LumenVerb> (in, configure, rate);
    EXPECT_EQ (maxAbsDifference (mono, stereo), 0.0f);
    // Guards the exact match above: two untouched copies of the input would match as well.
    EXPECT_GT (maxAbsDifference (mono, in), 0.01f);

    LumenVerb v;
    configure (v);
    v.prepare (rate);
    auto alone = in;
    // The core gets the one-channel buffer directly here, without the module frame around it.
    runCore (v, alone, 256);
    EXPECT_EQ (maxAbsDifference (alone, stereo), 0.0f);
}
TEST (LumenVerb, EveryModeRunsWithoutAllocating)
{
    EXPECT_EQ (LumenVerb::modes.size(), 12u);
    EXPECT_STREQ (LumenVerb::modes[11].name, "Nebula");
    LumenVerb v;
    v.prepare (rate);
    auto b = makeNoise (2048);
    // Counting starts after prepare and the buffer's creation. From here the mode and colour
    // change between renders, so the recalculation they cause is covered as well.
    RealtimeGuard counter;
    for (int mode = 0; mode < 12; ++mode)
    {
        v.mode = mode;
        v.color = mode % 3;
        runCore (v, b);
    }
    EXPECT_TRUE (counter.clean());
    EXPECT_TRUE (allFinite (b));
}

} // namespace lumen_verb_test
