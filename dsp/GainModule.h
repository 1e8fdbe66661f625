#pragma once

#include "processor/DspModule.h"

namespace zarvik::dsp
{

/** A gain in dB that ramps linearly over 30 ms to each new level; silent at or below -100 dB. */
class GainModule final : public DspModule
{
public:
    const char* name() const override { return "gain"; }

    void prepare (const juce::dsp::ProcessSpec& newSpec) override;
    void reset() override;
    void process (juce::AudioBuffer<float>& buffer) noexcept override;

    /** Linear gain for `gainDb`. */
    float linearGain() const noexcept;

    //==============================================================================
    float gainDb = 0.0f;
    juce::LinearSmoothedValue<float> gain { 1.0f };
};

} // namespace zarvik::dsp
