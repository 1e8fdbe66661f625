#pragma once

#include <juce_core/juce_core.h>

#include <utility>
#include <vector>

namespace zuri::render
{

constexpr int defaultBlockSize = 512;
constexpr int maxBlockSize = 65536;
constexpr double minSampleRate = 8000.0;
constexpr double maxSampleRate = 384000.0;

/** What the command line asks for. */
struct RenderOptions
{
    juce::File plugin, input, output;
    int blockSize = defaultBlockSize;
    /** 0 renders at the input file's own rate. */
    double sampleRate = 0.0;
    /** A saved plug-in state restored before any --set. */
    juce::File state;
    /** A preset document (the plug-in's JSON preset file) loaded before any --set. */
    juce::File preset;
    /** --set pairs in command-line order: parameter id or host name, value text. */
    std::vector<std::pair<juce::String, juce::String>> settings;
    /** Write the output as the plug-in delivers it, its latency included. */
    bool keepLatency = false;
    bool help = false;
};

/** Reads the arguments (without the program name); on failure returns false and says why. */
bool parseRenderOptions (const juce::StringArray& args, RenderOptions& options, juce::String& error);

/** The usage text printed by --help and after an argument error. */
juce::String renderUsage();

} // namespace zuri::render
