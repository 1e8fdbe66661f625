/*
 * Drives the parts of the harmoniser one sample at a time, without the module around them: the
 * voice that reads grains from a ring, the tracker that measures a period, and the formant
 * corrector with its envelope maths. The caller keeps the order: a sample is pushed into the ring
 * before the voice processes it. Periods are in input samples, 240 for 200 Hz at 48 kHz, and 0
 * means no pitch.
 */
#include "dsp/harmoniser/DemonPitchTracker.h"
#include "dsp/harmoniser/DemonVoice.h"
#include "dsp/pitch/FormantCorrector.h"
#include "support/Signals.h"

#include <gtest/gtest.h>

#include <cmath>

namespace demon_voice_test
{

using namespace zarvik::dsp;
using namespace zarvik::test;

namespace
{
constexpr double rate = 48000.0;
constexpr double pi = 3.14159265358979323846;

/** Autocorrelation of a two-pole resonance at `hz`, sampled from its power spectrum. */
FormantLags resonanceLags (double hz, double radius)
{
    FormantLags r {};
    const double theta = 2.0 * pi * hz / rate;
    // The poles sit at this radius and at plus and minus `theta`. The radius has to stay below 1,
    // and the closer it comes, the sharper the peak.
    const double a1 = -2.0 * radius * std::cos (theta), a2 = radius * radius;
    constexpr int bins = 4096;
    for (int b = 0; b < bins; ++b)
    {
        // The spectrum is even, so its average over 0 to pi, weighted by cos (w j), gives lag j.
        // Sampling each bin at its middle gives all bins equal weight.
        const double w = pi * (b + 0.5) / bins;
        const double re = 1.0 + a1 * std::cos (w) + a2 * std::cos (2.0 * w);
        const double im = -a1 * std::sin (w) - a2 * std::sin (2.0 * w);
        const double power = 1.0 / (re * re + im * im);
        for (int j = 0; j <= formantOrder; ++j)
            r[(size_t) j] += power * std::cos (w * j) / bins;
    }
    return r;
}

/** Frequency in Hz of the strongest peak of the all-pole envelope of `r`. */
double envelopePeakHz (const FormantLags& r)
{
    ReflectionSet k;
    FormantLags a;
    // The recursion turns the lags into the predictor polynomial `a`. The envelope is one over its
    // squared magnitude, so the peak lies where that magnitude is smallest.
    levinsonDurbin (r, k, &a);
    double best = 0.0, bestHz = 0.0;
    for (double hz = 50.0; hz < 20000.0; hz += 5.0)
    {
        const double w = 2.0 * pi * hz / rate;
        double re = 0.0, im = 0.0;
        for (int n = 0; n <= formantOrder; ++n)
        {
            re += a[(size_t) n] * std::cos (n * w);
            im -= a[(size_t) n] * std::sin (n * w);
        }
        const double power = 1.0 / (re * re + im * im);
        if (power > best)
        {
            best = power;
            bestHz = hz;
        }
    }
    return bestHz;
}
} // namespace

TEST (DemonVoice, UnisonIsTheInputDelayedByThreeSamples)
{
    DemonRing ring;
    ring.resize (4096);
    DemonVoice voice;
    voice.prepare (rate, 1.0f);
    const auto noise = makeNoise (4800, 1, 0.5f, 3);
    for (int i = 0; i < noise.getNumSamples(); ++i)
    {
        ring.push (noise.getSample (0, i));
        if (i % 480 == 0)
            voice.requestRephase(); // a unison voice ignores onsets
        // Halfway through, the voice goes from no pitch to a period of 240 samples, which must not
        // disturb a unison voice either.
        const float out = voice.process (ring, i < 2400 ? 0.0f : 240.0f);
        // Equality is exact because unison needs no interpolation between samples. The first three
        // outputs come from a ring still empty at that depth.
        ASSERT_EQ (out, i >= 3 ? noise.getSample (0, i - 3) : 0.0f) << "sample " << i;
    }
}

TEST (DemonVoice, GrainLengthFollowsThePeriod)
{
    DemonVoice voice;
    voice.prepare (rate, 0.5f);
    struct Case { float period; double grain; };
    // A half of 6 ms is 288 samples. Two periods of 240 and three of 100 are the fewest that reach
    // it, which gives 960 and 600.
    for (const auto& c : { Case { 0.0f, 672.0 },    // 14 ms without a period
                           Case { 240.0f, 960.0 },  // 200 Hz: two pairs of periods
                           Case { 100.0f, 600.0 },  // three periods a half
                           Case { 1500.0f, 2160.0 }, // capped at 45 ms
                           Case { 12.0f, 576.0 } }) // at least 6 ms a half
        EXPECT_DOUBLE_EQ (voice.grainLength (c.period), c.grain) << c.period;
}

TEST (DemonVoice, OnsetRestartsTheGrainsWithACrossfade)
{
    DemonRing ring;
    ring.resize (4096);
    DemonVoice voice;
    voice.prepare (rate, 0.5f);
    for (int i = 0; i < 100; ++i)
    {
        ring.push (0.1f);
        voice.process (ring, 0.0f);
    }
    voice.requestRephase();
    ring.push (0.1f);
    voice.process (ring, 240.0f);
    EXPECT_EQ (voice.getCrossfadeCountdown(), 71); // 72 samples, one already used
    EXPECT_DOUBLE_EQ (voice.getTaps().lengthA, 960.0);
    EXPECT_DOUBLE_EQ (voice.getTaps().lengthB, 960.0);
    // The restart puts the phase at 0.25. The one sample since then adds (1 - 0.5) / 960, as a
    // voice at half speed falls back half a sample for each one pushed.
    EXPECT_NEAR (voice.getTaps().phase, 0.25 + 0.5 / 960.0, 1.0e-12);
}

//==============================================================================
TEST (DemonPitchTracker, DecimationFollowsTheRate)
{
    struct Case { double rate; int decimation; int hop; int hold; };
    // The hop is 10 ms at the decimated rate, 110 at 11025 Hz, and the hold is 60 ms at the input
    // rate. A rate of 0 is treated as 48 kHz.
    for (const auto& c : { Case { 44100.0, 4, 110, 2646 }, Case { 48000.0, 4, 120, 2880 }, Case { 96000.0, 8, 120, 5760 },
                           Case { 22050.0, 2, 110, 1323 }, Case { 16000.0, 1, 160, 960 }, Case { 0.0, 4, 120, 2880 } })
    {
        DemonPitchTracker tracker;
        tracker.prepare (c.rate);
        EXPECT_EQ (tracker.getDecimation(), c.decimation) << c.rate;
        EXPECT_EQ (tracker.getHop(), c.hop) << c.rate;
        EXPECT_EQ (tracker.getHold(), c.hold) << c.rate;
    }
}

TEST (DemonPitchTracker, HoldsAVoicedPeriodThenLetsItGo)
{
    DemonPitchTracker tracker;
    tracker.prepare (rate);
    EXPECT_EQ (tracker.getDetector().getMaxLag(), 172);

    const auto tone = makeHarmonicTone (rate, 200.0, 9600, 1, 0.5f);
    for (int i = 0; i < tone.getNumSamples(); ++i)
        tracker.push (tone.getSample (0, i));
    EXPECT_NEAR (tracker.periodSamples(), 240.0f, 1.0f);

    int lostAfter = -1;
    for (int i = 0; i < 9600 && lostAfter < 0; ++i)
    {
        tracker.push (0.0f);
        if (tracker.periodSamples() == 0.0f)
            lostAfter = i;
    }
    EXPECT_GE (lostAfter, 0);
    // The last frame with tone in its window ages out, then the 60 ms hold runs out.
    EXPECT_LE (lostAfter, 344 * 4 + 2880);

    // Without the reset, the tone's history could carry over into the noise.
    tracker.reset();
    const auto noise = makeNoise (9600, 1, 0.5f, 5);
    for (int i = 0; i < noise.getNumSamples(); ++i)
    {
        tracker.push (noise.getSample (0, i));
        ASSERT_EQ (tracker.periodSamples(), 0.0f) << i;
    }
}

//==============================================================================
TEST (FormantCorrector, WarpingMovesTheEnvelope)
{
    const auto r = resonanceLags (1000.0, 0.97);
    // A pole pair peaks slightly below its own angle, here near 973 Hz, which the tolerance of 30
    // Hz allows for.
    EXPECT_NEAR (envelopePeakHz (r), 1000.0, 30.0);
    EXPECT_NEAR (envelopePeakHz (warpEnvelope (r, 1.5)), 1500.0, 60.0);
    EXPECT_NEAR (envelopePeakHz (warpEnvelope (r, 0.7)), 700.0, 60.0);
}

TEST (FormantCorrector, SilentFramesLeaveAPlainEmphasisPair)
{
    DemonRing silent;
    silent.resize (2048);
    FormantWindow window;
    makeFormantWindow (window);
    FormantLags lags;
    formantAutocorrelation (silent, window, rate, lags);
    // Levinson-Durbin divides by an error that starts as lag 0, so this small floor keeps a silent
    // frame from dividing by zero.
    EXPECT_DOUBLE_EQ (lags[0], 1.0e-9);
    for (int j = 1; j <= formantOrder; ++j)
        EXPECT_EQ (lags[(size_t) j], 0.0);

    FormantCorrector corrector;
    corrector.retarget (lags, 1.0, silent, window, rate);
    const auto noise = makeNoise (2048, 1, 0.5f, 8);
    for (int i = 0; i < noise.getNumSamples(); ++i)
        ASSERT_NEAR (corrector.process (noise.getSample (0, i)), noise.getSample (0, i), 1.0e-5f);
    for (float k : corrector.getSynthesis())
        EXPECT_EQ (k, 0.0f);
    EXPECT_EQ (corrector.getGain().current, 1.0f);
}

TEST (FormantCorrector, RunawaySampleIsSilencedAndTheLatticesRestart)
{
    FormantCorrector corrector;
    EXPECT_EQ (corrector.process (1000.0f), 0.0f);
    EXPECT_EQ (corrector.process (0.5f), 0.0f); // the pre-emphasis still remembers the hot sample
    // By now the pre-emphasis remembers just the 0.5, giving -0.2. Nothing else is added, so the
    // later stages did restart from zero.
    EXPECT_NEAR (corrector.process (0.25f), 0.25f - 0.9f * 0.5f, 1.0e-6f);
}

} // namespace demon_voice_test
