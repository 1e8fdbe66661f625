// The harmonic check behind the pitch network: a reading that is a harmonic of the voice is settled
// from the frame's spectrum; everything else keeps the network's reading. One frame never raises a
// reading, because a voice with weak odd harmonics looks like one an octave higher.
#include "dsp/pitch/F0HarmonicCheck.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <random>
#include <vector>

namespace
{
constexpr double kFeed = 16000.0;

/** A 1024-sample frame at 16 kHz: harmonics of f0 at the given levels in dB (index 0 is the
    fundamental; a level below -200 leaves the harmonic out), white noise at snrDb below the voice. */
std::vector<float> voiceFrame (double f0, const std::vector<double>& levelsDb, double snrDb = 200.0, unsigned seed = 1)
{
    std::vector<float> x (1024, 0.0f);
    std::mt19937 rng (seed);
    std::uniform_real_distribution<double> phase (0.0, 6.283185307179586);
    double power = 0.0;
    for (size_t h = 0; h < levelsDb.size(); ++h)
    {
        if (levelsDb[h] < -200.0 || f0 * (double) (h + 1) > 7500.0)
            continue;
        const double a = std::pow (10.0, levelsDb[h] / 20.0), p = phase (rng);
        power += 0.5 * a * a;
        for (size_t i = 0; i < x.size(); ++i)
            x[i] += (float) (a * std::cos (6.283185307179586 * f0 * (double) (h + 1) * (double) i / kFeed + p));
    }
    std::normal_distribution<double> noise (0.0, std::sqrt (power) * std::pow (10.0, -snrDb / 20.0));
    for (auto& v : x)
        v += (float) noise (rng) + 0.2f; // and a steady offset, as a glottal source has
    return x;
}

/** White noise through an 80 Hz wide resonance at `centreHz` (breath through a formant), `n`
    samples after 2048 that let the resonance settle. */
std::vector<double> breathThroughFormant (size_t n, double centreHz, std::mt19937& rng)
{
    std::normal_distribution<double> g;
    const double r = std::exp (-3.141592653589793 * 80.0 / kFeed), w = 6.283185307179586 * centreHz / kFeed;
    std::vector<double> out (n);
    double y1 = 0.0, y2 = 0.0;
    for (int i = -2048; i < (int) n; ++i)
    {
        const double y = g (rng) + 2.0 * r * std::cos (w) * y1 - r * r * y2;
        y2 = y1;
        y1 = y;
        if (i >= 0)
            out[(size_t) i] = y;
    }
    return out;
}

/** Adds `noise` to `x`, `belowDb` under the power of `x` about `mean`. */
void addUnder (std::vector<float>& x, const std::vector<double>& noise, double belowDb, double mean = 0.0)
{
    double voice = 0.0, power = 0.0;
    for (size_t i = 0; i < x.size(); ++i)
    {
        power += noise[i] * noise[i];
        voice += (x[i] - mean) * (x[i] - mean);
    }
    const double gain = std::sqrt (voice / power) * std::pow (10.0, -belowDb / 20.0);
    for (size_t i = 0; i < x.size(); ++i)
        x[i] += (float) (gain * noise[i]);
}

/** A high close vowel: harmonics of f0 (levels in dB as above) and breath through a first
    formant at half the pitch (80 Hz wide), louder in each cycle's open phase, breathDb below the
    voice. The pulses shape the breath, so what it leaves at the odd multiples of f0 / 2 keeps
    some step with the voice. */
std::vector<float> breathyCloseVowel (double f0, const std::vector<double>& levelsDb, double breathDb, unsigned seed)
{
    auto x = voiceFrame (f0, levelsDb, 30.0, seed);
    std::mt19937 rng (seed + 100);
    auto breath = breathThroughFormant (x.size(), 0.5 * f0, rng);
    for (size_t i = 0; i < breath.size(); ++i)
        breath[i] *= 0.85 + 0.15 * std::cos (6.283185307179586 * f0 * (double) i / kFeed);
    // The voice's power is taken about its pulses' mean level.
    addUnder (x, breath, breathDb, 0.2);
    return x;
}
} // namespace

