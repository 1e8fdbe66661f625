#include <gtest/gtest.h>

#include "dsp/hwcore/SuiteNoiseModule.h"
#include "support/AllocationCounter.h"
#include "support/Measure.h"
#include "support/Signals.h"

#include <cmath>
#include <memory>
#include <numeric>

using zarvik::dsp::SuiteNoiseModule;

namespace
{
constexpr double fs = 48000.0;

std::unique_ptr<SuiteNoiseModule> makeSuppressor (float amount, int channels = 1, double rate = fs)
{
    auto m = std::make_unique<SuiteNoiseModule>();
    m->amount = amount;
    m->prepareModule ({ rate, 512, (juce::uint32) channels });
    return m;
}

void runInBlocks (zarvik::dsp::DspModule& m, juce::AudioBuffer<float>& b, int start = 0, int length = -1, int blockSize = 512)
{
    const int end = length < 0 ? b.getNumSamples() : start + length;
    for (int s = start; s < end; s += blockSize)
    {
        juce::AudioBuffer<float> view (b.getArrayOfWritePointers(), b.getNumChannels(), s, juce::jmin (blockSize, end - s));
        m.processModule (view);
    }
}

/** Mean noise floor in dB over the bins between 500 Hz and 15 kHz. */
float meanFloorDb (const zarvik::dsp::SpectralDenoiser& d)
{
    const int lo = (int) (500.0 * d.getFrameSize() / d.getSampleRate());
    const int hi = (int) (15000.0 * d.getFrameSize() / d.getSampleRate());
    return std::accumulate (d.getNoiseFloorDb() + lo, d.getNoiseFloorDb() + hi, 0.0f) / (float) (hi - lo);
}

/** Noise plus a 500 Hz tone that starts after one second. */
juce::AudioBuffer<float> noiseThenTone (int samples, float toneAmplitude, float noiseAmplitude)
{
    auto b = zarvik::test::makeNoise (samples, 1, noiseAmplitude, 5);
    const auto tone = zarvik::test::makeSine (fs, 500.0, samples, 1, toneAmplitude);
    b.addFrom (0, (int) fs, tone, 0, (int) fs, samples - (int) fs);
    return b;
}
} // namespace

//==============================================================================
TEST (NoiseSuppressor, FrameAndHopFollowTheSampleRate)
{
    struct Case
    {
        double rate;
        int frame;
    };
    const Case cases[] = { { 44100.0, 1024 }, { 48000.0, 1024 }, { 88200.0, 2048 }, { 96000.0, 2048 },
                           { 176400.0, 4096 }, { 192000.0, 4096 }, { 0.0, 1024 } };
    for (const auto& c : cases)
    {
        auto m = makeSuppressor (80.0f, 2, c.rate);
        EXPECT_EQ (m->core.getFrameSize(), c.frame) << c.rate;
        EXPECT_EQ (m->core.getHopSize(), c.frame / 4) << c.rate;
        EXPECT_EQ (m->core.getNumBins(), c.frame / 2 + 1) << c.rate;
    }
    EXPECT_EQ (makeSuppressor (0.0f, 2, -1.0)->core.getSampleRate(), 48000.0);
}

TEST (NoiseSuppressor, AmountZeroIsBitExactAndListenThenSilent)
{
    auto in = zarvik::test::makeVocalLike (fs, (int) fs, 2);
    const auto noise = zarvik::test::makeNoise ((int) fs, 2, 0.05f, 9);
    for (int ch = 0; ch < 2; ++ch)
        in.addFrom (ch, 0, noise, ch, 0, (int) fs);

    auto m = makeSuppressor (0.0f, 2);
    auto out = in;
    {
        zarvik::test::AllocationCounter allocations;
        runInBlocks (*m, out);
        EXPECT_EQ (allocations.count(), 0u);
    }
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < in.getNumSamples(); ++i)
            ASSERT_EQ (out.getSample (ch, i), in.getSample (ch, i)) << ch << " " << i;
    EXPECT_EQ (m->getLatencySamples(), 0);
    EXPECT_STREQ (m->name(), "ZazuvAzev");

    // Turned down from a working amount, the filter opens back up to an exact pass-through.
    auto working = makeSuppressor (80.0f, 2);
    auto first = in;
    runInBlocks (*working, first);
    EXPECT_FALSE (working->core.isPassThrough());
    working->amount = 0.0f;
    auto second = in;
    runInBlocks (*working, second);
    EXPECT_TRUE (working->core.isPassThrough());
    for (int i = (int) (0.8 * fs); i < in.getNumSamples(); ++i) // amount decays with 50 ms, for 0.6 s
        ASSERT_EQ (second.getSample (1, i), in.getSample (1, i)) << i;

    // Listening to what is removed while nothing is removed: silence once the 8 ms switch settles.
    m->listen = true;
    auto heard = in;
    runInBlocks (*m, heard);
    EXPECT_LT (zarvik::test::peak (heard, 0, 9600), 1.0e-5f);
    EXPECT_LT (zarvik::test::peak (heard, 1, 9600), 1.0e-5f);
}

