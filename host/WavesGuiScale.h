#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <functional>

namespace zarvik::host
{

/** How long one exchange with the Waves local server may wait: for the connection, for each
    read, and (when above 0) for the whole exchange. */
struct WavesServerLimits
{
    int connectMs = 800;
    int readMs = 1500;
    int totalMs = 0;

    /** The rack's check before it loads a Waves plug-in: half a second at most, all told. */
    static WavesServerLimits rackCheck() { return { 500, 500, 500 }; }
};

/** The loopback port the Waves local server listens on; tests point it at a stand-in. */
std::atomic<int>& wavesServerPort();

/** One request and its reply over a fresh WebSocket connection to the server on the loopback
    address: the reply's JSON, or void when anything fails or a limit passes. Blocks the caller. */
juce::var wavesServerRequest (const juce::var& request, WavesServerLimits limits = {});

/** The request object: "action", "request_id" "1" and "args", in that order. */
juce::var makeWavesRequest (const juce::String& action, const juce::var& args);

/** The text frame the client sends for a JSON text: final text frame, masked with the fixed key. */
juce::MemoryBlock wavesClientFrame (const juce::String& json);

/** The plug-in type in a Waves plug-in's saved state (the four letters or digits after
    `GenericType="`), or empty. */
juce::String wavesTypeFromState (juce::AudioPluginInstance& instance);
juce::String wavesTypeFromStateBytes (const juce::MemoryBlock& state);

/** The editor scale the server keeps for a Waves plug-in type: 1.0 when it answered without
    one, -1.0 when it gave no reply. */
double readWavesGuiScale (const juce::String& type, WavesServerLimits limits = {});

/** Stores the editor scale of a Waves plug-in type on the server; true when it confirmed. */
bool writeWavesGuiScale (const juce::String& type, double scale, WavesServerLimits limits = {});

/** Replaces the client of the Waves server that the rack asks before loading a Waves plug-in
    (tests). Empty functions put back the built-in client, which asks the server within
    `WavesServerLimits::rackCheck`. */
void setWavesGuiScaleClient (std::function<double (const juce::String&)> read,
                             std::function<bool (const juce::String&, double)> write);

/** What the rack's check asks through the replaceable client. */
double rackReadWavesGuiScale (const juce::String& type);
bool rackWriteWavesGuiScale (const juce::String& type, double scale);

} // namespace zarvik::host
