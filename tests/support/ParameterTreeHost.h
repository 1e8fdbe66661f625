#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

namespace zarvik::test
{

/** A bare audio processor that owns the full built-in parameter tree, for tests of code that
    reads and writes parameters without the real processor. */
class ParameterTreeHost final : public juce::AudioProcessor
{
public:
    ParameterTreeHost();

    /** The parameter's current value in plain units; NaN when the tree has no such parameter. */
    float plain (const juce::String& id) const;

    /** Sets the parameter from a plain value (clamped to its range). */
    void setPlain (const juce::String& id, float value);

    juce::AudioProcessorValueTreeState tree;

    //==============================================================================
    const juce::String getName() const override { return "ParameterTreeHost"; }
    void prepareToPlay (double, int) override {}
    void releaseResources() override {}
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override {}
    double getTailLengthSeconds() const override { return 0.0; }
    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }
    juce::AudioProcessorEditor* createEditor() override { return nullptr; }
    bool hasEditor() const override { return false; }
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override { return {}; }
    void changeProgramName (int, const juce::String&) override {}
    void getStateInformation (juce::MemoryBlock&) override {}
    void setStateInformation (const void*, int) override {}
};

} // namespace zarvik::test
