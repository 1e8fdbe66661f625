/*
 * Pins down how effect keys, the processing order and the four send buses behave, first through
 * free functions and then through a ZarvikProcessor. An order is an array of effect indexes, while
 * a route table is indexed by effect and holds a bus number, with 0 for no bus. Each test builds
 * its own processor, but the steps inside a test build on one another, because routes, bus levels
 * and names stay in it between calls. Much of the input is malformed on purpose, to show which
 * entries are skipped and which refuse the whole request.
 */
#include <gtest/gtest.h>

#include "StateTestSupport.h"
#include "processor/EffectRouting.h"

#include <algorithm>
#include <array>

namespace routing_test
{

using namespace zarvik;
using namespace zarvik::test;

namespace
{
// Enough by itself for a complete order, since the effects it leaves out are filled in, while a
// list of "pitch" alone is refused. Tests copy it and add a few keys.
const juce::StringArray builtIns { "pitch", "comp", "comp2", "limiter", "demon", "width", "ghost" };

// Translates an order of indexes into keys, so that it can be compared with the key lists of
// defaultOrderKeys() and the processor.
juce::StringArray keysOf (const std::array<int, numEffects>& order)
{
    juce::StringArray keys;
    for (int e : order)
        keys.add (effectKeys()[e]);
    return keys;
}
} // namespace

TEST (EffectRouting, KeyLookupIsExactAndCaseSensitive)
{
    // The lookup neither trims nor folds case. completeEffectOrder does trim its entries, so the
    // two differ on " comp".
    EXPECT_EQ (effectKeyIndex ("Comp"), -1);
    EXPECT_EQ (effectKeyIndex (" comp"), -1);
    EXPECT_EQ (effectKeyIndex ("e4000x4"), 74);
    EXPECT_EQ (effectKeyIndex ("pre1073x2"), 24);
}

TEST (EffectRouting, OrderCompletion)
{
    const auto defaults = defaultOrderKeys();

    auto fromBuiltIns = completeEffectOrder (builtIns);
    ASSERT_TRUE (fromBuiltIns.has_value());
    // The expanded default order: every modelled kind followed at once by its instances 2 to 4.
    const std::array<int, 5> head { 0, 7, 24, 41, 58 }, tail { 6, 20, 37, 54, 71 };
    // Index 0 is pitch, then comes index 7 with its instances. Each instance lies 17 past the one
    // before: 7, 24, 41, 58.
    EXPECT_TRUE (std::equal (head.begin(), head.end(), fromBuiltIns->begin()));
    EXPECT_TRUE (std::equal (tail.begin(), tail.end(), fromBuiltIns->end() - 5));
    EXPECT_EQ (keysOf (*fromBuiltIns), defaults);

    // Unknown words, keys in the wrong case and blanks are skipped without refusing the list or
    // shifting the effects around them.
    auto withWords = builtIns;
    withWords.insert (2, "reverb");
    withWords.add ("Tape");
    withWords.add ("  ");
    EXPECT_EQ (keysOf (*completeEffectOrder (withWords)), defaults);

    EXPECT_FALSE (completeEffectOrder ({ "pitch" }).has_value());
    EXPECT_FALSE (completeEffectOrder ({}).has_value());
    // Entries are trimmed before duplicates are looked for, so "curve" and " curve " name one
    // effect twice, and that refuses the list instead of keeping the first mention.
    auto twice = builtIns;
    twice.add ("curve");
    twice.add (" curve ");
    EXPECT_FALSE (completeEffectOrder (twice).has_value());

    auto tapeFirst = builtIns;
    tapeFirst.insert (0, "tape");
    // An effect that is filled in follows a neighbour, not the end of the list: the tair group
    // lands right behind the tape group, ahead of pitch, although pitch was the next key named.
    const auto front = keysOf (*completeEffectOrder (tapeFirst));
    const juce::StringArray expectedFront { "tape", "tapex2", "tapex3", "tapex4", "tair", "tairx2", "tairx3", "tairx4" };
    for (int i = 0; i < expectedFront.size(); ++i)
        EXPECT_EQ (front[i], expectedFront[i]) << i;

    // A list naming every key but "tapex3", with "tapex2" at the very end.
    auto gap = defaults;
    gap.removeString ("tapex3");
    gap.removeString ("tapex2");
    gap.add ("tapex2");
    // The missing instance goes behind tapex2 wherever that now stands. With tapex2 moved to the
    // end, tapex3 becomes the very last entry.
    const auto filled = keysOf (*completeEffectOrder (gap));
    EXPECT_EQ (filled.indexOf ("tapex3"), filled.indexOf ("tapex2") + 1);
    EXPECT_EQ (filled[numEffects - 1], "tapex3");
}

TEST (EffectRouting, SetEffectOrderPublishesOrLeavesTheOrderAlone)
{
    ZarvikProcessor p;
    auto custom = builtIns;
    custom.insert (0, "tape");
    ASSERT_TRUE (p.setEffectOrder (custom));
    const auto published = p.getEffectOrder();
    EXPECT_EQ (published[0], "tape");
    EXPECT_EQ (published.size(), numEffects);

    // A refused list must leave the custom order published above in force, with no partial update
    // and no fall back to the default.
    EXPECT_FALSE (p.setEffectOrder ({ "pitch" }));
    auto twice = builtIns;
    twice.add ("curve");
    twice.add ("curve");
    EXPECT_FALSE (p.setEffectOrder (twice));
    EXPECT_EQ (p.getEffectOrder(), published);

    ASSERT_TRUE (p.setEffectOrder (builtIns));
    EXPECT_EQ (p.getEffectOrder(), defaultOrderKeys());
}

TEST (EffectRouting, SendRoutes)
{
    struct Case { const char* key; int route; bool taken; };
    // The rows run in order on one processor, so the routes add up. pitch is refused even for
    // route 0; comp takes 0 and 4 but neither -1 nor 5.
    const Case cases[] = {
        { "pitch", 1, false }, { "pitch", 0, false }, { "comp", 5, false }, { "comp", -1, false },
        { "nope", 1, false },  { "comp", 0, true },   { "comp", 4, true },  { "e4000x4", 2, true },
    };
    ZarvikProcessor p;
    for (const auto& c : cases)
    {
        // Comparing the whole table with a snapshot also catches a call that changes the route of
        // some other effect.
        const auto before = routesOf (p);
        EXPECT_EQ (p.setSendRoute (c.key, c.route), c.taken) << c.key << " " << c.route;
        auto expected = before;
        if (c.taken)
            expected[(size_t) effectKeyIndex (c.key)] = c.route;
        EXPECT_EQ (routesOf (p), expected) << c.key << " " << c.route;
    }
    // A fresh chain's only latency is the output limiter's lookahead of 96 samples: routing
    // units without latency leaves the report alone, routing the limiter to a bus takes it out.
    EXPECT_EQ (p.getLatencySamples(), 96);
    ASSERT_TRUE (p.setSendRoute ("limiter", 2));
    EXPECT_EQ (p.getLatencySamples(), 0);
    ASSERT_TRUE (p.setSendRoute ("limiter", 0));
    EXPECT_EQ (p.getLatencySamples(), 96);

    const auto groups = p.getSendGroups();
    ASSERT_NE (groups.getDynamicObject(), nullptr);
    // Effects on route 0 are not listed. The limiter is back at 0, which leaves the last routes
    // that the table gave comp and e4000x4.
    EXPECT_EQ (groups.getDynamicObject()->getProperties().size(), 2);
    EXPECT_EQ ((int) groups["comp"], 4);
    EXPECT_EQ ((int) groups["e4000x4"], 2);
}

TEST (EffectRouting, FirstEffectOnABusStartsItAtMinus27Db)
{
    ZarvikProcessor p;
    setParam (p, "send3_level", -40.0f);
    ASSERT_TRUE (p.setSendGroup ("tape", 3));
    EXPECT_NEAR (plain (p, "send3_level"), -27.0f, 0.05f);

    // The bus already carries tape, so a second effect must not reset the level set here.
    setParam (p, "send3_level", -12.0f);
    ASSERT_TRUE (p.setSendGroup ("spool", 3));
    EXPECT_NEAR (plain (p, "send3_level"), -12.0f, 0.05f);

    // A refused effect must not count as the first on its bus: the level stays at -40 dB instead
    // of jumping to -27 dB.
    setParam (p, "send2_level", -40.0f);
    EXPECT_FALSE (p.setSendGroup ("pitch", 2));
    EXPECT_NEAR (plain (p, "send2_level"), -40.0f, 0.05f);
    EXPECT_EQ (p.getChain().sendRoutes[17].load(), 3);
    EXPECT_EQ (p.getChain().sendRoutes[18].load(), 3);
}

TEST (EffectRouting, SendLayoutNamesAndOrderRepair)
{
    struct Case { const char* order; juce::Array<int> expected; };
    // Repeats and numbers outside 1 to 4 are dropped, then the missing buses follow in ascending
    // order: [4, 4, 9, 2] keeps 4 and 2, then gains 1 and 3. Entries go through integer conversion
    // first, so "3" gives 3, 2.5 gives 2 and true gives 1.
    const Case cases[] = {
        { "[4, 4, 9, 2]", { 4, 2, 1, 3 } },
        { "[]", { 1, 2, 3, 4 } },
        { "[\"3\", 0, -1, 2.5, true]", { 3, 2, 1, 4 } },
        { "[3, 1, 4, 2]", { 3, 1, 4, 2 } },
    };
    for (const auto& c : cases)
        EXPECT_EQ (repairSendOrder (juce::JSON::parse (c.order)), c.expected) << c.order;

    ZarvikProcessor p;
    // Names are trimmed, cut to 24 characters and limited to four; a blank one gets the default
    // name of its position.
    p.setSendLayout (juce::JSON::parse (R"({"order": [2, 1], "names": ["  Verb  ", "   ", "abcdefghijklmnopqrstuvwxyz1234", "D", "E"]})"));
    EXPECT_EQ (p.getSendNames(), juce::StringArray ({ "Verb", "SEND B", "abcdefghijklmnopqrstuvwx", "D" }));
    EXPECT_EQ (p.getSendOrder(), juce::Array<int> ({ 2, 1, 3, 4 }));

    // Values that are not arrays are ignored, so the order and names set before stay.
    p.setSendLayout (juce::JSON::parse (R"({"order": "4,3", "names": "X"})"));
    EXPECT_EQ (p.getSendOrder(), juce::Array<int> ({ 2, 1, 3, 4 }));
    EXPECT_EQ (p.getSendNames()[0], "Verb");

    EXPECT_EQ (juce::JSON::toString (p.getSendLayout(), true),
               R"({"names": ["Verb", "SEND B", "abcdefghijklmnopqrstuvwx", "D"], "order": [2, 1, 3, 4]})");
}

TEST (EffectRouting, RestoreEnabledModulesDropsModulesSwitchedOn)
{
    ZarvikProcessor p;
    for (auto* key : { "tape", "nosuchmodule", "spool" })
        p.setModuleRemoved (key, true);
    setParam (p, "tape_on", 1.0f);
    setParam (p, "spool_on", 0.0f);
    // Only tape leaves the removed list, because its switch is on. spool is off, and a key without
    // a known module has no switch to bring it back.
    p.restoreEnabledModules();
    const auto removed = p.getRemovedModules();
    EXPECT_FALSE (removed.contains ("tape"));
    EXPECT_TRUE (removed.contains ("nosuchmodule"));
    EXPECT_TRUE (removed.contains ("spool"));
}

TEST (EffectRouting, SendGroupsTextParsing)
{
    // Bad entries are dropped one by one: pitch cannot be sent, 9 and -1 are out of range, and "
    // limiter" fails the exact key lookup. A key without a number gets route 0, and "4x" reads as
    // 4.
    const auto taken = parseSendGroups ("comp:2,pitch:1,comp2:9,tape,,bogus:1,width:-1, limiter:3,demon:4x");
    const std::vector<std::pair<int, int>> expected { { 1, 2 }, { 17, 0 }, { 4, 4 } };
    EXPECT_EQ (taken, expected);

    std::array<int, numEffects> routes {};
    routes[1] = 2;
    routes[74] = 4;
    // Route 7 is no valid bus, so this effect is left out of the text, as are those on route 0.
    routes[5] = 7;
    EXPECT_EQ (sendGroupsText (routes), "comp:2,e4000x4:4");
    EXPECT_EQ (sendGroupsText ({}), "");
}

TEST (EffectRouting, IntegerValuesOfStateValues)
{
    struct Case { juce::var value; int expected; };
    // Fractions are cut towards zero, so -1.5 gives -1. Text gives its leading integer, and values
    // beyond the int range stop at its limits instead of wrapping.
    const Case cases[] = {
        { 3, 3 }, { 2.9, 2 }, { -1.5, -1 }, { true, 1 }, { "2", 2 }, { " 12abc", 12 }, { "-7", -7 },
        { "abc", 0 }, { "", 0 }, { juce::var(), 0 }, { 1.0e300, std::numeric_limits<int>::max() },
        { "99999999999999999999999", std::numeric_limits<int>::max() }, { (juce::int64) -1 << 40, std::numeric_limits<int>::min() },
        { juce::JSON::parse ("[3]"), 0 },
    };
    for (const auto& c : cases)
        EXPECT_EQ (integerValueOf (c.value), c.expected) << c.value.toString();
}

} // namespace routing_test
