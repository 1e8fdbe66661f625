#pragma once

#include "dsp/harmoniser/DemonEngine.h"
#include "processor/DspModule.h"

#include <atomic>

namespace zarvik::dsp
{

/** The harmoniser: adds a lower and an upper transposed copy of the vocal with formant
    correction, growl, a synthesised sub-octave, tone, stereo separation, chorus and dry. */
class DemonModule final : public DspModule
{
public:
    const char* name() const override { return "demon"; }
    int getLatencySamples() const override { return 0; }
    void prepare (const juce::dsp::ProcessSpec& newSpec) override;
    void reset() override;
    void process (juce::AudioBuffer<float>& buffer) noexcept override;

    /** Copies the settings members into the engine, clamped, with the sub divisor. */
    void applySettings() noexcept;

    //==============================================================================
    float lowerSemitones = -12.0f;
    float upperSemitones = 12.0f;
    float lowerMix = 0.8f;
    float upperMix = 0.8f;
    float dryMix = 0.0f;
    float formantShift = -6.0f;
    float growl = 0.0f;
    float sub = 0.0f;
    int subOctave = -24; // -12 or -24 semitones
    float width = 0.25f;
    int placement = 1;   // stored for the owner; the processing does not depend on it
    float tone = 0.0f;
    float trimDb = 0.0f;
    int mode = 0;        // 0 "Normal", 1 "Natural", 2 "Demon"
    float chorus = 0.0f;

    /** Raised after writing new settings so that the next block starts at them without ramps. */
    std::atomic<bool> snapPending { false };

    //==============================================================================
    /** Block levels in dB (-90 when silent), written every block. */
    float dryLevelDb = -90.0f, lowerLevelDb = -90.0f, upperLevelDb = -90.0f, subLevelDb = -90.0f;

    /** Peak holds in dB: only ever raised here; a reader may lower them at any time. */
    std::atomic<float> dryPeakDb { -90.0f }, lowerPeakDb { -90.0f }, upperPeakDb { -90.0f };

    const DemonEngine& getEngine() const noexcept { return engine; }

private:
    DemonEngine engine;
};

} // namespace zarvik::dsp
