#pragma once

#include <juce_core/juce_core.h>

#include <map>
#include <vector>

namespace zarvik::host
{

/** One setting the assistant may change: its key, type ("bool", "number", "choice"), label and
    values text (a range "low..high" for a number, options joined by "|" for a choice). */
struct SettingRow
{
    const char* key;
    const char* type;
    const char* label;
    const char* values;
};

/** The 19 settings, in order. */
const std::vector<SettingRow>& settingsTable();

/** The default of every setting but the processing mode, used when prefs.json has no entry. */
const std::map<juce::String, juce::var>& settingDefaults();

/** The table as an array of {"key", "type", "label", "values"} texts. */
juce::var settingsTableJson();

/** Whether a spoken or typed request asks to change a setting; sets the key, value and label. */
bool parseSettingPhrase (const juce::String& text, juce::String& key, juce::var& value, juce::String& label);

} // namespace zarvik::host
