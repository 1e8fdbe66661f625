#pragma once

#include <juce_core/juce_core.h>

#include <functional>

namespace zarvik::host
{

/** The editor scale the Waves local server keeps for a Waves plug-in type: 1.0 when it keeps
    none, -1.0 when the server cannot be reached. */
double readWavesGuiScale (const juce::String& type);

/** Stores the editor scale of a Waves plug-in type on the Waves local server; true when taken. */
bool writeWavesGuiScale (const juce::String& type, double scale);

/** Replaces the client of the Waves server. No client is built in: without one, the server
    counts as unreachable at once. Empty functions restore that. */
void setWavesGuiScaleClient (std::function<double (const juce::String&)> read,
                             std::function<bool (const juce::String&, double)> write);

} // namespace zarvik::host
