#include <gtest/gtest.h>

#include "dsp/hwcore/SuiteNoiseModule.h"
#include "support/RealtimeGuard.h"
#include "support/Measure.h"
#include "support/ModuleRender.h"
#include "support/Signals.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <numeric>

namespace noise_suppressor_test
{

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

/** Runs a prepared module on running state, in blocks, calling `beforeBlock` with each block's start. */
juce::AudioBuffer<float> runOn (SuiteNoiseModule& m, const juce::AudioBuffer<float>& in, int blockSize = 512,
                                std::function<void (int)> beforeBlock = {})
{
    return zarvik::test::renderModule (m, in, { fs, blockSize, false, std::move (beforeBlock) });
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

    // Every frame size removes steady noise once it has learned it.
    for (const double rate : { 44100.0, 96000.0, 192000.0 })
    {
        auto m = makeSuppressor (80.0f, 1, rate);
        const auto out = zarvik::test::renderModule (*m, zarvik::test::makeNoise ((int) (0.5 * rate), 1, 0.05f, 23), { rate, 512, false });
        EXPECT_GT (m->reductionDb.load(), 6.0f) << rate;
        EXPECT_TRUE (zarvik::test::allFinite (out)) << rate;
    }
}

TEST (NoiseSuppressor, AmountZeroIsBitExactAndListenThenSilent)
{
    auto in = zarvik::test::makeVocalLike (fs, (int) fs, 2);
    const auto noise = zarvik::test::makeNoise ((int) fs, 2, 0.05f, 9);
    for (int ch = 0; ch < 2; ++ch)
        in.addFrom (ch, 0, noise, ch, 0, (int) fs);

    auto m = makeSuppressor (0.0f, 2);
    EXPECT_TRUE (zarvik::test::bitExact (runOn (*m, in), in));
    EXPECT_EQ (m->reductionDb.load(), 0.0f);
    {
        // Hosts flush denormals; tiny samples still pass untouched.
        auto tiny = zarvik::test::makeNoise (2048, 2, 1.0e-39f, 29);
        const auto before = tiny;
        ASSERT_NE (zarvik::test::peak (before, 0), 0.0f);
        const juce::ScopedNoDenormals noDenormals;
        m->processModule (tiny);
        EXPECT_TRUE (zarvik::test::bitExact (tiny, before));
    }
    EXPECT_EQ (m->getLatencySamples(), 0);
    EXPECT_STREQ (m->name(), "ZazuvAzev");

    // Turned down from a working amount, the filter opens back up to an exact pass-through.
    auto working = makeSuppressor (80.0f, 2);
    runOn (*working, in);
    EXPECT_FALSE (working->core.isPassThrough());
    working->amount = 0.0f;
    const auto second = runOn (*working, in);
    EXPECT_TRUE (working->core.isPassThrough());
    for (int i = (int) (0.8 * fs); i < in.getNumSamples(); ++i) // amount decays with 50 ms, for 0.6 s
        ASSERT_EQ (second.getSample (1, i), in.getSample (1, i)) << i;

    // Listening to what is removed while nothing is removed: silence once the 8 ms switch settles.
    m->listen = true;
    const auto heard = runOn (*m, in);
    EXPECT_LT (zarvik::test::peak (heard, 0, 9600), 1.0e-5f);
    EXPECT_LT (zarvik::test::peak (heard, 1, 9600), 1.0e-5f);
}

TEST (NoiseSuppressor, NoiseFloorRisesAtFourDbPerSecondAndFallsQuickly)
{
    const int quiet = (int) (1.5 * fs), second = (int) fs;
    auto in = zarvik::test::makeNoise (quiet + 3 * second, 1, 1.0f, 11);
    in.applyGain (0, 0, quiet, 0.01f);
    in.applyGain (0, quiet, 2 * second, 0.1f); // +20 dB for two seconds
    in.applyGain (0, quiet + 2 * second, second, 0.01f);

    // The floor is learned whatever the amount; 0 keeps the filter out of the way.
    auto m = makeSuppressor (0.0f);
    float settled = 0.0f, afterOne = 0.0f, afterTwo = 0.0f, fallen = 0.0f;
    runOn (*m, in, 480, [&] (int start) {
        if (start == quiet)
            settled = meanFloorDb (m->core);
        else if (start == quiet + second)
            afterOne = meanFloorDb (m->core);
        else if (start == quiet + 2 * second)
            afterTwo = meanFloorDb (m->core);
        else if (start == quiet + 2 * second + second / 2)
            fallen = meanFloorDb (m->core);
    });

    EXPECT_NEAR (afterOne - settled, 4.0f, 0.3f);
    EXPECT_NEAR (afterTwo - afterOne, 4.0f, 0.3f);

    // Back down: the floor follows a dip with a 150 ms time constant, far faster than it rises.
    EXPECT_GT (afterTwo - fallen, 4.5f);
    EXPECT_LT (fallen - settled, 3.5f);
}

TEST (NoiseSuppressor, ReductionIsCappedAndATonePassesOnNoise)
{
    for (const float amount : { 80.0f, 40.0f })
    {
        SCOPED_TRACE (amount);
        const float cap = -30.0f * amount * 0.01f;
        const auto in = noiseThenTone ((int) (2.5 * fs), 0.3f, 0.05f);

        auto m = makeSuppressor (amount);
        const auto& core = m->core;
        float deepest = 0.0f;
        const auto out = runOn (*m, in, 512, [&] (int) {
            for (int k = 0; k < core.getNumBins(); ++k)
                deepest = juce::jmin (deepest, core.getGainDb()[k]);
        });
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
    auto m = makeSuppressor (80.0f);
    auto listening = makeSuppressor (80.0f);
    listening->listen = true;
    const auto cleaned = runOn (*m, in);
    const auto removed = runOn (*listening, in);
    EXPECT_FALSE (m->core.isPassThrough());

    // The editor's reading agrees with the reduction the noise actually gets.
    const int from = total / 2, len = total / 2;
    const float measured = zarvik::test::bandPowerDb (in, 0, fs, 0.0, fs / 2, from, len)
                           - zarvik::test::bandPowerDb (cleaned, 0, fs, 0.0, fs / 2, from, len);
    EXPECT_GT (measured, 6.0f);
    EXPECT_NEAR (m->reductionDb.load(), measured, 3.0f);

    // A minimum-phase filter: the output lines up with the input at lag 0.
    EXPECT_EQ (zarvik::test::estimateLatency (in, cleaned, 0, 1100), 0);
    EXPECT_EQ (m->getLatencySamples(), 0);

    // What listen plays is exactly the difference between input and cleaned output.
    for (int i = 4800; i < total; ++i)
        ASSERT_NEAR (cleaned.getSample (0, i) + removed.getSample (0, i), in.getSample (0, i), 1.0e-5f) << i;

    // Filtering with two kernels per sample, and rebuilding them, allocates nothing.
    auto more = zarvik::test::makeNoise (4096, 1, 0.05f, 19);
    zarvik::test::RealtimeGuard allocations;
    m->processModule (more);
    EXPECT_TRUE (allocations.clean());
}

TEST (NoiseSuppressor, EqualChannelsActLikeMonoUntilTheyDiffer)
{
    // A mono source on both channels is filtered exactly as one channel alone would be; once the
    // right channel gets louder noise of its own, that noise drives the gains of both.
    const int total = (int) (3.0 * fs), split = (int) (1.5 * fs);
    const auto mono = noiseThenTone (total, 0.3f, 0.02f);
    juce::AudioBuffer<float> stereo (2, total);
    stereo.copyFrom (0, 0, mono, 0, 0, total);
    stereo.copyFrom (1, 0, mono, 0, 0, total);
    const auto extra = zarvik::test::makeNoise (total - split, 1, 0.1f, 23);
    stereo.addFrom (1, split, extra, 0, 0, total - split);

    auto alone = makeSuppressor (60.0f, 1);
    auto both = makeSuppressor (60.0f, 2);
    const auto expected = runOn (*alone, mono);
    const auto out = runOn (*both, stereo);

    for (int i = 0; i < split; ++i)
    {
        ASSERT_EQ (out.getSample (0, i), expected.getSample (0, i)) << i;
        ASSERT_EQ (out.getSample (1, i), expected.getSample (0, i)) << i;
    }
    // The louder right channel lifts the level over the floor, so the left is reduced less.
    const int from = split + (int) (0.2 * fs), len = (int) (0.5 * fs);
    const float leftDb = zarvik::test::bandPowerDb (out, 0, fs, 3000.0, 15000.0, from, len);
    const float aloneDb = zarvik::test::bandPowerDb (expected, 0, fs, 3000.0, 15000.0, from, len);
    EXPECT_GT (leftDb, aloneDb + 3.0f);
}

TEST (NoiseSuppressor, DigitalSilenceFreezesTheFilter)
{
    const int before = 282 * 256, gap = 94 * 256; // whole hops of 256 samples
    auto in = zarvik::test::makeNoise (before + gap + 4096, 2, 0.05f, 13);
    in.clear (before, gap);
    auto m = makeSuppressor (80.0f, 2);
    const int bins = m->core.getNumBins();
    std::vector<float> held;
    bool frozen = true;
    runOn (*m, in, 256, [&] (int start) {
        if (start == before)
            held.assign (m->core.getGainDb(), m->core.getGainDb() + bins);
        // Through the silence and the frame that still holds some of it, nothing moves.
        if (start > before && start <= before + gap + 3 * 256)
            frozen = frozen && std::equal (held.begin(), held.end(), m->core.getGainDb());
    });
    ASSERT_EQ ((int) held.size(), bins);
    EXPECT_TRUE (frozen);
    EXPECT_FALSE (m->core.isPassThrough());
}

TEST (NoiseSuppressor, GateSectionSettingsReachTheModule)
{
    SuiteNoiseModule m;
    zarvik::dsp::writeNoiseSuppressorSettings (m, 80.0f, 40.0f, 0.5f);
    EXPECT_EQ (m.amount, 80.0f);
    EXPECT_EQ (m.aggressive, 40.0f);
    EXPECT_TRUE (m.listen);
    zarvik::dsp::writeNoiseSuppressorSettings (m, 250.0f, 0.0f, 0.49f); // limited only when used
    EXPECT_EQ (m.amount, 250.0f);
    EXPECT_FALSE (m.listen);

    // An unprepared suppressor leaves the audio alone.
    const auto in = zarvik::test::makeNoise (512);
    auto out = in;
    m.process (out);
    EXPECT_TRUE (zarvik::test::bitExact (out, in));
}

} // namespace noise_suppressor_test
