#pragma once

#include "dsp/harmoniser/DemonShared.h"

#include <array>

namespace zarvik::dsp
{

/** Order of the harmoniser's linear prediction, and its autocorrelation lags 0..order. */
constexpr int formantOrder = 36;
using FormantLags = std::array<double, formantOrder + 1>;
using ReflectionSet = std::array<float, formantOrder>;

/** Frame length of the formant analysis and its Hann window size. */
constexpr int formantFrame = 1024;
using FormantWindow = std::array<float, formantFrame>;

/** Fills the analysis window h[k] = 0.5 - 0.5 cos (2 pi (k + 0.5) / 1024). */
void makeFormantWindow (FormantWindow& window) noexcept;

/** Autocorrelation of the newest frame of a ring: pre-emphasised (0.9), windowed,
    regularised at lag 0 and narrowed by a 60 Hz Gaussian lag window. */
void formantAutocorrelation (const DemonRing& ring, const FormantWindow& window, double sampleRate, FormantLags& out) noexcept;

/** Levinson-Durbin recursion with reflection coefficients clamped to +-0.995; fills the
    reflection coefficients and, when given, the predictor a_0..a_order, and returns the
    prediction error (0 for a frame without energy). */
double levinsonDurbin (const FormantLags& r, ReflectionSet& reflections, FormantLags* predictor = nullptr) noexcept;

/** The autocorrelation of the all-pole envelope of `r` frequency-scaled by `factor`:
    the envelope at w becomes the original envelope at w / factor. */
FormantLags warpEnvelope (const FormantLags& r, double factor) noexcept;

//==============================================================================
/** Removes the spectral envelope of a transposed voice and imposes a target envelope,
    by a whitening lattice and an all-pole lattice whose coefficients glide over 256 samples. */
class FormantCorrector
{
public:
    static constexpr int interpolationLength = 256;

    FormantCorrector() { reset(); }

    /** All coefficients and states 0, interpolation finished, gain 1. */
    void reset() noexcept;

    /** New targets from the input's envelope (warped by `factor` when it is not 1) and the
        voice's own envelope, analysed on the newest frame of `voiceRing`. */
    void retarget (const FormantLags& inputEnvelope, double factor, const DemonRing& voiceRing, const FormantWindow& window, double sampleRate) noexcept;

    /** Corrects one voice sample. */
    float process (float x) noexcept;

    //==============================================================================
    const ReflectionSet& getWhitening() const noexcept { return whitening; }
    const ReflectionSet& getSynthesis() const noexcept { return synthesis; }
    const LinearRamp& getGain() const noexcept { return gain; }

private:
    void clearLattices() noexcept;

    ReflectionSet whitening {}, whiteningFrom {}, whiteningTo {};
    ReflectionSet synthesis {}, synthesisFrom {}, synthesisTo {};
    int interpolationCounter = interpolationLength;

    std::array<float, formantOrder> whiteningState {};
    std::array<float, formantOrder + 1> synthesisState {};
    float previousInput = 0.0f;
    float previousOutput = 0.0f;
    LinearRamp gain;
};

} // namespace zarvik::dsp
