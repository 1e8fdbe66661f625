/*
 * Exercises the compressor core by setting its public fields, calling prepare, processing buffers
 * in place and then reading gainReductionDb. Fields are set before prepare, and a fresh unit is
 * built for each setting so that no cell state carries over. The static curves are checked at
 * known points, and the sound is checked through settled reduction, dry output and recovery time.
 */
#include "dsp/hwcore/OptoCL1B.h"
#include "support/Measure.h"
#include "support/Signals.h"

#include <gtest/gtest.h>

namespace opto_cl1b_test
{

using zarvik::dsp::hwcore::OptoCL1B;
using namespace zarvik::test;

namespace
{
constexpr double rate = 48000.0;
const float trimGain = std::pow (10.0f, -3.0f / 20.0f);

void run (OptoCL1B& o, juce::AudioBuffer<float>& b)
{
    // A one-channel buffer hands over a null right pointer, which is how the unit is told to run
    // mono.
    o.process (b.getWritePointer (0), b.getNumChannels() > 1 ? b.getWritePointer (1) : nullptr, b.getNumSamples());
}

float settledReduction (float threshold, float ratio, float level, int select = 2)
{
    // Two seconds of a 1 kHz tone (96000 samples at 48 kHz) let the reduction settle before it is
    // read.
    OptoCL1B o;
    o.threshold = threshold;
    o.ratio = ratio;
    o.select = select;
    o.prepare (rate);
    auto b = makeSine (rate, 1000.0, 96000, 2, level);
    run (o, b);
    EXPECT_TRUE (allFinite (b));
    return o.gainReductionDb;
}
} // namespace

TEST (OptoCL1B, RatioAndReleaseCurves)
{
    const std::pair<float, float> ratios[] = { { 0.0f, 2.0f }, { 0.2f, 2.1f }, { 0.5f, 4.44f }, { 0.8f, 8.6f }, { 1.0f, 10.0f } };
    for (auto [setting, expected] : ratios)
        EXPECT_NEAR (OptoCL1B::ratioFor (setting), expected, 1.0e-4f) << setting;
    // 0.35 is midway between the points 0.2 and 0.5, so interpolation on the logarithm gives the
    // geometric mean: sqrt (2.1 * 4.44) = 3.05. A straight line would give 3.27.
    EXPECT_NEAR (OptoCL1B::ratioFor (0.35f), std::exp (0.5f * (std::log (2.1f) + std::log (4.44f))), 1.0e-4f);

    const std::pair<float, double> releases[] = { { 0.0f, 17.5 }, { 0.25f, 193.0 }, { 0.5f, 1022.0 }, { 1.0f, 7000.0 } };
    for (auto [setting, expected] : releases)
    {
        OptoCL1B o;
        o.release = setting;
        o.prepare (rate);
        // The tolerance scales with the value: 0.007 ms at 7000 ms.
        EXPECT_NEAR (o.getReleaseMs(), expected, 1.0e-6 * expected) << setting;
    }
    OptoCL1B o;
    o.attack = 1.0f;
    o.recomputeAttack();
    EXPECT_NEAR (o.getAttackMs(), 900.0, 1.0e-9);

    EXPECT_EQ (OptoCL1B::cellReductionDb (0.0f), 0.0f);
    EXPECT_EQ (OptoCL1B::cellReductionDb (1.0f), 26.0f);
    EXPECT_NEAR (OptoCL1B::cellReductionDb (0.45f), 7.5f, 1.0e-5f);
}

TEST (OptoCL1B, ReductionGrowsWithThresholdAndRatioAndIsCapped)
{
    EXPECT_EQ (settledReduction (0.0f, 1.0f, 0.9f), 0.0f); // threshold out of reach
    const float gentle = settledReduction (0.3f, 0.2f, 0.3f);
    const float deeper = settledReduction (0.8f, 0.2f, 0.3f);
    const float steeper = settledReduction (0.8f, 1.0f, 0.3f);
    EXPECT_GT (gentle, 0.0f);
    EXPECT_GT (deeper, gentle);
    EXPECT_GT (steeper, deeper);
    // 31.6 is about +30 dB over full scale, enough to drive the cell to the end of its table,
    // where reduction stops at 26 dB.
    EXPECT_LE (settledReduction (1.0f, 1.0f, 31.6f), 26.0f);
}

TEST (OptoCL1B, ParallelEndsAndTrim)
{
    OptoCL1B dry;
    dry.parallel = 0.0f;
    dry.outputDb = 6.0f;
    dry.threshold = 1.0f;
    dry.prepare (rate);
    auto in = makeVocalLike (rate, 9600);
    auto out = in;
    run (dry, out);
    // The trim and the output gain apply even with parallel at 0: -3 dB + 6 dB = +3 dB, a factor
    // of about 1.41.
    const float g = trimGain * std::pow (10.0f, 6.0f / 20.0f);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < in.getNumSamples(); ++i)
            ASSERT_NEAR (out.getSample (ch, i), in.getSample (ch, i) * g, 1.0e-6f);

