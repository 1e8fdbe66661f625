#pragma once

#include "dsp/hwcore/HwBiquad.h"

#include <array>

namespace zarvik::dsp
{

/** Feedback FET peak limiter: soft knee, four ratio buttons and "all buttons", a
    level-dependent asymmetric saturator and a program-dependent release. Stereo-linked. */
class FetModel
{
public:
    //==============================================================================
    void prepare (double sampleRate) noexcept;
    /** Clears the state and jumps the smoothed knob gains to their targets. */
    void prime() noexcept;

    //==============================================================================
    /** Maps the module's settings onto knob positions; called once per block. */
    void setControls (float inputDb, float outputDb, float attackMs, float releaseMs, float ratio, bool allButtons) noexcept;

    //==============================================================================
    void process (float& left, float& right) noexcept;
    /** The same as `process` on each sample pair in turn. */
    void processBlock (float* left, float* right, int numSamples) noexcept;

    /** Current reduction in dB, never negative. */
    float gainReductionDb() const noexcept { return meterDb; }

    //==============================================================================
    /** Target reduction in dB for a detector overshoot `u` dB over the threshold. */
    static float targetReductionDb (float overshootDb, int ratioIndex) noexcept;

    float getInputKnob() const noexcept { return inputKnob; }
    float getOutputKnob() const noexcept { return outputKnob; }
    float getAttackKnob() const noexcept { return attackKnob; }
    float getReleaseKnob() const noexcept { return releaseKnob; }
    int getRatioIndex() const noexcept { return ratioIndex; }
    double getReleaseSeconds() const noexcept { return releaseSeconds; }
    /** Attack time constant in seconds for the current attack knob. */
    double getAttackSeconds() const noexcept;

private:
    void updateTimeConstants() noexcept;
    float inputGainTarget() const noexcept;
    float outputGainTarget() const noexcept;
    void clearState() noexcept;

    float inputKnob = 0.135f, outputKnob = 0.692f, attackKnob = 4.0f, releaseKnob = 5.0f;
    int ratioIndex = 0;

    float attackCoefficient = 0.5f;
    double releaseSeconds = 0.3;
    double sampleRate = 48000.0;

    float knobSmoothing = 0.0f, averaging = 0.0f, highPass = 0.0f, dcPole = 0.0f;
    float inputGain = 1.0f, outputGain = 1.0f;

    float hpIn = 0.0f, hpOut = 0.0f, feedback = 0.0f;
    float reductionDb = 0.0f, meterDb = 0.0f;
    std::array<float, 2> average {}, dcIn {}, dcOut {};

    // The gain targets for the knob positions they were computed at (the knobs move per block).
    float targetsInputKnob = -1.0f, targetsOutputKnob = -1.0f, inputTarget = 1.0f, outputTarget = 1.0f;
};

/** Feedback optical leveller: a shelved side chain drives a light cell whose level a table
    turns into reduction; a slow memory of the reduction lengthens the release. Stereo-linked. */
class OptoModel
{
public:
    //==============================================================================
    void prepare (double sampleRate) noexcept;
    void prime() noexcept;

    //==============================================================================
    void setControls (float peakReduction, float gainDb, bool limitMode, float hfEmphasis) noexcept;

    //==============================================================================
    void process (float& left, float& right) noexcept;
    /** The same as `process` on each sample pair in turn. */
    void processBlock (float* left, float* right, int numSamples) noexcept;

    float gainReductionDb() const noexcept { return reductionDb; }

    /** Reduction in dB for a cell level, from the cell table (before the limit-mode scaling). */
    static float cellReductionDb (float cellLevel) noexcept;
    /** Side-chain gain in dB for the given controls. */
    static float sideChainDb (float peakReduction, bool limitMode) noexcept;

private:
    void designShelves() noexcept;
    void clearState() noexcept;
    float outputGainTarget() const noexcept;

    float peakReduction = 46.0f, gainKnobDb = 9.6f, emphasis = 50.0f;
    bool limit = false;
    double sampleRate = 48000.0;

    float c30 = 0.0f, c6k = 0.0f, averaging = 0.0f, memoryAttack = 0.0f, memoryRelease = 0.0f, smoothing = 0.0f;
    hwcore::HwBiquad lowShelf, highShelf;

    float sideDb = 0.0f, outputGain = 1.0f;
    // dbToGain of the side-chain level and the output target, for the values they were computed at.
    float sideGainDb = 0.0f, sideGain = 1.0f, targetGainKnobDb = 0.0f, outputTarget = 1.0f;
    bool cachesValid = false;
    float slow = 0.0f, band = 0.0f, feedback = 0.0f;
    float cell = 0.0f, reductionDb = 0.0f, memoryDb = 0.0f;
    std::array<float, 2> average {};
};

} // namespace zarvik::dsp
