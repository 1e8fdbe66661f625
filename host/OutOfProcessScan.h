#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <memory>

namespace zarvik::host
{

/** The list's custom scanner: examines each VST3 file in a KIVRackScanner child process, so
    that a plug-in that crashes or hangs while being examined costs a child, never the host. */
std::unique_ptr<juce::KnownPluginList::CustomScanner> makeHelperScanner();

/** Sets the reason why a file yielded nothing in this scan (keys compare ignoring case). */
void recordScanFailure (const juce::String& fileOrIdentifier, const juce::String& reason);

/** Reasons recorded during the running scan; touch only under `scanFailureReasonsLock`. */
juce::StringPairArray& scanFailureReasons();
juce::CriticalSection& scanFailureReasonsLock();

/** Set when the scanner cannot be found or started; every further file of the scan is then
    passed over. Cleared whenever a scan starts. */
std::atomic<bool>& helperUnavailable();

/** KIV_RACK_SCANNER when set, else Contents/Resources/KIVRackScanner of this bundle. */
juce::File scannerExecutable();

/** 900000 ms for a WaveShell, else 120000 ms. */
int scanTimeoutFor (const juce::String& fileOrIdentifier);

/** Replaces every scan time-out with `ms` (0 restores them), so that tests need not wait
    minutes for a hanging plug-in. */
void overrideScanTimeout (int ms);

} // namespace zarvik::host