    // Threshold 0: only the colour stage and the -3 dB trim act on a quiet tone.
    OptoCL1B colour;
    colour.threshold = 0.0f;
    colour.prepare (rate);
    auto tone = makeSine (rate, 1000.0, 24000, 2, 0.05f);
    auto coloured = tone;
    run (colour, coloured);
    // Only the second half is measured, so the start-up is left out.
    EXPECT_NEAR (gainDbAt (tone, coloured, 0, rate, 1000.0, 12000, 12000), -3.0f, 0.5f);
}

TEST (OptoCL1B, MonoProcessesOneChannel)
{
    OptoCL1B o;
    o.threshold = 0.8f;
    o.prepare (rate);
    auto mono = makeSine (rate, 1000.0, 24000, 1, 0.5f);
    run (o, mono);
    EXPECT_TRUE (allFinite (mono));
    EXPECT_GT (o.gainReductionDb, 1.0f);

    OptoCL1B same;
    same.threshold = 0.8f;
    same.prepare (rate);
    auto b = makeSine (rate, 1000.0, 24000, 1, 0.5f);
    // One channel passed as both left and right must give bit for bit the result of a null right
    // pointer.
    same.process (b.getWritePointer (0), b.getWritePointer (0), b.getNumSamples());
    for (int i = 0; i < b.getNumSamples(); ++i)
        ASSERT_EQ (b.getSample (0, i), mono.getSample (0, i));
}

TEST (OptoCL1B, ProgramReleaseStretchesAfterLongReduction)
{
    // Outside "Manual" the release follows the memory of the reduction.
    const auto recoverySamples = [] (int loudSamples, int select)
    {
        OptoCL1B o;
        o.threshold = 0.9f;
        o.ratio = 1.0f;
        o.select = select;
        o.prepare (rate);
        auto loud = makeSine (rate, 1000.0, loudSamples, 2, 0.5f);
        run (o, loud);
        const float start = o.gainReductionDb;
        juce::AudioBuffer<float> silence (2, 48);
        for (int i = 0; i < 10000; ++i)
        {
            // Processing is in place, so the block has to be cleared again before each pass.
            silence.clear();
            run (o, silence);
            // Recovered means below a quarter of the starting reduction. Blocks of 48 samples make
            // the result exact to 1 ms, and -1 means no recovery within 10 s.
            if (o.gainReductionDb < 0.25f * start)
                return (i + 1) * 48;
        }
        return -1;
    };
    // The bursts last 50 ms and 3 s.
    const int shortBurst = recoverySamples (2400, 0), longBurst = recoverySamples (144000, 0);
    ASSERT_GT (shortBurst, 0);
    ASSERT_GT (longBurst, 0);
    EXPECT_GT (longBurst, 2 * shortBurst);

    const int manualShort = recoverySamples (2400, 2), manualLong = recoverySamples (144000, 2);
    EXPECT_NEAR ((float) manualLong / (float) manualShort, 1.0f, 0.5f);
}

} // namespace opto_cl1b_test