TEST (TrackerHarmonicCheck, SettlesPlainRatiosAndKeepsEverythingElse)
{
    const double off = -300.0;
    // /a/ at 410 Hz with its third harmonic on a formant; a 950 Hz voice seen as 475 Hz with
    // nothing at the odd multiples; an ordinary voice; a pure tone.
    const auto thirdOnFormant = voiceFrame (410.0, { -25.0, -30.0, 0.0, -20.0, -24.0, -30.0 });
    const auto highVoice = voiceFrame (950.0, { 0.0, -6.0, -12.0, -18.0 });
    const auto ordinary = voiceFrame (220.0, { 0.0, -3.0, -6.0, -9.0, -12.0, -15.0, -18.0, -21.0 });
    const auto noisyOrdinary = voiceFrame (300.0, { 0.0, -3.0, -6.0, -9.0, -12.0, -15.0 }, 10.0, 7);
    // A high /a/ with its second harmonic on the first formant, in noise: the fundamental stands
    // some 17 dB over the floor, far under the harmonic the network may read.
    const auto secondOnFormant = voiceFrame (650.0, { -19.0, 0.0, -19.0, -1.0, -20.0 }, 14.0, 5);
    const auto evenOnly = voiceFrame (300.0, { -12.0, 0.0, -8.0, off, off, off }, 200.0, 3); // real but weak odd
    // A 400 Hz voice whose fundamental stands only some 11 dB over the noise floor: too faint for
    // the spectrum alone, but the waveform repeats over 2.5 ms, not over the 1.25 ms of 800 Hz.
    const auto faintFundamental = voiceFrame (400.0, { -23.0, 0.0, -3.0, -8.0, -10.0, -14.0 }, 14.0, 4);
    const auto tone = voiceFrame (1230.0, { 0.0 });
    std::vector<float> whiteNoise (1024);
    std::mt19937 rng (11);
    std::normal_distribution<float> g;
    for (auto& v : whiteNoise)
        v = g (rng);

    struct Case
    {
        const char* what;
        const std::vector<float>* frame;
        double read, expected;
    };
    const Case cases[] = {
        { "third harmonic read as the pitch", &thirdOnFormant, 1230.0, 410.0 },
        { "third harmonic voice read right", &thirdOnFormant, 410.0, 410.0 },
        { "second harmonic on a formant read as the pitch, in noise", &secondOnFormant, 1300.0, 650.0 },
        { "second harmonic on a formant read right, in noise", &secondOnFormant, 650.0, 650.0 },
        { "nothing under an octave-low reading: kept, never raised", &highVoice, 475.0, 475.0 },
        { "high voice read right", &highVoice, 950.0, 950.0 },
        { "ordinary voice", &ordinary, 220.0, 220.0 },
        { "ordinary voice in noise", &noisyOrdinary, 300.0, 300.0 },
        { "weak fundamental 12 dB down is still the pitch", &evenOnly, 300.0, 300.0 },
        { "faint fundamental under an octave-high reading, in noise", &faintFundamental, 800.0, 400.0 },
        { "faint fundamental voice read right", &faintFundamental, 400.0, 400.0 },
        { "pure tone", &tone, 1230.0, 1230.0 },
        { "white noise", &whiteNoise, 500.0, 500.0 },
    };
    zarvik::dsp::F0HarmonicCheck check;
    for (const auto& c : cases)
        EXPECT_NEAR (check.settle (c.frame->data(), 1024, c.read), c.expected, 1e-9) << c.what;
}

