#pragma once

#include <juce_core/juce_core.h>

namespace zarvik::ui
{

/** The profile folder (the user's application-data folder / "KIV Zuri" / "Profile"), created
    when missing, on every call. */
juce::File profileFolder();

/** Replaces the profile folder (tests); an empty file restores the real one. */
void overrideProfileFolder (const juce::File& folder);

/** The user's preferences: one JSON object in "prefs.json" of the profile folder, read anew on
    every call so that every plug-in instance and thread sees the same values. */
namespace PrefsStore
{
/** The file's JSON object; a new empty object for a missing, unreadable or non-object file. */
juce::var parse (const juce::File& file);

/** The value stored under `key`, or `fallback`. */
juce::var get (const juce::Identifier& key, const juce::var& fallback);

/** Stores one value (keys of 1 to 64 characters; others are dropped). A file that does not
    read as an object is kept beside it as "prefs.json.bad" before the new file replaces it. */
void set (const juce::String& key, const juce::var& value);

/** Rises after every accepted `set`, so that readers that cache a value know to read again. */
int revision();
} // namespace PrefsStore

} // namespace zarvik::ui
