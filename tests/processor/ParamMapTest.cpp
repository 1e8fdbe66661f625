/*
 * Puts ParamMap through the same random operations as a std::map with the same comparison,
 * comparing size, order and values after each step. A second test takes copies, writes to them by
 * several routes and checks that no other copy changes.
 */
#include <gtest/gtest.h>

#include "processor/ParamMap.h"

#include <map>
#include <random>

namespace param_map_test
{

using namespace zarvik;

// Saved documents list their values in the map's order, so it must stay the order of the
// character codes that std::map with the same comparison gave, multi-byte keys included.
TEST (ParamMap, KeepsTheOrderAndAnswersOfAnOrderedMap)
{
    // Ten keys for 400 steps make keys repeat, so inserts, erases and lookups meet both present
    // and absent entries. Some keys are prefixes of others, such as "comp" and "comp_".
    const juce::String keys[] = { "comp_attack_ms", "comp2_attack_ms", "Zed", "a", "", juce::String::fromUTF8 ("b\xc3\xa9"),
                                  juce::String::fromUTF8 ("b\xc3\xa9ta"), juce::String::fromUTF8 ("\xe2\x82\xac"), "comp", "comp_" };
    // The fixed seed gives the same steps in every run, so a failure can be repeated.
    std::mt19937 random (7);
    std::map<juce::String, float, ParamKeyLess> reference;
    ParamMap map;
    for (int i = 0; i < 400; ++i)
    {
        const auto& key = keys[random() % std::size (keys)];
        const float value = (float) (random() % 100);
        switch (random() % 5)
        {
            case 0: reference[key] = value; map[key] = value; break;
            case 1: EXPECT_EQ (map.try_emplace (key, value).second, reference.try_emplace (key, value).second) << key; break;
            case 2: EXPECT_EQ (map.erase (key), reference.erase (key)) << key; break;
            // The end is the right hint only for a key that sorts last. Any other key must still
            // land in its sorted place, and a key already present keeps its value.
            case 3: map.emplace_hint (map.end(), key, value); reference.emplace_hint (reference.end(), key, value); break;
            default: EXPECT_EQ (map.count (key), reference.count (key)) << key; break;
        }
        // Equal sizes keep r from running past the end of the reference in the walk below.
        ASSERT_EQ (map.size(), reference.size());
        auto r = reference.begin();
        for (const auto& [k, v] : map)
        {
            EXPECT_EQ (k, r->first);
            EXPECT_EQ (v, r->second);
            ++r;
        }
    }
}

TEST (ParamMap, CopiesAreIndependentAndCompareByValue)
{
    ParamMap a { { "out_gain_db", 1.0f }, { "comp_on", 1.0f } };
    ParamMap b = a;
    EXPECT_EQ (a, b);
    b["out_gain_db"] = 2.0f;
    EXPECT_NE (a, b);
    EXPECT_EQ (a.at ("out_gain_db"), 1.0f);
    EXPECT_THROW ((void) a.at ("missing"), std::out_of_range);

    // Copies share their entries until one changes: every way of writing leaves the others be.
    const ParamMap original = a;
    ParamMap c = a, d = a, e = a;
    for (auto& [key, value] : c)
        value = -1.0f;
    d.erase (d.find ("comp_on"));
    e.erase ("out_gain_db");
    e.emplace_hint (e.end(), "zz_last", 3.0f);
    a.find ("comp_on")->second = 0.0f;
    EXPECT_EQ (original, (ParamMap { { "out_gain_db", 1.0f }, { "comp_on", 1.0f } }));
    EXPECT_EQ (c, (ParamMap { { "out_gain_db", -1.0f }, { "comp_on", -1.0f } }));
    EXPECT_EQ (d, (ParamMap { { "out_gain_db", 1.0f } }));
    EXPECT_EQ (e, (ParamMap { { "comp_on", 1.0f }, { "zz_last", 3.0f } }));
    EXPECT_EQ (a, (ParamMap { { "out_gain_db", 1.0f }, { "comp_on", 0.0f } }));
    EXPECT_EQ (a.find ("missing"), a.end());
}

} // namespace param_map_test
