/*
 * Checks a compressor module with two models, selected by number, both through the whole module
 * and through the models' static functions. The static tests pin down knees, tables and knob
 * mappings as plain numbers; the module tests render tones, steps and silence, then read the
 * output and the public reduction meter. That meter holds the state after the latest block, so the
 * block size sets how finely timing can be observed. Module state carries over between renders
 * unless a test resets it.
 */
#include "dsp/CompressorModule.h"
#include "support/RealtimeGuard.h"
#include "support/Measure.h"
#include "support/Signals.h"

#include <gtest/gtest.h>

namespace compressor_module_test
{

using zarvik::dsp::CompressorModule;
using zarvik::dsp::FetModel;
using zarvik::dsp::OptoModel;
using namespace zarvik::test;

namespace
{
constexpr double rate = 48000.0;
// 480 samples are 10 ms at this rate and also the largest block announced in prepareModule.
constexpr int block = 480;

void render (CompressorModule& c, juce::AudioBuffer<float>& b)
{
    for (int start = 0; start < b.getNumSamples(); start += block)
    {
        const int n = juce::jmin (block, b.getNumSamples() - start);
        // The view refers to b's own samples, so processing it changes b in place without copying.
        // The last view may be shorter than a block.
        juce::AudioBuffer<float> view (b.getArrayOfWritePointers(), b.getNumChannels(), start, n);
        c.processModule (view);
    }
}

std::unique_ptr<CompressorModule> makeFet (float ratio)
{
    auto c = std::make_unique<CompressorModule>();
    // Tests of the other model start from this one too and set model to 2 after preparation.
    c->model = 1;
    c->ratio = ratio;
    c->fetInputDb = -18.0f;
    c->fetOutputDb = -18.0f;
    c->prepareModule ({ rate, (juce::uint32) block, 2 });
    return c;
}

/** Steady output level in dB for a 1 kHz sine at `levelDb` peak, after 0.5 s. */
float steadyOutputDb (CompressorModule& c, float levelDb)
{
    auto b = makeSine (rate, 1000.0, 48000, 2, juce::Decibels::decibelsToGain (levelDb));
    render (c, b);
    // The first half second is left out so that attack and release have settled before the level
    // is read.
    return toDb (amplitudeAt (b, 0, rate, 1000.0, 24000, 24000));
}
} // namespace

TEST (FetModel, KneeAndStraightPartJoin)
{
    EXPECT_FLOAT_EQ (FetModel::targetReductionDb (0.0f, 0), 2.25f);
    EXPECT_FLOAT_EQ (FetModel::targetReductionDb (3.0f, 0), 9.0f);
    EXPECT_FLOAT_EQ (FetModel::targetReductionDb (2.9999f, 0), 3.0f * 5.9999f * 5.9999f / 12.0f);
    EXPECT_FLOAT_EQ (FetModel::targetReductionDb (10.0f, 0), 30.0f);
    // The knee begins 3 dB below the threshold, so the reduction there is exactly zero.
    EXPECT_FLOAT_EQ (FetModel::targetReductionDb (-3.0f, 3), 0.0f);
    // Index 4 has a slope of 11 and a further 4.5 dB on top, hence 114.5 dB at 10 dB over.
    EXPECT_FLOAT_EQ (FetModel::targetReductionDb (10.0f, 4), 110.0f + 4.5f);
}

TEST (FetModel, KnobMapping)
{
    struct Case
    {
        float inputDb, attackMs, releaseMs;
        float inputKnob, attackKnob, releaseKnob;
    };
    // The input knob is linear in dB: -18 gives (60 - 18) / 60 = 0.7. Attack and release knobs run
    // from 1 to 7, with shorter times at higher positions. Out-of-range values such as -90 dB or
    // 100 ms stop at the nearest end.
    const Case cases[] = {
        { -60.0f, 1.0f, 1100.0f, 0.0f, 1.0f, 1.0f },
        { -18.0f, 0.04f, 1000.0f, 0.7f, 7.0f, 1.0f },
        { 0.0f, 0.02f, 50.0f, 1.0f, 7.0f, 7.0f },
        { -90.0f, 100.0f, 20.0f, 0.0f, 1.0f, 7.0f },
    };
    for (const auto& c : cases)
    {
        FetModel m;
        m.prepare (rate);
        m.setControls (c.inputDb, -18.0f, c.attackMs, c.releaseMs, 4.0f, false);
        EXPECT_NEAR (m.getInputKnob(), c.inputKnob, 1.0e-6f);
        EXPECT_NEAR (m.getAttackKnob(), c.attackKnob, 1.0e-5f);
        EXPECT_NEAR (m.getReleaseKnob(), c.releaseKnob, 1.0e-5f);
    }

    FetModel m;
    m.prepare (rate);
    m.setControls (-18.0f, -18.0f, 1.0f, 1000.0f, 3.0f, false);
    // The time in use is not simply the requested one: 1000 ms of release becomes 0.5746 s and 1
    // ms of attack becomes 0.8 ms.
    EXPECT_NEAR (m.getReleaseSeconds(), 0.5746, 1.0e-4);
    EXPECT_NEAR (m.getAttackSeconds(), 0.0008, 1.0e-9);
    m.setControls (-18.0f, -18.0f, 0.04f, 50.0f, 3.0f, false);
    EXPECT_NEAR (m.getReleaseSeconds(), 0.0455, 1.0e-4);
    EXPECT_NEAR (m.getAttackSeconds(), 0.00002, 1.0e-9);

    // Ratios between the steps are assigned to one of them, so 6 and 9.9 share index 1, and 16 and
    // 20 share index 3.
    const std::pair<float, int> ratios[] = { { 3.0f, 0 }, { 6.0f, 1 }, { 9.9f, 1 }, { 12.0f, 2 }, { 16.0f, 3 }, { 20.0f, 3 } };
    for (auto [ratio, index] : ratios)
    {
        m.setControls (-18.0f, -18.0f, 5.0f, 120.0f, ratio, false);
        EXPECT_EQ (m.getRatioIndex(), index) << ratio;
    }
    // The last argument overrides the ratio: 3 would otherwise select index 0.
    m.setControls (-18.0f, -18.0f, 5.0f, 120.0f, 3.0f, true);
    EXPECT_EQ (m.getRatioIndex(), 4);
}

TEST (CompressorModule, FetStaticCurveFlattensWithRatio)
{
    // Above threshold a feedback detector gives an output slope of 1 / (1 + w).
    for (auto [ratio, slope] : { std::pair { 3.0f, 0.25f }, std::pair { 20.0f, 0.05f } })
    {
        auto c = makeFet (ratio);
        const float low = steadyOutputDb (*c, -30.0f);
        const float high = steadyOutputDb (*c, -20.0f);
        // For ratio 3, w is 3, so 10 dB more input should add 2.5 dB of output; for ratio 20, w is
        // 19 and it should add 0.5 dB. The tolerance allows 0.8 dB over that step.
        EXPECT_NEAR ((high - low) / 10.0f, slope, 0.08f) << "ratio " << ratio;
        EXPECT_GT (c->gainReductionDb, 5.0f);
    }

    // Well below threshold nothing is reduced.
    auto quiet = makeFet (3.0f);
    quiet->fetInputDb = -60.0f;
    // The returned level is not needed; the call runs the tone so that the reduction meter can be
    // read.
    steadyOutputDb (*quiet, -60.0f);
    EXPECT_LT (quiet->gainReductionDb, 0.1f);
}

TEST (CompressorModule, FetAttackAndReleaseFollowTheKnobs)
{
    // Time for the reduction to reach 3 dB after a step, and to fall back to 3 dB after it ends.
    const auto timings = [] (float attackMs, float releaseMs)
    {
        auto c = makeFet (3.0f);
        c->attackMs = attackMs;
        c->releaseMs = releaseMs;
        // A tone at -60 dB lets the module settle before the step, so the attack is timed from
        // almost no reduction.
        auto quiet = makeSine (rate, 1000.0, 4800, 2, 0.001f);
        render (*c, quiet);
        int attackSamples = -1, releaseSamples = -1;
        // Each block is 1 ms, exactly one period of the tone, so consecutive blocks join without a
        // phase jump. If 3 dB is not reached within 100 ms, the result stays -1 and the assertions
        // below catch it.
        for (int i = 0; i < 100 && attackSamples < 0; ++i)
        {
            auto b = makeSine (rate, 1000.0, 48, 2, 0.5f);
            c->processModule (b);
            if (c->gainReductionDb > 3.0f)
                attackSamples = (i + 1) * 48;
        }
        // Half a second of loud tone brings both settings to a settled reduction before the
        // release is timed.
        auto loud = makeSine (rate, 1000.0, 24000, 2, 0.5f);
        render (*c, loud);
        // The release is timed in 10 ms steps for at most 10 s.
        for (int i = 0; i < 1000 && releaseSamples < 0; ++i)
        {
            juce::AudioBuffer<float> b (2, 480);
            b.clear();
            c->processModule (b);
            if (c->gainReductionDb < 3.0f)
                releaseSamples = (i + 1) * 480;
        }
        return std::pair { attackSamples, releaseSamples };
    };
    const auto fast = timings (0.04f, 50.0f);
    const auto slow = timings (1.0f, 1000.0f);
    ASSERT_GT (fast.first, 0);
    ASSERT_GT (slow.first, 0);
    // Equality is allowed because both attacks may cross 3 dB within the same 1 ms block.
    EXPECT_LE (fast.first, slow.first);
    EXPECT_LT (fast.first, 480); // under 10 ms
    ASSERT_GT (fast.second, 0);
    ASSERT_GT (slow.second, 0);
    EXPECT_LT (fast.second * 5, slow.second);
}

TEST (CompressorModule, MixZeroIsDryTimesOutputTrim)
{
    auto c = makeFet (20.0f);
    c->mix = 0.0f;
    c->outputTrimDb = 6.0f;
    c->inputTrimDb = 12.0f;
    // The comparison starts at sample 0, so the module is reset once the new settings are in
    // place.
    c->resetModule();
    auto in = makeVocalLike (rate, 9600);
    auto out = in;
    render (*c, out);
    // 6 dB is a factor of about 1.995. The 12 dB input trim must not appear in the dry path, or
    // the output would be about four times too high.
    const float g = std::pow (10.0f, 6.0f / 20.0f);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < out.getNumSamples(); ++i)
            ASSERT_NEAR (out.getSample (ch, i), in.getSample (ch, i) * g, 1.0e-6f);
    EXPECT_GT (c->gainReductionDb, 0.0f); // the model still runs
}

