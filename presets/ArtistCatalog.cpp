#include "presets/ArtistCatalog.h"

#include "BinaryData.h"
#include "processor/PresetDocument.h"

#include <optional>
#include <vector>

namespace zarvik
{

juce::var parseArtistCatalog (const juce::String& text)
{
    auto parsed = PresetDocument::parseJson (text);
    return parsed.isArray() ? parsed : juce::var (juce::Array<juce::var>());
}

const juce::var& artistCatalog()
{
    static const juce::var catalog = parseArtistCatalog (
        juce::String::fromUTF8 (BinaryData::artistcatalog_json, BinaryData::artistcatalog_jsonSize));
    return catalog;
}

juce::String normalizeSpeechText (const juce::String& text)
{
    // The accented letter is folded by hand: lower-casing outside ASCII depends on the locale.
    const auto folded = text.replace (juce::String::fromUTF8 ("\xc3\x8b"), "e") // Ë
                            .replace (juce::String::fromUTF8 ("\xc3\xab"), "e") // ë
                            .toLowerCase()
                            .removeCharacters ("!")
                            .replace (juce::String::fromUTF8 ("\xe2\x80\x99"), "'")
                            .replace ("-", " ")
                            .retainCharacters ("abcdefghijklmnopqrstuvwxyz0123456789 ");

    auto words = juce::StringArray::fromTokens (folded, " ", "");
    words.removeEmptyStrings();

    // Recognisers spell out short names letter by letter: "o r u" is the word "oru". Digits
    // never join: "a b 2 c" holds the number 2 between two words.
    const auto isSpelledLetter = [] (const juce::String& word) { return word.length() == 1 && juce::CharacterFunctions::isLetter (word[0]); };
    juce::StringArray joined;
    for (int i = 0; i < words.size();)
    {
        int end = i;
        while (end < words.size() && isSpelledLetter (words[end]))
            ++end;
        if (end - i >= 2)
        {
            joined.add (words.joinIntoString ("", i, end - i));
            i = end;
        }
        else
            joined.add (words[i++]);
    }
    return joined.joinIntoString (" ");
}

juce::String squashArtistText (const juce::String& text)
{
    auto squashed = normalizeSpeechText (text).removeCharacters (" ");
    const auto& rule = artistSquashRule();
    for (const auto* fragment : rule.misheard)
        squashed = squashed.replace (fragment, rule.canonical);

    juce::String result;
    juce::juce_wchar previous = 0;
    for (auto c : squashed)
    {
        if (c != previous)
            result << juce::String::charToString (c);
        previous = c;
    }
    return result;
}

juce::String artistPhrases (const juce::String& id, const juce::var& catalog)
{
    if (const auto* entries = catalog.getArray())
        for (const auto& entry : *entries)
            if (entry.getProperty ("id", {}).toString() == id)
                if (const auto* phrases = entry.getProperty ("phrases", {}).getArray(); phrases != nullptr && ! phrases->isEmpty())
                    if (const auto phrase = phrases->getFirst().toString().trim(); phrase.isNotEmpty())
                        return phrase;
    return {};
}

juce::String artistPhrases (const juce::String& id)
{
    return artistPhrases (id, artistCatalog());
}

juce::String artistPhraseByName (const juce::String& name, const juce::var& catalog)
{
    const auto key = name.trim().toLowerCase();
    if (key.isEmpty())
        return {};
    if (const auto* entries = catalog.getArray())
        for (const auto& entry : *entries)
        {
            const auto* phrases = entry.getProperty ("phrases", {}).getArray();
            const auto phrase = phrases != nullptr && ! phrases->isEmpty() ? phrases->getFirst().toString().trim() : juce::String();
            if (phrase.isEmpty())
                continue;
            if (entry.getProperty ("name", {}).toString().trim().toLowerCase() == key)
                return phrase;
            if (const auto* aliases = entry.getProperty ("aliases", {}).getArray())
                for (const auto& alias : *aliases)
                    if (alias.toString().trim().toLowerCase() == key)
                        return phrase;
        }
    return {};
}

juce::String artistPhraseByName (const juce::String& name)
{
    return artistPhraseByName (name, artistCatalog());
}

namespace
{
/** One catalog alias folded for comparison, with the id of its entry. */
struct FoldedAlias
{
    juce::String key;
    juce::String id;
};

/** Every alias folded both ways; folding is the costly part of a lookup, so the shared catalog's
    aliases are folded once. */
struct FoldedCatalog
{
    std::vector<FoldedAlias> plain;
    std::vector<FoldedAlias> squashed;
};

FoldedCatalog foldCatalog (const juce::var& catalog)
{
    FoldedCatalog folded;
    if (const auto* entries = catalog.getArray())
        for (const auto& entry : *entries)
            if (const auto* aliases = entry.getProperty ("aliases", {}).getArray())
                for (const auto& alias : *aliases)
                {
                    const auto id = entry.getProperty ("id", {}).toString();
                    folded.plain.push_back ({ normalizeSpeechText (alias.toString()), id });
                    folded.squashed.push_back ({ squashArtistText (alias.toString()), id });
                }
    return folded;
}

/** The id whose folded aliases equal `key`: nothing when no alias does, an empty text when the
    matching alias has an empty id or aliases of two different ids match. */
std::optional<juce::String> matchAliases (const juce::String& key, const std::vector<FoldedAlias>& aliases)
{
    std::optional<juce::String> hit;
    for (const auto& alias : aliases)
    {
        if (alias.key != key)
            continue;
        if (alias.id.isEmpty() || (hit && alias.id != *hit))
            return juce::String();
        hit = alias.id;
    }
    return hit;
}

juce::String fixArtistSpelling (const juce::String& phrase, const FoldedCatalog& folded)
{
    auto p = normalizeSpeechText (phrase);
    if (p.isEmpty())
        return {};

    for (const auto& rule : artistRespellings())
        for (const auto* form : rule.misheard)
            if (p == form)
                p = rule.canonical;

    for (const auto& rule : artistAlbumPhrases())
        if (p == normalizeSpeechText (rule.phrase))
            return rule.id;

    if (auto id = matchAliases (p, folded.plain))
        return *id;

    // A squashed phrase of three letters or fewer matches far too much to mean a name.
    const auto squashed = squashArtistText (p);
    if (squashed.length() <= 3)
        return {};
    return matchAliases (squashed, folded.squashed).value_or (juce::String());
}
} // namespace

juce::String fixArtistSpelling (const juce::String& phrase, const juce::var& catalog)
{
    if (&catalog == &artistCatalog())
    {
        static const FoldedCatalog shared = foldCatalog (artistCatalog());
        return fixArtistSpelling (phrase, shared);
    }
    return fixArtistSpelling (phrase, foldCatalog (catalog));
}

juce::String fixArtistSpelling (const juce::String& phrase)
{
    return fixArtistSpelling (phrase, artistCatalog());
}

} // namespace zarvik
