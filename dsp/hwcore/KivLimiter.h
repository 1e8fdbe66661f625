#pragma once

#include "dsp/hwcore/HwCoreTraits.h"

#include <array>
#include <cstdint>
#include <vector>

namespace zarvik::dsp::hwcore
{

/** Stereo-linked lookahead brick-wall limiter: drive from the ceiling-threshold difference,
    a window minimum of the required gain with instant attack and exponential release,
    averaged over the lookahead and applied to the delayed signal, then optional
    quantisation with triangular dither and noise shaping. */
class KivLimiter
{
public:
    KivLimiter();

    //==============================================================================
    /** Sizes the lookahead for the rate (48000 when not positive) and clears the state. */
    void prepare (double sampleRate);
    /** Clears lines, window and gains; keeps the lookahead, coefficients and dither state. */
    void reset() noexcept;
    /** `right` may be null: the left signal then stands in for it and only left is written. */
    void process (float* left, float* right, int numSamples) noexcept;

    /** Computes the derived members (gains and coefficients) from the settings at the current
        rate; the binder calls it after writing the settings. */
    void updateDerived() noexcept;

    //==============================================================================
    float threshold = 0.0f;  // dB, -30..0
    float ceiling = 0.0f;    // dB, -30..0
    float release = 400.0f;  // ms, 0.01..1000
    bool autoRelease = false;
    int quantize = 0;        // 0 "Off", 1 "24 bit", 2 "20 bit", 3 "16 bit"
    bool dither = true;      // triangular dither before quantising
    int shaping = 1;         // 0 "Off", 1 "Moderate", 2 "Aggressive"

    // Derived from the settings by updateDerived().
    float ceilingGain = 1.0f;
    float driveGain = 1.0f;
    double releaseCoeff = 0.0;
    std::array<double, 2> meterCoeffs {}; // average and peak-reading meter smoothing

    //==============================================================================
    /** Lookahead L in samples, which is the unit's latency. */
    int latencySamples = 64;
    float reductionAvgDb = 0.0f;  // averaged gain reduction, dB
    float reductionPeakDb = 0.0f; // gain reduction reading, dB (positive = reduction)

    /** Gain currently applied to the delayed signal. */
    float getAppliedGain() const noexcept { return applied; }

private:
    void clearState() noexcept;
    float quantise (float x, int channel, float step, float limit) noexcept;

    double sampleRate = 48000.0;
    std::vector<float> delayLeft, delayRight, window, ring;
    int delayIndex = 0, windowIndex = 0, ringIndex = 0;
    float windowMin = 1.0f;
    int windowMinAge = 0;
    int ringCount = 0;           // entries of the ring that differ from 1
    double ringSum = 0.0;
    double gain = 1.0, currentReleaseCoeff = 0.0;
    float applied = 1.0f;
    std::array<std::array<float, 2>, 2> errors {}; // per channel: last and second-last error
    std::uint32_t ditherState = 22222u;
};

} // namespace zarvik::dsp::hwcore

namespace zarvik::dsp
{

/** The limiter's meter shows its peak-reading reduction, not the slower average. */
template <>
struct HwCoreTraits<hwcore::KivLimiter>
{
    static int latencyOf (const hwcore::KivLimiter& core) noexcept { return core.latencySamples; }
    static float reductionOf (const hwcore::KivLimiter& core) noexcept { return core.reductionPeakDb; }
};

} // namespace zarvik::dsp