TEST (CompressorModule, EmptyAndMonoBlocks)
{
    auto c = makeFet (3.0f);
    // A block without samples must leave the meters at rest, with no reduction and the output at
    // its -90 dB floor.
    juce::AudioBuffer<float> empty (2, 0);
    c->process (empty);
    EXPECT_EQ (c->gainReductionDb, 0.0f);
    EXPECT_EQ (c->outputLevelDb, -90.0f);

    auto mono = makeSine (rate, 1000.0, 4800, 1, 0.5f);
    render (*c, mono);
    EXPECT_TRUE (allFinite (mono));
    EXPECT_GT (c->gainReductionDb, 0.0f);
    EXPECT_GT (c->outputLevelDb, -40.0f);
}

TEST (CompressorModule, SurvivesThirtyDecibelsOverFullScale)
{
    for (int model : { 1, 2 })
    {
        auto c = makeFet (20.0f);
        c->model = model;
        c->allButtons = true;
        c->limitMode = true;
        auto b = makeVocalLike (rate, 48000);
        // 31.6 is 30 dB of gain.
        b.applyGain (31.6f);
        {
            // The guard lives only in this inner scope, so allocations made by the test itself
            // before and after the render are not counted.
            RealtimeGuard allocations;
            render (*c, b);
            EXPECT_TRUE (allocations.clean());
        }
        EXPECT_TRUE (allFinite (b));
        EXPECT_LT (peak (b, 0), 40.0f) << model;
        // 29.8 dB is the top of the optical cell table; the bound for the other model is only a
        // wide limit against runaway.
        EXPECT_LE (c->gainReductionDb, model == 2 ? 29.8f : 200.0f);
    }
}

