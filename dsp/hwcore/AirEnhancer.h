#pragma once

#include "dsp/hwcore/HwBiquad.h"

#include <cstdint>

namespace zarvik::dsp::hwcore
{

/** Presence and air enhancer: a "mid" and a "high" filter path in parallel, each adding its
    deviation from the input, then a trim. */
class AirEnhancer
{
public:
    //==============================================================================
    /** Stores the rate (48 kHz when not positive), snaps the smoothing to the settings,
        designs every filter and clears the filter states. */
    void prepare (double newSampleRate) noexcept;

    /** Clears the filter states; the smoothed settings and the filters stay. */
    void reset() noexcept;

    /** Designs the twelve sections and the output gain from the smoothed settings. */
    void updateFilters() noexcept;

    /** Processes both channels in place; the pointers must be valid and distinct. */
    void process (float* left, float* right, int numSamples) noexcept;

    //==============================================================================
    float mid = 0.0f;  // 0..1 presence amount
    float high = 0.0f; // 0..1 air amount
    float trim = 0.0f; // -12..12 dB

private:
    void flushState() noexcept;

    //==============================================================================
    double sampleRate = 48000.0;
    double smoothMid = 0.0, smoothHigh = 0.0, smoothTrim = 0.0;
    double k = 0.0; // 20 ms time constant applied every 16 samples
    float outputGain = 1.0f;
    std::uint32_t counter = 0;

    // Stages 0-1 form the mid path (shelf, dip), stages 2-5 the high path (shelf, dip, two bells).
    HwBiquad coeffs[6]; // coefficients only; each channel has its own states
    HwBiquad::State state[2][6];
};

} // namespace zarvik::dsp::hwcore
