/*
 * Renders test signals through a clipper core and checks its latency, static curves, ceiling,
 * aliasing, trim and meters against numbers worked out independently. The tests build a prepared
 * core with the helper, change fields such as the ceiling afterwards, and process buffers in
 * place. The core keeps filter, trim and scope state between renders, so a measurement that needs
 * a clean start gets its own instance, while the recovery and scope tests deliberately carry on
 * with the same one.
 */
#include "dsp/hwcore/ClipperTC.h"
#include "dsp/hwcore/HwModule.h"
#include "support/RealtimeGuard.h"
#include "support/CoreRender.h"
#include "support/Measure.h"
#include "support/ModuleRender.h"
#include "support/Signals.h"

#include <gtest/gtest.h>

#include <cmath>

using zarvik::dsp::hwcore::ClipperTC;
using namespace zarvik::test;

namespace
{
// Mode and softness are set before prepare; callers change drive, ceiling, amount and mix on the
// returned core, before rendering anything.
ClipperTC makeClipper (double rate, bool hard = true, float softness = 0.5f)
{
    ClipperTC c;
    c.mode = hard;
    c.softness = softness;
    c.prepare (rate);
    return c;
}

/** Level of everything but the `hz` tone against the tone: for a tone whose harmonics all lie
    above Nyquist, that is the aliasing. */
float aliasToToneDb (const juce::AudioBuffer<float>& b, double rate, double hz, int start, int length)
{
    // Dividing a sine's amplitude by the square root of two gives its RMS, so the residual is
    // compared with the tone's RMS rather than its peak.
    return toDb (residualAfterTone (b, 0, rate, hz, start, length) / (amplitudeAt (b, 0, rate, hz, start, length) * 0.70710678f));
}

/** Output for a DC input `v`, faded in smoothly and held until the trim has recovered. */
float settledOutput (ClipperTC& c, float v)
{
    // At 48 kHz the fade takes 0.1 s, which leaves 1.9 s of constant level for the trim to recover
    // in.
    constexpr int fade = 4800, total = 96000;
    juce::AudioBuffer<float> b (1, total);
    // The raised cosine starts at 0 and meets v without a step: for v = 0.5, sample 2400 is 0.25
    // and sample 4800 is 0.5. A sudden step would ring in the filters and pull the trim down.
    for (int i = 0; i < total; ++i)
        b.setSample (0, i, i < fade ? v * 0.5f * (1.0f - std::cos (3.14159265f * (float) i / fade)) : v);
    runCore (c, b, 512);
    return b.getSample (0, total - 1);
}
} // namespace

TEST (ClipperTC, HalfBandDesignMatchesKnownCoefficients)
{
    // The array sizes must match the count passed as second argument, here six and two
    // coefficients.
    double s1[6], s2[2];
    ClipperTC::designHalfBand (s1, 6, 0.0417);
    ClipperTC::designHalfBand (s2, 2, 0.255);
    const double expected1[6] { 0.0666916, 0.2356770, 0.4419648, 0.6344020, 0.7950886, 0.9325999 };
    for (int i = 0; i < 6; ++i)
        EXPECT_NEAR (s1[i], expected1[i], 1.0e-6) << i;
    EXPECT_NEAR (s2[0], 0.1364569, 1.0e-6);
    EXPECT_NEAR (s2[1], 0.5821480, 1.0e-6);
}

TEST (ClipperTC, LatencyIsReportedAndMeasured)
{
    for (double rate : { 44100.0, 48000.0, 96000.0 })
    {
        auto c = makeClipper (rate);

        // A quiet signal stays inside the threshold: unity gain.
        auto tone = makeSine (rate, 1000.0, (int) rate / 2, 2, 0.1f);
        // The core overwrites its buffer, so the input is copied first and stays available as the
        // reference.
        auto out = tone;
        runCore (c, out, 512);
        // Only the second half of the render is measured, after the filters have settled. The
        // tolerance of 0.000868 dB is a gain error of about 0.01 %.
        EXPECT_NEAR (gainDbAt (tone, out, 0, rate, 1000.0, (int) rate / 4, (int) rate / 4), 0.0f, 0.000868f) << rate;

        // The all-pass oversampling filters delay the highs more than the lows; the latency is
        // where the impulse response peaks, fraction included.
        auto response = makeImpulse (4096, 1000, 2);
        // At 0.1 the impulse stays inside the threshold, so the curve cannot flatten the peak
        // whose position is being measured.
        response.applyGain (0.1f);
        // The first core still holds the tone in its filters, which would overlap the impulse
        // response.
        auto fresh = makeClipper (rate);
        runCore (fresh, response, 512);
        const double measured = impulseDelaySamples (response, 0, 1000);
        EXPECT_NEAR (c.latency, measured, 0.05) << rate;
        EXPECT_GT (c.latency, 3.2) << rate;
        EXPECT_LT (c.latency, 4.2) << rate;
        // The host can only be told whole samples, so the reported value is the fractional latency
        // rounded: 3.4 would give 3 and 3.6 would give 4.
        EXPECT_EQ (zarvik::dsp::HwCoreTraits<zarvik::dsp::hwcore::ClipperTC>::latencyOf (c), (int) std::lround (measured)) << rate;
    }
}

