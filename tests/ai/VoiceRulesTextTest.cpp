/*
 * Pins the text layer under the voice rules: cleaning an utterance, searching it for whole
 * phrases, reading numbers and units out of it, and wording values for a reply. The tests pass
 * literals to free functions and share no state, so they can run in any order. Most walk a table
 * of cases and stream the input or expected text into the failure message, which names the row
 * that broke. The phrase searches expect text padded with a space at both ends, while
 * normaliseUtterance, parseNumber and stripFillerWords take it bare.
 */
#include "ai/VoiceRules.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace zarvik;
using namespace zarvik::ai;

// An entry added to or dropped from a word table fails here first, so a change to the vocabulary
// has to be made in both places.
TEST (VoiceRulesText, TablesKeepTheirCounts)
{
    EXPECT_EQ (spokenFormPairs().size(), 72u);
    EXPECT_EQ (phraseVerbPairs().size(), 25u);
    EXPECT_EQ (leadingFillers().size(), 47u);
    EXPECT_EQ (trailingFillers().size(), 14u);
    EXPECT_EQ (fillerWords().size(), 56u);
    EXPECT_EQ (numberWords().size(), 30u);
    EXPECT_EQ (unitWords().size(), 8u);
    EXPECT_EQ (bigAmountPhrases().size(), 13u);
    EXPECT_EQ (smallAmountPhrases().size(), 12u);

    // Sizes alone would miss reordered rows, so a few entries are read by position. The entries
    // are C strings, and EXPECT_STREQ compares their characters where EXPECT_EQ would compare
    // pointers.
    EXPECT_STREQ (spokenFormPairs().front().from, "auto tune");
    EXPECT_STREQ (spokenFormPairs().back().to, "shutup");
    EXPECT_STREQ (phraseVerbPairs()[2].to, "add a little");
    EXPECT_STREQ (leadingFillers().back(), "real quick");
    EXPECT_STREQ (fillerWords().front(), "~");
    EXPECT_STREQ (unitWords()[5].unit, "khz");
}

// The result is lower case with filler peeled off both ends and spoken forms replaced. Peeling can
// empty an utterance ("please" gives nothing), yet a lone "thanks" survives while "a thanks" loses
// it. Verb phrases may change the word order: "de-ess it more" becomes "more deesser". A hyphen
// stays as a minus sign before a digit, and the slash stays in "1/4" but splits "and/or".
TEST (VoiceRulesText, NormalisesUtterances)
{
    const struct
    {
        const char* in;
        const char* out;
    } cases[] {
        { "Hey Plim can you give me some more reverb please", "more reverb" },
        { "hey plim, louder", ", louder" },
        { "yes", "" },
        { "ok", "" },
        { "please", "" },
        { "hey plim", "" },
        { "thanks", "thanks" },
        { "turn it up right now", "turn it up" },
        { "The LA-2A is fine", "the la2a is fine" },
        { "de-ess it more", "more deesser" },
        { "eleven seventy six", "1176" },
        { "Set it to -3.5 dB", "set it to -3.5 db" },
        { "set it to .5", "set it to 5" },
        { "-3 db", "-3 db" },
        { "reverb and/or delay", "reverb and or delay" },
        { "1/4 note delay", "1/4 note delay" },
        { "What\xe2\x80\x99s the key?", "whats the key" },
        { "rock & roll", "rock and roll" },
        { "Zo\xc3\xab: brighter", "zoe , brighter" },
        { "ZO\xc3\x8b", "zoe" },
        { "auto tune on", "autotune on" },
        { "gimme some air", "add air" },
        { "i want more delay", "more delay" },
        { "um okay so like can you add reverb thanks", "add reverb" },
        { "a thanks", "a" },
        { "turn the limit her down", "turn the limiter down" },
        { "c minor", "c minor" },
    };
    // Both sides go through fromUTF8 because some cases hold bytes above 127, which juce::String's
    // plain char constructor isn't meant for.
    for (const auto& c : cases)
        EXPECT_EQ (normaliseUtterance (juce::String::fromUTF8 (c.in)), juce::String::fromUTF8 (c.out)) << c.in;
}

