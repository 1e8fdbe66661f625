/*
 * Checks a lookahead limiter: input is driven by the ceiling minus the threshold, delayed by the
 * lookahead, turned down ahead of peaks and optionally quantised. Most of the checks run the bare
 * core from makeLimiter and compare its output with the input shifted by the latency, while one
 * wraps it in HwModule to check the reported delay. Gain curves are obtained by processing one
 * sample per call and reading the applied gain after each. Expected values come from arithmetic on
 * the settings, such as the step size of a bit depth or the autocorrelation of a shaping filter.
 */
#include "dsp/hwcore/KivLimiter.h"
#include "dsp/hwcore/HwModule.h"
#include "support/RealtimeGuard.h"
#include "support/CoreRender.h"
#include "support/Measure.h"
#include "support/ModuleRender.h"
#include "support/Signals.h"

#include <gtest/gtest.h>

#include <cmath>

namespace kiv_limiter_test
{

using zarvik::dsp::hwcore::KivLimiter;
using namespace zarvik::test;

namespace
{
KivLimiter makeLimiter (double rate, float thresholdDb, float ceilingDb, float releaseMs = 400.0f)
{
    // Threshold, ceiling and release are in place before prepare runs, so the gains derived from
    // them are ready for the first block. Tests that want quantising set quantize, dither and
    // shaping on the returned limiter afterwards.
    KivLimiter l;
    l.threshold = thresholdDb;
    l.ceiling = ceilingDb;
    l.release = releaseMs;
    l.quantize = 0;
    l.prepare (rate);
    return l;
}

/** Quantisation error of a quiet noise through a transparent limiter, quantised to 16 bits. */
juce::AudioBuffer<float> quantisationError (bool dither, int shaping)
{
    // Equal threshold and ceiling give unity drive, and noise at 0.1 stays far below the ceiling,
    // so the output differs from the delayed input by the quantisation error alone.
    auto l = makeLimiter (48000.0, 0.0f, 0.0f);
    l.quantize = 3;
    l.dither = dither;
    l.shaping = shaping;
    auto in = makeNoise (48000, 2, 0.1f, 5);
    auto out = in;
    runCore (l, out, 480);
    // At 48 kHz the output lags by 64 samples. Output i + 64 is paired with input i, and the last
    // 64 inputs, which never leave the delay, are dropped.
    juce::AudioBuffer<float> error (1, in.getNumSamples() - 64);
    for (int i = 0; i < error.getNumSamples(); ++i)
        error.setSample (0, i, out.getSample (0, i + 64) - in.getSample (0, i));
    return error;
}

// Correlation of neighbouring error samples, normalised by their power: near 0 for white noise,
// negative when the error is pushed towards high frequencies. The error must not be all zero, or
// the division has no meaning.
double lagOneCorrelation (const juce::AudioBuffer<float>& e)
{
    double c0 = 0.0, c1 = 0.0;
    for (int i = 1; i < e.getNumSamples(); ++i)
    {
        c0 += (double) e.getSample (0, i) * e.getSample (0, i);
        c1 += (double) e.getSample (0, i) * e.getSample (0, i - 1);
    }
    return c1 / c0;
}
} // namespace

TEST (KivLimiter, LookaheadIsTheLatencyAndBelowCeilingPassesUntouched)
{
    // The lookahead is a fixed time rounded to whole samples: 64 samples at 48 kHz are 1.33 ms,
    // which gives 58.8, so 59, at 44.1 kHz and 1.33, so 1, at 1 kHz.
    for (auto [rate, expected] : { std::pair { 44100.0, 59 }, { 48000.0, 64 }, { 96000.0, 128 }, { 1000.0, 1 } })
    {
        auto l = makeLimiter (rate, 0.0f, 0.0f);
        EXPECT_EQ (l.latencySamples, expected) << rate;
        auto in = makeVocalLike (rate, 12000);
        auto out = in;
        runCore (l, out, 256);
        // Exact equality is intended: at unity gain the limiter must act as a pure delay, with
        // zeros until the first input sample emerges.
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < in.getNumSamples(); ++i)
                ASSERT_EQ (out.getSample (ch, i), i < expected ? 0.0f : in.getSample (ch, i - expected)) << rate;
        EXPECT_EQ (l.getAppliedGain(), 1.0f);
        EXPECT_EQ (l.reductionPeakDb, 0.0f);
        EXPECT_EQ (l.reductionAvgDb, 0.0f);

        // Driven into limiting, the peak still lines up at the reported lag.
        auto hot = makeLimiter (rate, -12.0f, -1.0f);
        auto loud = makeVocalLike (rate, 12000);
        auto limited = loud;
        runCore (hot, limited, 256);
        // Skipped at 1 kHz, where the lookahead is a single sample.
        if (expected > 1)
        {
            EXPECT_EQ (estimateLatency (loud, limited, 0, 200), expected) << rate;
        }
    }
}