TEST (CompressorModule, LoudOnsetKeepsItsSign)
{
    // A hot step into the saturator must not fold back and come out inverted.
    auto c = makeFet (3.0f);
    c->fetInputDb = 0.0f;
    c->inputTrimDb = 24.0f;
    c->resetModule();
    for (float level : { 1.0f, 4.0f, -1.0f, -4.0f })
    {
        // A reset before each level keeps the previous step from affecting the first sample, the
        // one being checked.
        c->resetModule();
        juce::AudioBuffer<float> b (2, 16);
        for (int ch = 0; ch < 2; ++ch)
            juce::FloatVectorOperations::fill (b.getWritePointer (ch), level, 16);
        c->process (b);
        // The product is positive only when output and input have the same sign, which covers both
        // polarities in one check.
        EXPECT_GT (b.getSample (0, 0) * level, 0.0f) << level;
    }
}

TEST (OptoModel, CellTableAndSideChain)
{
    EXPECT_FLOAT_EQ (OptoModel::cellReductionDb (0.0f), 0.0f);
    EXPECT_FLOAT_EQ (OptoModel::cellReductionDb (-1.0f), 0.0f);
    // 0.85 is the end of the table; larger drive holds the last value, and zero or negative drive
    // gives no reduction.
    EXPECT_FLOAT_EQ (OptoModel::cellReductionDb (0.85f), 29.8f);
    EXPECT_FLOAT_EQ (OptoModel::cellReductionDb (3.0f), 29.8f);
    // 0.275 lies midway between two entries, so linear interpolation gives (6.0 + 8.9) / 2 = 7.45
    // dB.
    EXPECT_NEAR (OptoModel::cellReductionDb (0.275f), 0.5f * (6.0f + 8.9f), 1.0e-4f);
    EXPECT_FLOAT_EQ (OptoModel::sideChainDb (46.0f, false), 8.109f);
    // At this level, limit mode raises the side chain by 2 dB.
    EXPECT_FLOAT_EQ (OptoModel::sideChainDb (46.0f, true), 10.109f);
}

