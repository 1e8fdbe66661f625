/*
 * Tries the small text helpers that read an utterance as plain words: whether a reply means yes,
 * no or neither, where a spoken wake phrase ends, and how a string becomes a search key or a
 * title. Each test feeds literal text straight to a free or static function, so no processor or
 * conversation context is built.
 */
#include "ui/UiContext.h"

#include <gtest/gtest.h>

namespace zarvik::test
{

TEST (UiContextSayWords, RepliesReadAsYesNoOrNeither)
{
    struct Case
    {
        const char* text;
        // 1 is yes, -1 is no and 0 is neither. Extra words decide it: "yes turn it on" is still 1,
        // but "yes turn the reverb up" asks for something of its own and gives 0.
        int expected;
    };
    const Case cases[] {
        { "yes", 1 },
        { "Yeah!", 1 },
        { "yea", 1 },
        { "sure, load it", 1 },
        { "yes please", 1 },
        { "ok cool", 1 },
        { "yeah man", 1 },
        { "um, yes", 1 },
        { "hey rack yes", 1 },
        { "yes turn it on", 1 },
        { "do it", 1 },
        { "go for it", 1 },
        { "let's go", 1 },
        { "sounds good to me", 1 },
        { "load that one", 1 },
        { "fine", 1 },
        { "yes but wait", 0 },
        { "yes turn the reverb up", 0 },
        { "cool story bro", 0 },
        { "yes the reverb please", 0 },
        { "ok no", 0 },
        { "apply", 0 },
        { "what is this", 0 },
        { "load the trap preset and turn the reverb up a lot", 0 },
        { "nah", -1 },
        { "No thanks.", -1 },
        { "don't", -1 },
        { "never mind", -1 },
        { "I'm good", -1 },
        { "leave it", -1 },
        { "uh nope", -1 },
        { "", 0 },
        { "!!! ??? ...", 0 },
        { "\xf0\x9f\x91\x8d \xf0\x9f\x91\x8d", 0 },
        { "yes yes yes yes yes yes yes yes yes yes yes", 0 },
    };
    for (const auto& c : cases)
        EXPECT_EQ (ui::UiContext::classifyReply (juce::String::fromUTF8 (c.text)), c.expected) << c.text;

    // Hundreds of words are a request, never an answer.
    juce::String longReply;
    for (int i = 0; i < 400; ++i)
        longReply << "yes ";
    EXPECT_EQ (ui::UiContext::classifyReply (longReply), 0);
}

TEST (UiContextSayWords, WakePhrasesComeOffTheFrontOnly)
{
    struct Case
    {
        const char* text;
        bool found;
        const char* rest;
    };
    const Case cases[] {
        { "hey rack", true, "" },
        { "Yo rack, make it brighter", true, "make it brighter" },
        { "yo track add some reverb", true, "add some reverb" },
        { "Yo, rack: turn it up", true, "turn it up" },
        { "okay rack - load the trap preset", true, "load the trap preset" },
        { "yo kiv rack make it warm", true, "make it warm" },
        { "yo rock, add a rack bus", true, "add a rack bus" },
        { "make the rack louder", false, "make the rack louder" },
        { "yo what's up", false, "yo what's up" },
        { "", false, "" },
    };
    for (const auto& c : cases)
    {
        // Starts as the opposite of the expected flag, so the check below fails if stripWakePhrase
        // leaves it unwritten.
        bool found = ! c.found;
        EXPECT_EQ (ui::stripWakePhrase (c.text, found), c.rest) << c.text;
        EXPECT_EQ (found, c.found) << c.text;
    }
}

TEST (UiContextSayWords, WordKeysAndTitles)
{
    // An apostrophe vanishes, $ reads as s and other marks part the words, with runs folded to one
    // blank. The blank at both ends lets a search for " me " match whole words.
    EXPECT_EQ (ui::wordKey ("Don't STOP--me, A$AP 2!"), " dont stop me asap 2 ");
    EXPECT_EQ (ui::wordKey (""), " ");
    EXPECT_EQ (ui::wordKey ("   "), " ");
    EXPECT_EQ (ui::titleCase ("  kade marlo-smith jr "), "Kade Marlo-Smith Jr");
    EXPECT_EQ (ui::titleCase (""), "");
}

} // namespace zarvik::test
