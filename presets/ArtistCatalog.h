#pragma once

#include <juce_core/juce_core.h>

#include <vector>

namespace zarvik
{

/** The catalogued artists: a JSON array of objects with "name", "id" (a preset and style id),
    "aliases", "phrases", "vibe", "mix", "avoid" and "triggers". Parsed from the embedded text on
    first use, from any thread; an empty array when that text is not a JSON array. */
const juce::var& artistCatalog();

/** Reads a catalog text; anything but a JSON array gives an empty array. */
juce::var parseArtistCatalog (const juce::String& text);

/** Text folded for comparing spoken names with catalog names: lower case, "ë" as "e", only
    a-z, 0-9 and single spaces, trimmed, with spelled-out letters ("o r u") joined into one word. */
juce::String normalizeSpeechText (const juce::String& text);

/** The spoken confirmation stored for a preset or artist id, or an empty text. */
juce::String artistPhrases (const juce::String& id);
juce::String artistPhrases (const juce::String& id, const juce::var& catalog);

/** The spoken confirmation of the artist whose name or one of whose aliases is `name` (trimmed,
    any case), or an empty text. */
juce::String artistPhraseByName (const juce::String& name);
juce::String artistPhraseByName (const juce::String& name, const juce::var& catalog);

/** The catalog id that a spoken or typed phrase names: after fixing common mishearings, a fixed
    album title, else an alias equal to the phrase, else one equal once both are squashed. Empty
    when nothing matches, or when aliases of two different ids do. */
juce::String fixArtistSpelling (const juce::String& phrase);
juce::String fixArtistSpelling (const juce::String& phrase, const juce::var& catalog);

/** The phrase folded, without spaces, with misheard fragments fixed and doubled letters single. */
juce::String squashArtistText (const juce::String& text);

//==============================================================================
/** Mishearings of a catalog spelling that speech recognition is known to produce. */
struct ArtistRespelling
{
    std::vector<const char*> misheard;
    const char* canonical;
};

/** An album or song title that stands for one store preset. */
struct ArtistAlbumPhrase
{
    const char* phrase;
    const char* id;
};

/** Fragments a squashed phrase has in place of the catalog's spelling. */
struct ArtistSquashRule
{
    std::vector<const char*> misheard;
    const char* canonical;
};

const std::vector<ArtistRespelling>& artistRespellings();
const std::vector<ArtistAlbumPhrase>& artistAlbumPhrases();
const ArtistSquashRule& artistSquashRule();

} // namespace zarvik
