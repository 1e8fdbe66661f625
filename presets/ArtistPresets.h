#pragma once

#include "presets/PresetValue.h"

#include <juce_core/juce_core.h>

#include <cstdint>
#include <vector>

namespace zarvik
{

/** One artist or store preset: the values written over one of the four base rack states. */
struct ArtistPreset
{
    const char* id = nullptr;           // ASCII; "artist." or "store." ids, variants with "~kind-n"
    const char* name = nullptr;         // display name, UTF-8
    std::int32_t baseIndex = 0;         // base rack state 0..3; readers hold it within that
    std::vector<PresetValue> overrides; // ascending by id in byte order, each id once
    bool secondCurve = false;           // the preset uses "curvex2", placed after its values are written
};

/** Fills the table; runs once while the plug-in image is loaded. */
void buildArtistPresetCatalog();

/** 151. */
int artistPresetCount();

/** The row at `index`, held within the table (a negative index gives the first row). */
const ArtistPreset& artistPresetAt (int index);

/** The row's display name, decoded from UTF-8. */
juce::String artistPresetName (const ArtistPreset& preset);

/** The row whose id equals `id` exactly (case-sensitive, whole string), or nullptr. */
const ArtistPreset* findArtistPreset (const juce::String& id);

namespace artistrows
{
/** One row as the generated source holds it. */
struct ArtistPresetSource
{
    const char* id;
    const char* name;
    std::int32_t baseIndex;
    const PresetValue* values;
    int count;
    bool secondCurve;
};

extern const ArtistPresetSource sources[151];
} // namespace artistrows

} // namespace zarvik
