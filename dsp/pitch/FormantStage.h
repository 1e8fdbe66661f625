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
        `preserve` is formant preservation (setting or forced), `shiftSemitones` the shift. */
    void process (float* wet, const float* dry, int length, bool preserve, float shiftSemitones) noexcept;

    //==============================================================================
    float getStageMix() const noexcept { return stageMix; }
    float getShiftRamp() const noexcept { return shiftRamp; }
    const FormantAnalyzer& getWetAnalyzer() const noexcept { return wetAnalyzer; }
    const FormantAnalyzer& getDryAnalyzer() const noexcept { return dryAnalyzer; }
    const FormantSynthesis& getSynthesis() const noexcept { return synthesis; }

private:
    void restart (bool preserve) noexcept;

    FormantAnalyzer wetAnalyzer, dryAnalyzer;
    FormantSynthesis synthesis;

    double sampleRate = 48000.0;
    float rampStep = 1.0f / (0.03f * 48000.0f);
    float levelCoefficient = 0.0f, peakRelease = 0.0f;

    float stageMix = 0.0f;
    float formantOn = 0.0f;
    float shiftRamp = 0.0f;
    int countdown = 0;
    float meanSquareWet = 0.0f, meanSquareOut = 0.0f;
    float previousOut = 0.0f;
    float dryPeak = 0.0f;
};

} // namespace zarvik::dsp
