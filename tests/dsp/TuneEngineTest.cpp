/*
 * Drives the pitch correction engine block by block and checks what comes out: delay, detected and
 * chosen notes, glide speed, formants, limits of the settings and behaviour on bad input. The
 * calls follow the order create, settings, process, then readDry and meter for the block just
 * processed. Test tones have a known pitch, so the tests can compare the meter and the measured
 * output pitch with exact cents. Most checks on the sound look at a late part of the output, after
 * detection and glide have settled.
 */
#include <gtest/gtest.h>

#include "dsp/pitch/TuneEngine.h"
#include "support/RealtimeGuard.h"
#include "support/Measure.h"
#include "support/Signals.h"

#include <cmath>
#include <limits>
#include <vector>

namespace tune_engine_test
{

using zarvik::dsp::TuneEngine;

namespace
{
// The engine must be created before it can be prepared. The block size is the one it is prepared
// for, and a test may still pass longer blocks.
TuneEngine::Owner makeEngine (double rate = 48000.0, int block = 256)
{
    TuneEngine::Owner e;
    TuneEngine::create (e);
    TuneEngine::prepare (e, block, rate);
    return e;
}

/** Runs a mono buffer through the engine in blocks; the meter is sampled after each block. */
struct Run
{
    juce::AudioBuffer<float> wet, dry;
    std::vector<TuneEngine::Meter> meters;
    // Highest number of active grains seen at the end of a block; peaks inside a block are not
    // caught.
    int maxGrains = 0;
};

// Reads the dry signal after processing the same block, since the delayed input belongs to that
// block. The last block may be shorter. The engine keeps its state, so a second call continues
// where the first stopped.
Run run (TuneEngine::Owner& e, const juce::AudioBuffer<float>& in, int block = 256)
{
    Run r { juce::AudioBuffer<float> (1, in.getNumSamples()), juce::AudioBuffer<float> (1, in.getNumSamples()), {}, 0 };
    for (int start = 0; start < in.getNumSamples(); start += block)
    {
        const int n = std::min (block, in.getNumSamples() - start);
        TuneEngine::process (e, in.getReadPointer (0, start), r.wet.getWritePointer (0, start), n);
        TuneEngine::readDry (e, r.dry.getWritePointer (0, start), n);
        r.meters.push_back (TuneEngine::meter (e));
        r.maxGrains = std::max (r.maxGrains, e->getCore().getActiveGrains());
    }
    return r;
}

// The two helpers are inverses: 220 Hz raised by 30 cents is about 223.85 Hz, and its distance
// from 220 is 30 again. Negative cents lower the pitch.
double cents (double hz, double reference) { return 1200.0 * std::log2 (hz / reference); }
double sharp (double hz, double c) { return hz * std::pow (2.0, c / 1200.0); }
} // namespace

TEST (TuneEngine, DelaysBy128AndStartsSilent)
{
    auto e = makeEngine();
    EXPECT_EQ (TuneEngine::getLatencySamples (e), 128);

    const auto in = zarvik::test::makeVocalLike (48000.0, 4096, 1);
    const auto r = run (e, in);
    for (int i = 0; i < 128; ++i)
        ASSERT_EQ (r.wet.getSample (0, i), 0.0f) << i;
    // The dry path is a pure delay, so it has to match bit for bit. The wet path is only checked
    // for sound after the delay.
    for (int i = 0; i < in.getNumSamples(); ++i)
        ASSERT_EQ (r.dry.getSample (0, i), i < 128 ? 0.0f : in.getSample (0, i - 128)) << i;
    EXPECT_GT (zarvik::test::rms (r.wet, 0, 128, 2048), 0.01f);
}

// Covers an owner without an engine and one whose engine was never prepared. The output buffer
// keeps its 7.0 in both, so the calls return without writing, not even silence. Destroying also
// resets the owner to null.
TEST (TuneEngine, UnpreparedOrEmptyEngineDoesNothing)
{
    TuneEngine::Owner none;
    std::vector<float> in (64, 0.5f), out (64, 7.0f);
    TuneEngine::process (none, in.data(), out.data(), 64);
    TuneEngine::readDry (none, out.data(), 64);
    EXPECT_EQ (TuneEngine::meter (none).targetNote, -1);

    TuneEngine::create (none);
    TuneEngine::process (none, in.data(), out.data(), 64);
    TuneEngine::readDry (none, out.data(), 64);
    EXPECT_EQ (out[10], 7.0f);
    TuneEngine::destroy (none);
    EXPECT_EQ (none, nullptr);
}

// Without a detected pitch there is nothing to correct. The dry output serves as the reference
// because it has the same delay of 128 samples.
TEST (TuneEngine, SilenceAndUnvoicedInputPassDelayed)
{
    const auto noise = zarvik::test::makeNoise (24000, 1, 0.3f, 5);
    juce::AudioBuffer<float> silence (1, 24000);
    silence.clear();
    const juce::AudioBuffer<float>* inputs[] = { &silence, &noise };
    for (const auto* in : inputs)
    {
        auto e = makeEngine();
        const auto r = run (e, *in);
        for (int i = 0; i < in->getNumSamples(); ++i)
            ASSERT_NEAR (r.wet.getSample (0, i), r.dry.getSample (0, i), 1.0e-6f) << i;
        EXPECT_FALSE (TuneEngine::meter (e).locked);
        EXPECT_EQ (TuneEngine::meter (e).targetNote, -1);
    }
}

TEST (TuneEngine, SharpNoteIsCorrected)
{
    for (double rate : { 44100.0, 48000.0, 96000.0 })
    {
        auto e = makeEngine (rate);
        // The tone lasts one and a half seconds, and the output is measured from one second on,
        // when the correction has settled.
        const auto in = zarvik::test::makeHarmonicTone (rate, sharp (220.0, 30.0), (int) rate * 3 / 2);
        const auto r = run (e, in);
        const auto& m = TuneEngine::meter (e);
        EXPECT_TRUE (m.locked) << rate;
        EXPECT_EQ (m.targetNote, 57) << rate;
        // The meter gives the applied shift, not the error: a note 30 cents sharp of A3 (note 57,
        // 220 Hz) reads -30.
        EXPECT_NEAR (m.correctionCents, -30.0f, 2.0f) << rate;
        EXPECT_NEAR (m.detectedHz, sharp (220.0, 30.0), 1.0) << rate;

        const int start = (int) rate, length = (int) rate / 3;
        const double out = zarvik::test::estimatePitchHz (r.wet, 0, rate, start, length);
        EXPECT_NEAR (cents (out, 220.0), 0.0, 5.0) << rate;
        EXPECT_NEAR (zarvik::test::rms (r.wet, 0, start, length), zarvik::test::rms (in, 0, start, length), 0.05f);
        // The grain count must stay within 32 at every sample rate.
        EXPECT_LE (r.maxGrains, 32);
    }
}

TEST (TuneEngine, NoAmountLeavesThePitchAlone)
{
    auto e = makeEngine();
    // Very small amounts count as off, so the correction has to be exactly 0 and not merely small.
    // The target is still chosen, so a display can show the note.
    TuneEngine::setAmount (e, 0.01f);
    const double sung = sharp (220.0, 30.0);
    const auto in = zarvik::test::makeHarmonicTone (48000.0, sung, 48000);
    const auto r = run (e, in);
    EXPECT_EQ (TuneEngine::meter (e).correctionCents, 0.0f);
    EXPECT_EQ (TuneEngine::meter (e).targetNote, 57); // still published
    const double out = zarvik::test::estimatePitchHz (r.wet, 0, 48000.0, 32000, 16000);
    EXPECT_NEAR (cents (out, sung), 0.0, 3.0);
}

TEST (TuneEngine, ScaleChoosesTheNearestAllowedNote)
{
    // Bit i of the mask allows the note i semitones above the key; 0xAB5 has bits 0, 2, 4, 5, 7, 9
    // and 11, the major scale. In the first row the voice is 80 cents above A3 and 120 below B3,
    // in the second 40 cents below B3.
    struct Row { int key; std::uint16_t mask; double sungHz; int expected; };
    const Row rows[] = {
        { 0, 0xAB5, sharp (233.08, -20.0), 57 }, // A#3-20 in C major -> A3
        { 0, 0xAB5, sharp (233.08, 60.0), 59 },  // nearer B3
        { 9, 0x001, 300.0, 57 },                 // only A allowed: D4+ pulls to A3 (within 450 c)
        { 0, 0x000, sharp (220.0, 30.0), 57 },   // mask 0 allows every note
    };
    for (const auto& row : rows)
    {
        auto e = makeEngine();
        TuneEngine::setKeyAndScale (e, row.key, row.mask);
        // The returned audio is not needed; the engine's meter after the last block holds the
        // settled choice.
        run (e, zarvik::test::makeHarmonicTone (48000.0, row.sungHz, 36000));
        EXPECT_EQ (TuneEngine::meter (e).targetNote, row.expected) << row.sungHz;
        EXPECT_TRUE (TuneEngine::meter (e).locked) << row.sungHz;
    }
}

TEST (TuneEngine, NoteChoiceFollowsMovesAndHoldsBackJumps)
{
    // A clean voice that settles nearer the next note re-targets within a few hops; a jump
    // of 400 cents is held back for two analysis frames, an octave (a likely detector
    // error) for seven, so the octave takes clearly longer to be followed.
    const double rate = 48000.0;
    // Settles on the first tone for one second, then counts the blocks of the second tone until
    // the meter shows the expected note, starting at 1. Each block is one hop of 256 samples,
    // about 5.3 ms. A result of -1 means the note was never reached and fails the lower limits
    // below.
    auto hopsToSwitch = [&] (double fromHz, double toHz, int expectedNote)
    {
        auto e = makeEngine (rate, 256); // one hop per block
        run (e, zarvik::test::makeHarmonicTone (rate, fromHz, 48000));
        const auto r = run (e, zarvik::test::makeHarmonicTone (rate, toHz, 48000));
        for (int i = 0; i < (int) r.meters.size(); ++i)
            if (r.meters[(size_t) i].targetNote == expectedNote)
                return i + 1;
        return -1;
    };
    // 52 cents above A3 is 48 below the next note, so that note is only just nearer.
    const int slight = hopsToSwitch (220.0, sharp (220.0, 52.0), 58);
    const int clear = hopsToSwitch (220.0, sharp (220.0, 75.0), 58);
    const int octave = hopsToSwitch (220.0, 440.0, 69);
    const int third = hopsToSwitch (220.0, sharp (220.0, 400.0), 61);
    EXPECT_GE (slight, 1);
    EXPECT_LE (slight, 7);
    EXPECT_GE (clear, 1);
    EXPECT_LE (clear, 7);
    EXPECT_GE (third, 3);
    EXPECT_LE (third, 10);
    // The five extra hops are the difference between the seven frames an octave is held back and
    // the two for the smaller jump.
    EXPECT_GE (octave, third + 5);
    EXPECT_LE (octave, 40);

    // Slightly nearer the next note, a fresh engine takes that note at once.
    auto fresh = makeEngine();
    run (fresh, zarvik::test::makeHarmonicTone (rate, sharp (220.0, 52.0), 24000));
    EXPECT_EQ (TuneEngine::meter (fresh).targetNote, 58);
}

TEST (TuneEngine, CleanTonesAreNotDetectedAnOctaveLow)
{
    // Periods that fall between two integer lags once made the check for a longer period
    // prefer 2T or 3T on perfectly clean tones.
    const double rate = 48000.0;
    for (double hz : { 223.9, 289.8, 334.1, 467.4, 637.3 })
    {
        auto e = makeEngine();
        run (e, zarvik::test::makeHarmonicTone (rate, hz, 24000));
        // One percent is far tighter than an octave error, which would report about 112 Hz for
        // 223.9 Hz.
        EXPECT_NEAR (TuneEngine::meter (e).detectedHz, hz, hz * 0.01) << hz;
    }

    // A tone whose true period is twice the first dip (a sub-octave partial) still goes down.
    auto e = makeEngine();
    auto in = zarvik::test::makeHarmonicTone (rate, 300.0, 24000, 1, 0.5f, 4);
    const auto sub = zarvik::test::makeSine (rate, 150.0, 24000, 1, 0.05f);
    // The quiet 150 Hz sine doubles the period of the sum from 160 to 320 samples, although the
    // waveform nearly repeats after 160.
    in.addFrom (0, 0, sub, 0, 0, 24000);
    run (e, in);
    EXPECT_NEAR (TuneEngine::meter (e).detectedHz, 150.0f, 1.5f);
}

TEST (TuneEngine, RetuneTimeSetsTheGlide)
{
    // The correction approaches its goal with a time constant of retune / ln 2.
    const double rate = 48000.0;
    const auto in = zarvik::test::makeHarmonicTone (rate, sharp (220.0, 40.0), 96000);
    // Counts from the first hop with any correction, so the time needed to detect the pitch stays
    // out of the measurement. The goal is -40 cents and 63.2 percent of it is -25.3, the point an
    // exponential approach reaches after one time constant.
    auto hopsTo63Percent = [&] (float retuneMs)
    {
        auto e = makeEngine (rate, 256); // one hop per block
        TuneEngine::setRetuneMs (e, retuneMs);
        const auto r = run (e, in);
        int first = -1;
        for (int i = 0; i < (int) r.meters.size(); ++i)
        {
            if (first < 0 && r.meters[(size_t) i].correctionCents != 0.0f)
                first = i;
            if (r.meters[(size_t) i].correctionCents <= -40.0f * 0.632f)
                return first >= 0 ? i - first + 1 : -1;
        }
        return -1;
    };
    const double hopMs = 256.0 * 1000.0 / rate;
    const int instant = hopsTo63Percent (0.0f);
    EXPECT_GE (instant, 1);
    EXPECT_LE (instant, 4); // limited only by the tolerance average warming up
    for (float retune : { 100.0f, 250.0f })
    {
        // For 100 ms the time constant is 100 / 0.693 = 144 ms, about 27 hops of 5.33 ms. The
        // limits then allow roughly 22 to 38 hops.
        const double tauHops = retune / std::log (2.0) / hopMs;
        const int hops = hopsTo63Percent (retune);
        EXPECT_GT (hops, 0.8 * tauHops) << retune;
        EXPECT_LT (hops, 1.3 * tauHops + 3.0) << retune;
    }
}

TEST (TuneEngine, SettingsAreTranslatedWithTheirLimits)
{
    auto e = makeEngine();
    std::vector<float> buf (256, 0.0f);
    // Processes one block before reading the core's parameters, so every check sees the setting as
    // it is after a block. Input and output are the same buffer.
    auto params = [&]
    {
        TuneEngine::process (e, buf.data(), buf.data(), 256);
        return e->getCore().getParameters();
    };

    EXPECT_EQ (params().speed, 0.0f);
    TuneEngine::setRetuneMs (e, 400.0f);
    EXPECT_NEAR (params().speed, 0.761f, 0.001f);
    TuneEngine::setRetuneMs (e, 5000.0f); // clamped to 400
    EXPECT_NEAR (params().speed, 0.761f, 0.001f);
    // Just under 0.02 the amount switches correction off, which the core receives as a speed of 1.
    // Above that the tolerance is one minus the amount, so 0.6 gives 0.4.
    TuneEngine::setAmount (e, 0.019f);
    EXPECT_EQ (params().speed, 1.0f);
    TuneEngine::setAmount (e, 0.6f);
    EXPECT_NEAR (params().tolerance, 0.4f, 1.0e-6f);

    // The limits come in the wrong order and are swapped: note 40 becomes 82.41 Hz and note 90,
    // about 1480 Hz, is capped at 660.
    TuneEngine::setNoteRange (e, 90, 40);
    auto p = params();
    EXPECT_NEAR (p.lowestHz, 82.41f, 0.01f);
    EXPECT_EQ (p.highestHz, 660.0f);
    // Notes 30 and 31 lie near 46 and 49 Hz. The lower limit rises to 70 Hz and the upper one to
    // 110, so a usable range remains.
    TuneEngine::setNoteRange (e, 30, 31); // both below 70 Hz
    p = params();
    EXPECT_EQ (p.lowestHz, 70.0f);
    EXPECT_EQ (p.highestHz, 110.0f);

    TuneEngine::setKeyAndScale (e, 14, 0x1001); // key clamped to 11 (B), low 12 bits kept
    p = params();
    for (int i = 0; i < 12; ++i)
        EXPECT_EQ (p.noteAllowed[(size_t) i], i == 11) << i;
    // A mask of 0 allows all twelve notes, so the negative key makes no difference to the result.
    TuneEngine::setKeyAndScale (e, -3, 0);
    p = params();
    for (bool allowed : p.noteAllowed)
        EXPECT_TRUE (allowed);

    TuneEngine::setReferenceHz (e, 300.0f);
    EXPECT_EQ (params().referenceHz, 400.0f);
}

// The engine is prepared for 512 samples but gets 8192 in one call. The result must equal sixteen
// calls of 512 to the bit, so a host's block size cannot change the sound.
TEST (TuneEngine, LargeBlocksEqualSeparateBlocks)
{
    const auto in = zarvik::test::makeVocalLike (48000.0, 8192, 1);
    auto whole = makeEngine (48000.0, 512);
    auto split = makeEngine (48000.0, 512);
    juce::AudioBuffer<float> a (1, 8192), b (1, 8192);
    TuneEngine::process (whole, in.getReadPointer (0), a.getWritePointer (0), 8192);
    for (int start = 0; start < 8192; start += 512)
        TuneEngine::process (split, in.getReadPointer (0, start), b.getWritePointer (0, start), 512);
    for (int i = 0; i < 8192; ++i)
        ASSERT_EQ (a.getSample (0, i), b.getSample (0, i)) << i;
}

TEST (TuneEngine, NonFiniteInputGivesZerosAndRecovers)
{
    const double rate = 48000.0;
    auto in = zarvik::test::makeHarmonicTone (rate, sharp (220.0, 30.0), 96000);
    // Mixes NaN with negative infinity over 1000 samples, since a check for only one of them would
    // let the other into the engine's state.
    for (int i = 20000; i < 21000; ++i)
        in.setSample (0, i, i % 3 == 0 ? std::numeric_limits<float>::quiet_NaN() : -std::numeric_limits<float>::infinity());

    auto e = makeEngine();
    const auto r = run (e, in);
    EXPECT_TRUE (zarvik::test::allFinite (r.wet));
    // Bad samples become zeros in the delay line, so they appear 128 samples later as exact
    // silence.
    for (int i = 20000 + 128; i < 21000 + 128; ++i)
        ASSERT_EQ (r.dry.getSample (0, i), 0.0f);
    // Measured about a second after the last bad sample: the detector must lock again and correct
    // as before, with nothing left over.
    const double out = zarvik::test::estimatePitchHz (r.wet, 0, rate, 70000, 16000);
    EXPECT_NEAR (cents (out, 220.0), 0.0, 5.0);
    EXPECT_TRUE (TuneEngine::meter (e).locked);
}

TEST (TuneEngine, FormantShiftMovesTheEnvelopeAndKeepsThePitch)
{
    // Grains read faster or slower than real time move the formant by the shift ratio while
    // the synthesis marks keep the pitch; with the amount at 0 nothing is corrected.
    const double rate = 48000.0;
    const auto in = zarvik::test::makeVowel (rate, 150.0, 600.0, 48000);
    // Makes sure the input peaks at 600 Hz, the fourth harmonic of 150, before any shift is
    // judged.
    ASSERT_EQ (zarvik::test::strongestHarmonicHz (in, 0, rate, 150.0, 300.0, 3000.0, 24000, 24000), 600.0);

    struct Row { float shift; double expectedPeakHz; };
    // Shifts are in semitones: 600 Hz moved by 7 is about 899 Hz and by -5 about 449.5. The peak
    // can only sit on a harmonic of 150 Hz, hence 900 and 450.
    for (const Row row : { Row { 7.0f, 900.0 }, Row { -5.0f, 450.0 } })
    {
        auto e = makeEngine();
        TuneEngine::setFormantShift (e, row.shift);
        TuneEngine::setAmount (e, 0.0f);
        const auto r = run (e, in);
        EXPECT_TRUE (zarvik::test::allFinite (r.wet));
        EXPECT_GT (r.maxGrains, 0);
        EXPECT_LE (r.maxGrains, 32);
        EXPECT_EQ (TuneEngine::meter (e).correctionCents, 0.0f);

        const double peak = zarvik::test::strongestHarmonicHz (r.wet, 0, rate, 150.0, 300.0, 3000.0, 24000, 24000);
        EXPECT_EQ (peak, row.expectedPeakHz) << row.shift;
        // Odd harmonics of 150 Hz around the peak are still there: the pitch did not move.
        const float atPeak = zarvik::test::amplitudeAt (r.wet, 0, rate, peak, 24000, 24000);
        // 900 Hz is the sixth harmonic, so the next odd one at 1050 Hz is measured; 450 Hz is the
        // third and odd itself. A voice moved up an octave would have lost the odd harmonics.
        const double odd = std::fmod (peak / 150.0, 2.0) == 1.0 ? peak : peak + 150.0;
        EXPECT_GT (zarvik::test::amplitudeAt (r.wet, 0, rate, odd, 24000, 24000), 0.2f * atPeak) << row.shift;
        EXPECT_LT (zarvik::test::peak (r.wet, 0), 2.0f * zarvik::test::peak (in, 0));
    }
}

TEST (TuneEngine, ProcessingDoesNotAllocate)
{
    auto e = makeEngine (48000.0, 512);
    const auto in = zarvik::test::makeVocalLike (48000.0, 24000, 1);
    juce::AudioBuffer<float> out (1, 24000), dry (1, 512);
    // Starts after the engine and all buffers exist, so only the loop below is watched. The setter
    // is called in every block because hosts change settings while audio runs.
    zarvik::test::RealtimeGuard allocs;
    for (int start = 0; start + 512 <= 24000; start += 512)
    {
        TuneEngine::setRetuneMs (e, 20.0f);
        TuneEngine::process (e, in.getReadPointer (0, start), out.getWritePointer (0, start), 512);
        TuneEngine::readDry (e, dry.getWritePointer (0), 512);
    }
    EXPECT_TRUE (allocs.clean());
}

TEST (TuneEngine, GlidingVoiceIsPulledOntoTheNotes)
{
    // A slow glide over four and a half semitones: the input passes through every pitch, the
    // output stays within 10 cents of a note in almost every 2048-sample window.
    const double rate = 48000.0;
    const auto in = zarvik::test::makeHarmonicGlide (rate, 200.0, 260.0, 144000);
    auto e = makeEngine();
    const auto out = run (e, in).wet;
    // The glide covers about 454 cents. Within 10 cents of a note means 20 of every 100, so an
    // untreated glide should score near 0.2. The limit of 0.4 confirms that the input is not
    // already in tune.
    EXPECT_LT (zarvik::test::fractionOnNotes (in, 0, rate, 12000), 0.4);
    EXPECT_GT (zarvik::test::fractionOnNotes (out, 0, rate, 12000), 0.9);
}

} // namespace tune_engine_test