TEST (VoiceRulesText, BadUtterancesNormaliseToNothingOrPlainWords)
{
    EXPECT_EQ (normaliseUtterance (""), "");
    EXPECT_EQ (normaliseUtterance ("   \t "), "");
    // The comma stays and the semicolon turns into one, each standing as a word of its own; the
    // other marks vanish.
    EXPECT_EQ (normaliseUtterance ("?!...,;"), ", ,");
    EXPECT_EQ (normaliseUtterance ("?!...()\""), "");
    // Lower-casing reaches beyond ASCII, and letters such as the sharp s pass through unchanged.
    EXPECT_EQ (normaliseUtterance (juce::String::fromUTF8 ("\xc3\x9c" "BER stra\xc3\x9f" "e")),
               juce::String::fromUTF8 ("\xc3\xbc" "ber stra\xc3\x9f" "e"));

    // Builds text of exactly the maximum length. The division rounds down, so this works only
    // while the limit leaves a remainder of 2 when divided by 3: a limit of 8 would give two
    // repeats of three characters plus two more, 8 in all. With another remainder the EXPECT_LE
    // below fails.
    const auto longest = juce::String::repeatedString ("ab ", maxUtteranceLength / 3) + "ab";
    EXPECT_LE (longest.length(), maxUtteranceLength);
    EXPECT_FALSE (normaliseUtterance (longest).isEmpty());
    // One character over the limit empties the whole utterance instead of cutting it short.
    EXPECT_EQ (normaliseUtterance (longest + "c"), "");
}

TEST (VoiceRulesText, WholeWordPhrases)
{
    EXPECT_EQ (collapseSpaces ("  a   b  c "), "a b c");
    EXPECT_TRUE (containsPhrase (" more reverb ", "reverb"));
    EXPECT_FALSE (containsPhrase (" more reverbs ", "reverb"));
    EXPECT_FALSE (containsPhrase (" reverbs reverb", "reverb")); // the last word has no space after it
    // The first hit sits inside a longer word, so the search has to go on past it to the
    // free-standing one.
    EXPECT_TRUE (containsPhrase (" reverbreverb reverb ", "reverb"));
    EXPECT_TRUE (containsPhrase (" a bit more ", "bit more"));
    EXPECT_FALSE (containsPhrase (" a bitmore ", "bit more"));
    EXPECT_TRUE (containsPhrase (juce::String::fromUTF8 (" caf\xc3\xa9 reverb "), juce::String::fromUTF8 ("caf\xc3\xa9")));
    // The accented letter after "caf" is part of the word, not a boundary, so a prefix doesn't
    // match.
    EXPECT_FALSE (containsPhrase (juce::String::fromUTF8 (" caf\xc3\xa9 reverb "), "caf"));
    EXPECT_FALSE (containsPhrase (" more reverb ", nullptr));
    const char* phrases[] { "delay", "more" };
    EXPECT_TRUE (containsAnyPhrase (" more reverb ", phrases, 2));
    // The last argument is how many phrases to look at; zero matches nothing, even though "more"
    // is in the array.
    EXPECT_FALSE (containsAnyPhrase (" more reverb ", phrases, 0));
    // Big amounts double, small ones halve, and text with neither gives 1, so a caller can
    // multiply by the result without a special case.
    EXPECT_FLOAT_EQ (amountScale (" way less reverb "), 2.0f);
    EXPECT_FLOAT_EQ (amountScale (" much less reverb "), 2.0f);
    EXPECT_FLOAT_EQ (amountScale (" a bit more reverb "), 0.5f);
    EXPECT_FLOAT_EQ (amountScale (" more reverb "), 1.0f);
}