// One frame of a high voice with nothing at the odd multiples of half its pitch looks the same as
// a lower voice whose fundamental is weak; the frame before settles which one it is, once the odd
// multiples prove to be noise rather than harmonics that keep step with the even ones. The same
// holds a twelfth apart.
TEST (TrackerHarmonicCheck, RaisesALowReadingOnlyAfterAFrameReadThatHigh)
{
    // An 880 Hz voice in noise, and a 440 Hz voice with its second harmonic on a formant: its
    // fundamental and third harmonic some 20 dB down, as faint against the noise as the noise
    // at 440 Hz and 1320 Hz is in the high voice.
    const auto highVoice = voiceFrame (880.0, { 0.0, -8.0, -14.0, -20.0 }, 16.0, 21);
    const auto lowVoice = voiceFrame (440.0, { -20.0, 0.0, -22.0, -12.0, -30.0, -24.0 }, 16.0, 22);
    // The same a twelfth apart: a 900 Hz voice, and a 300 Hz voice with its third harmonic on a formant.
    const auto higherVoice = voiceFrame (900.0, { 0.0, -8.0, -14.0 }, 16.0, 23);
    const auto thirdOnFormant = voiceFrame (300.0, { -20.0, -21.0, 0.0, -18.0, -24.0, -12.0 }, 16.0, 24);

    struct Case
    {
        const char* what;
        const std::vector<float>* frame;
        double read, before, expected;
    };
    const Case cases[] = {
        { "high voice read an octave low after a frame read right", &highVoice, 440.0, 880.0, 880.0 },
        { "the frame before read a few cents off", &highVoice, 440.0, 895.0, 880.0 },
        { "no frame before: one frame cannot tell", &highVoice, 440.0, 0.0, 440.0 },
        { "the frame before read the same octave", &highVoice, 440.0, 440.0, 440.0 },
        { "the frame before read another note", &highVoice, 440.0, 990.0, 440.0 },
        { "high voice read right", &highVoice, 880.0, 880.0, 880.0 },
        { "weak fundamental in step with its harmonics: kept after an octave-high frame", &lowVoice, 440.0, 880.0, 440.0 },
        { "weak fundamental voice read right", &lowVoice, 440.0, 440.0, 440.0 },
        { "high voice read a twelfth low after a frame read right", &higherVoice, 300.0, 900.0, 900.0 },
        { "no frame before: kept a twelfth low", &higherVoice, 300.0, 0.0, 300.0 },
        { "third harmonic on a formant in step with the rest: kept after a frame read as it", &thirdOnFormant, 300.0, 900.0, 300.0 },
    };
    zarvik::dsp::F0HarmonicCheck check;
    for (const auto& c : cases)
        EXPECT_NEAR (check.settle (c.frame->data(), 1024, c.read, c.before), c.expected, 1e-9) << c.what;
}

// Breath through the first formant of a high /i/ or /u/ sits at half the pitch, and the glottal
// pulses that shape it put it partly in step with the voice. Read an octave low after a frame read
// right, such a frame is raised when the raised reading's own second harmonic stands clear; a
// raised reading without that harmonic, or one above the sung range, keeps its reading (and a
// voice whose odd harmonics keep firm step keeps it too, as the test above shows).
TEST (TrackerHarmonicCheck, RaisesAHighCloseVowelReadAnOctaveLowOnItsBreath)
{
    const std::vector<double> voice { 0.0, -10.0, -20.0 };
    const auto closeVowel = breathyCloseVowel (760.0, voice, 18.0, 33);
    const auto noSecond = breathyCloseVowel (760.0, { 0.0 }, 18.0, 33);
    const auto aboveSung = breathyCloseVowel (1060.0, voice, 18.0, 31);

    struct Case
    {
        const char* what;
        const std::vector<float>* frame;
        double read, before, expected;
    };
    const Case cases[] = {
        { "close vowel read an octave low on its breath after a frame read right", &closeVowel, 380.0, 760.0, 760.0 },
        { "no frame before: kept", &closeVowel, 380.0, 0.0, 380.0 },
        { "close vowel read right", &closeVowel, 760.0, 760.0, 760.0 },
        { "no second harmonic of the raised reading: kept", &noSecond, 380.0, 760.0, 380.0 },
        { "raised reading above the sung range: kept", &aboveSung, 530.0, 1060.0, 530.0 },
    };
    zarvik::dsp::F0HarmonicCheck check;
    for (const auto& c : cases)
        EXPECT_NEAR (check.settle (c.frame->data(), 1024, c.read, c.before), c.expected, 1e-9) << c.what;
}

TEST (TrackerHarmonicCheck, BadInputKeepsTheReading)
{
    zarvik::dsp::F0HarmonicCheck check;
    auto frame = voiceFrame (410.0, { -25.0, -30.0, 0.0, -20.0 });
    EXPECT_EQ (check.settle (frame.data(), 1024, 0.0), 0.0);
    EXPECT_EQ (check.settle (nullptr, 1024, 1230.0), 1230.0);
    EXPECT_EQ (check.settle (frame.data(), 512, 1230.0), 1230.0);
    EXPECT_TRUE (std::isnan (check.settle (frame.data(), 1024, std::numeric_limits<double>::quiet_NaN())));
    EXPECT_EQ (check.settle (frame.data(), 1024, 410.0, std::numeric_limits<double>::quiet_NaN()), 410.0);
    EXPECT_EQ (check.settle (frame.data(), 1024, 410.0, std::numeric_limits<double>::infinity()), 410.0);
    EXPECT_EQ (check.settle (frame.data(), 1024, 410.0, -820.0), 410.0);

    // Non-finite samples count as silence and never reach the answer.
    for (size_t i = 0; i < frame.size(); i += 97)
        frame[i] = std::numeric_limits<float>::infinity();
    const double settled = check.settle (frame.data(), 1024, 1230.0);
    EXPECT_TRUE (settled == 1230.0 || settled == 410.0) << settled;
}

