/*
 * Checks how phrases such as "a little less" or "-3 db" become an amount with a kind, a value and
 * a fraction. A table of size words supplies the amounts for phrases without digits, while digits
 * are read as numbers. The last test covers the whole-word search that keeps "less" from being
 * found in "bless".
 */
#include "ai/AmountWords.h"

#include <gtest/gtest.h>

using namespace zarvik::ai;

TEST (AmountWords, SizeTable)
{
    const auto& sizes = amountSizeWords();
    ASSERT_EQ (sizes.size(), 12u);
    EXPECT_STREQ (sizes.front().word, "a tiny bit");
    // Position matters as well as content: entry 8 is "much" with 0.28, the fraction that "way
    // more" gives below.
    EXPECT_STREQ (sizes[8].word, "much");
    EXPECT_FLOAT_EQ (sizes[8].fraction, 0.28f);
}

TEST (AmountWords, Readings)
{
    const struct
    {
        const char* text;
        // Kind 0 means nothing was read. A signed number or a more/less phrase gives 1; an
        // unsigned number or a word such as "max" gives 2, so "up 3" is 2 but "by +3" is 1.
        int kind;
        bool hasNumber;
        float value;
        // For digits this is the value divided by 100, so -3 gives -0.03. Size words have their
        // own pair, such as 40 with 0.28 for "much".
        float fraction;
    } cases[] {
        { "MAX", 2, false, 100.0f, 1.0f },
        { " full ", 2, false, 100.0f, 1.0f },
        { "min", 2, false, -100.0f, 0.0f },
        { "default", 2, false, 0.0f, 0.0f },
        { "50%", 2, true, 50.0f, 0.5f },
        { "-3 db", 1, true, -3.0f, -0.03f },
        { "+0.5", 1, true, 0.5f, 0.005f },
        { ".5", 2, true, 0.5f, 0.005f },
        { "3-4", 2, true, 3.0f, 0.03f },
        { "up 3", 2, true, 3.0f, 0.03f },
        { "by +3", 1, true, 3.0f, 0.03f },
        { "a little less", 1, false, -8.0f, -0.06f },
        { "a tiny bit more", 1, false, 5.0f, 0.04f },
        { "way more", 1, false, 40.0f, 0.28f },
        { "less", 1, false, -20.0f, -0.14f },
        { "much", 1, false, 40.0f, 0.28f },
        { "too much reverb", 1, false, -40.0f, -0.28f },
        { "lowered", 0, false, 0.0f, 0.0f },
        { "always", 1, false, 40.0f, 0.28f },
        { "bright", 0, false, 0.0f, 0.0f },
        { "brighter", 1, false, 20.0f, 0.14f },
        { "not enough", 1, false, 20.0f, 0.14f },
        { "", 0, false, 0.0f, 0.0f },
        { "   ", 0, false, 0.0f, 0.0f },
    };
    for (const auto& c : cases)
    {
        const auto a = amountFromWords (c.text);
        EXPECT_EQ (a.kind, c.kind) << c.text;
        EXPECT_EQ (a.hasNumber, c.hasNumber) << c.text;
        EXPECT_FLOAT_EQ (a.value, c.value) << c.text;
        EXPECT_FLOAT_EQ (a.fraction, c.fraction) << c.text;
        // number is filled only when digits were read; "less" has a value of -20 but a number of
        // 0.
        EXPECT_FLOAT_EQ (a.number, c.hasNumber ? c.value : 0.0f) << c.text;
    }
}

TEST (AmountWords, HugeNumbersReadAsNothing)
{
    // 400 nines are beyond the range of float and double, so a plain conversion would give
    // infinity and carry it into later sums.
    const auto huge = amountFromWords (juce::String::repeatedString ("9", 400));
    EXPECT_EQ (huge.kind, 0);
    EXPECT_TRUE (std::isfinite (huge.value));
    EXPECT_EQ (amountFromWords (juce::String::repeatedString ("la ", 3000)).kind, 0);
}

TEST (AmountWords, WholeWords)
{
    EXPECT_TRUE (containsWord ("less", "less"));
    EXPECT_TRUE (containsWord ("less reverb", "less"));
    EXPECT_TRUE (containsWord ("a bit less", "less"));
    EXPECT_TRUE (containsWord ("a bit less please", "less"));
    EXPECT_FALSE (containsWord ("lessen", "less"));
    EXPECT_FALSE (containsWord ("bless", "less"));
    // An empty word must not match, although an empty string can be found in any text.
    EXPECT_FALSE (containsWord ("less", ""));
}
