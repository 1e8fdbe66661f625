#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <vector>

namespace zarvik::host
{

/** A plug-in whose editor size follows an interface-scale preference of its own, which the face
    can set before it makes the editor. */
struct OwnGuiScaleRow
{
    juce::String name;   ///< prefix of the plug-in's name
    juce::String maker;
    juce::String domain; ///< the plug-in's preference domain
    juce::String key;
    std::vector<int> percents; ///< allowed, ascending
    int nativeWidth = 0, nativeHeight = 0; ///< editor size at 100 %
};

const std::vector<OwnGuiScaleRow>& ownGuiScaleTable();

/** The first row whose name the plug-in's name starts with (any case), or null. */
const OwnGuiScaleRow* findOwnGuiScaleRow (const juce::String& pluginName);

/** The largest allowed percentage whose editor fits `area`, the smallest when none does, and -1
    for an empty area or a row without percentages. */
int pickOwnGuiPercent (const OwnGuiScaleRow& row, juce::Rectangle<int> area);

/** Other applications' preferences. Without a system store for them, they live in one JSON file
    in the profile folder, an object per domain holding the keys as the plug-in names them. */
juce::File foreignPrefsFile();

/** The stored value: a text counts with its integer value when that is above 0, a number with
    its integer value; anything else, or nothing (also a file that does not read), gives `fallback`. */
int getForeignPrefInt (const juce::String& domain, const juce::String& key, int fallback);

/** Stores `value` as a number where a number is stored, otherwise as decimal text. A file that
    does not read is set aside, never overwritten. */
void setForeignPrefInt (const juce::String& domain, const juce::String& key, int value);

} // namespace zarvik::host
