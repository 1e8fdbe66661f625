#pragma once

#include <juce_core/juce_core.h>

namespace zarvik::ui
{

/** The profile folder (the user's application-data folder / "KIV Zuri" / "Profile"), created
    with its parents when missing, on every call. */
juce::File profileFolder();

/** The user's preferences: one JSON object in "prefs.json" of the profile folder. Nothing is
    cached: every call reads or rewrites the file, so every plug-in instance and thread sees the
    same values. `set` belongs to the message thread; `get` and `parse` may run on any thread. */
namespace PrefsStore
{
/** The file's JSON object; a new empty object for a missing, empty, oversized, non-text or
    malformed file and for one that holds an array or a scalar. Never writes. */
juce::var parse (const juce::File& file);

/** The value stored under `key` in prefs.json, or a copy of `fallback`. */
juce::var get (const juce::Identifier& key, const juce::var& fallback);

/** Stores one value under a key of 1 to 64 characters (other keys are dropped and the revision
    stays). The file is replaced whole through a sibling, so a reader sees the old file or the new
    one, never a part. A file that held something other than an object is kept beside it as
    "prefs.json.bad". A failed write changes nothing on disk but still moves the revision. */
void set (const juce::String& key, const juce::var& value);

/** The process-wide revision: 0 at start, one more after every accepted `set`. Readers that cache
    a preference re-read it when this changes. */
int revision();
} // namespace PrefsStore

} // namespace zarvik::ui
