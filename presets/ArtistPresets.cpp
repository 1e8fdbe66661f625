#include "presets/ArtistPresets.h"

#include <iterator>

namespace zarvik
{

namespace
{
// Built while the image loads, so every lookup sees the whole table; the rows' lists are
// released with the array when the image unloads, last row first.
ArtistPreset ArtistPresetCatalog[std::size (artistrows::sources)];

[[maybe_unused]] const bool catalogBuilt = (buildArtistPresetCatalog(), true);
} // namespace

void buildArtistPresetCatalog()
{
    for (size_t i = 0; i < std::size (artistrows::sources); ++i)
    {
        const auto& source = artistrows::sources[i];
        auto& row = ArtistPresetCatalog[i];
        row.id = source.id;
        row.name = source.name;
        row.baseIndex = source.baseIndex;
        row.overrides.assign (source.values, source.values + source.count);
        row.secondCurve = source.secondCurve;
    }
}

int artistPresetCount()
{
    return (int) std::size (ArtistPresetCatalog);
}

const ArtistPreset& artistPresetAt (int index)
{
    return ArtistPresetCatalog[juce::jlimit (0, artistPresetCount() - 1, index)];
}

juce::String artistPresetName (const ArtistPreset& preset)
{
    return juce::String::fromUTF8 (preset.name);
}

const ArtistPreset* findArtistPreset (const juce::String& id)
{
    for (const auto& row : ArtistPresetCatalog)
        if (row.id != nullptr && id == row.id)
            return &row;
    return nullptr;
}

} // namespace zarvik
