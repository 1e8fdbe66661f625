/*
 * Checks the artist and store tables and how they end up in the built catalogue. Store variations
 * name a base style and carry small offsets, replacement rows swap in new macro amounts by style
 * id, and the catalogue lays the rows out as genre, artist, then store. The second test compares
 * those artist and store ranges with the register file in the source tree, in order, so table and
 * file have to change together.
 */
#include "ai/StyleCatalogue.h"

#include <gtest/gtest.h>

#include <map>
#include <regex>
#include <set>

using namespace zarvik::ai;

namespace
{
// Uses regex_match, which must cover the whole text, so the patterns need no anchors.
bool matches (const juce::String& text, const char* pattern)
{
    return std::regex_match (text.toStdString(), std::regex (pattern));
}
} // namespace

TEST (StyleCatalogueInvented, CountsAndForms)
{
    const auto& artists = artistStyleRows();
    ASSERT_EQ ((int) artists.size(), artistStyleCount);
    for (const auto& row : artists)
    {
        EXPECT_TRUE (matches (row.id, R"(artist\.[a-z0-9]+(_[a-z0-9]+)*\.[a-z]+_[a-z]+)")) << row.id;
        EXPECT_TRUE (row.name.isNotEmpty());
        EXPECT_TRUE (row.description.isNotEmpty());
        EXPECT_GE (row.aliases.size(), 2u) << row.id;
        EXPECT_LE (row.aliases.size(), 3u) << row.id;
        // Artist aliases are stored in lower case; an upper case letter in the table fails here.
        for (const auto& alias : row.aliases)
            EXPECT_EQ (alias, alias.toLowerCase()) << row.id;
        EXPECT_GE (row.macros.size(), 8u) << row.id;
        EXPECT_LE (row.macros.size(), 10u) << row.id;
    }

    const auto& stores = storeVariationRows();
    ASSERT_EQ ((int) stores.size(), storeStyleCount);
    std::map<juce::String, int> perBase;
    for (const auto& v : stores)
    {
        EXPECT_TRUE (matches (v.id, R"(store\.[a-z0-9-]+)")) << v.id;
        for (const auto offset : { v.brightness, v.space, v.width, v.punch })
        {
            EXPECT_GE (offset, -3) << v.id;
            EXPECT_LE (offset, 3) << v.id;
        }
        // A base seen for the first time starts from zero through the map's operator[]. The
        // lookups below work the same way, so a missing base reports a count of 0.
        ++perBase[v.baseId];
    }
    EXPECT_EQ (perBase["melodic_rap"], 34);
    EXPECT_EQ (perBase["clean_vocal"], 7);
    EXPECT_EQ (perBase["trap"], 4);
    EXPECT_EQ (perBase["modern_pop"], 1);
    // Only the sizes of the groups built on artist rows are compared, without saying which base
    // has which. Two bases with one variation each are why this is a multiset and not a set.
    std::multiset<int> artistBases;
    for (const auto& [base, count] : perBase)
        if (base.startsWith ("artist."))
            artistBases.insert (count);
    EXPECT_EQ (artistBases, (std::multiset<int> { 1, 1, 2, 13 }));

    const auto& catalogue = styleCatalogue();
    // The exact sum also shows that each store row found its base, since a variation on an unknown
    // base adds nothing to the catalogue.
    ASSERT_EQ ((int) catalogue.size(), genreStyleCount + artistStyleCount + storeStyleCount);
    for (int i = 0; i < storeStyleCount; ++i)
    {
        const auto& row = catalogue[(size_t) (genreStyleCount + artistStyleCount + i)];
        EXPECT_EQ (row.id, juce::String::fromUTF8 (stores[(size_t) i].id));
        EXPECT_EQ (row.description, "Editable starting variation for this store preset.");
        ASSERT_EQ (row.aliases.size(), 1u);
        EXPECT_EQ (row.aliases[0], row.name);
    }

    const auto& replacements = styleReplacementRows();
    ASSERT_EQ ((int) replacements.size(), styleReplacementCount);
    int artistReplacements = 0;
    std::set<juce::String> ids;
    for (const auto& r : replacements)
    {
        const juce::String id (r.id);
        ids.insert (id);
        artistReplacements += id.startsWith ("artist.") ? 1 : 0;
        // Replacement amounts carry no concept ids; their meaning comes from their position. Slot
        // 0 is clarity, slot 7 is width, and the optional ninth is brightness, so reordering the
        // list would hand values to the wrong concepts.
        EXPECT_TRUE (r.amounts.size() == 8u || r.amounts.size() == 9u) << id;
        const auto* row = findStyle (id);
        ASSERT_NE (row, nullptr) << id;
        ASSERT_EQ (row->macros.size(), r.amounts.size());
        EXPECT_EQ (row->macros[0].conceptIndex, findConcept ("clarity")->index);
        EXPECT_EQ (row->macros[7].conceptIndex, findConcept ("width")->index);
        if (r.amounts.size() == 9u)
        {
            EXPECT_EQ (row->macros[8].conceptIndex, findConcept ("brightness")->index);
        }
    }
    // Collecting the ids in a set exposes a duplicate, which would make the set smaller than the
    // table.
    EXPECT_EQ (ids.size(), replacements.size());
    EXPECT_EQ (artistReplacements, 11);

    const juce::String person (melodicRapPersonAlias());
    EXPECT_TRUE (person.isNotEmpty());
    EXPECT_EQ (findStyleByWord (person)->id, "melodic_rap");
}

TEST (StyleCatalogueInvented, RegisterIdsAreCatalogueIds)
{
    // An unreadable file loads as an empty string, which does not parse to an object, so the
    // assertion below stops the test before the members are used.
    const auto text = juce::File (ZURI_SOURCE_DIR).getChildFile ("tools/artist_register.json").loadFileAsString();
    const auto reg = juce::JSON::parse (text);
    ASSERT_TRUE (reg.isObject());

    const auto& catalogue = styleCatalogue();
    const auto idsAt = [&catalogue] (int from, int count)
    {
        juce::StringArray ids;
        for (int i = from; i < from + count; ++i)
            ids.add (catalogue[(size_t) i].id);
        return ids;
    };
    // The value must be a JSON array, as getArray() returns null for other types and is
    // dereferenced here.
    const auto listOf = [] (const juce::var& array)
    {
        juce::StringArray ids;
        for (const auto& v : *array.getArray())
            ids.add (v.toString());
        return ids;
    };
    // StringArray comparison is ordered, so the same ids in another sequence fail.
    EXPECT_EQ (idsAt (genreStyleCount, artistStyleCount), listOf (reg["styles"]["artist"]));
    EXPECT_EQ (idsAt (genreStyleCount + artistStyleCount, storeStyleCount), listOf (reg["styles"]["store"]));

    int catalogEntries = 0;
    for (const auto& entry : *reg["catalog"].getArray())
    {
        const auto id = entry["id"].toString();
        ++catalogEntries;
        const auto* row = findStyle (id);
        ASSERT_NE (row, nullptr) << id;
        // Finding a row is not enough, because findStyle also accepts names; the row's own id has
        // to be the one asked for.
        EXPECT_EQ (row->id, id);
    }
    EXPECT_EQ (catalogEntries, 43);
    // Comparing pointers proves that both spellings reach the same row. The space after the
    // escaped bytes matters: a hex escape runs on for as long as hex digits follow.
    EXPECT_EQ (findStyle (juce::String::fromUTF8 ("ZO\xc3\xab amberline ")), findStyle ("artist.zoe_amberline.warm_melodic"));
}
