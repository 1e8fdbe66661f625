#pragma once

#include <juce_core/juce_core.h>

#include <vector>

namespace zarvik::ui
{

/** What the plug-in learns, on this computer only, from what the user loads, taps and says:
    counts in "usage.json" and a short Markdown profile, "profile.md", both in the profile folder.
    The files are read and written on the message thread only, with nothing cached. */

/** Records one event of kind "preset", "pill", "plugin", "swap" or "said" (other kinds and blank
    values record nothing), unless the preference "learn" is off. */
void learnUsage (const juce::String& kind, const juce::String& value);

/** Rewrites profile.md from usage.json and the preferences, hands its first 1800 characters to the
    assistant while "aiUseProfile" and "aiEnabled" are on (an empty text otherwise) and returns it. */
juce::String buildUserProfile();

/** profile.md in the profile folder. */
juce::File profileMdPath();

/** "beginner", "intermediate" or "advanced" from the said texts and plug-in counts of a usage
    object, or "unknown" while there is too little to go on. */
juce::String estimateLevel (const juce::var& usage);

/** The first `limit` entries of a count object, highest count first (ties in recorded order), as
    "name (count)". */
juce::StringArray topUsageLines (const juce::var& counts, int limit);

/** Adds `amount` to the count under the key (trimmed, cut to 80 characters) of a section of the
    usage object; a section that is not an object is replaced by an empty one first. */
void bumpUsageCount (juce::var& usage, const juce::String& section, const juce::String& key, int amount);

/** The genre a text mentions ("r&b", "lo-fi", "afro", ...), or an empty text. */
juce::String detectGenre (const juce::String& text);

/** The word tables of the level estimate and the genre detection. */
namespace usagewords
{
/** Technical words; each is matched as a substring of " " + lower-case text + " ". */
const juce::StringArray& technical();
/** Phrases that mark a beginner. */
const juce::StringArray& novice();
/** Genre words in matching order. */
const juce::StringArray& genres();

/** An artist name or artist-related word that stands for a genre. */
struct GenreArtist
{
    const char* word;
    const char* genre;
};

/** The fallback when no genre word occurs: names and words of the invented artist register. */
const std::vector<GenreArtist>& genreArtists();
} // namespace usagewords

} // namespace zarvik::ui
