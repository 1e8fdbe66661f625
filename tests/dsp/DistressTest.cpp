/*
 * Checks a compressor by feeding it synthetic signals and comparing the reported reduction and the
 * processed audio with worked numbers. makeDistress() sets the public knob fields and then
 * prepares the unit; run() pushes a whole buffer through it in place as one block. A test that
 * later turns the attack, release, mix or output knob follows with recomputeAttack() and
 * recomputeRelease() or with reset(), so the new value is in force before it is measured. Tone
 * measurements read the second half of the buffer, after the start-up has settled.
 */
#include "dsp/hwcore/Distress.h"
#include "support/Measure.h"
#include "support/Signals.h"

#include <gtest/gtest.h>

namespace distress_test
{

using zarvik::dsp::hwcore::Distress;
using namespace zarvik::test;

namespace
{
constexpr double rate = 48000.0;

void run (Distress& d, juce::AudioBuffer<float>& b)
{
    d.process (b.getWritePointer (0), b.getNumChannels() > 1 ? b.getWritePointer (1) : nullptr, b.getNumSamples());
}

Distress makeDistress (int ratio, int audio = 0)
{
    Distress d;
    d.ratio = ratio;
    d.audio = audio;
    d.input = 5.0f;
    d.output = 5.0f;
    d.attack = 0.0f;
    d.prepare (rate);
    return d;
}
} // namespace

TEST (Distress, StaticCurveFollowsTheRatioTable)
{
    // 20 dB over the 4:1 threshold: 0.7681 * 20 + 0.0027 * 400.
    EXPECT_NEAR (Distress::staticReductionDb (-22.35f + 20.0f, 3), 16.442f, 1.0e-3f);
    EXPECT_EQ (Distress::staticReductionDb (0.0f, 0), 0.0f);
    // Far over the threshold the slope is capped at 0.985 dB per dB.
    const float a = Distress::staticReductionDb (40.0f, 1), b = Distress::staticReductionDb (50.0f, 1);
    // Both levels lie on the capped part, so the curve's offset cancels and only the slope is
    // left: 10 dB * 0.985 = 9.85 dB.
    EXPECT_NEAR (b - a, 9.85f, 1.0e-3f);

    // Measured: a held sine settles at the table's reduction for its peak.
    for (int ratio : { 2, 4, 6 })
    {
        auto d = makeDistress (ratio);
        auto b = makeSine (rate, 1000.0, 24000, 2, 0.5f);
        run (d, b);
        // The 0.5 peak is about -6.02 dB, and the reduction is read once, after the half second of
        // tone has passed.
        EXPECT_NEAR (d.gainReductionDb(), Distress::staticReductionDb (toDb (0.5f), ratio), 0.3f) << ratio;
    }
}

TEST (Distress, NeutralKnobsAndMixEnds)
{
    auto d = makeDistress (0);
    auto quiet = makeSine (rate, 1000.0, 24000, 2, 0.01f);
    auto out = quiet;
    run (d, out);
    // A 0.01 peak is -40 dB, and ratio 0 reports no reduction, so the 2.2 dB is the fixed gain
    // with input and output both at 5.
    EXPECT_NEAR (gainDbAt (quiet, out, 0, rate, 1000.0, 12000, 12000), 2.2f, 0.1f);
    EXPECT_EQ (d.gainReductionDb(), 0.0f);

    auto dry = makeDistress (7, 2);
    dry.mix = 0.0f;
    // The comparison below is bit-exact from sample 0, so the dry mix must be fully in force
    // before the first block.
    dry.reset();
    auto in = makeVocalLike (rate, 9600);
    auto mixed = in;
    run (dry, mixed);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < in.getNumSamples(); ++i)
            ASSERT_EQ (mixed.getSample (ch, i), in.getSample (ch, i));
}

