#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>

namespace zarvik
{

/** The decoded preset library as JSON text: preset id -> the preset's source chain, buses and
    saved plug-in settings. Unpacked on first use (thread-safe) and kept for the process. */
const juce::String& presetLibraryJson();

/** The library parsed once (thread-safe) and kept; an object keyed by preset id, empty when the
    text does not parse. */
const juce::var& presetLibrary();

namespace detail
{
/** The library, zlib-compressed and scrambled; made by tools/make_preset_library.py. */
extern const unsigned char presetLibraryPacked[];
extern const int presetLibraryPackedSize;
extern const std::uint32_t presetLibrarySeed;

/** Reverses the scrambling and the compression; damaged data gives nothing or a cut-off text,
    which does not parse as JSON. */
juce::String unpackPresetLibrary (const unsigned char* data, int size, std::uint32_t seed);
} // namespace detail

} // namespace zarvik
