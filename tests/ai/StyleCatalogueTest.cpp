/*
 * Checks the genre rows, the two style lookups, the conversion of a style into concept amounts,
 * the building of store variations and the printed form. Styles hold pairs of concept index and
 * amount, which styleConceptAmounts scales by its second argument into an array indexed by
 * concept. Some tests read the built-in rows, while others construct small entries of their own to
 * reach limits that do not depend on the tables.
 */
#include "ai/StyleCatalogue.h"

#include <gtest/gtest.h>

#include <limits>
#include <set>

using namespace zarvik::ai;

namespace
{
// Reads an amount through the concept's index, so expectations can be written with ids. The id
// must be known, because the result of findConcept is dereferenced unchecked.
float amountOf (const ConceptAmounts& amounts, const char* conceptId)
{
    return amounts[(size_t) findConcept (conceptId)->index];
}

juce::String idOf (const StyleEntry* row)
{
    return row == nullptr ? juce::String ("<none>") : row->id;
}
} // namespace

TEST (StyleCatalogue, GenreRows)
{
    const auto& genres = genreStyleRows();
    ASSERT_EQ ((int) genres.size(), genreStyleCount);
    EXPECT_EQ (genres.front().id, "clean_vocal");
    EXPECT_EQ (genres.back().id, "small_space");
    EXPECT_EQ (genres[3].aliases.size(), 6u);
    EXPECT_EQ (genres[6].aliases.back(), "background vocals");
    EXPECT_EQ (genres[1].macros.size(), 9u);
    EXPECT_EQ (genres[1].macros.back().conceptIndex, 18);
    EXPECT_FLOAT_EQ (genres[1].macros.back().amount, -20.0f);

    // Genre rows come first in the catalogue and in table order; the artist and store ranges start
    // from that offset.
    const auto& catalogue = styleCatalogue();
    for (int i = 0; i < genreStyleCount; ++i)
        EXPECT_EQ (catalogue[(size_t) i].id, genres[(size_t) i].id);
    EXPECT_EQ (defaultStyle().id, "default");
    EXPECT_EQ (defaultStyle().description, "Initialized vocal chain");
    EXPECT_TRUE (defaultStyle().macros.empty());
}

TEST (StyleCatalogue, Lookups)
{
    // findStyle accepts an id or a display name, ignoring case and outer spaces. findStyleByWord
    // also takes aliases and finds a style inside a longer sentence, as with telephone. The
    // default entry is reachable through neither of them.
    const struct
    {
        const char* word;
        const char* byName;
        const char* byWord;
    } cases[] {
        { "Modern Pop", "modern_pop", "modern_pop" },
        { "modern_pop", "modern_pop", "modern_pop" },
        { "  MODERN_POP  ", "modern_pop", "modern_pop" },
        { "pop", "<none>", "modern_pop" },
        { "radio", "radio", "radio" },
        { "loud", "<none>", "aggressive_rap" },
        { "podcast", "<none>", "radio" },
        { "clean", "<none>", "clean_vocal" },
        { "default", "<none>", "<none>" },
        { "make it sound like telephone", "<none>", "telephone" },
        { "make it brighter", "<none>", "modern_pop" },
        { "POP", "<none>", "modern_pop" },
        { "", "<none>", "<none>" },
        { "   ", "<none>", "<none>" },
        { "zzz", "<none>", "<none>" },
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ (idOf (findStyle (c.word)), c.byName) << c.word;
        EXPECT_EQ (idOf (findStyleByWord (c.word)), c.byWord) << c.word;
    }
}