TEST (KivLimiter, DriveAndCeilingSetTheOutputLevel)
{
    constexpr double rate = 48000.0;
    // Threshold -6 dB, ceiling 0: +6 dB drive, limited to 0 dBFS. Threshold 0, ceiling -6: -6 dB, held at -6 dBFS.
    for (auto [thresholdDb, ceilingDb] : { std::pair { -6.0f, 0.0f }, { 0.0f, -6.0f } })
    {
        auto l = makeLimiter (rate, thresholdDb, ceilingDb);
        auto in = makeSine (rate, 440.0, 24000, 2, 1.0f);
        auto out = in;
        runCore (l, out, 512);
        // The ceiling must hold over the whole run, including the onset, while the level itself is
        // read from the second half, after the first attack has passed.
        EXPECT_LE (peak (out, 0), l.ceilingGain);
        EXPECT_NEAR (toDb (peak (out, 0, 12000, 12000)), ceilingDb, 0.05f);
    }
}

TEST (KivLimiter, SinglePeakRampsDownOverTheLookaheadAndReleases)
{
    constexpr double rate = 48000.0;
    constexpr int at = 100, lookahead = 64;

    // Drive -6 dB: a full-scale sample needs no reduction.
    {
        auto l = makeLimiter (rate, 0.0f, -6.0f);
        juce::AudioBuffer<float> b (2, 400);
        b.clear();
        b.setSample (0, at, 1.0f);
        runCore (l, b, 1);
        // The sample enters at 100 and leaves at 164, scaled by the drive alone, since 0.5 lies
        // right at the -6 dB ceiling and asks for no reduction.
        EXPECT_FLOAT_EQ (b.getSample (0, at + lookahead), l.driveGain);
        EXPECT_EQ (l.getAppliedGain(), 1.0f);
    }

    // Drive +6 dB: the gain falls linearly over the lookahead and reaches -6 dB as the peak leaves.
    auto l = makeLimiter (rate, -6.0f, 0.0f, 10.0f);
    // Gain that brings the driven peak back to full scale: 6 dB of drive is a factor of 1.995, so
    // need is about 0.501.
    const float need = 1.0f / l.driveGain;
    juce::AudioBuffer<float> b (2, 12000);
    b.clear();
    b.setSample (0, at, 1.0f);
    std::vector<float> applied;
    for (int i = 0; i < b.getNumSamples(); ++i)
    {
        l.process (b.getWritePointer (0) + i, b.getWritePointer (1) + i, 1);
        applied.push_back (l.getAppliedGain());
    }
    // The ramp starts with the call that takes in the peak: applied[100] is 1 - 0.499 / 64 =
    // 0.992, and applied[163] reaches 0.501, one sample before the peak comes out at 164.
    for (int k = 0; k < lookahead; ++k)
        EXPECT_NEAR (applied[(size_t) (at + k)], 1.0f - (1.0f - need) * (float) (k + 1) / lookahead, 1.0e-5f) << k;
    EXPECT_NEAR (toDb (applied[(size_t) (at + lookahead - 1)]), -6.0f, 0.01f);
    EXPECT_NEAR (b.getSample (0, at + lookahead), 1.0f, 1.0e-6f);
    EXPECT_LE (b.getSample (0, at + lookahead), 1.0f);
    EXPECT_EQ (applied[(size_t) (at - 1)], 1.0f);

    // Then it recovers with the 10 ms release, back to exactly 1.
    EXPECT_GT (applied[(size_t) (at + lookahead + 480)], applied[(size_t) (at + lookahead + 60)]);
    EXPECT_LT (applied[(size_t) (at + lookahead + 480)], 1.0f);
    EXPECT_EQ (applied.back(), 1.0f);
    EXPECT_GT (l.reductionPeakDb, 0.0f);
}

