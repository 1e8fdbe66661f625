/*
 * Exercises a stage that reshapes the formants of a pitch-corrected voice, using synthetic vowels
 * whose pitch and formant are known. The whole stage takes the wet signal in place and reads the
 * dry one beside it, block by block, after prepare() and a reset() that sets the starting mode and
 * shift. Its two halves are also tested alone: the analyzer turns each sample into a whitened one
 * and glides its coefficients, and the synthesis filter uses those coefficients to undo the
 * whitening. Spectral checks read the second half of a one-second signal, so start-up effects stay
 * out of the figures.
 */
#include <gtest/gtest.h>

#include "dsp/pitch/FormantStage.h"
#include "support/RealtimeGuard.h"
#include "support/Measure.h"
#include "support/Signals.h"

#include <cmath>
#include <vector>

namespace formant_stage_test
{

using zarvik::dsp::FormantAnalyzer;
using zarvik::dsp::FormantStage;
using zarvik::dsp::FormantSynthesis;

namespace
{
constexpr double rate = 48000.0;

juce::AudioBuffer<float> makeVowel (double f0, double formantHz, int n)
{
    return zarvik::test::makeVowel (rate, f0, formantHz, n);
}

/** Runs the stage over a wet/dry pair in 256-sample blocks. */
juce::AudioBuffer<float> runStage (FormantStage& stage, const juce::AudioBuffer<float>& wet, const juce::AudioBuffer<float>& dry,
                                   bool preserve, float shift)
{
    // The stage overwrites its first argument, so it works on a copy and the caller's wet signal
    // stays available for comparison.
    juce::AudioBuffer<float> out (wet);
    for (int start = 0; start < out.getNumSamples(); start += 256)
    {
        // The last block may be shorter: 48000 samples give 187 full blocks and one of 128.
        const int n = std::min (256, out.getNumSamples() - start);
        stage.process (out.getWritePointer (0, start), dry.getReadPointer (0, start), n, preserve, shift);
    }
    return out;
}

double strongestHarmonic (const juce::AudioBuffer<float>& b, double f0, double lo, double hi, int start, int length)
{
    return zarvik::test::strongestHarmonicHz (b, 0, rate, f0, lo, hi, start, length);
}
} // namespace

TEST (FormantStage, PreservationRestoresTheDryEnvelope)
{
    // The corrected voice is 250 Hz with its formant dragged up to 1000 Hz; the uncorrected
    // voice is 200 Hz with the formant at 800 Hz.
    const auto dry = makeVowel (200.0, 800.0, 48000);
    const auto wet = makeVowel (250.0, 1000.0, 48000);
    // Confirms the starting point: without a peak at 1000 Hz in the wet voice, the move to 750 Hz
    // below would prove nothing.
    ASSERT_EQ (strongestHarmonic (wet, 250.0, 400.0, 2000.0, 24000, 24000), 1000.0);

    FormantStage stage;
    stage.prepare (rate);
    stage.reset (true, 0.0f);
    const auto out = runStage (stage, wet, dry, true, 0.0f);

    // Only multiples of 250 Hz exist in the output. The dry formant at 800 Hz lies 50 Hz from 750
    // and 200 Hz from 1000, so 750 Hz must become the strongest.
    EXPECT_EQ (strongestHarmonic (out, 250.0, 400.0, 2000.0, 24000, 24000), 750.0);
    // The pitch stays that of the wet voice: its harmonics, not the dry voice's.
    EXPECT_GT (zarvik::test::amplitudeAt (out, 0, rate, 750.0, 24000, 24000), 4.0f * zarvik::test::amplitudeAt (out, 0, rate, 800.0, 24000, 24000));
    // Reshaping may move energy between harmonics but has to keep the overall level within 25
    // percent.
    const float level = zarvik::test::rms (wet, 0, 24000, 24000);
    EXPECT_NEAR (zarvik::test::rms (out, 0, 24000, 24000), level, 0.25f * level);
    EXPECT_TRUE (zarvik::test::allFinite (out));
}

TEST (FormantStage, WithoutPitchChangeOrShiftTheVoiceComesBackUnchanged)
{
    // An in-tune voice: the corrected signal is the uncorrected one. Its formant stands 30 dB and
    // more above the floor between formants, where any reshaping would show first.
    for (const double f0 : { 110.0, 200.0, 300.0 })
    {
        const auto voice = makeVowel (f0, 700.0, 48000);
        FormantStage stage;
        stage.prepare (rate);
        stage.reset (true, 0.0f);
        const auto out = runStage (stage, voice, voice, true, 0.0f);

        // Each harmonic below 5 kHz is compared by itself, so a local dent cannot hide in an
        // average; at 110 Hz that makes 45 of them.
        for (int h = 1; h * f0 < 5000.0; ++h)
        {
            const float in = zarvik::test::amplitudeAt (voice, 0, rate, h * f0, 24000, 24000);
            const float got = zarvik::test::amplitudeAt (out, 0, rate, h * f0, 24000, 24000);
            EXPECT_NEAR (zarvik::test::toDb (got / in), 0.0f, 0.1f) << f0 << " Hz, harmonic " << h;
        }
    }
}

TEST (FormantStage, ShiftMovesTheEnvelopeUpAnOctave)
{
    const auto wet = makeVowel (150.0, 600.0, 48000);
    FormantStage stage;
    stage.prepare (rate);
    stage.reset (false, 12.0f);
    // An octave is a frequency ratio of 2, and (1 - 2) / (1 + 2) = -1/3.
    EXPECT_NEAR (stage.getSynthesis().getWarp(), -1.0f / 3.0f, 1.0e-6f);
    const auto out = runStage (stage, wet, wet, false, 12.0f);

    const double peak = strongestHarmonic (out, 150.0, 300.0, 3000.0, 24000, 24000);
    // The 600 Hz formant should land on 1200 Hz, the eighth harmonic of 150 Hz; the limits allow
    // one harmonic to either side.
    EXPECT_GE (peak, 1050.0);
    EXPECT_LE (peak, 1350.0);
    // Only the envelope may move, so the pitch must still read 150 Hz.
    EXPECT_NEAR (zarvik::test::estimatePitchHz (out, 0, rate, 24000, 8192), 150.0, 1.5);
}

TEST (FormantStage, FadesOutAndStepsAsideWhenNothingIsAsked)
{
    const auto wet = makeVowel (180.0, 700.0, 24000);
    FormantStage stage;
    stage.prepare (rate);
    stage.reset (false, 0.0f);

    // Off from the start: the stage never touches the signal.
    auto untouched = runStage (stage, wet, wet, false, 0.0f);
    for (int i = 0; i < wet.getNumSamples(); ++i)
        ASSERT_EQ (untouched.getSample (0, i), wet.getSample (0, i));

    // A shift that returns to 0: the shift ramp (24 semitones per 30 ms) reaches 0, then the
    // stage fades out over 30 ms and is skipped.
    runStage (stage, wet, wet, false, 6.0f);
    EXPECT_EQ (stage.getStageMix(), 1.0f);
    juce::AudioBuffer<float> block (1, 256);
    for (int i = 0; i < 256; ++i)
        block.setSample (0, i, wet.getSample (0, i));
    stage.process (block.getWritePointer (0), wet.getReadPointer (0), 256, false, 0.0f);
    // 256 samples are 5.3 ms, in which the shift ramp falls by about 4.3 of its 6 semitones, so
    // the fade-out cannot have finished.
    EXPECT_GT (stage.getStageMix(), 0.0f);
    // Half a second is well beyond the remaining ramp and the 30 ms fade.
    runStage (stage, wet, wet, false, 0.0f);
    EXPECT_EQ (stage.getStageMix(), 0.0f);
    EXPECT_EQ (stage.getShiftRamp(), 0.0f);
    untouched = runStage (stage, wet, wet, false, 0.0f);
    for (int i = 0; i < wet.getNumSamples(); ++i)
        ASSERT_EQ (untouched.getSample (0, i), wet.getSample (0, i));
}

TEST (FormantStage, LargeEnvelopeChangesGlideOverAtLeast22ms)
{
    FormantAnalyzer analyzer;
    analyzer.prepare (rate);
    // At 48 kHz the frame is 24 ms and the hop 3 ms.
    EXPECT_EQ (analyzer.getFrameLength(), 1152);
    EXPECT_EQ (analyzer.getHop(), 144);

    // Silence gives a flat envelope; the vowel's onset is a large change (1056 samples),
    // the small frame-to-frame changes of the steady vowel later glide over one hop.
    const auto vowel = makeVowel (200.0, 800.0, 24000);
    std::vector<float> ratios;
    // 2000 zeros fill more than one 1152-sample frame, so the glide starts from the envelope of
    // pure silence.
    for (int i = 0; i < 2000; ++i)
        analyzer.push (0.0f);
    for (int i = 0; i < vowel.getNumSamples(); ++i)
    {
        // These must be copies: push() changes the analyzer's values, and a reference would show
        // the new ones on both sides of the comparison.
        const auto before = analyzer.getCoefficients();
        const auto targetsBefore = analyzer.getTargets();
        analyzer.push (vowel.getSample (0, i));
        // Targets change only when a new frame has been analysed, so other samples carry no new
        // glide to measure.
        if (analyzer.getTargets() == targetsBefore)
            continue;
        const auto& after = analyzer.getCoefficients();
        const auto& target = analyzer.getTargets();
        // Picks the coefficient with the farthest to go, where rounding disturbs the ratio least.
        int k = 0;
        for (int j = 1; j < FormantAnalyzer::order; ++j)
            if (std::abs (target[(size_t) j] - before[(size_t) j]) > std::abs (target[(size_t) k] - before[(size_t) k]))
                k = j;
        const float distance = target[(size_t) k] - before[(size_t) k];
        // The push that sets new targets also takes the first step, so step over distance is 1/N
        // for a linear glide of N samples. Tiny distances are left out because their ratio would
        // be mostly rounding noise.
        if (std::abs (distance) > 1.0e-4f)
            ratios.push_back ((after[(size_t) k] - before[(size_t) k]) / distance);
    }
    ASSERT_GT (ratios.size(), 10u);
    int slow = 0;
    for (float r : ratios)
    {
        // 1/1056 is about 0.00095 and 1/144 about 0.0069, so the two tolerance bands cannot
        // overlap.
        const bool isSlow = std::abs (r - 1.0f / 1056.0f) < 2.0e-5f;
        const bool isHop = std::abs (r - 1.0f / 144.0f) < 1.0e-4f;
        EXPECT_TRUE (isSlow || isHop) << r;
        slow += isSlow ? 1 : 0;
    }
    EXPECT_GE (slow, 1);
    // By the end the vowel is steady, so the last glide must be a one-hop one.
    EXPECT_NEAR (ratios.back(), 1.0f / 144.0f, 1.0e-4f);
}

TEST (FormantStage, UnwarpedSynthesisInvertsTheWhiteningLattice)
{
    FormantAnalyzer analyzer;
    analyzer.prepare (rate);
    FormantSynthesis synthesis;
    synthesis.reset();
    const auto vowel = makeVowel (220.0, 900.0, 24000);
    float previous = 0.0f, worst = 0.0f, level = 0.0f;
    for (int i = 0; i < vowel.getNumSamples(); ++i)
    {
        const float x = vowel.getSample (0, i);
        const float e = analyzer.push (x);
        // The coefficients move with every sample while gliding, so the synthesis needs the
        // current set before it filters the residual.
        synthesis.setCoefficients (analyzer.getCoefficients());
        const float y = synthesis.filter (e);
        // The analyzer whitens a pre-emphasised signal, so the inverse gives back x[n] - 0.97 *
        // x[n - 1], not the input itself.
        const float emphasised = x - 0.97f * previous;
        previous = x;
        // Leaves out the first quarter second, which holds the onset.
        if (i > 12000)
        {
            worst = std::max (worst, std::abs (y - emphasised));
            level = std::max (level, std::abs (emphasised));
        }
    }
    EXPECT_LT (worst, 0.02f * level);
}

TEST (FormantStage, ProcessingDoesNotAllocate)
{
    const auto dry = makeVowel (200.0, 800.0, 4096);
    auto wet = makeVowel (240.0, 900.0, 4096);
    FormantStage stage;
    stage.prepare (rate);
    stage.reset (true, 3.0f);
    // Created after the buffers and prepare(), which may allocate; only the eight process() calls
    // are watched.
    zarvik::test::RealtimeGuard allocs;
    for (int start = 0; start < 4096; start += 512)
        stage.process (wet.getWritePointer (0, start), dry.getReadPointer (0, start), 512, true, 3.0f);
    EXPECT_TRUE (allocs.clean());
}

} // namespace formant_stage_test