namespace
{
/** A held note at 16 kHz: harmonics of f0 at the given levels in dB (index 0 the fundamental),
    each cycle's phase wobbled by up to `jitter` of a cycle, white noise at snrDb below the voice. */
std::vector<float> heldNote (double f0, const std::vector<double>& levelsDb, double snrDb, double jitter, unsigned seed, int length)
{
    std::mt19937 rng (seed);
    std::uniform_real_distribution<double> phase (0.0, 6.283185307179586);
    std::normal_distribution<double> gauss;
    std::vector<double> start (levelsDb.size()), amp (levelsDb.size());
    double power = 0.0;
    for (size_t h = 0; h < levelsDb.size(); ++h)
    {
        start[h] = phase (rng);
        amp[h] = std::pow (10.0, levelsDb[h] / 20.0);
        power += 0.5 * amp[h] * amp[h];
    }
    std::vector<float> x ((size_t) length);
    double p = 0.0, wobble = 0.0;
    long cycle = -1;
    for (int i = 0; i < length; ++i)
    {
        p += 6.283185307179586 * f0 / kFeed;
        if ((long) (p / 6.283185307179586) != cycle)
        {
            cycle = (long) (p / 6.283185307179586);
            wobble = jitter * 6.283185307179586 * gauss (rng);
        }
        double v = 0.0;
        for (size_t h = 0; h < levelsDb.size(); ++h)
            v += amp[h] * std::cos ((double) (h + 1) * (p + wobble) + start[h]);
        x[(size_t) i] = (float) v;
    }
    const double sigma = std::sqrt (power) * std::pow (10.0, -snrDb / 20.0);
    for (auto& v : x)
        v += (float) (sigma * gauss (rng));
    return x;
}

/** The readings a tracker publishes for the note's frames, one every 10 ms, when the network
    reads `read[k]` for frame k, with `activationAtHalf` at half its reading: each frame settled,
    then followed along the note. */
std::vector<double> followedReadings (zarvik::dsp::F0HarmonicCheck& check, const std::vector<float>& x, const std::vector<double>& read,
                                      std::vector<double>* settled = nullptr, double activationAtHalf = 0.0)
{
    std::vector<double> out;
    double before = 0.0;
    for (size_t k = 0; k < read.size() && 160 * k + 1024 <= x.size(); ++k)
    {
        const double hz = check.settle (x.data() + 160 * k, 1024, read[k], before);
        if (settled != nullptr)
            settled->push_back (hz);
        out.push_back (check.followNote (hz, activationAtHalf));
        before = hz;
    }
    return out;
}
} // namespace

// A voice whose second harmonic sits on a formant and whose fundamental is under the noise reads
// an octave high, and no one frame shows the fundamental clearly enough to settle it. Along the
// note the fundamental adds up, in step with its second harmonic, and the note comes down an
// octave after a few frames and stays down.
TEST (TrackerHarmonicCheck, HalvesANoteReadAnOctaveHighOnceItsBuriedFundamentalAddsUp)
{
    for (const double snr : { 12.0, 16.0, 20.0 })
    {
        const auto x = heldNote (460.0, { -38.0, 0.0, -30.0, -16.0, -30.0, -24.0 }, snr, 0.01, 5, 8000);
        zarvik::dsp::F0HarmonicCheck check;
        std::vector<double> settled;
        const auto out = followedReadings (check, x, std::vector<double> (40, 920.0), &settled);
        ASSERT_EQ (out.size(), 40u);
        size_t halved = out.size();
        for (size_t k = 0; k < out.size(); ++k)
        {
            EXPECT_EQ (settled[k], 920.0) << "one frame cannot tell, frame " << k << ", noise " << snr << " dB down";
            if (halved == out.size() && out[k] == 460.0)
                halved = k;
        }
        EXPECT_GE (halved, 5u) << snr;
        EXPECT_LE (halved, 15u) << snr;
        for (size_t k = halved; k < out.size(); ++k)
            EXPECT_EQ (out[k], 460.0) << "frame " << k << ", noise " << snr << " dB down";
    }
}

