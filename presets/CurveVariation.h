#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>

namespace zarvik
{

/** The seed of a preset's curve variation: 32-bit FNV-1a over the UTF-8 bytes of the preset id
    followed by "#proq". */
std::uint32_t curveVariationSeed (const juce::String& presetId);

/** The frequency offset of band 1..8, from -1 to 1. */
float curveFrequencyOffset (std::uint32_t seed, int band);

/** The gain offset of band 1..8, from -1 to 1. */
float curveGainOffset (std::uint32_t seed, int band);

} // namespace zarvik
