#pragma once

#include <juce_core/juce_core.h>

#include <functional>
#include <vector>

namespace zarvik::host
{

/** One row of the editor's preset browser. */
struct BrowserPresetEntry
{
    juce::String id;
    juce::String name; // display name
    juce::String section; // "Artist presets", "Adlibs", "Studio", "Doubles", "Templates" or "Harmonies"
    juce::String parentId; // for a variant, the main preset it belongs to; else empty
};

/** The browser preset a typed or spoken request picked, and how. */
struct PresetRequest
{
    juce::String presetId; // empty: no preset request, or nothing to choose from
    juce::String presetName;
    juce::String howChosen;
    juce::String followUpText; // what came after the first " and " / " then "
    int candidateCount = 0;
    juce::StringArray candidateIds; // in browser order
};

/** The browser table in browser order, built once on first use. */
const std::vector<BrowserPresetEntry>& browserPresetEntries();
/** The main presets' ids in browser order, without bundle ids. */
const juce::StringArray& browserPresetIds();
/** The main id list as shipped, bundle ids included. */
const juce::StringArray& mainPresetIdList();
/** The lower-case words that begin a two-word artist or preset name. */
const juce::StringArray& artistFirstWords();
/** The 18 fixed phrases that ask for another preset, in order. */
const juce::StringArray& anotherPresetPhrases();

/** Picks one browser preset for a request ("make me sound like ...", "give me an adlib"); an
    empty presetId when the text is no preset request. Reads and updates the process-wide asked
    artists and last picks. Message thread only. */
PresetRequest parsePresetRequest (const juce::String& utterance);
/** Whether the whole text is one of the another-preset phrases. */
bool isAnotherPresetRequest (const juce::String& text);
/** The best browser preset id for a preset name, or empty. */
juce::String presetIdForName (const juce::String& name);

/** Lower-case words separated by single spaces, with a space at each end. */
juce::String normaliseRequestText (const juce::String& text);
/** A preset name or id folded for comparing names ("store.the-recording-template" is
    "recording template"). */
juce::String presetNameKey (const juce::String& text);
/** The artist a display name stands for: its first word, or its first two when the first is a
    first word of two-word names. */
juce::String artistKeyOfName (const juce::String& name);
/** The artist key of the catalog artist a phrase names, or empty. */
juce::String artistKeyForPhrase (const juce::String& phrase);

/** Replaces the draw of random picks: given a count n, a number 0..n-1. An empty function
    brings back the system's random. */
void setPresetDrawSource (std::function<int (int count)> source);
/** Forgets the asked artists and the last picks, as a new process would (tests only). */
void resetPresetRequestState();

namespace presetrows
{
struct BrowserPresetRow
{
    const char* id;
    const char* name; // UTF-8
    const char* section;
    const char* parentId;
};

struct DefaultPresetRow
{
    const char* artist;
    const char* presetId;
};

extern const BrowserPresetRow browserRows[165];
extern const char* const mainIds[88];
extern const char* const firstWords[29];
extern const DefaultPresetRow defaultPresets[1];
} // namespace presetrows

} // namespace zarvik::host
