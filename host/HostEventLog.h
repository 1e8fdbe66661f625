#pragma once

#include <juce_core/juce_core.h>

namespace zarvik::host
{

/** Appends "HH:MM:SS.mmm text" to Library/Logs/KIV Zuri/host-events.log under the process home
    while the "hostEventLog" preference is on; silent otherwise. Any thread but the audio thread. */
void logHostEvent (const juce::String& text);

/** The host event log file. */
juce::File hostEventLogFile();

/** Connects the catalog to its neighbours: the scan log goes on to `logHostEvent`, and the scan
    reads the "scanFolders" preference. Called once at start-up. */
void installHostingNeighbours();

} // namespace zarvik::host