// A 345 Hz voice read an octave high, at 690 Hz, is under the pitch from which a note is halved on
// its sum alone, and its fundamental, 36 dB or more under the second harmonic, adds up only slowly.
// When the network itself also hears the lower octave over the note, the note comes down after a
// few frames and stays down. It keeps its reading when the network hardly hears the lower octave,
// or when the reading adds up against twice it (a clear fourth harmonic, little noise), as the
// pitch of a voice does.
TEST (TrackerHarmonicCheck, HalvesANoteTheNetworkAlsoHearsAnOctaveLower)
{
    struct Case
    {
        double fundamentalDb, fourthDb, snr, activation;
        bool halved;
    };
    const Case cases[] = {
        { -36.0, -36.0, 12.0, 0.4, true },  { -36.0, -36.0, 16.0, 0.4, true },  { -36.0, -36.0, 20.0, 0.4, true },
        { -40.0, -36.0, 12.0, 0.4, true },  { -40.0, -36.0, 20.0, 0.4, true },  { -36.0, -36.0, 16.0, 0.1, false },
        { -40.0, -36.0, 20.0, 0.1, false }, { -36.0, -24.0, 20.0, 0.4, false }, { -40.0, -24.0, 20.0, 0.4, false },
    };
    for (const auto& c : cases)
    {
        const auto x = heldNote (345.0, { c.fundamentalDb, 0.0, -14.0, c.fourthDb, -24.0, c.fourthDb }, c.snr, 0.01, 5, 8000);
        zarvik::dsp::F0HarmonicCheck check;
        std::vector<double> settled;
        const auto out = followedReadings (check, x, std::vector<double> (40, 690.0), &settled, c.activation);
        ASSERT_EQ (out.size(), 40u);
        size_t halved = out.size();
        for (size_t k = 0; k < out.size(); ++k)
        {
            EXPECT_EQ (settled[k], 690.0) << "one frame cannot tell, frame " << k;
            if (halved == out.size() && out[k] == 345.0)
                halved = k;
        }
        const auto what = ::testing::Message() << c.fundamentalDb << " dB, fourth " << c.fourthDb << " dB, noise " << c.snr
                                                << " dB down, activation " << c.activation;
        if (! c.halved)
        {
            EXPECT_EQ (halved, out.size()) << what;
            continue;
        }
        EXPECT_GE (halved, 5u) << what;
        EXPECT_LE (halved, 10u) << what;
        for (size_t k = halved; k < out.size(); ++k)
            EXPECT_EQ (out[k], 345.0) << "frame " << k << ", " << what;
    }
}

// The network's activation at half a reading alone halves nothing: a 690 Hz voice with nothing under
// it keeps its reading however strongly the network also hears 345 Hz.
TEST (TrackerHarmonicCheck, KeepsAHighVoiceTheNetworkAlsoHearsLowerWithNothingUnderIt)
{
    for (const double jitter : { 0.0, 0.01, 0.02 })
        for (unsigned seed = 1; seed <= 5; ++seed)
        {
            const auto x = heldNote (690.0, { 0.0, -8.0, -14.0, -20.0 }, 14.0, jitter, seed, 8000);
            zarvik::dsp::F0HarmonicCheck check;
            const auto out = followedReadings (check, x, std::vector<double> (40, 690.0), nullptr, 0.8);
            ASSERT_EQ (out.size(), 40u);
            for (size_t k = 0; k < out.size(); ++k)
                EXPECT_EQ (out[k], 690.0) << "frame " << k << ", jitter " << jitter << ", seed " << seed;
        }
}

// A high voice has nothing under it but noise, and the part of a jittery voice that alternates from
// cycle to cycle; neither adds up, so the note keeps its reading.
TEST (TrackerHarmonicCheck, KeepsAHighVoiceWithNothingUnderIt)
{
    for (const double jitter : { 0.0, 0.01, 0.02 })
        for (unsigned seed = 1; seed <= 5; ++seed)
        {
            const auto x = heldNote (920.0, { 0.0, -8.0, -14.0, -20.0 }, 14.0, jitter, seed, 8000);
            zarvik::dsp::F0HarmonicCheck check;
            const auto out = followedReadings (check, x, std::vector<double> (40, 920.0));
            ASSERT_EQ (out.size(), 40u);
            for (size_t k = 0; k < out.size(); ++k)
                EXPECT_EQ (out[k], 920.0) << "frame " << k << ", jitter " << jitter << ", seed " << seed;
        }
}