TEST (ClipperTC, CeilingIsNeverExceeded)
{
    constexpr double rate = 48000.0;
    for (bool hard : { true, false })
        for (float ceiling : { 0.98855f, 0.5f, 0.0630957261f })
        {
            auto c = makeClipper (rate, hard, 0.3f);
            // 24 dB of drive is a factor of about 15.8, which pushes the signal far over the
            // ceilings tested, the lowest being -24 dB.
            c.drive = std::pow (10.0f, 24.0f / 20.0f);
            c.amount = 2.0f;
            c.ceiling = ceiling;
            auto b = makeVocalLike (rate, 24000);
            // Noise goes into the left channel only, so the two channels overshoot at different
            // moments.
            b.addFrom (0, 0, makeNoise (24000, 1, 0.5f, 9), 0, 0, 24000);
            // 333 does not divide 24000, so the last block has only 24 samples and the ceiling is
            // also checked across an uneven block.
            runCore (c, b, 333);
            // There is no tolerance here: a single sample above the ceiling fails the test.
            EXPECT_LE (peak (b, 0), ceiling) << hard << " " << ceiling;
            EXPECT_LE (peak (b, 1), ceiling) << hard << " " << ceiling;
            EXPECT_GE (c.getTrimFactor(), 0.25f);
            EXPECT_GT (c.clipDb, 20.0f);
        }
}

TEST (ClipperTC, OversamplingAndAntiderivativeRejectAliasing)
{
    // 11 kHz at 48 kHz: every harmonic is above Nyquist, so anything but the tone is aliasing.
    constexpr double rate = 48000.0, hz = 11000.0;
    // The first 0.1 s is skipped for settling. The remaining 0.3 s holds whole cycles of both
    // tones measured, 3300 at 11 kHz and 4500 at 15 kHz.
    const int n = 19200, start = 4800, length = 14400;
    auto in = makeSine (rate, hz, n, 1, 0.9f);

    auto naive = in;
    for (int i = 0; i < n; ++i)
        naive.setSample (0, i, std::clamp (naive.getSample (0, i), -0.3f, 0.3f));

    auto run = [&] (bool hard) {
        auto c = makeClipper (rate, hard, 0.0f); // soft with softness 0 is a plain clip at T
        c.ceiling = 0.3f;
        auto out = in;
        runCore (c, out);
        return aliasToToneDb (out, rate, hz, start, length);
    };
    const float naiveDb = aliasToToneDb (naive, rate, hz, start, length);
    // Both runs clip at the same level and differ only in mode, so the last expectation isolates
    // what the hard mode gains over the plain clip.
    const float plainDb = run (false), antiderivativeDb = run (true);
    EXPECT_GT (naiveDb, -20.0f);
    EXPECT_LT (plainDb, naiveDb - 8.0f);
    EXPECT_LT (antiderivativeDb, plainDb - 5.0f);

    // The folded third harmonic (33 kHz -> 15 kHz) itself is far below the naive clipper's.
    auto c = makeClipper (rate);
    c.ceiling = 0.3f;
    auto out = in;
    runCore (c, out);
    // Each folded component is taken relative to the 11 kHz tone in the same output, so a
    // difference in overall level does not count as rejection.
    const float folded = amplitudeAt (out, 0, rate, 15000.0, start, length) / amplitudeAt (out, 0, rate, hz, start, length);
    const float foldedNaive = amplitudeAt (naive, 0, rate, 15000.0, start, length) / amplitudeAt (naive, 0, rate, hz, start, length);
    EXPECT_LT (toDb (folded), toDb (foldedNaive) - 30.0f);
}

TEST (ClipperTC, StaticCurves)
{
    constexpr double rate = 48000.0;
    constexpr float t = 0.5f;
    // With the ceiling at 0.5 the inputs cover the linear part, the region just under the ceiling,
    // and levels above it.
    for (float v : { 0.1f, 0.3f, 0.45f, 0.7f, 1.5f })
    {
        auto hard = makeClipper (rate, true);
        hard.ceiling = t;
        EXPECT_NEAR (settledOutput (hard, v), std::min (v, t), 1.0e-4f) << v;

        auto plain = makeClipper (rate, false, 0.0f);
        plain.ceiling = t;
        // The negated input checks that the curve is symmetrical about zero.
        EXPECT_NEAR (settledOutput (plain, -v), -std::min (v, t), 1.0e-4f) << v;

        auto tanhCurve = makeClipper (rate, false, 1.0f);
        tanhCurve.ceiling = t;
        // This curve also lifts small signals: v = 0.1 gives 0.5 * tanh (0.55), about 0.25.
        EXPECT_NEAR (settledOutput (tanhCurve, v), t * std::tanh (2.75f * v / t), 1.0e-4f) << v;

        // Softness 0.5: linear to the knee at 0.85 T, then a tanh into T.
        auto knee = makeClipper (rate, false, 0.5f);
        knee.ceiling = t;
        // Here kw = 0.15 and k = 0.35, so 0.1 and 0.3 pass unchanged while 0.45 becomes 0.35 +
        // 0.15 * tanh (0.667), about 0.437.
        const float kw = 0.3f * t, k = t - kw;
        EXPECT_NEAR (settledOutput (knee, v), v <= k ? v : k + kw * std::tanh ((v - k) / kw), 1.0e-4f) << v;
    }
}

