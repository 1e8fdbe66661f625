/*
 * Renders synthetic voices and tones through the pitch corrector and checks latency, tuning,
 * parameter conversion, doubling, formant handling and real-time behaviour. A table of four
 * configurations drives several tests: a loaded model selects the tracker, otherwise the latency
 * mode selects the tune engine (live) or the analyser (mixing). Both must be set before
 * prepareModule, which fixes the engine and its latency. A typical test builds a corrector from a
 * row, adjusts fields, lets the render helper prepare and run it, then measures the output.
 */
#include "TrackerTestSupport.h"
#include "dsp/PitchCorrectorModule.h"
#include "support/RealtimeGuard.h"
#include "support/Measure.h"
#include "support/ModuleRender.h"
#include "support/Signals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace pitch_corrector_test
{

using namespace zarvik;
using dsp::PitchCorrectorModule;
using Engine = PitchCorrectorModule::Engine;

namespace
{
constexpr double rate = 48000.0;

struct Path
{
    const char* label;
    bool model;
    bool live;
    // The engine expected from the two flags above; makeCorrector never sets it, and the first
    // test compares it with what prepareModule chose.
    Engine engine;
};

// Later tests pick rows by position: paths[1] is the mixing tracker, paths[2] the tune engine and
// paths[3] the analyser. Reordering rows silently changes what those tests cover.
const Path paths[] {
    { "tracker live", true, true, Engine::tracker },
    { "tracker mixing", true, false, Engine::tracker },
    { "tune engine", false, true, Engine::tuneEngine },
    { "analyzer", false, false, Engine::analyzer },
};

/** A corrector on one path; rendering offline, the tracker analyses on the rendering thread. */
std::unique_ptr<PitchCorrectorModule> makeCorrector (const Path& path)
{
    auto m = std::make_unique<PitchCorrectorModule>();
    m->latencyMode = path.live ? 1 : 0;
    if (path.model)
    {
        m->offline = true;
        // Has to happen before prepareModule. EXPECT_TRUE is used because ASSERT_TRUE does not
        // compile in a function that returns a value.
        EXPECT_TRUE (test::loadEmbeddedTrackerModel (m->tracker));
    }
    return m;
}

// Pass prepareFirst = false when the test has already prepared the module, for example to read its
// latency first.
juce::AudioBuffer<float> run (PitchCorrectorModule& m, const juce::AudioBuffer<float>& in, bool prepareFirst = true, int block = 256)
{
    return test::renderModule (m, in, { rate, block, prepareFirst });
}

juce::AudioBuffer<float> channelOf (const juce::AudioBuffer<float>& b, int ch)
{
    juce::AudioBuffer<float> one (1, b.getNumSamples());
    one.copyFrom (0, 0, b, ch, 0, b.getNumSamples());
    return one;
}

// Signed distance in cents, positive when hz is above the reference: 450.28 against 440 gives 1200
// * log2 (1.02337), about 40.
double centsBetween (double hz, double reference)
{
    return 1200.0 * std::log2 (hz / reference);
}
} // namespace

TEST (PitchCorrector, EachPathReportsItsLatencyAndMixZeroIsTheDelayedDry)
{
    auto in = test::makeVocalLike (rate, 24000, 2);
    for (const auto& path : paths)
    {
        auto m = makeCorrector (path);
        m->mix = 0.0f;
        m->doublerMix = 1.0f; // the doubler rides on the wet share only
        m->doublerWidth = 1.0f;
        m->prepareModule ({ rate, 256, 2 });
        ASSERT_EQ (m->currentEngine(), path.engine) << path.label;

        const int latency = m->getLatencySamples();
        switch (path.engine)
        {
            // At 48 kHz these are 2 ms for live use (96 / 48000) and 80 ms for mixing (3840 /
            // 48000).
            case Engine::tracker:    EXPECT_EQ (latency, path.live ? 96 : 3840) << path.label; break;
            case Engine::tuneEngine: EXPECT_EQ (latency, 128); break;
            case Engine::analyzer:   EXPECT_EQ (latency, m->analyzer.outputDelay); EXPECT_GT (latency, 0); break;
        }

        const auto out = run (*m, in, false);
        // The cleared head stands for the silence before the delayed signal emerges: in mixing
        // mode 3840 zeros, then the first 20160 input samples.
        juce::AudioBuffer<float> expected (2, 24000);
        expected.clear();
        for (int ch = 0; ch < 2; ++ch)
            expected.copyFrom (ch, latency, in, ch, 0, 24000 - latency);
        EXPECT_LT (test::maxAbsDifference (out, expected), 1.0e-6f) << path.label;
    }
}

TEST (PitchCorrector, CorrectedOutputIsDelayedByTheReportedLatency)
{
    // With no correction asked for, the wet path reproduces the voice behind its latency. The
    // analyser rebuilds the voice by overlap-add on its own period marks, so its waveform lines
    // up with the input only to within a pitch period (at most 320 samples for this voice).
    const auto in = test::makeVocalLike (rate, 36000, 2, 11);
    for (const auto& path : paths)
    {
        auto m = makeCorrector (path);
        m->amount = 0.0f;
        const auto out = run (*m, in);
        const int latency = m->getLatencySamples();
        const int tolerance = path.engine == Engine::analyzer ? 320 : 3;
        EXPECT_NEAR (test::estimateLatency (in, out, 0, latency + 400), latency, tolerance) << path.label;
    }
}

TEST (PitchCorrector, CorrectsADetunedToneOntoTheNoteAndReportsIt)
{
    // A4 sung 40 cents sharp, chromatic scale, instant retune.
    const double sharp = 440.0 * std::pow (2.0, 40.0 / 1200.0);
    // 1.5 s of tone; the pitch is measured over the last 24000 samples, which leaves one second to
    // settle.
    const int n = 72000;
    const auto in = test::makeHarmonicTone (rate, sharp, n, 2, 0.5f, 6);
    for (const auto& path : paths)
    {
        auto m = makeCorrector (path);
        const auto out = run (*m, in);
        const double hz = test::estimatePitchHz (out, 0, rate, n - 24000, 24000);
        EXPECT_NEAR (centsBetween (hz, 440.0), 0.0, 5.0) << path.label << ": " << hz << " Hz";
        EXPECT_TRUE (test::allFinite (out));

        const auto tuner = m->getTunerReading();
        EXPECT_TRUE (tuner.tracking) << path.label;
        EXPECT_EQ (tuner.targetMidi, 69) << path.label;
        // The reading describes the input, about 450.28 Hz, and not the corrected output near 440
        // Hz.
        EXPECT_NEAR (tuner.inputHz, sharp, sharp * 0.01) << path.label;
        EXPECT_NEAR (std::abs (tuner.cents), 40.0f, 8.0f) << path.label;
    }
}

TEST (PitchCorrector, ScaleChoiceFromTheParametersPicksTheAllowedNote)
{
    // F#4 in A minor pentatonic (A C D E G): the nearest allowed note is G4.
    dsp::PitchCorrectorParameters p;
    p.on = 1.0f;
    // Root 9 is A when C is 0, and the scale's mask counts from the root. F# lies 9 semitones
    // above A, which the mask excludes; G at 10 is allowed, and E at 7 is two semitones away from
    // F#.
    p.root = 9.0f;
    p.scale = 3.0f;
    const int n = 48000;
    const auto in = test::makeHarmonicTone (rate, 369.99, n, 2, 0.5f, 6);
    for (const auto& path : { paths[2], paths[3] })
    {
        auto m = makeCorrector (path);
        p.writeTo (*m);
        const auto out = run (*m, in);
        const double hz = test::estimatePitchHz (out, 0, rate, n - 16000, 16000);
        EXPECT_NEAR (centsBetween (hz, 391.995), 0.0, 5.0) << path.label << ": " << hz << " Hz";
    }
}

TEST (PitchCorrector, ParametersAreConvertedOnTheWayIn)
{
    PitchCorrectorModule m;
    dsp::PitchCorrectorParameters p;
    // 0.49 here and 0.5 for formant below sit on either side of the switch threshold, so the first
    // must read as off and the second as on.
    p.on = 0.49f;
    p.root = 9.4f;
    p.scale = 3.0f;
    p.retuneMs = -250.0f;
    p.humanize = 150.0f;
    p.law = 4.0f;
    p.stabilize = 7.0f;
    p.sustain = 25.0f;
    p.doublerMix = 40.0f;
    p.doublerWidth = -5.0f;
    p.amount = 60.0f;
    p.referenceHz = 415.0f;
    p.rangeLow = 10.0f;
    p.rangeHigh = 120.0f;
    p.formant = 0.5f;
    p.formantShift = 30.0f;
    p.mix = 35.0f;
    p.writeTo (m);
    EXPECT_FALSE (m.enabled);
    EXPECT_EQ (m.key, 9);
    // 0x4A9 has bits 0, 3, 5, 7 and 10 set, the minor pentatonic steps above the root. The mask
    // stays relative to the key and is not rotated to A.
    EXPECT_EQ (m.scaleMask, 0x4A9);
    EXPECT_EQ (m.retuneMs, -100.0f);
    EXPECT_EQ (m.humanize, 1.0f);
    EXPECT_EQ (m.correctionLaw, 4); // not clamped
    EXPECT_EQ (m.stabilize, 3);
    EXPECT_FLOAT_EQ (m.sustain, 0.25f);
    EXPECT_FLOAT_EQ (m.doublerMix, 0.4f);
    EXPECT_EQ (m.doublerWidth, 0.0f);
    EXPECT_FLOAT_EQ (m.amount, 0.6f);
    EXPECT_EQ (m.referenceHz, 415.0f);
    EXPECT_EQ (m.lowNote, 24);
    EXPECT_EQ (m.highNote, 108);
    EXPECT_TRUE (m.formantPreservation);
    EXPECT_EQ (m.formantShift, 12.0f);
    EXPECT_FLOAT_EQ (m.mix, 0.35f);

    // The mask override: 0 allows every note, -1 leaves the scale, other values keep 12 bits.
    const std::pair<float, int> overrides[] { { 0.0f, 4095 }, { -1.0f, 0x4A9 }, { 5.0f, 5 }, { 4096.0f + 9.0f, 9 } };
    // The objects are reused, so the -1 row also shows the scale's mask returning after 4095. In
    // the last row 4105 loses bit 12 and leaves 9.
    for (auto [value, expected] : overrides)
    {
        p.scaleMask = value;
        p.writeTo (m);
        EXPECT_EQ (m.scaleMask, expected) << value;
    }

    // Without pitch_law the law, stabilize, sustain and doubler settings keep their values.
    dsp::PitchCorrectorParameters defaults;
    // Written into the module configured above, so law 4 and doubler mix 0.4 are leftovers of
    // earlier writes. The reference is still updated, with 500 Hz held at 480.
    defaults.hasLaw = false;
    defaults.referenceHz = 500.0f;
    defaults.writeTo (m);
    EXPECT_EQ (m.correctionLaw, 4);
    EXPECT_FLOAT_EQ (m.doublerMix, 0.4f);
    EXPECT_EQ (m.scaleMask, 4095);
    EXPECT_EQ (m.referenceHz, 480.0f);
}

TEST (PitchCorrector, DoublerWidensOnlyTheFirstTwoChannels)
{
    const auto mono = test::makeVocalLike (rate, 24000, 1, 5);
    juce::AudioBuffer<float> three (3, 24000);
    for (int ch = 0; ch < 3; ++ch)
        three.copyFrom (ch, 0, mono, 0, 0, 24000);

    const auto render = [&] (const juce::AudioBuffer<float>& in, float doubler, float width)
    {
        auto m = makeCorrector (paths[2]);
        m->doublerMix = doubler;
        m->doublerWidth = width;
        return run (*m, in);
    };

    const auto plain = render (three, 0.0f, 0.0f);
    const auto wide = render (three, 1.0f, 1.0f);
    const auto centred = render (three, 1.0f, 0.0f);
    for (int ch = 0; ch < 2; ++ch)
        EXPECT_TRUE (test::bitExact (channelOf (plain, ch), channelOf (plain, 2)));

    // The third channel carries the undoubled signal, the first two the doubled pair.
    EXPECT_TRUE (test::bitExact (channelOf (wide, 2), channelOf (plain, 2)));
    float sideEnergy = 0.0f, midEnergy = 0.0f;
    for (int i = 12000; i < 24000; ++i)
    {
        const float l = wide.getSample (0, i), r = wide.getSample (1, i);
        // Side and mid energy compare the pair's difference with its sum. Samples of 1.1 and 0.9
        // give 0.04 against 4, exactly the 1 % limit, so the pair must differ by more.
        sideEnergy += (l - r) * (l - r);
        midEnergy += (l + r) * (l + r);
    }
    EXPECT_GT (sideEnergy, 0.01f * midEnergy) << "full width makes the pair differ";
    EXPECT_TRUE (test::bitExact (channelOf (centred, 0), channelOf (centred, 1))) << "zero width keeps both voices centred";
    EXPECT_GT (test::rms (centred, 0, 12000, 12000), 1.3f * test::rms (plain, 0, 12000, 12000)) << "the voices add level";

    // A mono buffer gets both voices added.
    const auto monoPlain = render (mono, 0.0f, 0.0f);
    const auto monoDoubled = render (mono, 1.0f, 1.0f);
    EXPECT_GT (test::maxAbsDifference (monoPlain, monoDoubled), 0.05f);
}

TEST (PitchCorrector, FormantPreservationFollowsTheEngine)
{
    // Forced on with the tracker, without effect in the tune engine, as set in the analyser.
    const auto in = test::makeVowel (rate, 210.0, 900.0, 24000, 2, 0.4f);
    for (const auto& path : { paths[1], paths[2], paths[3] })
    {
        juce::AudioBuffer<float> outputs[2];
        for (int i = 0; i < 2; ++i)
        {
            auto m = makeCorrector (path);
            m->formantPreservation = i == 1;
            outputs[i] = run (*m, in);
        }
        if (path.engine == Engine::analyzer)
            EXPECT_GT (test::maxAbsDifference (outputs[0], outputs[1]), 1.0e-3f) << path.label;
        else
            EXPECT_TRUE (test::bitExact (outputs[0], outputs[1])) << path.label;
    }
}

TEST (PitchCorrector, ProcessDoesNotAllocateAndIgnoresUnpreparedOrEmptyBlocks)
{
    {
        PitchCorrectorModule unprepared;
        auto buffer = test::makeSine (rate, 220.0, 256, 2);
        const auto copy = buffer;
        unprepared.process (buffer);
        EXPECT_TRUE (test::bitExact (buffer, copy));
    }

    const auto in = test::makeVocalLike (rate, 4096, 2);
    for (const auto& path : paths)
    {
        auto m = makeCorrector (path);
        m->doublerMix = 0.5f;
        m->formantShift = 3.0f;
        m->prepareModule ({ rate, 512, 2 });
        juce::AudioBuffer<float> buffer (in);
        juce::AudioBuffer<float> empty (2, 0);
        // Declared after the module is prepared and the buffers exist, so their allocations are
        // not counted.
        test::RealtimeGuard allocations;
        for (int start = 0; start + 512 <= 4096; start += 512)
        {
            m->key = start / 512 % 12; // note settings change on the audio thread
            m->referenceHz = 430.0f + (float) (start / 512);
            // A view onto buffer's memory, not a copy: the output lands in buffer for the finite
            // check, and building the view allocates no sample memory.
            juce::AudioBuffer<float> view (buffer.getArrayOfWritePointers(), 2, start, 512);
            m->process (view);
            m->process (empty);
        }
        EXPECT_TRUE (allocations.clean()) << path.label;
        EXPECT_TRUE (test::allFinite (buffer));
    }
}

TEST (PitchCorrector, PrepareStartsTheTrackerInTheProcessingMode)
{
    PitchCorrectorModule m;
    m.prepareModule ({ rate, 256, 2 });
    EXPECT_EQ (m.currentEngine(), Engine::tuneEngine);

    // A model that arrives after prepare is used from the next prepare on, never half-started.
    ASSERT_TRUE (test::loadEmbeddedTrackerModel (m.tracker));
    EXPECT_EQ (m.currentEngine(), Engine::tuneEngine);
    EXPECT_EQ (m.getLatencySamples(), 128);

    m.prepareModule ({ rate, 256, 2 });
    EXPECT_EQ (m.currentEngine(), Engine::tracker);
    // The module is not offline here, so the tracker's analysis runs on its own thread, which
    // prepare must have started.
    EXPECT_TRUE (m.tracker.isThreadRunning());
    EXPECT_EQ (m.getLatencySamples(), 96);

    // The new mode and rate take effect through the next prepare: 80 ms at 44.1 kHz is 3528
    // samples.
    m.latencyMode = 0;
    m.prepareModule ({ 44100.0, 256, 2 });
    EXPECT_TRUE (m.tracker.isThreadRunning());
    EXPECT_EQ (m.getLatencySamples(), 3528);

    // 4410 samples in a single call exceed the prepared block of 256, so process has to cope with
    // oversized blocks.
    auto buffer = test::makeVocalLike (44100.0, 4410, 2);
    m.process (buffer);
    EXPECT_TRUE (test::allFinite (buffer));
}

} // namespace pitch_corrector_test
