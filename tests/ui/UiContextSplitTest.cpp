/*
 * Checks how an utterance is cut up: a musical key is lifted off a preset request, and a longer
 * sentence becomes a list of single commands. The clause splitter cuts at a joining word when a
 * command follows and remembers the last unit named, so a later "it" can be replaced by it. The
 * last test feeds very long input to both splitters and pins their limits.
 */
#include "ui/UiContext.h"

#include <gtest/gtest.h>

namespace zarvik::test
{
namespace
{
// rest, root and scale count only when found is true; rows that expect no split leave them empty
// and they are not compared.
struct KeySplitCase
{
    const char* text;
    bool found;
    const char* rest;
    const char* root;
    const char* scale;
};

struct ClauseSplitCase
{
    const char* text;
    std::vector<const char*> clauses;
};
} // namespace

TEST (UiContextSplit, WordListsHaveTheirSizes)
{
    EXPECT_EQ (ui::clauseCommandVerbs().size(), 48);
    EXPECT_EQ (ui::clauseUnitWords().size(), 35);
    // Spot checks at fixed positions catch a list that kept its size but lost its order.
    EXPECT_EQ (ui::clauseCommandVerbs()[0], "make");
    EXPECT_EQ (ui::clauseCommandVerbs()[47], "try");
    EXPECT_EQ (ui::clauseUnitWords()[9], "channel strip");
    EXPECT_EQ (ui::clauseUnitWords()[34], "verb");
}

TEST (UiContextSplit, KeyPhrasesComeOffPresetRequests)
{
    const KeySplitCase cases[] = {
        { "load the cloud preset in the key of F sharp minor", true, "load the cloud preset", "F#", "minor" },
        { "Load the dark trap preset in F sharp minor.", true, "load the dark trap preset", "F#", "minor" },
        { "switch to the dark preset in bm key", true, "switch to the dark preset", "B", "minor" },
        { "give me the radio chain in Eb major, please", true, "give me the radio chain please", "Eb", "major" },
        { "make me sound like zelvo in c# min", true, "make me sound like zelvo", "C#", "minor" },
        { "load trap preset in the key of a", true, "load trap preset", "A", "major" },
        { "load the trap preset key of g minor", true, "load the trap preset", "G", "minor" },
        { "pull up the vintage chain in d flat key", true, "pull up the vintage chain", "Db", "major" },
        // A bare note after "in" is a word of the request, not a key.
        { "switch to the dark preset in b", false, "", "", "" },
        { "load the preset in a bit", false, "", "", "" },
        // Not a preset request at all.
        { "set the tune in f sharp minor", false, "", "", "" },
        { "", false, "", "", "" },
        { "preset", false, "", "", "" },
    };
    for (const auto& c : cases)
    {
        juce::String rest, root, scale;
        // An assertion, because after a wrong verdict the three output strings mean nothing; it
        // ends the whole test at that row.
        ASSERT_EQ (ui::UiContext::splitPresetKey (c.text, rest, root, scale), c.found) << c.text;
        if (! c.found)
            continue;
        EXPECT_EQ (rest, c.rest) << c.text;
        EXPECT_EQ (root, c.root) << c.text;
        EXPECT_EQ (scale, c.scale) << c.text;
    }
}

TEST (UiContextSplit, ClausesStartWithAVerbAndCarryTheUnitIntoIt)
{
    // A joining word alone does not cut: "rock and roll vocals" stays whole. In the delay row the
    // first clause names the delay, so "turn it up" becomes "turn the delay up", and the third
    // clause still carries it. With no unit named yet, "make it louder" keeps its "it".
    const ClauseSplitCase cases[] = {
        { "add reverb and make it darker", { "add reverb", "make the reverb darker" } },
        { "rock and roll vocals", { "rock and roll vocals" } },
        { "so, turn it up", { "so, turn it up" } },
        { "add some delay and then turn it up, then make it wider",
          { "add some delay", "turn the delay up", "make the delay wider" } },
        { "bring the 1176 in, and please push it harder", { "bring the 1176 in", "please push the 1176 harder" } },
        { "add the tape and also can you lower the air and then mute it",
          { "add the tape", "can you lower the air", "mute the air" } },
        { "salt and pepper and add a chorus", { "salt and pepper", "add a chorus" } },
        { "  make it louder  ", { "make it louder" } },
        { "", {} },
    };
    for (const auto& c : cases)
    {
        const auto clauses = ui::UiContext::splitClauses (c.text);
        ASSERT_EQ (clauses.size(), (int) c.clauses.size()) << c.text << " -> " << clauses.joinIntoString (" | ");
        for (int i = 0; i < clauses.size(); ++i)
            EXPECT_EQ (clauses[i], c.clauses[(size_t) i]) << c.text;
    }
}

TEST (UiContextSplit, RunawayUtterancesSplitIntoABoundedQueue)
{
    juce::String many;
    for (int i = 0; i < 400; ++i)
        many << "add reverb and ";
    many << "make it darker";
    const auto clauses = ui::UiContext::splitClauses (many);
    // 401 commands go in and 24 clauses come out: the last one holds the uncut remainder, joining
    // words included, with its final "it" still replaced by the reverb.
    EXPECT_EQ (clauses.size(), 24);
    EXPECT_EQ (clauses[0], "add reverb");
    EXPECT_TRUE (clauses[23].endsWith ("and make the reverb darker"));

    juce::String big;
    for (int i = 0; i < 4000; ++i)
        big << "la, ";
    EXPECT_EQ (ui::UiContext::splitClauses (big).size(), 1);
    // Text made of nothing but separators still gives one clause, unlike the empty string, which
    // gives none.
    EXPECT_EQ (ui::UiContext::splitClauses (", , ,, and and , then ,").size(), 1);

    juce::String rest, root, scale;
    EXPECT_FALSE (ui::UiContext::splitPresetKey (big + " preset in", rest, root, scale));
}

} // namespace zarvik::test
