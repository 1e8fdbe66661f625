#pragma once

#include "processor/DspModule.h"

#include <atomic>
#include <cstdint>

namespace zarvik::dsp
{

/** Downward expander and gate with an 80 Hz high-passed peak side chain, hysteresis, hold,
    ratio and range. Gates at most the first eight channels; further channels pass untouched. */
class GateModule final : public DspModule
{
public:
    static constexpr int maxChannels = 8;

    const char* name() const override { return "gate"; }

    void prepare (const juce::dsp::ProcessSpec& newSpec) override;
    void reset() override;
    void process (juce::AudioBuffer<float>& buffer) noexcept override;

    //==============================================================================
    float thresholdDb = -40.0f; // opening threshold
    float ratio = 4.0f;         // expansion ratio below the threshold
    float attackMs = 1.0f;
    float releaseMs = 100.0f;
    float holdMs = 50.0f;
    float rangeDb = -80.0f;     // most attenuation (negative)
    bool hysteresis = true;     // closing threshold 4 dB below the opening one

    //==============================================================================
    float hpPrevIn[maxChannels] {};
    float hpPrevOut[maxChannels] {};
    float hpCoeff = 0.0f;
    float envelope = 0.0f;
    float envAttack = 0.0f, envRelease = 0.0f;
    bool open = false;
    std::int32_t holdCounter = 0;
    float gateGain = 1.0f;

    // Read by the editor while the audio thread writes them.
    std::atomic<bool> openForDisplay { false };
    std::atomic<float> reductionDb { 0.0f }; // positive dB, 120 when fully closed

private:
    float sampleRate = 48000.0f;
};

} // namespace zarvik::dsp
