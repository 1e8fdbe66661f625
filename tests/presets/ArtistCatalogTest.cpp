/*
 * Checks speech text folding, the artist catalog, and the lookups that turn a heard phrase into a
 * preset id and a preset id into its stored phrase. The real data comes from artistCatalog() and
 * from the JSON register in the source tree, and ids from both must resolve through
 * findArtistPreset. Expected counts are fixed numbers, so adding or removing an artist, style or
 * phrase means changing them here too. The catalog parser is also fed small hand-written texts,
 * which lets the failure and duplicate cases run apart from the real data.
 */
#include <gtest/gtest.h>

#include "presets/ArtistCatalog.h"
#include "presets/ArtistPresets.h"

#include <set>

using namespace zarvik;

namespace
{
// A file that is absent or not valid JSON gives a void var, not an exception, so the caller
// asserts isObject() before it reads a key.
juce::var readRegister()
{
    return juce::JSON::parse (juce::File (ZURI_SOURCE_DIR).getChildFile ("tools/artist_register.json"));
}

// getArray() gives null for a var that is not an array, so a missing key ends as an empty list and
// shows up as a wrong size in the counts.
juce::StringArray textsOf (const juce::var& array)
{
    juce::StringArray texts;
    if (const auto* items = array.getArray())
        for (const auto& item : *items)
            texts.add (item.toString());
    return texts;
}
} // namespace

