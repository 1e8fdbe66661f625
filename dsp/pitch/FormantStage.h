#pragma once

#include "dsp/pitch/FormantAnalyzer.h"
#include "dsp/pitch/FormantSynthesis.h"

namespace zarvik::dsp
{

/** Formant preservation and formant shift for a pitch-corrected voice: the corrected (wet)
    signal is whitened, then re-coloured with the envelope of the uncorrected (dry) voice or its
    own, warped by the shift, soft-limited, level-matched to the wet signal and cross-faded in
    and out over 30 ms. */
class FormantStage
{
public:
    //==============================================================================
    /** Sizes both analyzers for the rate and computes the level and peak coefficients. */
    void prepare (double sampleRate);

    /** Clears all state; the stage starts fully in when preservation is on, and the shift
        ramp starts at the given shift. */
    void reset (bool preserve, float shiftSemitones) noexcept;

    //==============================================================================
    /** Processes `length` wet samples in place, using the dry copy of the same samples.
        `preserve` is formant preservation (setting or forced), `shiftSemitones` the shift;
        `preservation` (0..1) is how much of the dry envelope preservation puts back, for a
        caller that knows the voice's formants have barely moved. */
    void process (float* wet, const float* dry, int length, bool preserve, float shiftSemitones, float preservation = 1.0f) noexcept;

    //==============================================================================
    float getStageMix() const noexcept { return stageMix; }
    float getShiftRamp() const noexcept { return shiftRamp; }
    const FormantAnalyzer& getWetAnalyzer() const noexcept { return wetAnalyzer; }
    const FormantAnalyzer& getDryAnalyzer() const noexcept { return dryAnalyzer; }
    const FormantSynthesis& getSynthesis() const noexcept { return synthesis; }

private:
    void restart (float formantTarget) noexcept;
    /** The synthesis envelope: the wet analyser's, the dry one's, or their blend written to `blend`. */
    const float* blendCoefficients (float* blend) const noexcept;

    FormantAnalyzer wetAnalyzer, dryAnalyzer;
    FormantSynthesis synthesis;

    double sampleRate = 48000.0;
    float rampStep = 1.0f / (0.03f * 48000.0f);
    float levelCoefficient = 0.0f, peakRelease = 0.0f;

    float stageMix = 0.0f;
    float formantOn = 0.0f;
    float shiftRamp = 0.0f;
    int countdown = 0;
    bool latticeMode = true; // unwarped synthesis (shift ramp at 0)
    float meanSquareWet = 0.0f, meanSquareOut = 0.0f;
    float previousOut = 0.0f;
    float dryPeak = 0.0f;
};

} // namespace zarvik::dsp
