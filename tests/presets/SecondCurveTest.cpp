/*
 * Checks the settings and the chain position given to an extra curve instance. The settings test
 * compares ids and values, in order, for several key prefixes. The placement tests prepare a
 * processor's chorus state, call placeSecondInstance and read the effect order back, also checking
 * that the removed modules and the curve's own switch stay as they were.
 */
#include <gtest/gtest.h>

#include "presets/SecondCurve.h"
#include "processor/StateTestSupport.h"

using namespace zarvik;
using namespace zarvik::test;

TEST (CurveVariantSettings, GivesThePhoneCurveForAnyInstance)
{
    // Order matters as well as content, since the loop compares by index. Each suffix is appended
    // to the key: "curvex2" and "_b1_freq" give "curvex2_b1_freq" with 320.
    const struct { const char* suffix; float value; } expected[] = {
        { "_b4_on", 0 }, { "_b5_on", 0 }, { "_b6_on", 0 }, { "_b7_on", 0 }, { "_b8_on", 0 },
        { "_on", 1 }, { "_output", 0 },
        { "_b1_on", 1 }, { "_b1_shape", 2 }, { "_b1_freq", 320 }, { "_b1_slope", 2 }, { "_b1_q", 0.453f }, { "_b1_gain", 0 }, { "_b1_byp", 0 },
        { "_b2_on", 1 }, { "_b2_shape", 0 }, { "_b2_freq", 1500 }, { "_b2_gain", 2.5f }, { "_b2_q", 0.45f }, { "_b2_byp", 0 },
        { "_b3_on", 1 }, { "_b3_shape", 4 }, { "_b3_freq", 4200 }, { "_b3_slope", 2 }, { "_b3_q", 0.453f }, { "_b3_gain", 0 }, { "_b3_byp", 0 },
    };
    for (const juce::String key : { "curvex2", "curvex3", "curvex4", "not a key" })
    {
        const auto values = curveVariantSettings (key);
        // Stops the test on a size mismatch, because the loop below uses the index of values to
        // read expected.
        ASSERT_EQ (values.size(), std::size (expected)) << key;
        for (size_t i = 0; i < values.size(); ++i)
        {
            EXPECT_EQ (values[i].id, key + expected[i].suffix);
            EXPECT_EQ (values[i].value, expected[i].value) << values[i].id;
        }
    }
    for (const auto& v : curveVariantSettings ("curvex3"))
        EXPECT_NE (findParamSpec (v.id), nullptr) << v.id;
}

namespace
{
struct PlacementCase
{
    const char* name;
    bool secondChorusOn;
    bool secondChorusRemoved;
    int firstChorusBus;
    const char* anchor;
};

int indexIn (ZarvikProcessor& p, const char* key) { return p.getEffectOrder().indexOf (key); }
} // namespace

TEST (PlaceSecondInstance, GoesBeforeTheChorusThatRunsOnTheMainChain)
{
    // ce1x2 is the anchor when it is on and not removed, or when ce1 is routed to a non-zero bus.
    // Otherwise the anchor is ce1.
    const PlacementCase cases[] = {
        { "second chorus on", true, false, 0, "ce1x2" },
        { "second chorus on but removed", true, true, 0, "ce1" },
        { "second chorus off", false, false, 0, "ce1" },
        { "first chorus on a send", false, false, 1, "ce1x2" },
        { "second chorus on, first on a send", true, false, 3, "ce1x2" },
    };
    for (const auto& c : cases)
    {
        ZarvikProcessor p;
        setParam (p, "ce1x2_on", c.secondChorusOn ? 1.0f : 0.0f);
        p.setModuleRemoved ("ce1x2", c.secondChorusRemoved);
        p.setSendRoute ("ce1", c.firstChorusBus);
        const auto removedBefore = p.getRemovedModules();
        const float switchBefore = plain (p, "curvex3_on");

        placeSecondInstance (p, "curvex3");

        EXPECT_EQ (indexIn (p, "curvex3") + 1, indexIn (p, c.anchor)) << c.name;
        EXPECT_EQ (p.getEffectOrder().size(), 75) << c.name;
        EXPECT_EQ (p.getRemovedModules(), removedBefore) << c.name;
        EXPECT_EQ (plain (p, "curvex3_on"), switchBefore) << c.name;
    }
}

TEST (PlaceSecondInstance, AKeyOutsideTheOrderChangesNothing)
{
    ZarvikProcessor p;
    const auto before = p.getEffectOrder();
    // Matching is exact: a different case, a trailing space or an empty key leaves the order
    // alone.
    for (const char* key : { "curvex5", "CURVEX2", "curvex2 ", "" })
    {
        placeSecondInstance (p, key);
        EXPECT_EQ (p.getEffectOrder(), before) << key;
    }
}
