#pragma once

#include "ai/RackChainHost.h"

#include <juce_core/juce_core.h>

#include <cstddef>

namespace zarvik
{

/** The measure of a compressor from its meter history: windows with the vocal present (input
    above -45 and below 6 dB, finite output), not measured below 160 of them (8 s); then the
    reduction of the loudest fifth against the quietest two fifths and the vocal's
    90th-percentile input level. */
host::CompressorMeasure measureCompressorEngagement (const host::MeterPair* pairs, size_t count);
host::CompressorMeasure measureCompressorEngagement (const std::vector<host::MeterPair>& history);

/** 1 for an input-driven compressor (input and output knobs), 2 for an optical one (peak
    reduction), 0 for one with a threshold, -1 for a plug-in that is not a compressor we know. */
int compressorKind (const juce::String& pluginName);

} // namespace zarvik