namespace
{
/** A held note at 16 kHz whose cycles alternate long and short for `alternating` samples, then
    wobble at random: harmonics of f0 at the given levels in dB, each cycle's phase pushed by
    `wobble` of a cycle, forward on even cycles and back on odd ones, then by as much at random;
    white noise 20 dB under the voice. */
std::vector<float> alternatingNote (double f0, const std::vector<double>& levelsDb, double wobble, int alternating, double snrDb, int length)
{
    std::mt19937 rng (3);
    std::normal_distribution<double> gauss;
    const double twoPi = 6.283185307179586;
    double power = 0.0;
    for (const double db : levelsDb)
        power += 0.5 * std::pow (10.0, db / 10.0);
    std::vector<float> x ((size_t) length);
    double p = 0.0, push = 0.0;
    long last = -1;
    for (int i = 0; i < length; ++i)
    {
        p += twoPi * f0 / kFeed;
        if (const long cycle = (long) (p / twoPi); cycle != last)
        {
            last = cycle;
            push = twoPi * wobble * (i >= alternating ? gauss (rng) : cycle % 2 == 0 ? 1.0 : -1.0);
        }
        double v = 0.0;
        for (size_t h = 0; h < levelsDb.size(); ++h)
            v += std::pow (10.0, levelsDb[h] / 20.0) * std::cos ((double) (h + 1) * (p + push) + 0.7 * (double) h);
        x[(size_t) i] = (float) (v + std::sqrt (power) * std::pow (10.0, -snrDb / 20.0) * gauss (rng));
    }
    return x;
}
} // namespace

// A voice whose cycles alternate long and short has a component at half its pitch, in step with it:
// while that lasts, the note is halved like one read an octave high. The cycle-to-cycle wobble of a
// jittery voice does the same for a run of frames now and then, until the wobble goes the other way:
// once the wobble is random again, what the run added up is lost in what follows and the note gets
// its reading back. (A buried fundamental keeps adding up, and its note stays halved: see above.)
TEST (TrackerHarmonicCheck, GivesAHalvedNoteItsReadingBackWhenWhatHalvedItCancels)
{
    struct Case
    {
        const char* what;
        double f0, wobble, snr; // wobble: of a cycle; noise: dB under the voice
        int alternating;        // samples
        size_t givenBackBy;     // frame by which the note reads f0 again
    };
    const Case cases[] = {
        { "an 800 Hz voice alternating for 120 ms", 800.0, 0.007, 16.0, 1920, 16 },
        { "an 850 Hz voice alternating for 120 ms", 850.0, 0.007, 16.0, 1920, 23 },
        { "a 950 Hz voice alternating for 120 ms", 950.0, 0.008, 16.0, 1920, 27 },
    };
    const std::vector<double> levels { 0.0, -4.0, -12.0, -18.0, -24.0 };
    for (const auto& c : cases)
    {
        const auto x = alternatingNote (c.f0, levels, c.wobble, c.alternating, c.snr, 8000);
        zarvik::dsp::F0HarmonicCheck check;
        const auto out = followedReadings (check, x, std::vector<double> (40, c.f0));
        ASSERT_EQ (out.size(), 40u);
        bool halvedAlong = false; // by the note, past the frames the frame check alone may halve
        for (size_t k = 6; k < c.givenBackBy; ++k)
            halvedAlong = halvedAlong || out[k] == 0.5 * c.f0;
        EXPECT_TRUE (halvedAlong) << c.what << ": halved while it alternates in one step";
        for (size_t k = c.givenBackBy; k < out.size(); ++k)
            EXPECT_EQ (out[k], c.f0) << c.what << ", frame " << k;
    }
}

// A few frames of a 250 Hz voice read an octave low, too low for the frame check to raise: once the
// note's own pitch has added up they come back to it; before that they keep their reading.
TEST (TrackerHarmonicCheck, BringsFramesAnOctaveOffBackToAConfirmedNote)
{
    const auto x = heldNote (250.0, { 0.0, -6.0, -12.0, -18.0, -24.0 }, 20.0, 0.01, 7, 8000);
    std::vector<double> read (40, 250.0);
    for (const size_t k : { 1u, 2u, 12u, 13u, 14u, 30u })
        read[k] = 125.0;
    zarvik::dsp::F0HarmonicCheck check;
    std::vector<double> settled;
    const auto out = followedReadings (check, x, read, &settled);
    ASSERT_EQ (out.size(), 40u);
    for (size_t k = 0; k < out.size(); ++k)
    {
        EXPECT_EQ (settled[k], read[k]) << "frame " << k;
        EXPECT_EQ (out[k], k < 3 ? read[k] : 250.0) << "frame " << k;
    }
}

