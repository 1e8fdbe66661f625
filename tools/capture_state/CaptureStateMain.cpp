// Captures the saved state of a VST3 plug-in after setting some of its parameters, as JUCE's
// VST3 hosting writes it; tools/make_preset_library.py embeds such captures as stored states.
//
//     zuri_capture_state <plug-in.vst3> <state file> ["Parameter name=value text" ...]

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <iostream>

int main (int argc, char* argv[])
{
    if (argc < 3)
    {
        std::cerr << "usage: zuri_capture_state <plug-in.vst3> <state file> [\"name=value\" ...]\n";
        return 2;
    }
    const juce::ScopedJuceInitialiser_GUI juce;
    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> types;
    format.findAllTypesForFile (types, argv[1]);
    if (types.isEmpty())
    {
        std::cerr << "no plug-in in " << argv[1] << "\n";
        return 3;
    }
    juce::String error;
    auto instance = format.createInstanceFromDescription (*types[0], 48000.0, 512, error);
    if (instance == nullptr)
    {
        std::cerr << "cannot load " << argv[1] << ": " << error << "\n";
        return 3;
    }

    for (int i = 3; i < argc; ++i)
    {
        const juce::String setting (argv[i]);
        const auto name = setting.upToFirstOccurrenceOf ("=", false, false).trim();
        const auto value = setting.fromFirstOccurrenceOf ("=", false, false).trim();
        bool found = false;
        for (auto* param : instance->getParameters())
            if (param->getName (64) == name)
            {
                param->setValueNotifyingHost (param->getValueForText (value));
                std::cout << name << " = " << param->getCurrentValueAsText() << "\n";
                found = true;
                break;
            }
        if (! found)
        {
            std::cerr << "no parameter " << name << "\n";
            return 4;
        }
    }

    // A VST3 processor hears of parameter changes only in its next block, and its saved state is
    // the processor's, so one block runs before the state is read.
    instance->prepareToPlay (48000.0, 512);
    juce::AudioBuffer<float> block (juce::jmax (1, instance->getTotalNumInputChannels(), instance->getTotalNumOutputChannels()), 512);
    block.clear();
    juce::MidiBuffer midi;
    instance->processBlock (block, midi);
    instance->releaseResources();

    juce::MemoryBlock state;
    instance->getStateInformation (state);
    instance.reset();
    if (! juce::File::getCurrentWorkingDirectory().getChildFile (argv[2]).replaceWithData (state.getData(), state.getSize()))
    {
        std::cerr << "cannot write " << argv[2] << "\n";
        return 5;
    }
    std::cout << state.getSize() << " bytes\n";
    return 0;
}
