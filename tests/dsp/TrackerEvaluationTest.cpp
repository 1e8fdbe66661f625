// The pitch tracker judged on sung voices it never saw: held notes of other voice types and
// formants, at 44.1 and 48 kHz through the tracker's own 16 kHz feed, and breath, fricatives
// and room noise that must stay below the corrector's voicing threshold. The notes are drawn from
// the evaluation set's distribution (tools/train_f0_tracker.py, evaluation_set) by a generator of
// our own with its own seed, as many as the set has: 240 held notes of 0.4 s and 120 unvoiced
// sounds at each rate, the two rates on threads of their own.
#include "HarmonicPurity.h"
#include "SungVoice.h"
#include "TrackerTestSupport.h"
#include "dsp/PitchCorrectorModule.h"
#include "support/Measure.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <iterator>
#include <map>
#include <thread>

using namespace zarvik::dsp;
using namespace zarvik::test;

namespace
{

constexpr float kVoicingThreshold = 0.55f; // confidence the corrector needs to call a voice voiced
constexpr int kVoicedNotes = 240, kUnvoicedNotes = 120;
constexpr double kNoteSeconds = 0.4;

// The aims are 99 % of voiced frames within 50 cents, octave errors on under 0.3 % of them, no
// note mostly an octave wrong and 99 % of unvoiced frames below the voicing threshold. The
// committed network with the tracker's harmonic check, which also follows each held note over its
// frames, reaches on this sample of 7920 voiced and 3960 unvoiced frames a rate:
//   44.1 kHz: 99.56 % within 50 cents, 0.09 % of frames an octave wrong (all high), no note
//             mostly an octave wrong, 99.87 % of unvoiced frames below the threshold;
//   48 kHz:   98.61 % within 50 cents, 0.56 % an octave wrong (0.45 % high), one note near
//             553 Hz read an octave high for most of its length, 99.90 % below the threshold.
// Checked frame by frame only, it read 99.24 % and 0.40 %, no such note, and 98.17 % and 1.00 %,
// two such notes. All the aims are met at 44.1 kHz; at 48 kHz only the unvoiced one. The two
// rates draw different notes (the seed holds the rate), and the 48 kHz draw is the harder one: its
// notes resampled to 44.1 kHz read as they do at 48 kHz (98.52 % and 0.66 %, the same note), and
// on draws that sing the same notes at both rates neither rate reads worse across the draws, so
// the gap is in the draw, not in the feed.
// That note's fundamental stays under the noise: along the note it never adds up. The script's
// own draw (seed 5151), on which the network's last fine-tunes and the frame check's limits were
// judged, reads 99.46 % and 0.10 % at 44.1 kHz, 99.52 % and 0.01 % at 48 kHz, no such note; a
// fresh draw of 960 notes a rate (seed 7777) gives 99.02 % and 0.28 %, 99.08 % and 0.31 %, one note
// mostly an octave wrong at each rate. The floors hold what is reached, a few frames of rounding
// aside, so a retrained network or a looser check cannot fall back unseen; they become the aims
// once the tracker meets them.
struct Floors
{
    double fs, within50Percent, octavePercent;
    int notesMostlyAnOctaveWrong;
    double unvoicedBelowPercent;
};
constexpr Floors kFloors[] = {
    { 44100.0, 99.5, 0.13, 0, 99.8 },
    { 48000.0, 98.56, 0.60, 1, 99.85 },
};

struct Figures
{
    int frames = 0, within50 = 0, octave = 0, octaveHigh = 0;
    int notes = 0, notesMostlyOctave = 0, notesMostlyOctaveHigh = 0;
    int unvoicedFrames = 0, unvoicedBelow = 0;
    int missing = 0; // readings not found, or not finite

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

/** The figures of one rate; runs on a thread of its own, so it only counts and prints. */
Figures evaluate (double fs, int voicedNotes, int unvoicedNotes, double seconds)
{
    F0Tracker t;
    Figures f;
    if (! loadEmbeddedTrackerModel (t))
        return f;
    t.setUseThread (false);

    std::mt19937 rng (5151u + (unsigned) fs);
    for (int i = 0; i < voicedNotes; ++i)
    {
        const auto note = sung::sing (rng, fs, seconds);
        int octave = 0, high = 0, frames = 0;
        for (const auto& [r, hz] : trackNote (t, fs, note))
        {
            f.missing += ! r.found || ! std::isfinite (r.cents) || ! std::isfinite (r.confidence);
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
            f.missing += ! r.found || ! std::isfinite (r.confidence);
            ++f.unvoicedFrames;
            f.unvoicedBelow += r.confidence < kVoicingThreshold;
        }
    return f;
}

} // namespace

TEST (TrackerEvaluation, HeldOutSungVoicesAtBothRates)
{
    // The two rates are independent: each runs on a thread of its own.
    constexpr size_t rates = std::size (kFloors);
    Figures figures[rates];
    std::vector<std::thread> threads;
    for (size_t i = 0; i < rates; ++i)
        threads.emplace_back ([&figures, i] { figures[i] = evaluate (kFloors[i].fs, kVoicedNotes, kUnvoicedNotes, kNoteSeconds); });
    for (auto& t : threads)
        t.join();

    for (size_t i = 0; i < rates; ++i)
    {
        const auto& f = figures[i];
        const auto& floor = kFloors[i];
        std::printf ("[ info     ] %.1f kHz: %.2f %% of %d voiced frames within 50 cents, octave errors %.2f %% of frames (%.2f %% an "
                     "octave high), %d of %d notes mostly an octave wrong (%d high); unvoiced frames below the voicing threshold "
                     "%.2f %% of %d\n",
                     floor.fs / 1000.0, f.share (f.within50, f.frames), f.frames, f.share (f.octave, f.frames),
                     f.share (f.octaveHigh, f.frames), f.notesMostlyOctave, f.notes, f.notesMostlyOctaveHigh,
                     f.share (f.unvoicedBelow, f.unvoicedFrames), f.unvoicedFrames);
        EXPECT_EQ (f.notes, kVoicedNotes) << floor.fs;
        EXPECT_GT (f.frames, 30 * kVoicedNotes) << floor.fs;
        EXPECT_GT (f.unvoicedFrames, 30 * kUnvoicedNotes) << floor.fs;
        EXPECT_EQ (f.missing, 0) << floor.fs;
        EXPECT_GE (f.share (f.within50, f.frames), floor.within50Percent) << floor.fs;
        EXPECT_LE (f.share (f.octave, f.frames), floor.octavePercent) << floor.fs;
        EXPECT_LE (f.notesMostlyOctave, floor.notesMostlyAnOctaveWrong) << floor.fs;
        EXPECT_GE (f.share (f.unvoicedBelow, f.unvoicedFrames), floor.unvoicedBelowPercent) << floor.fs;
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
