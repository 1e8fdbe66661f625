#pragma once

#include "ai/ChainHost.h"

#include <atomic>
#include <functional>

namespace zarvik::ai
{

/** The tool-calling agent: asks the local model and calls chain-host tools for one request. */
class ChainAgent
{
public:
    struct Result
    {
        bool ok = false;
        juce::String reply;
        juce::String error;
        juce::Array<juce::var> tools;
        juce::var entry;
        double seconds = 0.0;
    };

    ChainAgent (ChainHost* host, juce::String guide) : host (host), guide (std::move (guide)) {}

    /** When set, every chain-host call is wrapped in a function handed to the runner. */
    std::function<juce::var (std::function<juce::var()>)> runner;

    /** Raised to stop a run between steps; cleared when a run starts. */
    std::atomic<bool> cancelFlag { false };

    /** Runs one request on the calling thread. */
    Result run (const juce::String& request);

private:
    /** One chain-host call, through the runner when there is one. */
    juce::var callHost (std::function<juce::var()> call);

    ChainHost* host;
    juce::String guide;

    JUCE_DECLARE_NON_COPYABLE (ChainAgent)
};

} // namespace zarvik::ai
