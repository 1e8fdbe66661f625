#pragma once

#include <juce_core/juce_core.h>

namespace juce
{
class Component;
}

namespace zarvik::host
{

/** Appends "HH:MM:SS.mmm text" as one line to the host event log while the "hostEventLog"
    preference is on; does nothing at all (no folder, no file) while it is off. Any thread but the
    audio thread: each line goes to the file in one append, so lines of two threads never mix. */
void logHostEvent (const juce::String& text);

/** Whether the log is switched on; re-reads the preference only after some preference was written. */
bool hostEventLogEnabled();

/** The host event log file: ~/Library/Logs/KIV Zuri/host-events.log on macOS, and
    "KIV Zuri/Logs/host-events.log" in the user's application-data folder elsewhere. */
juce::File hostEventLogFile();

/** Starts the native event monitor that logs mouse and key events reaching the editor's windows,
    or only points it at new components while it runs. It reads AppKit events: elsewhere it
    installs nothing. */
void nativeEventLogStart (juce::Component* editor, juce::Component* face, juce::Component* web);

/** Removes the native event monitor, if installed. */
void nativeEventLogStop();

/** Connects the catalog to its neighbours: the scan log goes on to `logHostEvent`, and the scan
    reads the "scanFolders" preference. Called once at start-up. */
void installHostingNeighbours();

} // namespace zarvik::host