TEST (KivLimiter, OutputNeverExceedsTheCeiling)
{
    constexpr double rate = 48000.0;
    for (int quantize : { 0, 1, 3 })
        for (float ceilingDb : { -0.1f, -3.0f, -17.3f })
        {
            // Drive is the ceiling plus 24 dB: 23.9, 21 and 6.7 dB. The last is the tightest case
            // for the 6 dB reduction expected below.
            auto l = makeLimiter (rate, -24.0f, ceilingDb, 50.0f);
            l.quantize = quantize;
            l.shaping = 2;
            auto b = makeVocalLike (rate, 24000);
            b.addFrom (1, 0, makeNoise (24000, 1, 1.0f, 4), 0, 0, 24000);
            runCore (l, b, 300);
            for (int ch = 0; ch < 2; ++ch)
                EXPECT_LE (peak (b, ch), l.ceilingGain) << quantize << " " << ceilingDb;
            EXPECT_GT (l.reductionPeakDb, 6.0f);
        }
}

TEST (KivLimiter, QuantisedOutputLiesOnTheStepGrid)
{
    constexpr double rate = 48000.0;
    for (auto [quantize, bits] : { std::pair { 1, 24 }, { 2, 20 }, { 3, 16 } })
    {
        auto l = makeLimiter (rate, -10.0f, -6.02f);
        l.quantize = quantize;
        l.dither = false;
        l.shaping = 0;
        auto b = makeVocalLike (rate, 12000);
        runCore (l, b, 256);
        // Sample values are multiples of 1 / scale, with one bit spent on the sign. For 16 bits
        // scale is 32768, and a ceiling of -6.02 dB gives 16385.13 steps, so 16385 is the highest
        // step allowed; rounding to nearest alone could pass a ceiling that lies past a half step.
        const double scale = std::ldexp (1.0, bits - 1);
        const double limit = std::floor (l.ceilingGain * scale);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < b.getNumSamples(); ++i)
            {
                // Scaling by a power of two is exact, and a float carries 24 significant bits, so
                // even the 24-bit grid can be tested for whole numbers without a tolerance.
                const double steps = b.getSample (ch, i) * scale;
                ASSERT_EQ (steps, std::round (steps)) << bits << " " << i;
                ASSERT_LE (std::abs (steps), limit) << bits << " " << i;
            }
        // Equality shows that the top step is really reached and the limit is not set one step too
        // low.
        EXPECT_EQ (peak (b, 0) * scale, limit) << bits;
    }
}

TEST (KivLimiter, DitherAndNoiseShapingLevels)
{
    const double step = std::ldexp (1.0, -15);
    // Rounding alone: step^2/12; triangular dither adds step^2/6, so the total is step/2 rms.
    auto plain = quantisationError (false, 0);
    auto dithered = quantisationError (true, 0);
    EXPECT_NEAR (rms (plain, 0) / step, std::sqrt (1.0 / 12.0), 0.02);
    EXPECT_NEAR (rms (dithered, 0) / step, 0.5, 0.02);
    EXPECT_NEAR (lagOneCorrelation (dithered), 0.0, 0.03);

    // First-order shaping (1 - z^-1) doubles the power and pushes it up the spectrum;
    // second-order (1 - z^-1)^2 gives six times the power.
    auto moderate = quantisationError (true, 1);
    auto aggressive = quantisationError (true, 2);
    EXPECT_NEAR (rms (moderate, 0) / rms (dithered, 0), std::sqrt (2.0), 0.05);
    EXPECT_NEAR (rms (aggressive, 0) / rms (dithered, 0), std::sqrt (6.0), 0.12);
    // Expected from the filter taps: 1, -1 has power 2 and lag-one product -1, giving -0.5; 1, -2,
    // 1 has power 6 and lag-one product -2 - 2 = -4, giving -4/6.
    EXPECT_NEAR (lagOneCorrelation (moderate), -0.5, 0.03);
    EXPECT_NEAR (lagOneCorrelation (aggressive), -4.0 / 6.0, 0.03);
}

