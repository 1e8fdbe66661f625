/*
 * Pins down the preset index: a table of 25 fixed rows, followed in the built index by one entry
 * per store style of the catalogue. Lookups go by id and give a pointer to the entry, or null on a
 * miss. The artist rows are also compared with the JSON register in the source tree, so that test
 * reads a file below ZURI_SOURCE_DIR.
 */
#include "ai/StyleCatalogue.h"
#include "ui/PresetIndex.h"

#include <gtest/gtest.h>

namespace zarvik::test
{

TEST (PresetIndex, FixedRowsComeFirstThenTheStoreEntries)
{
    const auto& rows = ui::presetIndexRows();
    // Stops the test on a wrong size, because the reads of rows 12 and 24 below would otherwise
    // run past the end.
    ASSERT_EQ (rows.size(), 25u);
    EXPECT_STREQ (rows[12].styleId, "modern_pop");
    EXPECT_STREQ (rows[24].styleId, "dark_melodic");

    const auto index = ui::buildPresetIndex();
    int stores = 0;
    for (const auto& style : ai::styleCatalogue())
        stores += style.id.startsWith ("store.") ? 1 : 0;
    // The store share is counted from the catalogue, so a new store style needs no edit here,
    // whereas a new fixed row changes each 25.
    EXPECT_EQ (index.size(), 25u + (size_t) stores);
    EXPECT_EQ (index[0].id, "artist.zelvo.modern_aggressive");
    EXPECT_EQ (index[0].name, "Zelvo");
    // Index 25 is the first slot after the fixed rows, so the catalogue must hold at least one
    // store style.
    EXPECT_TRUE (index[25].id.startsWith ("store."));
}

TEST (PresetIndex, HitsGiveTheirSentenceAndMissesGiveNothing)
{
    struct Hit
    {
        const char* id;
        const char* name;
        const char* text;
    };
    const Hit hits[] = {
        { "radio", "Radio", "Broadcast polish: dense, even and consistently loud." },
        { "dry", "Dry", "No ambience at all: close and immediate." },
        { "store.vantablu-blue-hour", "Vantablu Blue Hour", "Vantablu Blue Hour loaded." },
        { "artist.quillo.dark_melodic", "Quillo", "Quillo's mood: dark and melodic, warm underneath with a wet, roomy tail." },
    };
    for (const auto& h : hits)
    {
        const auto* entry = ui::findPresetIndexEntry (h.id);
        ASSERT_NE (entry, nullptr) << h.id;
        EXPECT_EQ (entry->name, h.name);
        EXPECT_EQ (entry->text, h.text);
    }
    EXPECT_EQ (ui::findPresetIndexEntry ("clean_vocal")->text,
               juce::String::fromUTF8 ("Back to a clean vocal \xe2\x80\x94 controlled, but not coloured."));

    // Only a whole id in its exact case matches: "radio" is found above but "RADIO" is not, and
    // the bare prefix "store." finds nothing.
    for (const char* miss : { "user.my vocal", "no_such_style", "", "RADIO", "store.", "basics.clean" })
        EXPECT_EQ (ui::findPresetIndexEntry (miss), nullptr) << miss;
}

TEST (PresetIndex, ArtistRowsNameArtistsOfTheRegister)
{
    const auto registerJson = juce::JSON::parse (juce::File (ZURI_SOURCE_DIR).getChildFile ("tools/artist_register.json"));
    const auto* ids = registerJson.getProperty ("styles", {}).getProperty ("artist", {}).getArray();
    ASSERT_NE (ids, nullptr);
    const auto* artists = registerJson.getProperty ("artists", {}).getArray();
    ASSERT_NE (artists, nullptr);

    const auto& rows = ui::presetIndexRows();
    for (size_t i = 0; i < 12; ++i)
    {
        const juce::String id (rows[i].styleId);
        EXPECT_TRUE (ids->contains (id)) << id;
        juce::String name;
        // Takes the part between the first two dots, so "artist.quillo.dark_melodic" gives
        // "quillo". Register keys may hold spaces, hence the underscore replacement before
        // comparing.
        const auto key = id.fromFirstOccurrenceOf (".", false, false).upToFirstOccurrenceOf (".", false, false);
        for (const auto& artist : *artists)
            if (artist.getProperty ("key", {}).toString().replaceCharacter (' ', '_') == key)
                name = artist.getProperty ("name", {}).toString();
        ASSERT_TRUE (name.isNotEmpty()) << id;
        EXPECT_TRUE (juce::String::fromUTF8 (rows[i].text).contains (name)) << id;
        ASSERT_NE (ui::findPresetIndexEntry (id), nullptr) << id;
    }
}

} // namespace zarvik::test