// Frames read an octave off just after a note's onset, its fourth to sixth frames: the note's own
// pitch has added up about as well as those few frames allow, so they come back to it. A voice whose
// first frames read an octave high (its fundamental under the noise) keeps the frames that then read
// its pitch: the note's pitch there is the voice's second harmonic, which adds up, but its third
// harmonic, under that, adds up too. Nor does a high voice whose first frames read an octave low go
// down to them: nothing adds up at their pitch.
TEST (TrackerHarmonicCheck, BringsFramesAnOctaveOffBackEarlyInAClearNote)
{
    struct Case
    {
        const char* what;
        double f0;
        std::vector<double> levelsDb;
        double snrDb, first, then; // read for frames 0-2, then for frames 3-5; f0 after that
        double expected;           // published for frames 3-5
    };
    const std::vector<double> voice { 0.0, -6.0, -12.0, -18.0, -24.0 };
    const Case cases[] = {
        { "a 250 Hz voice read an octave low", 250.0, voice, 20.0, 250.0, 125.0, 250.0 },
        { "a 250 Hz voice read an octave low, noise 12 dB down", 250.0, voice, 12.0, 250.0, 125.0, 250.0 },
        { "a 440 Hz voice read an octave low", 440.0, voice, 20.0, 440.0, 220.0, 440.0 },
        { "a 460 Hz voice first read high, third harmonic 10 dB down", 460.0, { -38.0, 0.0, -10.0, -16.0, -30.0, -24.0 }, 16.0, 920.0,
          460.0, 460.0 },
        { "a 460 Hz voice first read high, third harmonic 20 dB down, noise 12 dB down", 460.0, { -38.0, 0.0, -20.0, -16.0, -30.0, -24.0 },
          12.0, 920.0, 460.0, 460.0 },
        { "a 920 Hz voice first read an octave low", 920.0, { 0.0, -8.0, -14.0, -20.0 }, 14.0, 460.0, 920.0, 920.0 },
    };
    for (const auto& c : cases)
    {
        const auto x = heldNote (c.f0, c.levelsDb, c.snrDb, 0.01, 7, 8000);
        std::vector<double> read (40, c.f0);
        for (size_t k = 0; k < 6; ++k)
            read[k] = k < 3 ? c.first : c.then;
        zarvik::dsp::F0HarmonicCheck check;
        std::vector<double> settled;
        const auto out = followedReadings (check, x, read, &settled);
        ASSERT_EQ (out.size(), 40u);
        for (size_t k = 3; k < 6; ++k)
        {
            EXPECT_EQ (settled[k], read[k]) << c.what << ", frame " << k << ": one frame cannot tell";
            EXPECT_EQ (out[k], c.expected) << c.what << ", frame " << k;
        }
    }
}

// A note confirmed at 220 Hz and, without a break, a sound an octave up that has nothing at 220 Hz
// (a voice leaping an octave, a test tone): the sound keeps its own reading. The note's sums still
// say 220 Hz, but the frames no longer have it. A leap down an octave comes down too, once the
// new voice's own fundamental adds up under the note.
TEST (TrackerHarmonicCheck, FollowsASoundAnOctaveAwayFromAConfirmedNote)
{
    struct Case
    {
        const char* what;
        double from, to;
        std::vector<double> levelsDb;
        double snrDb;
        size_t settledBy; // the first frame from which every reading is the new sound's
    };
    const std::vector<double> voice { 0.0, -6.0, -12.0, -18.0 };
    const Case cases[] = {
        { "a pure tone an octave up", 220.0, 440.0, { 0.0 }, 200.0, 30 },
        { "a voice leaping up, noise 20 dB down", 220.0, 440.0, voice, 20.0, 30 },
        { "a voice leaping up, noise 12 dB down", 220.0, 440.0, voice, 12.0, 30 },
        { "a voice leaping down", 440.0, 220.0, voice, 20.0, 40 },
    };
    for (const auto& c : cases)
    {
        auto x = heldNote (c.from, { 0.0, -6.0, -12.0, -18.0, -24.0 }, 20.0, 0.01, 3, 4800);
        const auto next = heldNote (c.to, c.levelsDb, c.snrDb, 0.01, 4, 4800);
        x.insert (x.end(), next.begin(), next.end());
        // Frames 0-23 lie in the note, 30-53 in the sound an octave away.
        std::vector<double> read (54, c.from);
        for (size_t k = 27; k < read.size(); ++k)
            read[k] = c.to;
        zarvik::dsp::F0HarmonicCheck check;
        const auto out = followedReadings (check, x, read);
        ASSERT_EQ (out.size(), 54u);
        for (size_t k = 0; k < 24; ++k)
            EXPECT_EQ (out[k], c.from) << c.what << ", frame " << k;
        for (size_t k = c.settledBy; k < out.size(); ++k)
            EXPECT_EQ (out[k], c.to) << c.what << ", frame " << k;
    }
}

