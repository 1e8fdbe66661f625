#include "TrackerTestSupport.h"
#include "support/RealtimeGuard.h"
#include "support/Measure.h"
#include "support/Signals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <chrono>
#include <limits>
#include <thread>

namespace tracker_corrector_test
{

using namespace zarvik::dsp;
using namespace zarvik::test;

namespace
{

constexpr double kFs = 48000.0;
constexpr int kCMajor = 0xAB5; // C D E F G A B above the key

double noteHz (double midi)
{
    return 440.0 * std::pow (2.0, (midi - 69.0) / 12.0);
}

double centsBetween (double hz, double refHz)
{
    return 1200.0 * std::log2 (hz / refHz);
}

struct Correction
{
    int law = 1;
    bool live = false;
    float amount = 1.0f;
    float retuneMs = 10.0f;
    int key = 0;
    int mask = kCMajor;
};

/** Corrects a steady tone and returns the output pitch over its last 0.25 s. */
double correctedPitch (F0Tracker& t, const Correction& s, double inputHz, double seconds = 0.7)
{
    EXPECT_TRUE (loadEmbeddedTrackerModel (t));
    t.setUseThread (false);
    t.liveMode = s.live;
    t.correctionLaw = s.law;
    t.amount = s.amount;
    t.retuneMs = s.retuneMs;
    t.start (kFs, 256);
    t.setKeyAndScale (s.key, s.mask);

    const int n = (int) (seconds * kFs);
    const auto in = makeSine (kFs, inputHz, n, 1, 0.4f);
    const auto out = runTrackerSynchronously (t, in.getReadPointer (0), n);
    juce::AudioBuffer<float> buf (1, n);
    buf.copyFrom (0, 0, out.data(), n);
    EXPECT_TRUE (allFinite (buf));
    const int len = (int) (0.25 * kFs);
    return estimatePitchHz (buf, 0, kFs, n - len, len);
}

} // namespace

TEST (TrackerCorrector, MovesASharpToneOntoTheNoteOfTheScale)
{
    struct Case
    {
        const char* name;
        Correction setup;
        double inputMidi, expectedMidi;
    };
    const Case cases[] = {
        { "bipolar, A4 30 cents sharp", { 1, false }, 69.3, 69.0 },
        { "classic, A4 30 cents sharp", { 0, false }, 69.3, 69.0 },
        { "live bipolar, A4 30 cents sharp", { 1, true }, 69.3, 69.0 },
        { "live classic, A4 30 cents sharp", { 0, true }, 69.3, 69.0 },
        { "G#3 +30 not in C major goes to A3", { 1, false }, 56.3, 57.0 },
        { "E3 -30 in D major (F# allowed, E allowed)", { 1, false, 1.0f, 10.0f, 2, kCMajor }, 51.7, 52.0 },
        { "F4 +30 in D major goes to F#4", { 0, false, 1.0f, 10.0f, 2, kCMajor }, 65.3, 66.0 },
        { "low C3 +30", { 1, false }, 48.3, 48.0 },
    };
    for (const auto& c : cases)
    {
        F0Tracker t;
        const double out = correctedPitch (t, c.setup, noteHz (c.inputMidi));
        EXPECT_NEAR (centsBetween (out, noteHz (c.expectedMidi)), 0.0, 6.0) << c.name << ": " << out << " Hz";
        EXPECT_TRUE (t.tracking) << c.name;
        EXPECT_EQ (t.targetNote, (int) c.expectedMidi) << c.name;
        EXPECT_NEAR (t.correctionCents, (c.expectedMidi - c.inputMidi) * 100.0, 8.0) << c.name;
        EXPECT_NEAR (centsBetween (t.pitchHz, noteHz (c.inputMidi)), 0.0, 15.0) << c.name;
    }
}

TEST (TrackerCorrector, ClassicAmountLimitsTheCorrection)
{
    // With amount 0.5 and every note allowed, a voice may keep up to 50 cents x (1 - L) / L of
    // its distance: 10 cents flat is corrected fully, 45 cents flat only by 5 cents.
    struct Case
    {
        float amount;
        double inputMidi, expectedMidi;
    };
    const Case cases[] = { { 0.5f, 68.9, 69.0 }, { 0.5f, 68.55, 68.6 }, { 0.0f, 69.3, 69.3 }, { 1.0f, 68.55, 69.0 } };
    for (const auto& c : cases)
    {
        F0Tracker t;
        const double out = correctedPitch (t, { 0, false, c.amount, 10.0f, 0, 0xFFF }, noteHz (c.inputMidi));
        EXPECT_NEAR (centsBetween (out, noteHz (c.expectedMidi)), 0.0, 5.0) << "amount " << c.amount << ", input " << c.inputMidi;
    }
}

TEST (TrackerCorrector, NotesOutsideTheRangeAreLeftAlone)
{
    F0Tracker t;
    ASSERT_TRUE (loadEmbeddedTrackerModel (t));
    t.setNoteRange (40, 60);
    Correction s;
    const double in = noteHz (69.3);
    // correctedPitch starts the tracker, which keeps the note range.
    const double out = correctedPitch (t, s, in);
    EXPECT_NEAR (centsBetween (out, in), 0.0, 5.0);
    EXPECT_EQ (t.correctionCents, 0.0f);
}

TEST (TrackerCorrector, UncorrectedOutputIsTheDelayedDrySignal)
{
    // With amount 0 the correction stays 0 and the read position never moves off the nominal
    // delay: the output is the input delayed by exactly the latency, equal to the aligned dry signal.
    for (const bool live : { false, true })
    {
        F0Tracker t;
        ASSERT_TRUE (loadEmbeddedTrackerModel (t));
        t.setUseThread (false);
        t.liveMode = live;
        t.correctionLaw = 1;
        t.amount = 0.0f;
        t.start (kFs, 480);
        const int latency = t.getLatencySamples();
        EXPECT_EQ (latency, live ? 96 : 3840);

        const int n = 24000;
        const auto in = makeVocalLike (kFs, n, 1);
        std::vector<float> out ((size_t) n), dry ((size_t) n);
        for (int i = 0; i < n; i += 480)
        {
            t.process (in.getReadPointer (0, i), out.data() + i, 480);
            t.readDelayedDry (dry.data() + i, 480);
            t.analysePendingFrames();
        }
        for (int i = 0; i < latency; ++i)
            ASSERT_EQ (out[(size_t) i], 0.0f) << i;
        float worst = 0.0f;
        for (int i = latency; i < n; ++i)
        {
            worst = std::max (worst, std::abs (out[(size_t) i] - dry[(size_t) i]));
            worst = std::max (worst, std::abs (out[(size_t) i] - in.getSample (0, i - latency)));
        }
        EXPECT_LT (worst, 1.0e-4f) << (live ? "live" : "normal");
    }
}

TEST (TrackerCorrector, NoiseAndSilenceAreNotTracked)
{
    const int n = (int) (0.6 * kFs);
    const auto noise = makeNoise (n, 1, 0.3f, 5);
    juce::AudioBuffer<float> silence (1, n);
    silence.clear();
    for (const bool live : { false, true })
        for (const auto* in : { &noise, (const juce::AudioBuffer<float>*) &silence })
        {
            F0Tracker t;
            ASSERT_TRUE (loadEmbeddedTrackerModel (t));
            t.setUseThread (false);
            t.liveMode = live;
            t.start (kFs, 256);
            const auto out = runTrackerSynchronously (t, in->getReadPointer (0), n);
            EXPECT_FALSE (t.tracking);
            EXPECT_EQ (t.pitchHz, 0.0f);
            EXPECT_EQ (t.correctionCents, 0.0f);
            for (float x : out)
                ASSERT_TRUE (std::isfinite (x));
        }
}

TEST (TrackerCorrector, CorrectsAVocalLikeLineOntoScaleNotes)
{
    const int n = (int) (1.4 * kFs);
    const auto in = makeVocalLike (kFs, n, 1);
    F0Tracker t;
    ASSERT_TRUE (loadEmbeddedTrackerModel (t));
    t.setUseThread (false);
    t.retuneMs = 1.0f;
    t.stabilize = 0;
    t.start (kFs, 256);
    t.setKeyAndScale (0, kCMajor);
    const auto out = runTrackerSynchronously (t, in.getReadPointer (0), n);
    juce::AudioBuffer<float> buf (1, n);
    buf.copyFrom (0, 0, out.data(), n);

    // Where the delayed input holds a steady voice, the output sits on a C-major note while the
    // input sits anywhere; the signal's vibrato and glide give a few cents of spread.
    const int latency = t.getLatencySamples();
    int checked = 0, onNote = 0, inputOnNote = 0;
    auto nearScaleNote = [] (double hz) {
        const double midi = 69.0 + 12.0 * std::log2 (hz / 440.0);
        const int pcs[] = { 0, 2, 4, 5, 7, 9, 11 };
        double best = 1e9;
        for (int octave = 2; octave <= 5; ++octave)
            for (int pc : pcs)
                best = std::min (best, std::abs (midi - (12 * (octave + 1) + pc)));
        return best * 100.0 < 25.0;
    };
    for (int pos = latency + 9600; pos + 1200 < n; pos += 960)
    {
        if (rms (in, 0, pos - latency - 600, 1200) < 0.08f)
            continue;
        const double inHz = estimatePitchHz (in, 0, kFs, pos - latency - 600, 1200, 100.0, 400.0);
        const double outHz = estimatePitchHz (buf, 0, kFs, pos - 600, 1200, 100.0, 400.0);
        if (inHz <= 0.0)
            continue;
        ++checked;
        onNote += outHz > 0.0 && nearScaleNote (outHz) ? 1 : 0;
        inputOnNote += nearScaleNote (inHz) ? 1 : 0;
    }
    ASSERT_GT (checked, 20);
    EXPECT_GE (onNote, checked * 85 / 100) << onNote << " of " << checked;
    EXPECT_LT (inputOnNote, checked * 70 / 100); // the input alone does not pass
}

TEST (TrackerCorrector, ProcessDoesNotAllocateAndSurvivesBadSamples)
{
    F0Tracker t;
    ASSERT_TRUE (loadEmbeddedTrackerModel (t));
    t.setUseThread (false);
    t.start (kFs, 256);
    auto in = makeSine (kFs, noteHz (69.3), 48000, 1, 0.4f);
    in.setSample (0, 20000, std::numeric_limits<float>::quiet_NaN());
    in.setSample (0, 20001, std::numeric_limits<float>::infinity());
    std::vector<float> out (48000);
    for (int i = 0; i < 48000; i += 256)
    {
        const int n = std::min (256, 48000 - i);
        {
            RealtimeGuard allocs;
            t.process (in.getReadPointer (0, i), out.data() + i, n);
            ASSERT_TRUE (allocs.clean());
        }
        // An offline render analyses on the render thread: the network and its harmonic check
        // must not allocate either.
        RealtimeGuard analysis;
        t.analysePendingFrames();
        ASSERT_TRUE (analysis.clean());
    }
    for (float x : out)
        ASSERT_TRUE (std::isfinite (x));
}

TEST (TrackerCorrector, ThreadedAnalysisGivesTheSameOutputAsTheSynchronousPath)
{
    const int n = (int) (0.8 * kFs), block = 480;
    const auto in = makeVocalLike (kFs, n, 1, 9);

    F0Tracker sync;
    ASSERT_TRUE (loadEmbeddedTrackerModel (sync));
    sync.setUseThread (false);
    sync.start (kFs, block);
    sync.setKeyAndScale (0, kCMajor);
    const auto expected = runTrackerSynchronously (sync, in.getReadPointer (0), n, block);

    F0Tracker threaded;
    ASSERT_TRUE (loadEmbeddedTrackerModel (threaded));
    threaded.start (kFs, block);
    threaded.setKeyAndScale (0, kCMajor);
    ASSERT_TRUE (threaded.isThreadRunning());
    std::vector<float> out ((size_t) n);
    for (int i = 0; i < n; i += block)
    {
        threaded.process (in.getReadPointer (0, i), out.data() + i, block);
        // Give the worker (bounded) time for every complete frame, as a real-time host would.
        const int count16k = (i + block) / 3 - 1;
        const auto frames = (std::uint32_t) (count16k < 512 ? 0 : (count16k - 512) / 160 + 1);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (5);
        while (threaded.getFramesAnalysed() < frames && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for (std::chrono::microseconds (200));
        ASSERT_GE (threaded.getFramesAnalysed(), frames);
    }
    for (int i = 0; i < n; ++i)
        ASSERT_EQ (out[(size_t) i], expected[(size_t) i]) << i;
}

TEST (TrackerCorrector, NegativeRetuneOvershootsANoteChangeByAtMost60Cents)
{
    // A confident harmonic voice steps from A4 + 30 cents to B4 + 45 cents: the desired correction
    // moves from -30 to -45 cents, and the instant law overshoots past -45 for a moment.
    F0Tracker t;
    ASSERT_TRUE (loadEmbeddedTrackerModel (t));
    t.setUseThread (false);
    t.retuneMs = -100.0f;
    t.correctionLaw = 1;
    t.start (kFs, 32);
    t.setKeyAndScale (0, 0xFFF);

    const int n = (int) (1.0 * kFs), change = n / 2;
    std::vector<float> in ((size_t) n), out (32);
    double phase = 0.0;
    for (int i = 0; i < n; ++i)
    {
        phase += 2.0 * 3.14159265358979 * noteHz (i < change ? 69.3 : 71.45) / kFs;
        in[(size_t) i] = (float) (0.2 * (std::sin (phase) + 0.5 * std::sin (2 * phase) + 0.3 * std::sin (3 * phase)));
    }

    // The overshoot is measured from the correction the reading of the same tick asks for: a
    // reading a few cents off just after the change moves the target, and the limit with it.
    float beforeChange = 0.0f, mostNegative = 0.0f, mostBeyondTarget = 0.0f, atEnd = 0.0f;
    for (int i = 0; i < n; i += 32)
    {
        t.process (in.data() + i, out.data(), 32);
        t.analysePendingFrames();
        const int delayedIndex = i - t.getLatencySamples();
        if (delayedIndex > change - 4800 && delayedIndex < change - 960)
            beforeChange = t.correctionCents;
        if (delayedIndex > change && delayedIndex < change + 9600 && t.targetNote == 71 && t.pitchHz > 0.0f)
        {
            const double target = (71.0 - (69.0 + 12.0 * std::log2 (t.pitchHz / 440.0))) * 100.0;
            mostNegative = std::min (mostNegative, t.correctionCents);
            mostBeyondTarget = std::min (mostBeyondTarget, (float) (t.correctionCents - target));
        }
        atEnd = t.correctionCents;
    }
    EXPECT_NEAR (beforeChange, -30.0f, 6.0f);
    EXPECT_LT (mostNegative, -50.0f);          // beyond the new correction
    EXPECT_GE (mostBeyondTarget, -60.05f);     // but never by more than 60 cents
    EXPECT_LT (mostBeyondTarget, -20.0f);
    EXPECT_NEAR (atEnd, -45.0f, 6.0f);
}

namespace
{
/** Holds A4, then steps to `midi` and holds it; returns the final target note and the time
    (seconds of delayed input after the step) at which the target left A4, or -1. */
std::pair<int, double> targetAfterStep (int stabilize, double midi)
{
    F0Tracker t;
    EXPECT_TRUE (loadEmbeddedTrackerModel (t));
    t.setUseThread (false);
    t.correctionLaw = 1;
    t.stabilize = stabilize;
    t.start (kFs, 32);
    t.setKeyAndScale (0, 0xFFF);

    const int n = (int) (0.75 * kFs), step = (int) (0.3 * kFs);
    std::vector<float> in ((size_t) n), out (32);
    double phase = 0.0;
    for (int i = 0; i < n; ++i)
    {
        phase += 2.0 * 3.14159265358979 * noteHz (i < step ? 69.0 : midi) / kFs;
        in[(size_t) i] = (float) (0.2 * (std::sin (phase) + 0.5 * std::sin (2 * phase) + 0.3 * std::sin (3 * phase)));
    }
    double switched = -1.0;
    for (int i = 0; i < n; i += 32)
    {
        t.process (in.data() + i, out.data(), 32);
        t.analysePendingFrames();
        if (switched < 0.0 && i > step && t.targetNote != 69)
            switched = (i + 32 - t.getLatencySamples() - step) / kFs;
    }
    return { t.targetNote, switched };
}
} // namespace

TEST (TrackerCorrector, StabilizeSetsTheHysteresisAndHoldOfNoteChanges)
{
    // 69.58 is 0.16 semitone nearer to B-flat than to A: enough for the smallest hysteresis
    // (0.06), not for the largest (0.25).
    EXPECT_EQ (targetAfterStep (0, 69.58).first, 70);
    EXPECT_EQ (targetAfterStep (3, 69.58).first, 69);

    // A clear step switches at every setting, the largest holding it 150 ms longer.
    const auto quick = targetAfterStep (0, 69.8);
    const auto held = targetAfterStep (3, 69.8);
    EXPECT_EQ (quick.first, 70);
    EXPECT_EQ (held.first, 70);
    EXPECT_NEAR (held.second - quick.second, 0.150, 0.035) << quick.second << " / " << held.second;
}

} // namespace tracker_corrector_test