TEST (Distress, PeakHoldsForOnePointFiveMs)
{
    auto d = makeDistress (6);
    // 1.5 ms * 48 samples per ms = 72.
    EXPECT_EQ (d.getHoldSamples(), 72);
    d.attack = 0.0f;
    d.release = 0.0f;
    d.recomputeAttack();
    d.recomputeRelease();
    juce::AudioBuffer<float> b (1, 400);
    b.clear();
    b.setSample (0, 0, 1.0f);
    // Reduction keeps rising while the peak is held, then releases once the hold ends.
    float previous = 0.0f;
    int firstFall = -1;
    for (int i = 0; i < 400; ++i)
    {
        // Blocks of one sample let the reduction be read after each sample.
        d.process (b.getWritePointer (0, i), nullptr, 1);
        if (d.gainReductionDb() < previous && firstFall < 0)
            firstFall = i;
        previous = d.gainReductionDb();
    }
    // The peak sits at index 0 and the 72 held samples are 1 to 72, so the first drop shows at 73.
    EXPECT_EQ (firstFall, 73);
}

TEST (Distress, AttackAndReleaseTimes)
{
    Distress d;
    d.attack = 0.0f;
    d.release = 0.0f;
    d.prepare (rate);
    EXPECT_NEAR (d.getAttackMs(), 0.05, 1.0e-9);
    // exp (4.127) is about 62 ms; with the release knob at 10 the sum in the exponent is 6.146, or
    // about 467 ms.
    EXPECT_NEAR (d.getReleaseMs(), std::exp (4.127), 1.0e-6);
    d.attack = 10.0f;
    d.release = 10.0f;
    d.recomputeAttack();
    d.recomputeRelease();
    EXPECT_NEAR (d.getAttackMs(), 30.0, 1.0e-6);
    EXPECT_NEAR (d.getReleaseMs(), std::exp (4.127 + 0.165 + 1.854), 1.0e-6);
}

TEST (Distress, OutputClipperHoldsBelowItsCeiling)
{
    auto d = makeDistress (0);
    d.output = 10.0f;
    d.reset();
    juce::AudioBuffer<float> square (2, 9600);
    // 24 samples up and 24 down make a 1 kHz square at full scale.
    for (int i = 0; i < 9600; ++i)
        for (int ch = 0; ch < 2; ++ch)
            square.setSample (ch, i, (i / 24) % 2 == 0 ? 1.0f : -1.0f);
    run (d, square);
    const float p = peak (square, 0, 4800, 4800);
    EXPECT_LE (p, 0.8531f);
    // The lower bound proves that the clipper was really driven; a signal that was merely quiet
    // would pass the ceiling check alone.
    EXPECT_GT (p, 0.8f);
}

TEST (Distress, DistortionModesAndNukeChangeTheTone)
{
    const auto secondHarmonic = [] (int ratio, int audio)
    {
        auto d = makeDistress (ratio, audio);
        auto b = makeSine (rate, 500.0, 24000, 2, 0.3f);
        run (d, b);
        // Dividing by the fundamental removes level differences between the modes.
        return amplitudeAt (b, 0, rate, 1000.0, 12000, 12000) / amplitudeAt (b, 0, rate, 500.0, 12000, 12000);
    };
    const float clean = secondHarmonic (4, 0);
    EXPECT_GT (secondHarmonic (4, 1), 2.0f * clean); // the biased stage adds even harmonics

    const auto highShare = [] (int ratio)
    {
        auto d = makeDistress (ratio);
        auto low = makeSine (rate, 200.0, 24000, 2, 0.05f);
        auto high = makeSine (rate, 12000.0, 24000, 2, 0.05f);
        auto in = low;
        for (int ch = 0; ch < 2; ++ch)
            in.addFrom (ch, 0, high, ch, 0, 24000);
        auto out = in;
        run (d, out);
        // Subtracting the 200 Hz gain cancels the overall level, leaving only the tilt between the
        // two tones.
        return gainDbAt (in, out, 0, rate, 12000.0, 12000, 12000) - gainDbAt (in, out, 0, rate, 200.0, 12000, 12000);
    };
    EXPECT_LT (highShare (7), highShare (6) - 3.0f); // "Nuke" blends in its low-pass
}

TEST (Distress, StaysFiniteThirtyDecibelsOverFullScale)
{
    for (int ratio = 0; ratio < 8; ++ratio)
        for (int audio = 0; audio < 3; ++audio)
        {
            auto d = makeDistress (ratio, audio);
            d.detectorHp = d.detectorBand = true;
            auto b = makeVocalLike (rate, 9600);
            // 31.6 is a gain of 30 dB.
            b.applyGain (31.6f);
            run (d, b);
            ASSERT_TRUE (allFinite (b));
            EXPECT_LT (peak (b, 0), 40.0f);
        }
}

} // namespace distress_test
