#pragma once

#include <juce_core/juce_core.h>

namespace zarvik::ai
{

/** Client of the optional command server that answers assistant requests over HTTP. */
class CommandClient
{
public:
    struct Config
    {
        juce::String baseUrl { "http://127.0.0.1:8787" };
        juce::String token;
        juce::String model;
        int timeoutMs = 6000;
        int failureThreshold = 3; // consecutive failures that open the circuit
        int cooldownMs = 15000;
    };

    explicit CommandClient (Config c) : config (std::move (c)) {}

    /** Assigned by the owner after construction, before any request is made. */
    Config config;

private:
    JUCE_DECLARE_NON_COPYABLE (CommandClient)
};

} // namespace zarvik::ai