// Number words combine by place: "two thousand five hundred" is 2 x 1000 + 5 x 100 = 2500. Words
// that don't combine end the number, so "twenty thirty" gives 20 and "a hundred and fifty" stops
// at 100. Digits glued to an unknown ending are skipped, which is why "3x 4" reads 4. Two minus
// signs cancel, so "minus -5" is 5.
TEST (VoiceRulesText, ReadsNumbersAndUnits)
{
    const struct
    {
        const char* text;
        bool found;
        float value;
        // Units come back in one canonical spelling, empty when none was said. Thousands are
        // already multiplied out: "2.5 k" returns 2500 with "hz".
        const char* unit;
        // True when "by" introduces the number, also with a minus word between them, as in "down
        // by minus 2 db".
        bool afterBy;
    } cases[] {
        { "by 3 db", true, 3.0f, "db", true },
        { "minus six", true, -6.0f, "", false },
        { "make it negative", false, 0.0f, "", false },
        { "twenty five percent", true, 25.0f, "%", false },
        { "two point five seconds", true, 2.5f, "s", false },
        { "a hundred", true, 100.0f, "", false },
        { "a hundred and fifty", true, 100.0f, "", false },
        { "one hundred fifty", true, 150.0f, "", false },
        { "twenty thirty", true, 20.0f, "", false },
        { "two thousand five hundred hz", true, 2500.0f, "hz", false },
        { "2k", true, 2000.0f, "hz", false },
        { "2.5 k", true, 2500.0f, "hz", false },
        { "the 3rd is 7", true, 7.0f, "", false },
        { "1/4", false, 0.0f, "", false },
        { "two half steps", true, 2.0f, "st", false },
        { "20 per second", true, 20.0f, "", false },
        { "20 per cent", true, 20.0f, "%", false },
        { "20 per", true, 20.0f, "%", false },
        { "5db", true, 5.0f, "db", false },
        { "50%", true, 50.0f, "%", false },
        { "2st", true, 2.0f, "st", false },
        { "3x 4", true, 4.0f, "", false },
        { "minus -5", true, 5.0f, "", false },
        { "down by minus 2 db", true, -2.0f, "db", true },
        { "1.2.3", true, 1.2f, "", false },
        { ".5 ms", true, 0.5f, "ms", false },
        { "-12 semis", true, -12.0f, "st", false },
        { "zero", true, 0.0f, "", false },
        { "point five", true, 5.0f, "", false },
        { "more reverb", false, 0.0f, "", false },
    };
    for (const auto& c : cases)
    {
        const auto n = parseNumber (c.text);
        EXPECT_EQ (n.found, c.found) << c.text;
        // Without a number only the flag counts; the remaining columns of such a row are
        // placeholders.
        if (! c.found)
            continue;
        EXPECT_FLOAT_EQ (n.value, c.value) << c.text;
        EXPECT_EQ (n.unit, c.unit) << c.text;
        EXPECT_EQ (n.afterBy, c.afterBy) << c.text;
    }
}

TEST (VoiceRulesText, OverflowingNumbersAreNoNumbers)
{
    // Sixty nines are far beyond the largest float, about 3.4e38. The 400 zeros below go past the
    // range of a double as well.
    const auto digits = juce::String::repeatedString ("9", 60);
    EXPECT_FALSE (parseNumber (digits + " db").found);
    EXPECT_FALSE (parseNumber ("1" + juce::String::repeatedString ("0", 400)).found);

    // Each further "hundred" multiplies by 100, so sixty of them reach 1e120 and count as overflow
    // too.
    const auto stacked = "one" + juce::String::repeatedString (" hundred", 60);
    EXPECT_FALSE (parseNumber (stacked).found);

    // The scan goes on past the overflow to a number a person meant.
    const auto n = parseNumber (digits + " then 4 db");
    ASSERT_TRUE (n.found);
    EXPECT_FLOAT_EQ (n.value, 4.0f);
    EXPECT_EQ (n.unit, "db");

    // Many thousands add up without wrapping.
    const auto thousands = parseNumber ("nine" + juce::String::repeatedString (" thousand", 50));
    ASSERT_TRUE (thousands.found);
    // The first "thousand" multiplies nine to 9000 and the other 49 add 1000 each, 58000 in total.
    EXPECT_FLOAT_EQ (thousands.value, 9000.0f + 49.0f * 1000.0f);
}

// Zero is a real value here ("oh"), so a word that is no number returns -1. The lookup is
// case-sensitive, hence "Five" fails: text must be lower-cased beforehand.
TEST (VoiceRulesText, NumberWordsAndUnitWords)
{
    EXPECT_EQ (numberWordValue ("fourty"), 40);
    EXPECT_EQ (numberWordValue ("oh"), 0);
    EXPECT_EQ (numberWordValue ("Five"), -1);
    EXPECT_EQ (numberWordValue (""), -1);
    EXPECT_EQ (canonicalUnit ("k"), "khz");
    EXPECT_EQ (canonicalUnit ("pct"), "%");
    EXPECT_EQ (canonicalUnit ("st"), "st");
    EXPECT_EQ (canonicalUnit ("hertz"), "hz");
    EXPECT_EQ (canonicalUnit ("x"), "");
}

