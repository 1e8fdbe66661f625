#pragma once

#include <juce_core/juce_core.h>

namespace zarvik
{

/** The load report with the availability merged in for the page: "missing", "needs_total",
    "needs_installed", "fallback" (the mode, unless the report has its own), "autoOpen" and
    "loadedAt" (wall-clock milliseconds). */
juce::var presetLoadStatus (const juce::var& report, const juce::var& availability);

} // namespace zarvik
