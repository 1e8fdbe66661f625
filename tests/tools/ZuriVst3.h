#pragma once

#include <gtest/gtest.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

namespace zarvik::test
{
/** The built VST3 of the plug-in, loaded as a host loads it; null (with a test failure saying why)
    when it cannot be. */
inline std::unique_ptr<juce::AudioPluginInstance> loadZuri (double rate, int block)
{
    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> types;
    format.findAllTypesForFile (types, ZURI_PLUGIN_VST3_PATH);
    if (types.isEmpty())
        return nullptr;
    juce::String error;
    auto plugin = format.createInstanceFromDescription (*types[0], rate, block, error);
    EXPECT_TRUE (plugin != nullptr) << error;
    return plugin;
}
} // namespace zarvik::test
