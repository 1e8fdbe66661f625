/*
 * Gives tests a silent juce::AudioProcessor whose one working part is its parameter tree.
 * processBlock leaves the buffer as it was and both state callbacks do nothing, so parameter
 * values are reached through `tree` alone.
 */
#pragma once

#include "params/ParamSpec.h"

#include <juce_audio_processors/juce_audio_processors.h>

namespace zarvik::test
{

/** The smallest processor that can own the plug-in's full parameter tree. */
struct ParamTreeHost : juce::AudioProcessor
{
    const juce::String getName() const override { return "ParamTreeHost"; }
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

    // Member initialisers run after the AudioProcessor base is built, so the tree can register its
    // parameters on *this. The null undo manager means that parameter changes are not undoable.
    juce::AudioProcessorValueTreeState tree { *this, nullptr, "ZarvikState", createParameterLayout() };
};

} // namespace zarvik::test