TEST (VoiceRulesText, StripsFillerWords)
{
    EXPECT_EQ (stripFillerWords ("make the vocal a little bit brighter"), "brighter");
    EXPECT_EQ (stripFillerWords ("~"), "");
    EXPECT_EQ (stripFillerWords ("the the the reverb"), "reverb");
    // The tilde is the mark markModules leaves for a module name. It counts as filler, while the
    // direction and the amount after it have to survive.
    EXPECT_EQ (stripFillerWords ("~ up by 3 db"), "up by 3 db");
}

TEST (VoiceRulesText, FormatsNumbersForReplies)
{
    EXPECT_EQ (formatNumber (2.5f, 2), "2.5");
    EXPECT_EQ (formatNumber (3.0f, 1), "3");
    // Rounding gives negative zero, which must be written without its sign.
    EXPECT_EQ (formatNumber (-0.04f, 1), "0");
    // Zero decimals does not mean rounding to a whole number: 0.5 stays 0.5, and a large value
    // falls back to six significant digits with an exponent.
    EXPECT_EQ (formatNumber (0.5f, 0), "0.5");
    EXPECT_EQ (formatNumber (12.0f, 0), "12");
    EXPECT_EQ (formatNumber (1234567.0f, 0), "1.23457e+06");
    // Infinity and NaN are written as 0, so neither word can turn up in a reply.
    EXPECT_EQ (formatNumber (std::numeric_limits<float>::infinity(), 1), "0");
    EXPECT_EQ (formatNumber (std::nanf (""), 0), "0");
}

// With no unit given, the range decides the wording. From 0 to 1 or 0 to 2 the value is a
// fraction, so 1.5 becomes 150 percent; from 0 to 100 it is a percentage already; a range that
// starts below zero keeps the bare number.
TEST (VoiceRulesText, SaysParameterValuesWithTheirUnits)
{
    auto spec = [] (int type, float lo, float hi, const char* unit)
    {
        ParamSpec s;
        s.type = type;
        s.minValue = lo;
        s.maxValue = hi;
        s.unit = unit;
        return s;
    };
    static const char* const modes[] { "Clean", "Hard", "Soft" };
    auto choice = spec (paramChoice, 0.0f, 2.0f, "");
    choice.choices = modes;
    // The spec holds only a pointer to the names, so this count has to match the array.
    choice.numChoices = 3;

    const struct
    {
        ParamSpec spec;
        float value;
        const char* text;
    } cases[] {
        { spec (paramFloat, 0.0f, 1.0f, ""), 0.25f, "25 percent" },
        { spec (paramFloat, 0.0f, 2.0f, ""), 1.5f, "150 percent" },
        { spec (paramFloat, 0.0f, 100.0f, ""), 40.0f, "40 percent" },
        { spec (paramFloat, 0.0f, 400.0f, "%"), 40.0f, "40 percent" },
        { spec (paramFloat, -1.0f, 1.0f, ""), 0.25f, "0.25" },
        { spec (paramFloat, 20.0f, 20000.0f, "Hz"), 2500.0f, "2.5k" },
        { spec (paramFloat, 20.0f, 20000.0f, "Hz"), 440.0f, "440 Hz" },
        { spec (paramFloat, 0.0f, 100.0f, "ms"), 4.26f, "4.3 ms" },
        { spec (paramFloat, 0.0f, 100.0f, "ms"), 40.0f, "40 ms" },
        { spec (paramFloat, -24.0f, 24.0f, "dB"), -3.0f, "-3 dB" },
        { spec (paramFloat, 0.0f, 10.0f, "s"), 2.5f, "2.5 seconds" },
        { spec (paramFloat, -12.0f, 12.0f, "st"), 7.0f, "7 semitones" },
        { spec (paramFloat, -50.0f, 50.0f, "ct"), 12.0f, "12 cents" },
        { spec (paramFloat, 24.0f, 108.0f, "note"), 60.0f, "60" },
        { choice, 1.2f, "Hard" },
        { choice, 7.0f, "Soft" },
        { choice, -3.0f, "Clean" },
    };
    // A choice value is rounded to the nearest index and held inside the list: 1.2 gives index 1,
    // 7 the last name and -3 the first.
    for (const auto& c : cases)
        EXPECT_EQ (unitSuffix (c.spec, c.value), c.text) << c.text;
}
