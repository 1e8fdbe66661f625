#pragma once

#include "dsp/CompressorModels.h"
#include "processor/DspModule.h"

namespace zarvik::dsp
{

/** The built-in vocal compressor: "comp" runs the FET model, "comp2" the optical model, with
    input and output trims, a dry/compressed mix and reduction and level meters. */
class CompressorModule final : public DspModule
{
public:
    CompressorModule();

    const char* name() const override { return "compressor"; }
    void prepare (const juce::dsp::ProcessSpec& spec) override;
    void reset() override;
    void process (juce::AudioBuffer<float>& buffer) override;

    //==============================================================================
    // Settings, written on the audio thread before the chain runs.
    int model = 1; // 1 = FET, 2 = optical
    float mix = 1.0f;
    float inputTrimDb = 0.0f;
    float outputTrimDb = 0.0f;
    float fetInputDb = -18.0f;
    float fetOutputDb = -18.0f;
    float attackMs = 5.0f;
    float releaseMs = 120.0f;
    float ratio = 3.0f;
    bool allButtons = false;
    float peakReduction = 40.0f;
    float optoGainDb = 0.0f;
    bool limitMode = false;
    float hfEmphasis = 100.0f;

    //==============================================================================
    // Meters; the editor reads them from another thread for display only.
    float gainReductionDb = 0.0f;
    float outputLevelDb = -90.0f;
    float outputMeanSquare = 0.0f;

    const FetModel& getFet() const noexcept { return fet; }
    const OptoModel& getOpto() const noexcept { return opto; }

private:
    float activeReductionDb() const noexcept;

    FetModel fet;
    OptoModel opto;
    juce::SmoothedValue<float> inputTrim { 1.0f }, outputTrim { 1.0f }, mixRamp { 1.0f };
    bool modelsPrimed = false;
    double sampleRate = 48000.0;
};

} // namespace zarvik::dsp
