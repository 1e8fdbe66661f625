#pragma once

#include "dsp/hwcore/HwBiquad.h"

#include <array>

namespace zarvik::dsp::hwcore
{

/** Optical compressor: a saturating colour stage, a feedback detector, a two-part optical cell
    mapped to reduction through a breakpoint curve, program-dependent release and a parallel mix. */
class OptoCL1B
{
public:
    OptoCL1B();

    //==============================================================================
    void prepare (double sampleRate) noexcept;
    void reset() noexcept;
    void process (float* left, float* right, int numSamples) noexcept;

    /** Recomputes the attack time and manual attack coefficient from `attack`. */
    void recomputeAttack() noexcept;
    /** Recomputes the release time and manual release coefficient from `release`. */
    void recomputeRelease() noexcept;

    //==============================================================================
    float threshold = 0.5f; // 0..1; 0 puts the threshold out of reach
    float ratio = 0.5f;     // 0..1 over ratios 2 .. 10
    float attack = 0.0f;    // 0..1, 5..900 ms
    float release = 0.25f;  // 0..1, 17.5..7000 ms
    float outputDb = 0.0f;  // -10..30 dB
    float parallel = 1.0f;  // share of the compressed signal
    int select = 2;         // 0 "Fixed", 1 "Fix./Man.", 2 "Manual"
    int lowcut = 0;         // 0 "Off", 1 "80 Hz", 2 "220 Hz"
    bool outputOff = false;

    //==============================================================================
    float gainReductionDb = 0.0f;

    double getAttackMs() const noexcept { return attackMs; }
    double getReleaseMs() const noexcept { return releaseMs; }
    /** Ratio for a `ratio` setting, interpolated in the log domain between the ratio points. */
    static float ratioFor (float setting) noexcept;
    /** Reduction in dB for a combined cell state of 0..1. */
    static float cellReductionDb (float cellState) noexcept;

private:
    float thresholdTarget() const noexcept;
    float outputGainTarget() const noexcept;
    void flushStates() noexcept;
    void processBlock (float* left, float* right, int numSamples) noexcept;
    void processBaseline (float* left, float* right, int numSamples) noexcept;
    void processAvx2 (float* left, float* right, int numSamples) noexcept;

    double sampleRate = 48000.0;
    double attackMs = 5.0, releaseMs = 193.0;
    float c15 = 0.0f, d2 = 0.0f, c2 = 0.0f, cFa = 0.0f, cFr = 0.0f, aFix = 0.0f, c035 = 0.0f;
    float aMan = 0.0f, rMan = 0.0f, mRise = 0.0f, mFall = 0.0f, c5 = 0.0f, cLP = 0.0f, c30 = 0.0f;

    float smoothThreshold = 0.0f, smoothRatioMinusOne = 0.0f, smoothGain = 1.0f, smoothMix = 1.0f;
    std::array<float, 2> dcLow {}, colourLow {}, envelope {};
    std::array<HwBiquad, 2> hp80, hp220;
    float peak = 0.0f, meanSquare = 0.0f, detectorGain = 1.0f;
    float slowCell = 0.0f, fastCell = 0.0f, memoryDb = 0.0f;
    // The release coefficient and the gain for the memory and reduction they were computed at
    // (both hold still while the cell rests); the release also depends on the block's constants.
    float releaseForMemoryDb = -1.0f, releaseForSpan = 0.0f, releaseForFast = 0.0f, cachedRelease = 0.0f;
    float gainForReductionDb = -1.0f, cachedGain = 1.0f;
};

} // namespace zarvik::dsp::hwcore