// Breath through a first formant near half the pitch of a high voice can read as the pitch, frame
// after frame, with nothing before it to lean on. Along the note such a reading never adds up
// against twice it, and the frame's odd multiples of it are faint: from the note's fifth frame the
// reading goes up an octave on 40 % of the frames or more (breath in a narrow band adds up a little
// now and then, and such a frame keeps its reading). A voice an octave lower with the same faint
// odd harmonics keeps its reading: its fundamental adds up.
TEST (TrackerHarmonicCheck, RaisesAHighVoiceReadOnTheBreathUnderIt)
{
    struct Case
    {
        const char* what;
        double f0;
        std::vector<double> levelsDb;
        double breathDb; // the breath near 475 Hz below the voice; 200 for none
        double minRaised, maxRaised; // the share of frames 4-39 published at 950 Hz
    };
    const Case cases[] = {
        { "950 Hz voice, breath at 475 Hz", 950.0, { 0.0, -8.0, -14.0, -20.0 }, 16.0, 0.4, 1.0 },
        { "475 Hz voice, faint odd harmonics", 475.0, { -14.0, 0.0, -16.0, -6.0, -20.0, -10.0 }, 200.0, 0.0, 0.0 },
    };
    for (const auto& c : cases)
        for (unsigned seed = 1; seed <= 3; ++seed)
        {
            auto x = heldNote (c.f0, c.levelsDb, 30.0, 0.005, seed, 8000);
            if (c.breathDb < 200.0)
            {
                // Breath through a formant at 475 Hz, at breathDb under the voice.
                std::mt19937 rng (seed + 50);
                addUnder (x, breathThroughFormant (x.size(), 475.0, rng), c.breathDb);
            }
            zarvik::dsp::F0HarmonicCheck check;
            const auto out = followedReadings (check, x, std::vector<double> (40, 475.0));
            ASSERT_EQ (out.size(), 40u);
            int raised = 0;
            for (size_t k = 0; k < out.size(); ++k)
            {
                EXPECT_TRUE (out[k] == 475.0 || (k >= 4 && out[k] == 950.0)) << c.what << ", frame " << k << ": " << out[k];
                raised += out[k] == 950.0;
            }
            std::printf ("[ info     ] %s, seed %u: %d of 36 frames raised\n", c.what, seed, raised);
            EXPECT_GE (raised, c.minRaised * 36.0) << c.what << ", seed " << seed;
            EXPECT_LE (raised, c.maxRaised * 36.0) << c.what << ", seed " << seed;
        }
}

// Another note starts the sums over: a high voice after a note that came down keeps its reading.
TEST (TrackerHarmonicCheck, ANewNoteStartsOver)
{
    auto x = heldNote (460.0, { -38.0, 0.0, -30.0, -16.0, -30.0, -24.0 }, 16.0, 0.01, 5, 4800);
    const auto next = heldNote (700.0, { 0.0, -8.0, -14.0, -20.0 }, 14.0, 0.01, 9, 4800);
    x.insert (x.end(), next.begin(), next.end());
    // Frames 0-23 lie in the first note, 30-53 in the second.
    std::vector<double> read (54, 920.0);
    for (size_t k = 24; k < read.size(); ++k)
        read[k] = 700.0;
    zarvik::dsp::F0HarmonicCheck check;
    const auto out = followedReadings (check, x, read);
    ASSERT_EQ (out.size(), 54u);
    EXPECT_EQ (out[23], 460.0);
    for (size_t k = 24; k < out.size(); ++k)
        EXPECT_EQ (out[k], 700.0) << "frame " << k;

    // So does the end of a note.
    check.endNote();
    const auto again = followedReadings (check, next, std::vector<double> (24, 700.0));
    for (size_t k = 0; k < again.size(); ++k)
        EXPECT_EQ (again[k], 700.0) << "frame " << k;
}

