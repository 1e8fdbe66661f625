#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

namespace zarvik::test
{

/** The answers of a processor with no sound, no programs, no MIDI, no editor and no state, for
    test processors and plug-in stand-ins that only need to override what they are about. */
template <typename Base = juce::AudioProcessor>
class QuietProcessor : public Base
{
public:
    using Base::Base;

    const juce::String getName() const override { return "Quiet"; }
    void prepareToPlay (double, int) override {}
    void releaseResources() override {}
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override {}
    using Base::processBlock;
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
