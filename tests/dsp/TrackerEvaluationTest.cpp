// The pitch tracker judged on sung voices it never saw: held notes of other voice types and
// formants, at 44.1 and 48 kHz through the tracker's own 16 kHz feed, and breath, fricatives
// and room noise that must stay below the corrector's voicing threshold. This is a fixed-seed
// sample of the evaluation set; tools/train_f0_tracker.py --evaluate prints the whole set.
#include "HarmonicPurity.h"
#include "SungVoice.h"
#include "TrackerTestSupport.h"
#include "dsp/PitchCorrectorModule.h"
#include "support/Measure.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <map>

using namespace zarvik::dsp;
using namespace zarvik::test;

namespace
{

constexpr float kVoicingThreshold = 0.55f; // confidence the corrector needs to call a voice voiced
// What the committed network with the tracker's harmonic check reaches on this sample: at 44.1 kHz
// 100 % within 50 cents, no octave errors and 98.6 % of unvoiced frames below the threshold; at
// 48 kHz 95.8 % within 50 cents, 4.2 % of frames an octave wrong, from one note read an octave
// high throughout, and every unvoiced frame below the threshold. On the whole evaluation set
// (tools/train_f0_tracker.py --evaluate) it is 99.38 % within 50 cents and 0.17 % of frames an
// octave wrong at 44.1 kHz, 99.31 % and 0.21 % at 48 kHz, no note mostly an octave wrong, and
// 99.90 % and 99.88 % of unvoiced frames below the threshold: the aims of 99 %, under 0.3 %, none
// and 99 % are met at both rates. These floors keep a retrained network or a looser check from
// falling back.
constexpr double kWithin50Percent = 95.8;
constexpr double kOctavePercent = 4.2;
constexpr int kNotesMostlyAnOctaveWrong = 1;
constexpr double kUnvoicedBelowPercent = 98.6;
constexpr int kVoicedNotes = 24, kUnvoicedNotes = 8;
constexpr double kNoteSeconds = 0.25;

struct Figures
{
    int frames = 0, within50 = 0, octave = 0, octaveHigh = 0;
    int notes = 0, notesMostlyOctave = 0, notesMostlyOctaveHigh = 0;
    int unvoicedFrames = 0, unvoicedBelow = 0;

    double share (int n, int of) const { return of > 0 ? 100.0 * n / of : 0.0; }
};

/** Feeds a note through a fresh start of the tracker and returns every complete frame's reading
    with the true pitch at the frame's centre. */
std::vector<std::pair<F0Tracker::PitchReading, double>> trackNote (F0Tracker& t, double fs, const sung::Note& note)
{
    t.start (fs, 512);
    std::vector<float> out (note.x.size());
    const int n = (int) note.x.size();
    for (int i = 0; i < n; i += 512)
    {
        const int len = std::min (512, n - i);
        t.process (note.x.data() + i, out.data() + i, len);
        t.analysePendingFrames();
    }

    const double ratio = fs / 16000.0;
    const int frames16 = (int) (n / ratio);
    std::vector<std::pair<F0Tracker::PitchReading, double>> readings;
    // From the first frame whose window is past the feed's start-up to the last complete one.
    for (int k = 4; k * F0Tracker::hop + 512 <= frames16 - 2; ++k)
    {
        const double centre = k * F0Tracker::hop;
        const auto r = t.readPitchAt ((centre + 0.01) * ratio);
        const auto host = std::min (n - 1, (int) std::lround ((centre + 1.0) * ratio - 1.0));
        readings.emplace_back (r, note.f0[(size_t) host]);
    }
    return readings;
}

Figures evaluate (double fs, int voicedNotes, int unvoicedNotes, double seconds)
{
    F0Tracker t;
    EXPECT_TRUE (loadEmbeddedTrackerModel (t));
    t.setUseThread (false);

    std::mt19937 rng (5151u + (unsigned) fs);
    Figures f;
    for (int i = 0; i < voicedNotes; ++i)
    {
        const auto note = sung::sing (rng, fs, seconds);
        int octave = 0, high = 0, frames = 0;
        for (const auto& [r, hz] : trackNote (t, fs, note))
        {
            EXPECT_TRUE (r.found);
            EXPECT_TRUE (std::isfinite (r.cents) && std::isfinite (r.confidence));
            const double err = r.cents > 0.0f ? r.cents - 1200.0 * std::log2 (hz / 10.0) : -1e9;
            const double octaves = std::round (err / 1200.0);
            f.within50 += std::abs (err) < 50.0;
            const bool wrongOctave = octaves != 0.0 && std::abs (err - 1200.0 * octaves) < 150.0;
            octave += wrongOctave;
            high += wrongOctave && octaves > 0.0;
            ++frames;
        }
        f.frames += frames;
        f.octave += octave;
        f.octaveHigh += high;
        f.notesMostlyOctaveHigh += 2 * high > frames;
        ++f.notes;
        f.notesMostlyOctave += 2 * octave > frames;
    }
    for (int i = 0; i < unvoicedNotes; ++i)
        for (const auto& [r, hz] : trackNote (t, fs, sung::unvoiced (rng, fs, seconds)))
        {
            ++f.unvoicedFrames;
            f.unvoicedBelow += r.confidence < kVoicingThreshold;
        }

    std::printf ("[ info     ] %.1f kHz: %.2f %% of %d voiced frames within 50 cents, octave errors %.2f %% of frames (%.2f %% an "
                 "octave high), %d of %d notes mostly an octave wrong (%d high); unvoiced frames below the voicing threshold "
                 "%.2f %% of %d\n",
                 fs / 1000.0, f.share (f.within50, f.frames), f.frames, f.share (f.octave, f.frames), f.share (f.octaveHigh, f.frames),
                 f.notesMostlyOctave, f.notes, f.notesMostlyOctaveHigh, f.share (f.unvoicedBelow, f.unvoicedFrames), f.unvoicedFrames);
    return f;
}

} // namespace