TEST (StyleCatalogue, ConceptAmountsClamp)
{
    const auto* telephone = findStyle ("telephone");
    ASSERT_NE (telephone, nullptr);
    // The amounts scale linearly, so at 0.5 a body amount of -85 becomes -42.5.
    const auto half = styleConceptAmounts (*telephone, 0.5f);
    const std::pair<const char*, float> expected[] {
        { "body", -42.5f }, { "air", -50.0f }, { "presence", 35.0f }, { "warmth", -22.5f },
        { "clarity", 17.5f }, { "width", -30.0f }, { "thickness", -20.0f },
    };
    // Comparing the sum of absolute values, 217.5 here, with that of the whole array shows that no
    // other concept was touched: absolute values cannot cancel out, so a stray amount would raise
    // the total.
    float sum = 0.0f;
    for (const auto& [id, value] : expected)
    {
        EXPECT_FLOAT_EQ (amountOf (half, id), value) << id;
        sum += std::abs (value);
    }
    float total = 0.0f;
    for (const auto a : half)
        total += std::abs (a);
    EXPECT_FLOAT_EQ (total, sum);

    // The strength is clamped to the range 0 to 1, and NaN counts as 0.
    EXPECT_EQ (styleConceptAmounts (*telephone, 1.7f), styleConceptAmounts (*telephone, 1.0f));
    EXPECT_TRUE (conceptsNeutral (styleConceptAmounts (*telephone, -1.0f)));
    EXPECT_TRUE (conceptsNeutral (styleConceptAmounts (*telephone, std::numeric_limits<float>::quiet_NaN())));

    StyleEntry loud { "x", "X", "", {}, { { 0, 400.0f }, { 1, -300.0f }, { 0, 30.0f }, { 2, std::numeric_limits<float>::infinity() } } };
    const auto clamped = styleConceptAmounts (loud, 1.0f);
    EXPECT_FLOAT_EQ (clamped[0], 30.0f); // the later pair replaces the earlier
    // Finite amounts are clamped to 100 either way, so -300 becomes -100. Infinity is dropped to 0
    // instead of being clamped.
    EXPECT_FLOAT_EQ (clamped[1], -100.0f);
    EXPECT_EQ (clamped[2], 0.0f);
}

TEST (StyleCatalogue, StoreVariationOffsets)
{
    // The catalogue is both the source of bases and the destination, so the base row must be
    // present before a variation is added to it.
    StyleCatalogue catalogue { genreStyleRows()[0] }; // clean_vocal: no brightness, space or width pair
    addStoreVariation (catalogue, { "store.test-1", "Test One", "clean_vocal", 2, 0, -3, 1 });
    // An unknown base is skipped without adding a row, which the size of 2 confirms.
    addStoreVariation (catalogue, { "store.none", "None", "no_such_base", 1, 1, 1, 1 });
    ASSERT_EQ (catalogue.size(), 2u);
    const auto& row = catalogue[1];
    EXPECT_EQ (row.id, "store.test-1");
    EXPECT_EQ (row.name, "Test One");
    EXPECT_EQ (row.description, "Editable starting variation for this store preset.");
    ASSERT_EQ (row.aliases.size(), 1u);
    EXPECT_EQ (row.aliases[0], "Test One");
    // The base has five pairs. Punch is adjusted in place at slot 2, and the three concepts it
    // lacks are appended as brightness, space and width, which gives eight.
    ASSERT_EQ (row.macros.size(), 8u);
    EXPECT_EQ (row.macros[2].conceptIndex, 3);
    EXPECT_FLOAT_EQ (row.macros[2].amount, 19.0f); // punch 18 + 1
    EXPECT_EQ (row.macros[5].conceptIndex, 0);
    EXPECT_FLOAT_EQ (row.macros[5].amount, 2.0f);
    EXPECT_EQ (row.macros[6].conceptIndex, 7);
    EXPECT_FLOAT_EQ (row.macros[6].amount, 0.0f); // appended even at 0
    EXPECT_EQ (row.macros[7].conceptIndex, 6);
    EXPECT_FLOAT_EQ (row.macros[7].amount, -3.0f);
}

TEST (StyleCatalogue, Description)
{
    EXPECT_EQ (describeStyle (*findStyle ("clean_vocal")),
               "Clean Vocal (clean_vocal)\n"
               "  Transparent engineering pass: mud removed, dynamics controlled, nothing coloured. The starting point every other style deviates from.\n"
               "  Clarity +35, Presence +20, Punch +18, Body +8, Smoothness +12\n");
    // With no macros the last line keeps its two-space indent and nothing else.
    EXPECT_EQ (describeStyle (defaultStyle()), "Default (default)\n  Initialized vocal chain\n  \n");
    StyleEntry odd { "odd", "Odd", "d", {}, { { 0, 12.5f }, { 1, 100.0f / 3.0f }, { 2, -5.0f }, { 3, 0.0f } } };
    // Positive amounts get a plus sign and negative ones their minus, while zero prints bare.
    EXPECT_TRUE (describeStyle (odd).endsWith ("Brightness +12.5, Warmth +33.3333, Aggression -5, Punch 0\n"));
}