TEST (KivLimiter, AutoReleaseSlowsToFiveHundredMsUnderHeavyReduction)
{
    constexpr double rate = 48000.0;
    // Hold about 12 dB of reduction for a second, then fall silent and watch the recovery.
    auto run = [] (bool autoRelease, float releaseMs) {
        auto l = makeLimiter (rate, -12.0f, 0.0f, releaseMs);
        l.autoRelease = autoRelease;
        auto b = makeSine (rate, 200.0, 48000 + 9600, 2, 1.0f);
        b.clear (48000, 9600);
        std::vector<float> applied;
        for (int i = 0; i < b.getNumSamples(); ++i)
        {
            l.process (b.getWritePointer (0) + i, b.getWritePointer (1) + i, 1);
            applied.push_back (l.getAppliedGain());
        }
        // Read after the 200 ms of silence, so the average must still be above 6 dB at the end of
        // the recovery.
        EXPECT_GT (l.reductionAvgDb, 6.0f);
        return applied;
    };
    // The 10 ms setting is far from the 500 ms it is compared with, so agreement can only come
    // from the automatic release overriding the manual value.
    const auto automatic = run (true, 10.0f);
    const auto manual = run (false, 500.0f);
    const auto fast = run (false, 50.0f);
    // 100 ms into the recovery the automatic release tracks the 500 ms curve, not the 50 ms one.
    const size_t probe = 48000 + 64 + 4800;
    EXPECT_NEAR (automatic[probe], manual[probe], 0.01f);
    EXPECT_LT (automatic[probe], fast[probe] - 0.1f);
}

TEST (KivLimiter, MonoRightAbsentAndNoAllocation)
{
    constexpr double rate = 48000.0;
    auto l = makeLimiter (rate, -12.0f, -1.0f);
    auto stereo = makeLimiter (rate, -12.0f, -1.0f);
    auto mono = makeVocalLike (rate, 9600, 1);
    juce::AudioBuffer<float> doubled (2, 9600);
    doubled.copyFrom (0, 0, mono, 0, 0, 9600);
    doubled.copyFrom (1, 0, mono, 0, 0, 9600);
    {
        // Buffers and limiters exist before the guard starts, so it covers just the processing,
        // the runCore helper and reset.
        RealtimeGuard counter;
        runCore (l, mono, 128);
        runCore (stereo, doubled, 128);
        l.reset();
        EXPECT_TRUE (counter.clean());
    }
    for (int i = 0; i < 9600; ++i)
        ASSERT_EQ (mono.getSample (0, i), doubled.getSample (0, i)) << i;
}

TEST (KivLimiter, FrameReportsTheLookaheadAsLatency)
{
    for (auto [rate, expected] : { std::pair { 44100.0, 59 }, { 96000.0, 128 } })
    {
        zarvik::dsp::HwModule<KivLimiter> unit ("tlim");
        unit.bypassed = false;
        unit.core.threshold = -12.0f;
        unit.core.ceiling = -1.0f;
        // The fields are written directly on the core, so the drive and ceiling gains have to be
        // recomputed from them.
        unit.core.updateDerived();
        auto in = makeVocalLike (rate, (int) rate / 4, 1);
        const auto out = renderModule (unit, in, { rate, 512 });
        EXPECT_EQ (unit.getLatencySamples(), expected);
        EXPECT_EQ (estimateLatency (in, out, 0, 300), expected);
        EXPECT_LE (peak (out, 0), unit.core.ceilingGain);
    }
}

TEST (KivLimiter, ShapedQuantiserStaysBoundedOnTheCeiling)
{
    // A square wave limited onto a ceiling between two 16-bit steps sits above the largest
    // allowed step for 240 samples at a time; the shaped error must not build up meanwhile.
    const double step = std::ldexp (1.0, -15);
    for (int shaping : { 0, 1, 2 })
    {
        // Drive is 5.7 dB, which lifts 0.9 to about 1.73, well over the ceiling of 0.966. That
        // ceiling is 31655.55 steps, so the output can go no higher than 31655 and the rounding
        // error keeps the same sign for a whole half period.
        auto l = makeLimiter (48000.0, -6.0f, -0.3f);
        l.quantize = 3;
        l.shaping = shaping;
        juce::AudioBuffer<float> b (2, 24000);
        for (int i = 0; i < b.getNumSamples(); ++i)
            b.setSample (0, i, (i / 240) % 2 != 0 ? -0.9f : 0.9f);
        b.copyFrom (1, 0, b, 0, 0, b.getNumSamples());
        const auto in = b;
        runCore (l, b, 512);
        double worst = 0.0;
        // Leaves out the initial delay and attack. From there on each output should sit at the
        // ceiling with the sign of the input 64 samples earlier, and may stray by fewer than 8
        // steps.
        for (int i = 2000; i < b.getNumSamples(); ++i)
        {
            const double ideal = in.getSample (0, i - 64) > 0.0f ? l.ceilingGain : -l.ceilingGain;
            worst = std::max (worst, std::abs (b.getSample (0, i) - ideal));
        }
        EXPECT_LT (worst, 8.0 * step) << shaping;
        EXPECT_LE (peak (b, 0), l.ceilingGain);
    }
}

} // namespace kiv_limiter_test
