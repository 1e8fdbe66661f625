#include "processor/ZarvikProcessor.h"

#include "params/ParamSpec.h"

namespace zarvik
{

ZarvikProcessor::ZarvikProcessor()
    : juce::AudioProcessor (BusesProperties()
                                .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                                .withOutput ("Output", juce::AudioChannelSet::stereo(), true)),
      state (*this, nullptr, "ZarvikState", createParameterLayout())
{
}

ZarvikProcessor::~ZarvikProcessor() = default;

void ZarvikProcessor::prepareToPlay (double, int) {}

void ZarvikProcessor::releaseResources() {}

bool ZarvikProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    const auto in = layouts.getMainInputChannelSet();
    const auto out = layouts.getMainOutputChannelSet();
    const auto ok = [] (const juce::AudioChannelSet& s)
    { return s == juce::AudioChannelSet::mono() || s == juce::AudioChannelSet::stereo(); };
    return ok (in) && ok (out);
}

void ZarvikProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    juce::ScopedNoDenormals noDenormals;
    for (int ch = getTotalNumInputChannels(); ch < getTotalNumOutputChannels(); ++ch)
        buffer.clear (ch, 0, buffer.getNumSamples());
}

juce::AudioProcessorEditor* ZarvikProcessor::createEditor()
{
    return new juce::GenericAudioProcessorEditor (*this);
}

bool ZarvikProcessor::hasEditor() const { return true; }

const juce::String ZarvikProcessor::getName() const { return "KIV Zuri"; }

void ZarvikProcessor::getStateInformation (juce::MemoryBlock&) {}

void ZarvikProcessor::setStateInformation (const void*, int) {}

} // namespace zarvik
