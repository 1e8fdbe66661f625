/*
 * Checks that effect keys and their indexes convert both ways, that lookups match exactly, and
 * that the default order places all 75 effects. The expected numbers are written out by hand, so
 * moving a key in the table fails here. The tests only read the shared tables and can run in any
 * order.
 */
#include <gtest/gtest.h>

#include "processor/EffectKeys.h"

#include <set>

using namespace zarvik;

TEST (EffectKeys, TableHas75DistinctKeysInIndexOrder)
{
    const auto& keys = effectKeys();
    ASSERT_EQ (keys.size(), 75);
    std::set<juce::String> distinct (keys.begin(), keys.end());
    EXPECT_EQ (distinct.size(), 75u);

    // The rows sit at the block edges: single effects fill 0 to 6, then the 17 repeatable kinds
    // fill 7 to 23, and their second, third and fourth instances start at 24, 41 and 58.
    const std::pair<int, const char*> rows[] = {
        { 0, "pitch" }, { 2, "comp2" }, { 6, "ghost" }, { 7, "pre1073" }, { 14, "curve" }, { 23, "e4000" },
        { 24, "pre1073x2" }, { 31, "curvex2" }, { 40, "e4000x2" }, { 41, "pre1073x3" }, { 57, "e4000x3" },
        { 58, "pre1073x4" }, { 74, "e4000x4" }
    };
    for (auto [index, key] : rows)
    {
        EXPECT_EQ (keys[index], key);
        EXPECT_EQ (effectKeyIndex (key), index);
    }
}

TEST (EffectKeys, LookupIsExactAndCaseSensitive)
{
    for (auto* key : { "Comp", " comp", "comp ", "", "pre1073x5", "x2" })
        EXPECT_EQ (effectKeyIndex (key), -1) << key;
}

TEST (EffectKeys, InstanceListsSplitTheMultiInstanceKinds)
{
    ASSERT_EQ (firstInstanceKeys().size(), 17);
    ASSERT_EQ (extraInstanceKeys().size(), 51);
    EXPECT_EQ (firstInstanceKeys()[0], "pre1073");
    EXPECT_EQ (firstInstanceKeys()[16], "e4000");
    EXPECT_EQ (extraInstanceKeys()[0], "pre1073x2");
    EXPECT_EQ (extraInstanceKeys()[17], "pre1073x3");
    EXPECT_EQ (extraInstanceKeys()[50], "e4000x4");
    EXPECT_EQ (instanceEffectIndex (0, 1), 7);
    // The kind counts from 0 and the instance from 1: 7 + 16 + 17 * 3 = 74.
    EXPECT_EQ (instanceEffectIndex (16, 4), 74);
}

TEST (EffectKeys, DefaultOrderExpandsEveryKindInPlace)
{
    const auto& order = defaultEffectOrder();
    // A kind's four instances stand side by side, 17 apart, as in 7, 24, 41, 58.
    const int expected[] = { 0,  7,  24, 41, 58, 14, 31, 48, 65, 15, 32, 49, 66, 1,  23, 40, 57, 74, 8,
                             25, 42, 59, 2,  10, 27, 44, 61, 9,  26, 43, 60, 17, 34, 51, 68, 16, 33, 50,
                             67, 3,  4,  21, 38, 55, 72, 5,  22, 39, 56, 73, 12, 29, 46, 63, 18, 35, 52,
                             69, 11, 28, 45, 62, 13, 30, 47, 64, 19, 36, 53, 70, 6,  20, 37, 54, 71 };
    static_assert (std::size (expected) == 75);
    for (int i = 0; i < 75; ++i)
        EXPECT_EQ (order[(size_t) i], expected[i]) << "position " << i;
}