TEST (NoiseSuppressor, NoiseFloorRisesAtFourDbPerSecondAndFallsQuickly)
{
    const int quiet = (int) (1.5 * fs), loud = (int) (2.0 * fs);
    auto in = zarvik::test::makeNoise (quiet + loud + (int) fs, 1, 1.0f, 11);
    in.applyGain (0, 0, quiet, 0.01f);
    in.applyGain (0, quiet, loud, 0.1f); // +20 dB
    in.applyGain (0, quiet + loud, (int) fs, 0.01f);

    // The floor is learned whatever the amount; 0 keeps the filter out of the way.
    auto m = makeSuppressor (0.0f);
    runInBlocks (*m, in, 0, quiet);
    const float settled = meanFloorDb (m->core);
    runInBlocks (*m, in, quiet, (int) fs);
    const float afterOne = meanFloorDb (m->core);
    runInBlocks (*m, in, quiet + (int) fs, (int) fs);
    const float afterTwo = meanFloorDb (m->core);

    EXPECT_NEAR (afterOne - settled, 4.0f, 0.3f);
    EXPECT_NEAR (afterTwo - afterOne, 4.0f, 0.3f);

    // Back down: the floor follows a dip with a 150 ms time constant, far faster than it rises.
    runInBlocks (*m, in, quiet + loud, (int) (0.5 * fs));
    const float fallen = meanFloorDb (m->core);
    EXPECT_GT (afterTwo - fallen, 4.5f);
    EXPECT_LT (fallen - settled, 3.5f);
}

TEST (NoiseSuppressor, ReductionIsCappedAndATonePassesOnNoise)
{
    for (const float amount : { 80.0f, 40.0f })
    {
        SCOPED_TRACE (amount);
        const float cap = -30.0f * amount * 0.01f;
        const int total = (int) (2.5 * fs);
        const auto in = noiseThenTone (total, 0.3f, 0.05f);
        auto out = in;

        auto m = makeSuppressor (amount);
        const auto& core = m->core;
        float deepest = 0.0f;
        for (int s = 0; s < total; s += 512)
        {
            runInBlocks (*m, out, s, juce::jmin (512, total - s));
            for (int k = 0; k < core.getNumBins(); ++k)
                deepest = juce::jmin (deepest, core.getGainDb()[k]);
        }
        EXPECT_GE (deepest, cap - 1.0e-3f);
        EXPECT_LT (deepest, cap + 0.5f);

        const int from = (int) (1.5 * fs), len = (int) fs;
        EXPECT_NEAR (zarvik::test::gainDbAt (in, out, 0, fs, 500.0, from, len), 0.0f, 0.5f);
        const float noiseDb = zarvik::test::bandPowerDb (out, 0, fs, 3000.0, 15000.0, from, len)
                              - zarvik::test::bandPowerDb (in, 0, fs, 3000.0, 15000.0, from, len);
        EXPECT_GE (noiseDb, cap - 0.5f);
        EXPECT_LT (noiseDb, 0.4f * cap); // on average at least 40 % of the cap
        EXPECT_TRUE (zarvik::test::allFinite (out));
    }
}

TEST (NoiseSuppressor, FiltersWithoutDelayAndListenHearsTheRemainder)
{
    const int total = (int) (2.0 * fs);
    const auto in = zarvik::test::makeNoise (total, 1, 0.05f, 17);
    auto cleaned = in, removed = in;
    auto m = makeSuppressor (80.0f);
    auto listening = makeSuppressor (80.0f);
    listening->listen = true;
    {
        zarvik::test::AllocationCounter allocations;
        runInBlocks (*m, cleaned);
        runInBlocks (*listening, removed);
        EXPECT_EQ (allocations.count(), 0u);
    }
    EXPECT_FALSE (m->core.isPassThrough());

    // A minimum-phase filter: the output lines up with the input at lag 0.
    EXPECT_EQ (zarvik::test::estimateLatency (in, cleaned, 0, 1100), 0);
    EXPECT_EQ (m->getLatencySamples(), 0);

    // What listen plays is exactly the difference between input and cleaned output.
    for (int i = 4800; i < total; ++i)
        ASSERT_NEAR (cleaned.getSample (0, i) + removed.getSample (0, i), in.getSample (0, i), 1.0e-5f) << i;
}

TEST (NoiseSuppressor, DigitalSilenceFreezesTheFilter)
{
    const int before = 282 * 256, gap = 94 * 256; // whole hops of 256 samples
    auto in = zarvik::test::makeNoise (before + gap + 4096, 2, 0.05f, 13);
    in.clear (before, gap);
    auto m = makeSuppressor (80.0f, 2);
    runInBlocks (*m, in, 0, before, 256);
    const int bins = m->core.getNumBins();
    const std::vector<float> held (m->core.getGainDb(), m->core.getGainDb() + bins);

    // Through the silence and the frame that still holds some of it, nothing moves.
    runInBlocks (*m, in, before, gap + 3 * 256, 256);
    for (int k = 0; k < bins; ++k)
        ASSERT_EQ (m->core.getGainDb()[k], held[(size_t) k]) << k;
    EXPECT_FALSE (m->core.isPassThrough());
}