TEST (CompressorModule, OpticalReductionGrowsWithPeakReductionAndStaysCapped)
{
    const auto reductionAt = [] (float peakReduction, bool limitMode)
    {
        auto c = makeFet (3.0f);
        c->model = 2;
        c->peakReduction = peakReduction;
        c->limitMode = limitMode;
        auto b = makeSine (rate, 1000.0, 96000, 2, 0.5f);
        render (*c, b);
        EXPECT_TRUE (allFinite (b));
        return c->gainReductionDb;
    };
    const float gentle = reductionAt (20.0f, false);
    const float strong = reductionAt (80.0f, false);
    EXPECT_LT (gentle, strong);
    EXPECT_GT (strong, 3.0f);
    // Even the strongest setting with limiting cannot exceed the end of the cell table.
    EXPECT_LE (reductionAt (100.0f, true), 29.8f);

    // In silence the reduction decays back towards nothing.
    auto c = makeFet (3.0f);
    c->model = 2;
    c->peakReduction = 80.0f;
    auto loud = makeSine (rate, 1000.0, 48000, 2, 0.5f);
    render (*c, loud);
    const float held = c->gainReductionDb;
    juce::AudioBuffer<float> silence (2, 48000 * 3);
    silence.clear();
    render (*c, silence);
    // After three seconds less than a fifth may remain: 10 dB held would have to fall below 2 dB.
    EXPECT_LT (c->gainReductionDb, 0.2f * held);
}

} // namespace compressor_module_test
