#pragma once

#include <juce_core/juce_core.h>

#include <vector>

namespace zarvik::ui
{

/** What the assistant says once a built-in style or a store preset has loaded. */
struct PresetIndexEntry
{
    juce::String id;
    juce::String name;
    juce::String text;
};

/** One fixed row of the index: a style id and the sentence for it. */
struct PresetIndexRow
{
    const char* styleId;
    const char* text; // UTF-8
};

/** The 25 fixed rows: the twelve artist styles, then the genre styles. */
const std::vector<PresetIndexRow>& presetIndexRows();

/** The fixed rows the style catalogue knows, then every store entry of the catalogue. */
std::vector<PresetIndexEntry> buildPresetIndex();

/** The first entry with exactly this id, or nullptr; the index is built once, on the first call
    from any thread, and never changes afterwards. */
const PresetIndexEntry* findPresetIndexEntry (const juce::String& presetId);

} // namespace zarvik::ui