TEST (ClipperTC, MixZeroBypassesTheCurveButKeepsTheCeiling)
{
    constexpr double rate = 48000.0;
    auto c = makeClipper (rate);
    c.mix = 0.0f;
    // A large amount would change the level clearly if the curve still reached the output.
    c.amount = 16.0f;
    auto in = makeSine (rate, 1000.0, 24000, 2, 0.5f);
    auto out = in;
    runCore (c, out);
    EXPECT_NEAR (gainDbAt (in, out, 0, rate, 1000.0, 12000, 12000), 0.0f, 0.001f);

    auto limited = makeClipper (rate);
    limited.mix = 0.0f;
    limited.ceiling = 0.25f;
    EXPECT_NEAR (settledOutput (limited, 0.4f), 0.25f, 1.0e-6f);
}

TEST (ClipperTC, TrimFallsOnOvershootAndRecovers)
{
    constexpr double rate = 48000.0;
    auto c = makeClipper (rate);
    c.drive = 8.0f;
    c.ceiling = 0.5f;
    auto b = makeSine (rate, 9000.0, 9600, 2, 0.9f);
    runCore (c, b, 256);
    const float trimmed = c.getTrimFactor();
    EXPECT_LT (trimmed, 0.99f);
    EXPECT_GE (trimmed, 0.25f);

    // The same core goes on without a reset, so these four seconds show the trim recovering from
    // the value just read.
    juce::AudioBuffer<float> silence (2, 4 * 48000);
    silence.clear();
    runCore (c, silence, 256);
    EXPECT_GT (c.getTrimFactor(), 0.99f);
    // Silence has no finite level in dB; the meter reads its floor of -90.
    EXPECT_EQ (c.outLevelDb, -90.0f);
}

TEST (ClipperTC, ScopeRingsAndMetersFollowTheChannels)
{
    constexpr double rate = 48000.0;
    auto mono = makeClipper (rate);
    mono.drive = 2.0f;
    juce::AudioBuffer<float> one (1, 100);
    for (int i = 0; i < 100; ++i)
        one.setSample (0, i, 0.2f);
    runCore (mono, one);
    EXPECT_EQ (mono.scopeIndex, 100);
    // The pre-clip scope is taken after the drive: 0.2 * 2 = 0.4. The input meter agrees.
    EXPECT_FLOAT_EQ (mono.scopePre[50], 0.4f);
    EXPECT_NEAR (mono.inLevelDb, toDb (0.4f), 1.0e-4f);

    auto stereo = makeClipper (rate);
    juce::AudioBuffer<float> two (2, 100);
    for (int i = 0; i < 100; ++i)
    {
        two.setSample (0, i, 0.2f);
        two.setSample (1, i, 0.6f);
    }
    runCore (stereo, two);
    // In stereo the scope stores the mean of the channels, (0.2 + 0.6) / 2 = 0.4.
    EXPECT_FLOAT_EQ (stereo.scopePre[50], 0.4f);
    EXPECT_EQ (stereo.clipDb, 0.0f);

    RealtimeGuard counter;
    runCore (stereo, two);
    stereo.reset();
    EXPECT_TRUE (counter.clean());
    // The index runs on from 100 to 200 and survives the reset, so a reader of the ring keeps its
    // place.
    EXPECT_EQ (stereo.scopeIndex, 200);
}

TEST (ClipperTC, FrameRunsMonoThroughTheLeftUnderTheCeiling)
{
    auto mono = makeVocalLike (48000.0, 9600, 1);
    const auto [frame, stereo] = monoFrameAndStereoCore<ClipperTC> (mono, [] (ClipperTC& c) { c.drive = 8.0f; c.ceiling = 0.5f; }, 48000.0, 128);
    EXPECT_LE (peak (frame, 0), 0.5f);
    // The lower bound shows that the drive really reaches the ceiling; a silent output would pass
    // the upper bound alone.
    EXPECT_GT (peak (frame, 0), 0.45f);
    EXPECT_EQ (maxAbsDifference (frame, stereo), 0.0f);
}