TEST (NormalizeSpeechText, FoldsCaseAccentsPunctuationAndSpelledLetters)
{
    // A hyphen turns into a space, while the curly apostrophe vanishes and leaves the s attached.
    // Runs of single letters are joined, so "a b c test d" gives "abc test d", but a letter
    // standing alone, as in "a dog", keeps its space.
    const struct { const char* in; const char* out; } cases[] = {
        { "Zo\xc3\xab Amberline!", "zoe amberline" },
        { "ZO\xc3\x8b", "zoe" },
        { "  O R U  ", "oru" },
        { "Nyra-Solenne\xe2\x80\x99s", "nyra solennes" },
        { "a b c test d", "abc test d" },
        { "a dog", "a dog" },
        { "Velvet   Alarm, 2!", "velvet alarm 2" },
        { "", "" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (normalizeSpeechText (juce::CharPointer_UTF8 (c.in)), c.out) << c.in;
}

TEST (ArtistCatalog, HoldsTheCataloguedArtistsWithPresetIds)
{
    const auto& catalog = artistCatalog();
    ASSERT_TRUE (catalog.isArray());
    ASSERT_EQ (catalog.size(), 43);
    int artists = 0, stores = 0;
    std::set<juce::String> ids;
    for (const auto& entry : *catalog.getArray())
    {
        const auto id = entry["id"].toString();
        artists += id.startsWith ("artist.") ? 1 : 0;
        stores += id.startsWith ("store.") ? 1 : 0;
        // insert() reports false in second when the id is already in the set, so a duplicate fails
        // here.
        EXPECT_TRUE (ids.insert (id).second) << id;
        EXPECT_NE (findArtistPreset (id), nullptr) << id;
        EXPECT_TRUE (entry["name"].toString().isNotEmpty()) << id;
        EXPECT_TRUE (entry["aliases"].size() >= 1 && entry["aliases"].size() <= 15) << id;
        EXPECT_EQ (entry["phrases"].size(), 1) << id;
        for (const char* key : { "vibe", "mix", "avoid", "triggers" })
            EXPECT_TRUE (entry[key].isString()) << id << " " << key;
    }
    // 11 + 32 = 43, the size asserted above, so no entry has another prefix.
    EXPECT_EQ (artists, 11);
    EXPECT_EQ (stores, 32);
}

TEST (ArtistCatalog, RegisterIdsResolveInThePresetTable)
{
    const auto reg = readRegister();
    ASSERT_TRUE (reg.isObject());

    const auto presets = reg["presets"];
    ASSERT_EQ (presets.size(), 151);
    // Row order is part of the contract: entry i of the register must be row i of the table, not
    // merely present somewhere in it.
    for (int i = 0; i < 151; ++i)
    {
        EXPECT_EQ (presets[i]["id"].toString(), artistPresetAt (i).id) << i;
        EXPECT_EQ (presets[i]["name"].toString(), artistPresetName (artistPresetAt (i))) << i;
    }

    const auto artistStyles = textsOf (reg["styles"]["artist"]);
    const auto storeStyles = textsOf (reg["styles"]["store"]);
    const auto bundles = textsOf (reg["browser"]["bundleIds"]);
    const auto studioArtist = reg["browser"]["studioArtistId"].toString();
    EXPECT_EQ (artistStyles.size(), 12);
    EXPECT_EQ (storeStyles.size(), 63);
    EXPECT_EQ (bundles.size(), 2);
    EXPECT_TRUE (artistStyles.contains (studioArtist));
    // The studio artist is a listed style without a preset, which is why the loop below lets it
    // through; bundle ids get the same exception among the store styles.
    EXPECT_EQ (findArtistPreset (studioArtist), nullptr);
    for (const auto& id : artistStyles)
        EXPECT_TRUE (id == studioArtist || findArtistPreset (id) != nullptr) << id;
    for (const auto& id : storeStyles)
        EXPECT_TRUE (bundles.contains (id) || findArtistPreset (id) != nullptr) << id;
    for (const auto& id : bundles)
        EXPECT_TRUE (storeStyles.contains (id)) << id;

    // Every catalog id is a style id; every album phrase names a preset of the table.
    for (const auto& entry : *artistCatalog().getArray())
        EXPECT_TRUE (artistStyles.contains (entry["id"].toString()) || storeStyles.contains (entry["id"].toString())) << entry["id"].toString();
    for (const auto& rule : artistAlbumPhrases())
        EXPECT_NE (findArtistPreset (rule.id), nullptr) << rule.id;

    // Each artist's own ids: its catalog entry and the store presets named after its titles.
    ASSERT_EQ (reg["artists"].size(), 43);
    for (const auto& artist : *reg["artists"].getArray())
    {
        EXPECT_NE (findArtistPreset (artist["catalogId"].toString()), nullptr) << artist["name"].toString();
        for (const auto& title : *artist["titles"].getArray())
            EXPECT_NE (findArtistPreset (title["presetId"].toString()), nullptr) << title["presetId"].toString();
    }

    EXPECT_EQ (reg["browser"]["defaultPresetPerArtist"]["zelvo"].toString(), "artist.zelvo.modern_aggressive");
    EXPECT_EQ (reg["firstWords"].size(), 29);
}

TEST (ArtistCatalog, SpellingRulesHaveTheirShape)
{
    std::vector<size_t> forms;
    for (const auto& rule : artistRespellings())
        forms.push_back (rule.misheard.size());
    EXPECT_EQ (forms, (std::vector<size_t> { 6, 3, 2, 2, 2, 2, 2 }));

    std::set<juce::String> albumIds;
    for (const auto& rule : artistAlbumPhrases())
        albumIds.insert (rule.id);
    EXPECT_EQ (artistAlbumPhrases().size(), 5u);
    // Five phrases but four distinct ids: one preset is reached by two phrases.
    EXPECT_EQ (albumIds.size(), 4u);
    EXPECT_EQ (artistSquashRule().misheard.size(), 2u);
}

TEST (FixArtistSpelling, FindsAliasesRespellingsAlbumsAndSquashedNames)
{
    const struct { const char* phrase; const char* id; } cases[] = {
        { "Zelvo", "artist.zelvo.modern_aggressive" },
        { "cell vo", "artist.zelvo.modern_aggressive" },         // a respelling
        { "the Glass Hours album!", "store.pellux-glass-hours" }, // an album phrase
        { "glass hours", "store.pellux-glass-hours" },
        { "O R U", "artist.oru.clean_intimate" },                // spelled-out letters
        { "Zo\xc3\xab", "artist.zoe_amberline.warm_melodic" },
        { "kwillo", "store.the-quillo-preset" },                 // squashed: fragment and doubled letter
        { "drezzzzy", "store.drezzy-ice-cold-summer" },          // squashed: doubled letters
        { "kade", "" },                                          // two artists share it
        { "zl", "" },                                            // too short to squash
        { "nobody at all", "" },
        { "", "" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (fixArtistSpelling (juce::CharPointer_UTF8 (c.phrase)), c.id) << c.phrase;
}

TEST (FixArtistSpelling, AnUnreadableCatalogFindsNothing)
{
    // The texts are plain non-JSON, an object where an array is needed, nothing, and an array cut
    // off before its end. Each must give an empty array, not a void var, so the lookups can run on
    // it and find nothing.
    for (const char* text : { "not json", "{\"name\": \"Zelvo\"}", "", "[{\"id\": \"artist.zelvo.modern_aggressive\"" })
    {
        const auto catalog = parseArtistCatalog (text);
        EXPECT_TRUE (catalog.isArray()) << text;
        EXPECT_EQ (catalog.size(), 0) << text;
        EXPECT_EQ (fixArtistSpelling ("zelvo", catalog), "") << text;
        EXPECT_EQ (artistPhrases ("artist.zelvo.modern_aggressive", catalog), "") << text;
    }

    const auto catalog = parseArtistCatalog (R"([{"id": "", "aliases": ["ghost"]}, {"id": "store.a", "aliases": ["twin"]}, {"id": "store.a", "aliases": ["twin"]}])");
    EXPECT_EQ (fixArtistSpelling ("ghost", catalog), "");       // an entry without an id
    EXPECT_EQ (fixArtistSpelling ("twin", catalog), "store.a"); // the same id twice is one hit
}

TEST (ArtistPhrases, GivesTheFirstStoredPhrase)
{
    EXPECT_EQ (artistPhrases ("artist.zelvo.modern_aggressive"), "Zelvo loaded. Hard, bright and up front.");
    EXPECT_EQ (artistPhrases ("artist.nobody.at_all"), "");

    // The entries with no phrases and with a blank phrase are passed over although their id
    // matches, and the third one's phrase comes back trimmed.
    const auto catalog = parseArtistCatalog (R"([{"id": "x", "phrases": []}, {"id": "x", "phrases": ["  "]}, {"id": "x", "phrases": [" Second. "]}])");
    EXPECT_EQ (artistPhrases ("x", catalog), "Second.");
}
