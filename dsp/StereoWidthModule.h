#pragma once

#include "processor/DspModule.h"

#include <vector>

namespace zarvik::dsp
{

/** Widens a vocal: a modulated, detuned doubler of the mid signal feeds the side, which is
    scaled by the width in three voicings, optionally high-passed for mono safety. */
class StereoWidthModule final : public DspModule
{
public:
    StereoWidthModule();

    const char* name() const override { return "width"; }
    void prepare (const juce::dsp::ProcessSpec& spec) override;
    void reset() override;
    void process (juce::AudioBuffer<float>& buffer) override;

    //==============================================================================
    float doublerMix = 0.5f;
    float delayMs = 22.0f;
    float detuneCents = 12.0f;
    float amount = 1.0f;
    int mode = 0; // 0 "Natural", 1 "Wide", 2 "Extra Wide"
    bool monoSafe = false;

    /** Mid/side correlation of the last block: 1 mono, -1 all side. */
    float correlation = 1.0f;

    static constexpr float modeFactors[3] { 1.0f, 1.35f, 1.75f };

private:
    float readDelayed (float delaySamples) const noexcept;

    double sampleRate = 44100.0;
    std::vector<float> line;
    int mask = 0, writeIndex = 0;
    double phase1 = 0.0, phase2 = 0.25;
    juce::SmoothedValue<float> mixSmoothed, widthSmoothed, delaySmoothed, depthSmoothed;
    float sideCoefficient = 0.0f, sidePrevOut = 0.0f, sidePrevIn = 0.0f;
};

} // namespace zarvik::dsp