TEST (TrackerEvaluation, HeldOutSungVoicesAtBothRates)
{
    for (const double fs : { 44100.0, 48000.0 })
    {
        const auto f = evaluate (fs, kVoicedNotes, kUnvoicedNotes, kNoteSeconds);
        ASSERT_GT (f.frames, 400);
        EXPECT_GE (f.share (f.within50, f.frames), kWithin50Percent) << fs;
        EXPECT_LE (f.share (f.octave, f.frames), kOctavePercent) << fs;
        EXPECT_LE (f.notesMostlyOctave, kNotesMostlyAnOctaveWrong) << fs;
        EXPECT_GE (f.share (f.unvoicedBelow, f.unvoicedFrames), kUnvoicedBelowPercent) << fs;
    }
}

/** A pitch module on the tracker's path in one processing mode, analysing on the rendering thread. */
std::unique_ptr<PitchCorrectorModule> trackingModule (bool live, double fs, int block)
{
    auto m = std::make_unique<PitchCorrectorModule>();
    m->latencyMode = live ? 1 : 0;
    m->offline = true;
    EXPECT_TRUE (loadEmbeddedTrackerModel (m->tracker));
    m->prepareModule ({ fs, (juce::uint32) block, 1 });
    EXPECT_EQ (m->currentEngine(), PitchCorrectorModule::Engine::tracker);
    return m;
}

// A held vowel whose second or third harmonic sits on a formant is where a tracker reads that
// harmonic as the pitch, and the corrector then splices partial periods into a buzz (the network
// alone reads /a/ at 410 Hz as 1230 Hz). Corrected in either processing mode, the note must stay
// as clean as it came in.
TEST (TrackerEvaluation, HeldVowelsWithAHarmonicOnTheFirstFormantStayClean)
{
    constexpr double fs = 48000.0;
    int run = 0;
    for (const auto& [vowel, hz, note] : heldVowelsOnTheFirstFormant (fs))
    {
        const bool live = (run++ % 2) == 1;

        F0Tracker t;
        ASSERT_TRUE (loadEmbeddedTrackerModel (t));
        t.setUseThread (false);
        t.liveMode = live;
        t.start (fs, 512);
        const int n = (int) note.x.size();
        const auto out = runTrackerSynchronously (t, note.x.data(), n, 512);

        // The last 0.3 s of the output against the input it was made from.
        const int len = (int) (0.3 * fs), at = n - len, latency = t.getLatencySamples();
        ASSERT_GE (at - latency, 0);
        juce::AudioBuffer<float> buf (1, len);
        buf.copyFrom (0, 0, out.data() + at, len);
        ASSERT_TRUE (allFinite (buf));
        // Every note is allowed, so the voice lands on its nearest semitone; purity around that
        // pitch also fails when the output sits anywhere else.
        const double outHz = 440.0 * std::pow (2.0, std::round (12.0 * std::log2 (hz / 440.0)) / 12.0);
        const double in = harmonicPurityDb (note.x.data() + at - latency, len, fs, hz);
        const double corrected = harmonicPurityDb (out.data() + at, len, fs, outHz);
        // Splicing whole periods leaves a trace near -45 dB, which only the cleanest inputs show.
        EXPECT_GT (corrected, std::min (in - 3.0, 40.0)) << "vowel " << vowel << " at " << hz << " Hz, " << (live ? "live" : "mixing");
        std::printf ("[ info     ] vowel %d at %.0f Hz (%s): purity in %.1f dB, corrected %.1f dB\n", vowel, hz,
                     live ? "live" : "mixing", in, corrected);
    }
}

// Breath is not a note: through the pitch module, in both modes, it is never tracked or shifted.
TEST (TrackerEvaluation, BreathIsNeverTracked)
{
    constexpr double fs = 44100.0;
    constexpr int block = 256;
    std::mt19937 rng (4117);
    for (const bool live : { false, true })
        for (int i = 0; i < 5; ++i)
        {
            const auto breath = sung::unvoiced (rng, fs, 0.6, 0, 0.3f);
            auto m = trackingModule (live, fs, block);
            const int n = (int) breath.x.size();
            juce::AudioBuffer<float> buffer (1, n);
            buffer.copyFrom (0, 0, breath.x.data(), n);
            for (int at = 0; at < n; at += block)
            {
                juce::AudioBuffer<float> view (buffer.getArrayOfWritePointers(), 1, at, std::min (block, n - at));
                m->process (view);
                const auto reading = m->getTunerReading();
                ASSERT_FALSE (reading.tracking) << (live ? "live" : "mixing") << " breath " << i << " at sample " << at;
                ASSERT_EQ (reading.cents, 0.0f) << (live ? "live" : "mixing") << " breath " << i << " at sample " << at;
                ASSERT_EQ (m->tracker.correctionCents, 0.0f) << (live ? "live" : "mixing") << " breath " << i << " at sample " << at;
            }
        }
}
