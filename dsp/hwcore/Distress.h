#pragma once

#include "dsp/hwcore/HwBiquad.h"

#include <array>

namespace zarvik::dsp::hwcore
{

/** Distortion compressor: stereo-linked feed-forward compression with eight ratio positions,
    selectable detector filters and a peak hold, feeding a level-dependent saturation chain,
    two distortion stages, a "Nuke" position, a soft output clipper and a dry/wet mix. */
class Distress
{
public:
    Distress();

    //==============================================================================
    void prepare (double sampleRate) noexcept;
    void reset() noexcept;
    void process (float* left, float* right, int numSamples) noexcept;

    /** Recomputes the attack time and coefficient from `attack` at the current rate. */
    void recomputeAttack() noexcept;
    /** Recomputes the release time and coefficient from `release` at the current rate. */
    void recomputeRelease() noexcept;

    //==============================================================================
    float input = 5.0f;   // 0..10, -12..+12 dB
    float output = 6.0f;  // 0..10, -9.8..+14.2 dB
    float attack = 4.8f;  // 0..10, 0.05..30 ms
    float release = 4.8f; // 0..10, 62..467 ms
    float mix = 1.0f;
    int ratio = 4;        // 0 "1:1" .. 7 "Nuke"
    int audio = 0;        // 0 "Clean", 1 "Dist 2", 2 "Dist 3"
    bool detectorHp = false;
    bool detectorBand = false;

    //==============================================================================
    /** Current gain reduction in dB (positive = reduction). */
    float gainReductionDb() const noexcept { return envelope; }
    double getAttackMs() const noexcept { return attackMs; }
    double getReleaseMs() const noexcept { return releaseMs; }
    int getHoldSamples() const noexcept { return holdLength; }

    /** Static reduction in dB for a detector peak at `levelDb` dBFS in ratio position `ratioIndex`. */
    static float staticReductionDb (float levelDb, int ratioIndex) noexcept;

private:
    struct Targets
    {
        float inputGain, outputGain, mix, dist2, dist3, nuke;
    };
    Targets computeTargets() const noexcept;
    /** The block, compiled once for the baseline processor and once for AVX2. */
    void processBlock (float* left, float* right, int numSamples) noexcept;
    void processBaseline (float* left, float* right, int numSamples) noexcept;
    void processAvx2 (float* left, float* right, int numSamples) noexcept;
    void snapSmoothed() noexcept;

    double sampleRate = 48000.0;
    double attackMs = 0.0, releaseMs = 0.0;
    float attackCoefficient = 0.0f, releaseCoefficient = 0.0f;
    float smoothing = 0.0f, levelAverage = 0.0f, dcCoefficient = 0.0f, lf250 = 0.0f, lp7k = 0.0f;
    int holdLength = 1;

    std::array<HwBiquad, 2> highPass, bandBoost, lowPass;
    float peak = 0.0f, envelope = 0.0f;
    int holdCounter = 0;

    float inputGain = 1.0f, outputGain = 1.0f, mixSmoothed = 1.0f, dist2 = 0.0f, dist3 = 0.0f, nuke = 0.0f;
    std::array<float, 2> average {}, lowTracker {}, nukeLowPass {}, dcTracker {};
};

} // namespace zarvik::dsp::hwcore
