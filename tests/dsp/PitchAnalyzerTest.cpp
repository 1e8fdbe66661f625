/*
 * Feeds synthetic tones through the pitch corrector block by block and compares the corrected
 * output with an equally delayed dry copy. The analyser is prepared first, its key, range and
 * amount are set next, and its public results are read after the last block. Unpitched input must
 * come out unchanged apart from the delay, while pitched input must land on an allowed note. The
 * note picker is also tested alone, one call per hop, because its choice depends on the calls
 * before it.
 */
#include <gtest/gtest.h>

#include "dsp/pitch/NotePicker.h"
#include "dsp/pitch/PitchAnalyzer.h"
#include "support/RealtimeGuard.h"
#include "support/Measure.h"
#include "support/Signals.h"

#include <cmath>
#include <limits>
#include <vector>

namespace pitch_analyzer_test
{

using zarvik::dsp::NotePicker;
using zarvik::dsp::PitchAnalyzer;
using zarvik::dsp::VoicingState;

namespace
{
juce::AudioBuffer<float> harmonicTone (double rate, double hz, int n)
{
    return zarvik::test::makeHarmonicTone (rate, hz, n, 1, 0.7f);
}

/** Runs a mono buffer through the analyser in blocks; returns the output and the dry copy. */
struct Run
{
    juce::AudioBuffer<float> wet, dry;
};

// Analyses each block before reading the dry signal for the same number of samples, so both
// outputs stay aligned. The last block may be shorter.
Run run (PitchAnalyzer& a, const juce::AudioBuffer<float>& in, int block = 256)
{
    Run r { juce::AudioBuffer<float> (1, in.getNumSamples()), juce::AudioBuffer<float> (1, in.getNumSamples()) };
    for (int start = 0; start < in.getNumSamples(); start += block)
    {
        const int n = std::min (block, in.getNumSamples() - start);
        a.analyse (in.getReadPointer (0, start), r.wet.getWritePointer (0, start), n);
        a.readDelayedDry (r.dry.getWritePointer (0, start), n);
    }
    return r;
}

// Signed distance in cents: 100 to a semitone, positive when hz is above the reference.
double cents (double hz, double reference) { return 1200.0 * std::log2 (hz / reference); }
} // namespace

TEST (PitchAnalyzer, SizesAndDelayFollowTheRate)
{
    struct Row { double rate; int hop, frame, maxPeriod, delay; };
    // The rows follow the rate: at 48000 the hop is 5 ms (240), the frame 1/30 s (1600), and the
    // longest period 48000 / 70 = 685.7, rounded up to 686. Rounding up keeps a full 70 Hz period
    // within reach.
    const Row rows[] = {
        { 44100.0, 221, 1470, 630, 1782 },
        { 48000.0, 240, 1600, 686, 1937 },
        { 88200.0, 441, 2940, 1260, 3544 },
        { 96000.0, 480, 3200, 1372, 3857 },
    };
    for (const auto& row : rows)
    {
        PitchAnalyzer a;
        a.prepare (row.rate, 512);
        EXPECT_EQ (a.getHopSamples(), row.hop) << row.rate;
        EXPECT_EQ (a.getFrameLength(), row.frame) << row.rate;
        EXPECT_EQ (a.getMaxPeriod(), row.maxPeriod) << row.rate;
        EXPECT_EQ (a.outputDelay, row.delay) << row.rate;
    }
}

TEST (PitchAnalyzer, QuietAndNoisyInputPassesThroughDelayedExactly)
{
    const double rate = 48000.0;
    auto quiet = zarvik::test::makeSine (rate, 300.0, 24000, 1, 0.0005f); // about -69 dBFS RMS
    auto noise = zarvik::test::makeNoise (24000, 1, 0.5f, 11);
    for (const auto* in : { &quiet, &noise })
    {
        PitchAnalyzer a;
        a.prepare (rate, 256);
        const auto r = run (a, *in);
        for (int i = 0; i < in->getNumSamples(); ++i)
        {
            // The first outputDelay samples are zero, then the input follows. The comparison is
            // exact, so the wet path may not filter or crossfade while nothing is being corrected.
            const float expected = i < a.outputDelay ? 0.0f : in->getSample (0, i - a.outputDelay);
            ASSERT_EQ (r.wet.getSample (0, i), expected) << i;
            ASSERT_EQ (r.dry.getSample (0, i), expected) << i;
        }
        EXPECT_FALSE (a.correcting);
        EXPECT_EQ (a.targetNote, -1);
        EXPECT_TRUE (a.voicingState == VoicingState::Silent || a.voicingState == VoicingState::Unvoiced);
    }
}

TEST (PitchAnalyzer, SharpNoteIsCorrectedToTheNearestNote)
{
    const double a3 = 220.0;
    for (double rate : { 44100.0, 48000.0, 96000.0 })
    {
        const int n = (int) rate;
        // 30 cents above 220 Hz is about 223.8 Hz, so the correction expected below is -30 cents.
        const auto in = harmonicTone (rate, a3 * std::pow (2.0, 30.0 / 1200.0), n);

        PitchAnalyzer a;
        a.prepare (rate, 256);
        const auto r = run (a, in);
        EXPECT_TRUE (a.correcting) << rate;
        EXPECT_EQ (a.targetNote, 57) << rate;
        EXPECT_NEAR (a.targetHz, 220.0f, 0.01f) << rate;
        EXPECT_NEAR (a.correctionCents, -30.0f, 1.0f) << rate;
        EXPECT_EQ (a.voicingState, VoicingState::Voiced) << rate;

        // The window starts halfway through the second of audio, well after the delay and the
        // first analysed frames.
        const double out = zarvik::test::estimatePitchHz (r.wet, 0, rate, n / 2, n / 3);
        EXPECT_NEAR (cents (out, a3), 0.0, 5.0) << rate;
        EXPECT_NEAR (zarvik::test::rms (r.wet, 0, n / 2, n / 3), zarvik::test::rms (in, 0, n / 2, n / 3), 0.1f) << rate;
    }
}

TEST (PitchAnalyzer, NoAmountLeavesThePitchAlone)
{
    const double rate = 48000.0;
    const double sung = 220.0 * std::pow (2.0, 30.0 / 1200.0);
    const auto in = harmonicTone (rate, sung, 48000);

    PitchAnalyzer a;
    a.prepare (rate, 256);
    // With amount 0 the output must keep the sung pitch, and the reported correction must be
    // exactly 0.
    a.amount = 0.0f;
    const auto r = run (a, in);
    const double out = zarvik::test::estimatePitchHz (r.wet, 0, rate, 24000, 16384);
    EXPECT_NEAR (cents (out, sung), 0.0, 5.0);
    EXPECT_EQ (a.correctionCents, 0.0f);
}

TEST (PitchAnalyzer, ScaleAndRangeDecideTheTarget)
{
    const double rate = 48000.0;
    // Bit n of the mask allows the note n semitones above the key: 0xAB5 has bits 0, 2, 4, 5, 7, 9
    // and 11 set, a major scale. In the first row the voice is only 20 cents below A#3, but that
    // note is not in C major, so A3 wins from 80 cents away. The fifth row allows only C# while
    // the range holds only C, which leaves nothing to pick.
    struct Row { int key; std::uint16_t mask; int low, high; double sungHz; int expectedNote; bool corrects; };
    const Row rows[] = {
        { 0, 0xAB5, 28, 96, 220.0 * std::pow (2.0, 80.0 / 1200.0), 57, true }, // C major: A3, not A#3
        { 0, 0xAB5, 28, 96, 233.08 * std::pow (2.0, 30.0 / 1200.0), 59, true }, // A#3+30: nearer B3 than A3
        { 9, 0xFFF, 72, 60, 261.63, 60, true },                                 // range given backwards
        { 9, 0xFFF, 60, 72, 150.0, -1, false },                                  // below the range widened by 1
        { 0, 0x002, 60, 60, 261.63, -1, false },                                 // no allowed note in range
        { 9, 0xFFF, 28, 96, 66.0, -1, false },                                   // under 70 Hz
    };
    for (const auto& row : rows)
    {
        PitchAnalyzer a;
        a.prepare (rate, 256);
        a.setKeyAndScale (row.key, row.mask);
        a.setNoteRange (row.low, row.high);
        run (a, harmonicTone (rate, row.sungHz, 24000));
        EXPECT_EQ (a.correcting, row.corrects) << row.sungHz;
        EXPECT_EQ (a.targetNote, row.expectedNote) << row.sungHz;
    }
}

TEST (PitchAnalyzer, NonFiniteInputGivesZerosAndRecovers)
{
    const double rate = 48000.0;
    auto in = harmonicTone (rate, 233.0, 48000);
    for (int i = 4000; i < 5000; ++i)
        in.setSample (0, i, i % 2 == 0 ? std::numeric_limits<float>::quiet_NaN() : std::numeric_limits<float>::infinity());

    PitchAnalyzer a;
    a.prepare (rate, 256);
    const auto r = run (a, in);
    EXPECT_TRUE (zarvik::test::allFinite (r.wet));
    EXPECT_TRUE (zarvik::test::allFinite (r.dry));
    // The bad samples leave the dry path as zeros, later by exactly the output delay.
    for (int i = 4000 + a.outputDelay; i < 5000 + a.outputDelay; ++i)
        ASSERT_EQ (r.dry.getSample (0, i), 0.0f);
    EXPECT_TRUE (a.correcting);
    const double out = zarvik::test::estimatePitchHz (r.wet, 0, rate, 30000, 16384);
    // The input is 233.0 Hz and the reference is A#3 at 233.08. The window starts at 30000, long
    // after the bad stretch, so a good result shows that no NaN stayed in the analyser.
    EXPECT_NEAR (cents (out, 233.08), 0.0, 5.0);
}

TEST (PitchAnalyzer, VoiceLikeInputStaysBoundedAndNoAllocationHappens)
{
    const double rate = 44100.0;
    const auto in = zarvik::test::makeVocalLike (rate, 88200, 1);
    PitchAnalyzer a;
    a.prepare (rate, 512);
    // Allocated before the guard starts, so that only analyse is watched.
    juce::AudioBuffer<float> out (1, in.getNumSamples());
    {
        zarvik::test::RealtimeGuard allocs;
        for (int start = 0; start < in.getNumSamples(); start += 512)
        {
            const int n = std::min (512, in.getNumSamples() - start);
            a.analyse (in.getReadPointer (0, start), out.getWritePointer (0, start), n);
        }
        EXPECT_TRUE (allocs.clean());
    }
    EXPECT_TRUE (zarvik::test::allFinite (out));
    EXPECT_LT (zarvik::test::peak (out, 0), 2.0f * zarvik::test::peak (in, 0));
    // The input window starts outputDelay samples earlier, so both levels are taken over the same
    // stretch of the voice.
    EXPECT_GT (zarvik::test::rms (out, 0, 44100, 44100), 0.5f * zarvik::test::rms (in, 0, 44100 - a.outputDelay, 44100));
}

TEST (PitchAnalyzer, GlidingVoiceIsPulledOntoTheNotes)
{
    // A slow glide over four and a half semitones: the input passes through every pitch, the
    // output stays within 10 cents of a note in almost every 2048-sample window.
    const double rate = 48000.0;
    const auto in = zarvik::test::makeHarmonicGlide (rate, 200.0, 260.0, 144000);
    PitchAnalyzer a;
    a.prepare (rate, 256);
    const auto out = run (a, in).wet;
    // The glide itself must score low, otherwise the high score of the output would prove nothing.
    EXPECT_LT (zarvik::test::fractionOnNotes (in, 0, rate, 12000), 0.4);
    EXPECT_GT (zarvik::test::fractionOnNotes (out, 0, rate, 12000), 0.9);
}

TEST (NotePicker, TiesGoDownAndSwitchesNeedHysteresisAndFourHops)
{
    NotePicker p;
    p.key = 0;
    // Bits 0 and 2 counted from key 0.
    p.scaleMask = 0x005; // C and D only
    p.lowNote = 28;
    p.highNote = 96;
    // Turns a note number, fractions included, into Hz: 69 is 440 Hz, and 60.8 is 80 cents above
    // C4.
    const auto hz = [] (double note) { return (float) (440.0 * std::pow (2.0, (note - 69.0) / 12.0)); };

    // C#4 lies halfway between C4 and D4: the lower note wins.
    EXPECT_EQ (p.pick (hz (61.0)).note, 60);

    // Forgets the held note, so the next pick is taken at once without the four-hop wait.
    p.clear();
    p.scaleMask = 0xFFF;
    EXPECT_EQ (p.pick (hz (60.0)).note, 60);
    // 0.8 semitone above C4: 80 cents from C4, 20 from C#4 -- 60 cents nearer, but the
    // switch needs four hops in a row.
    for (int hop = 1; hop <= 3; ++hop)
        EXPECT_EQ (p.pick (hz (60.8)).note, 60) << hop;
    // The fourth hop in a row makes the switch.
    EXPECT_EQ (p.pick (hz (60.8)).note, 61);

    // 0.7 semitone: only 40 cents nearer to C#4 -> never switches.
    p.clear();
    EXPECT_EQ (p.pick (hz (60.0)).note, 60);
    // Together with the case above this places the required margin between 40 and 60 cents.
    // However many hops follow, a smaller gain does not add up to a switch.
    for (int hop = 0; hop < 10; ++hop)
        EXPECT_EQ (p.pick (hz (60.7)).note, 60);

    // A run that is broken restarts the count.
    p.clear();
    p.pick (hz (60.0));
    // The single 60.0 wipes out the three hops before it. The three after it are again one short,
    // and the next call completes the four.
    for (double note : { 60.8, 60.8, 60.8, 60.0, 60.8, 60.8, 60.8 })
        EXPECT_EQ (p.pick (hz (note)).note, 60);
    EXPECT_EQ (p.pick (hz (60.8)).note, 61);
}

} // namespace pitch_analyzer_test
