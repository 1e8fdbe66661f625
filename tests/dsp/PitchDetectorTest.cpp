/*
 * Checks the pitch detector on synthetic frames whose true period is known. Rate, frequency range
 * and threshold are configured first and fix the lag range and frame length; a detect call then
 * analyses one frame and returns pitch, voicing, confidence and level, while the curves behind the
 * result stay readable on the detector. Several tests run the direct and the FFT form on the same
 * input, because the two must be interchangeable. Others pin down silence, subharmonics and both
 * ends of the lag range.
 */
#include <gtest/gtest.h>

#include "dsp/pitch/PitchDetector.h"
#include "support/RealtimeGuard.h"
#include "support/Signals.h"

#include <cmath>
#include <vector>

namespace pitch_detector_test
{

using zarvik::dsp::PitchDetector;

namespace
{
PitchDetector makeDetector (double rate, float minHz, float maxHz, float threshold, bool fft)
{
    PitchDetector d;
    PitchDetector::Config c;
    c.sampleRate = rate;
    c.minHz = minHz;
    c.maxHz = maxHz;
    c.threshold = threshold;
    c.useFft = fft;
    d.configure (c);
    return d;
}

// The first weight belongs to the fundamental, the next to twice that frequency, and so on.
// Scaling the phase by h shifts the partials by the same time, so the waveform keeps its shape.
std::vector<float> harmonicTone (double rate, double hz, int n, std::initializer_list<float> weights, double phase = 0.3)
{
    std::vector<float> x ((size_t) n, 0.0f);
    const double twoPi = 2.0 * 3.14159265358979323846;
    for (int i = 0; i < n; ++i)
    {
        double s = 0.0;
        int h = 1;
        for (float w : weights)
            s += w * std::sin (twoPi * hz * h * i / rate + phase * h), ++h;
        x[(size_t) i] = (float) s;
    }
    return x;
}
} // namespace

TEST (PitchDetector, SizesFollowRateAndRange)
{
    struct Row { double rate; float lo, hi; bool fft; int minLag, maxLag, frame, fftSize; };
    // The shortest lag is rate / maxHz rounded down and the longest rate / minHz rounded up: 12000
    // / 700 = 17.14 gives 17 and 12000 / 70 = 171.4 gives 172. The frame is twice the longest lag,
    // and the direct form reports an FFT size of 0.
    const Row rows[] = {
        { 48000.0, 60.0f, 1200.0f, true, 40, 800, 1600, 4096 },
        { 44100.0, 60.0f, 1200.0f, true, 36, 735, 1470, 4096 },
        { 96000.0, 60.0f, 1200.0f, true, 80, 1600, 3200, 8192 },
        { 12000.0, 70.0f, 700.0f, false, 17, 172, 344, 0 },
        { 11025.0, 70.0f, 700.0f, false, 15, 158, 316, 0 },
    };
    for (const auto& r : rows)
    {
        auto d = makeDetector (r.rate, r.lo, r.hi, 0.12f, r.fft);
        EXPECT_EQ (d.getMinLag(), r.minLag) << r.rate;
        EXPECT_EQ (d.getMaxLag(), r.maxLag) << r.rate;
        EXPECT_EQ (d.getFrameLength(), r.frame) << r.rate;
        EXPECT_EQ (d.getFftSize(), r.fftSize) << r.rate;
    }
}

TEST (PitchDetector, ToneIsDetectedWithinATenthOfAHertzByBothForms)
{
    for (bool fft : { false, true })
    {
        auto d = makeDetector (48000.0, 60.0f, 1200.0f, 0.12f, fft);
        const auto tone = zarvik::test::makeSine (48000.0, 220.0, d.getFrameLength(), 1, 0.5f);
        const auto r = d.detect (tone.getReadPointer (0));
        EXPECT_TRUE (r.voiced);
        // 220 Hz has a period of 218.18 samples. The nearest whole lag, 218, would read 220.18 Hz
        // and miss the 0.1 Hz margin, so this needs the fractional refinement.
        EXPECT_NEAR (r.frequencyHz, 220.0f, 0.1f) << "fft " << fft;
        EXPECT_GT (r.confidence, 0.95f);
        EXPECT_NEAR (r.rms, 0.5f / std::sqrt (2.0f), 0.01f);
    }
}

TEST (PitchDetector, FftAndDirectFormsAgreeToFloatPrecision)
{
    auto direct = makeDetector (48000.0, 60.0f, 1200.0f, 0.12f, false);
    auto viaFft = makeDetector (48000.0, 60.0f, 1200.0f, 0.12f, true);
    const auto voice = zarvik::test::makeVocalLike (48000.0, 48000, 1);
    for (int start : { 4000, 12000, 20000, 31000 })
    {
        const float* frame = voice.getReadPointer (0, start);
        const auto a = direct.detect (frame);
        const auto b = viaFft.detect (frame);
        // The allowed error grows with the largest difference value, as float rounding does. Lag 0
        // is left out below because a frame never differs from itself.
        float scale = 0.0f;
        for (float v : direct.getDifference())
            scale = std::max (scale, v);
        for (size_t tau = 1; tau < direct.getDifference().size(); ++tau)
            ASSERT_NEAR (direct.getDifference()[tau], viaFft.getDifference()[tau], 1.0e-5f * scale + 1.0e-7f) << tau;
        EXPECT_EQ (a.voiced, b.voiced);
        EXPECT_NEAR (a.lagSamples, b.lagSamples, 1.0e-3f);
        EXPECT_NEAR (a.confidence, b.confidence, 1.0e-4f);
    }
}

TEST (PitchDetector, VoiceLikeFramesFollowTheSungPitch)
{
    // Frames from the middle of each syllable of the vocal-like signal (0.35 s syllables).
    const double rate = 48000.0;
    const auto voice = zarvik::test::makeVocalLike (rate, (int) (2.2 * rate), 1);
    for (bool fft : { false, true })
    {
        auto d = makeDetector (rate, 60.0f, 1200.0f, 0.12f, fft);
        // Centres the frame on t: the first position, 0.0875 s, is sample 4200, so its frame
        // starts at 3400. The last frame ends near 96560, inside the 105600 samples generated.
        const int half = d.getFrameLength() / 2;
        for (int syllable = 0; syllable < 6; ++syllable)
        {
            for (double pos : { 0.25, 0.5, 0.7 })
            {
                const double t = (syllable + pos) * 0.35;
                const int start = (int) (t * rate) - half;
                const auto r = d.detect (voice.getReadPointer (0, start));
                const double expected = zarvik::test::vocalLikePitchHz (t);
                EXPECT_TRUE (r.voiced) << t;
                EXPECT_NEAR (r.frequencyHz, expected, 0.02 * expected) << t << " fft " << fft;
            }
        }
    }
}

TEST (PitchDetector, SilentFrameIsUnvoicedAtTheShortestLag)
{
    auto d = makeDetector (48000.0, 60.0f, 1200.0f, 0.12f, true);
    std::vector<float> silence ((size_t) d.getFrameLength(), 0.0f);
    const auto r = d.detect (silence.data());
    // Silence would make the normalisation 0 / 0; it has to yield 1 and not NaN, which puts the
    // confidence at exactly 0. The lag falls back to minLag, 48000 / 1200 = 40, so the frequency
    // stays finite.
    EXPECT_FALSE (r.voiced);
    EXPECT_EQ (r.confidence, 0.0f);
    EXPECT_EQ (r.rms, 0.0f);
    EXPECT_EQ (r.lagSamples, 40.0f);
    EXPECT_EQ (r.frequencyHz, 1200.0f);
    for (size_t tau = 1; tau < d.getNormalised().size(); ++tau)
        ASSERT_EQ (d.getNormalised()[tau], 1.0f);
}

TEST (PitchDetector, HarmonicTonesAreDetectedAtTheirFundamental)
{
    struct Row { double hz; std::initializer_list<float> weights; };
    // Weak fundamentals and strong upper harmonics, the usual trap for octave errors.
    const Row rows[] = {
        { 110.0, { 0.3f, 1.0f, 0.4f } },
        { 165.0, { 0.2f, 0.5f, 1.0f, 0.3f } },
        { 330.0, { 1.0f, 0.6f, 0.3f, 0.2f, 0.1f } },
        { 95.0, { 0.5f, 0.8f, 0.6f, 0.4f, 0.3f, 0.2f } },
    };
    for (bool fft : { false, true })
    {
        auto d = makeDetector (48000.0, 60.0f, 1200.0f, 0.12f, fft);
        for (const auto& row : rows)
        {
            const auto x = harmonicTone (48000.0, row.hz, d.getFrameLength(), row.weights);
            const auto r = d.detect (x.data());
            EXPECT_TRUE (r.voiced) << row.hz;
            EXPECT_NEAR (r.frequencyHz, row.hz, row.hz * 0.002) << row.hz;
        }
    }
}

TEST (PitchDetector, SubharmonicCheckMovesToTheTruePeriod)
{
    // A 300 Hz tone with a quieter 150 Hz partial: the first dip sits at 300 Hz, the true
    // period is twice that lag.
    auto d = makeDetector (12000.0, 70.0f, 700.0f, 0.15f, false);
    // The copy differs in one flag. At 12 kHz the 300 Hz dip is at lag 40, where the weak 150 Hz
    // partial has turned by half a period and hardly raises the difference; at lag 80 both
    // partials repeat.
    auto off = d;
    auto cfg = d.getConfig();
    cfg.subharmonicCheck = false;
    off.configure (cfg);

    const auto x = harmonicTone (12000.0, 150.0, d.getFrameLength(), { 0.12f, 1.0f });
    const auto without = off.detect (x.data());
    const auto with = d.detect (x.data());
    EXPECT_NEAR (without.frequencyHz, 300.0f, 2.0f);
    EXPECT_TRUE (with.voiced);
    EXPECT_NEAR (with.frequencyHz, 150.0f, 1.0f);
}

TEST (PitchDetector, ShortestLagsAreNeverVoiced)
{
    // 1200 Hz at 48 kHz is lag 40 = minLag; 1170 Hz rounds to lag 41 = minLag + 1.
    for (double hz : { 1200.0, 1180.0 })
    {
        // A pure sine is strongly periodic, so the unvoiced result comes from the lag limit and
        // not from a weak match. 1180 Hz has a period of 40.68 samples, closest to lag 41.
        auto d = makeDetector (48000.0, 60.0f, 1200.0f, 0.12f, true);
        const auto x = harmonicTone (48000.0, hz, d.getFrameLength(), { 1.0f });
        const auto r = d.detect (x.data());
        EXPECT_FALSE (r.voiced) << hz;
    }
}

TEST (PitchDetector, RefinementStaysWithinHalfASample)
{
    // Two-tone frames on which the chosen integer lag is not a local minimum of the
    // normalised difference; an unbounded parabola moves the lag by more than a sample.
    struct Row { double rate; float lo, hi, threshold; double f1, f2, a2; };
    const Row rows[] = {
        { 48000.0, 60.0f, 1200.0f, 0.12f, 279.418, 986.515, 0.2107 },
        { 12000.0, 70.0f, 700.0f, 0.15f, 296.979, 720.838, 0.2871 },
    };
    for (const auto& row : rows)
    {
        for (bool fft : { false, true })
        {
            auto d = makeDetector (row.rate, row.lo, row.hi, row.threshold, fft);
            std::vector<float> x ((size_t) d.getFrameLength());
            const double twoPi = 2.0 * 3.14159265358979323846;
            for (size_t i = 0; i < x.size(); ++i)
                x[i] = (float) (std::sin (twoPi * row.f1 * (double) i / row.rate)
                                + row.a2 * std::sin (twoPi * row.f2 * (double) i / row.rate + 1.0));
            const auto r = d.detect (x.data());

            // The integer lag is the one whose normalised value gave the confidence.
            const auto& n = d.getNormalised();
            int c = -1;
            // The exact comparison relies on the confidence being taken from the stored value of
            // the integer lag. Several lags can hold the same value; the one nearest to the
            // reported lag is then chosen.
            for (int k = 0; k < (int) n.size(); ++k)
                if (1.0f - n[(size_t) k] == r.confidence && (c < 0 || std::abs ((float) k - r.lagSamples) < std::abs ((float) c - r.lagSamples)))
                    c = k;
            ASSERT_GE (c, 0);
            // A parabola through three points has its vertex within half a sample when the middle
            // one is lowest: 1, 1, 3 gives -0.5. With 0.5, 1, 3 the middle is not lowest and the
            // vertex lies at -0.83.
            EXPECT_LE (std::abs (r.lagSamples - (float) c), 0.5f) << row.f1 << " fft " << fft;
            EXPECT_GT (r.frequencyHz, 0.0f);
        }
    }
}

TEST (PitchDetector, DescentReachingTheLongestLagIsNotRefined)
{
    // A 66 Hz tone seen by a detector whose longest lag (172) is shorter than its period
    // (182): the dip keeps falling up to maxLag.
    auto d = makeDetector (12000.0, 70.0f, 700.0f, 0.5f, false);
    const auto x = harmonicTone (12000.0, 66.0, d.getFrameLength(), { 1.0f });
    const auto r = d.detect (x.data());
    EXPECT_TRUE (r.voiced);
    // Lag 172 is the last one, so there is no right-hand neighbour for a parabola and the whole
    // number is returned exactly.
    EXPECT_EQ (r.lagSamples, (float) d.getMaxLag());
}

TEST (PitchDetector, DetectionDoesNotAllocate)
{
    auto d = makeDetector (48000.0, 60.0f, 1200.0f, 0.12f, true);
    const auto tone = zarvik::test::makeSine (48000.0, 220.0, d.getFrameLength(), 1);
    // The guard starts after the configuration and the tone, which may allocate; detect has to
    // work without new storage.
    zarvik::test::RealtimeGuard allocs;
    const auto r = d.detect (tone.getReadPointer (0));
    EXPECT_TRUE (allocs.clean());
    EXPECT_TRUE (r.voiced);
}

} // namespace pitch_detector_test
