/*
 * Applies rows of the basic preset catalogue to a whole ZarvikProcessor and reads the result back
 * as parameter values, effect order, send routes and removed modules. Some tests first call
 * disturb, or apply another preset, so that anything a preset fails to set shows up as a leftover.
 * Expected limiter values come from limiterSettingFor and pass through snapped, since a parameter
 * may not hold the exact number it was given.
 */
#include <gtest/gtest.h>

#include "presets/ApplyBasicPreset.h"
#include "presets/LimiterPresetTable.h"
#include "processor/StateTestSupport.h"

#include <cstring>

using namespace zarvik;
using namespace zarvik::test;

namespace
{
// Normalised values in host order, so two results can be compared with a plain ==.
std::vector<float> allValues (ZarvikProcessor& p)
{
    std::vector<float> values;
    for (auto* param : p.getParameters())
        values.push_back (param->getValue());
    return values;
}

/** What a parameter holds after being set to `value`: the parameter's own step applies. */
float snapped (ZarvikProcessor& p, const char* id, float value)
{
    // An id with no parameter hands the value back unchanged.
    auto* param = p.getState().getParameter (id);
    // Going to 0..1 and back applies the parameter's range and step, which gives the value to
    // expect after a set.
    return param == nullptr ? value : param->convertFrom0to1 (param->convertTo0to1 (value));
}

bool rowHasModule (const BasicPreset& row, const char* module)
{
    // Compares the text, as == on C strings would compare addresses.
    for (const auto* m : row.modules)
        if (std::strcmp (m, module) == 0)
            return true;
    return false;
}

/** A rack that no preset would leave: odd values, a changed order, a send and a removed module. */
void disturb (ZarvikProcessor& p)
{
    setParam (p, "tlim_threshold", -11.0f);
    setParam (p, "width_on", 1.0f);
    // Edits a copy of the order; nothing changes in the processor until setEffectOrder.
    auto order = p.getEffectOrder();
    order.move (order.indexOf ("lumen"), 1);
    p.setEffectOrder (order);
    // comp2 is not among the sends the clean lead preset leaves, so a route that survived would
    // raise the count that test checks.
    p.setSendRoute ("comp2", 3);
    p.setModuleRemoved ("pitch", true);
}
} // namespace

TEST (ApplyBasicPreset, AnUnknownIdChangesNothing)
{
    ZarvikProcessor p;
    disturb (p);
    // Captured after disturb, so falling back to defaults would be noticed too.
    const auto values = allValues (p);
    const auto order = p.getEffectOrder();
    // Kept as text because a var holding an object compares by identity, not by contents.
    const auto sends = juce::JSON::toString (p.getSendGroups());
    const auto removed = p.getRemovedModules();

    // Near misses: a capital letter, a trailing space, another id family and an empty string.
    // Matching is exact.
    for (const char* id : { "basics.nothing", "Basics.clean-lead-vocal", "basics.clean-lead-vocal ", "artist.zelvo.modern_aggressive", "" })
    {
        EXPECT_FALSE (applyBasicPreset (p, id)) << id;
        EXPECT_EQ (allValues (p), values) << id;
        EXPECT_EQ (p.getEffectOrder(), order) << id;
        EXPECT_EQ (juce::JSON::toString (p.getSendGroups()), sends) << id;
        EXPECT_EQ (p.getRemovedModules(), removed) << id;
    }
}

TEST (ApplyBasicPreset, CleanLeadSwitchesTheDefaultModulesAndRoutesTheSends)
{
    ZarvikProcessor p;
    disturb (p);
    ASSERT_TRUE (applyBasicPreset (p, "basics.clean-lead-vocal"));

    // disturb switched width on, so its 0 here shows that a preset also writes the off switches.
    for (const char* module : { "width", "voices", "ghost", "clip", "comp2", "distress", "demon" })
        EXPECT_EQ (plain (p, juce::String (module) + "_on"), 0.0f) << module;
    for (const char* module : { "pitch", "pre1073", "curve", "tdeess", "comp", "eqp1a", "cl1b", "tlim",
                                "tape", "tair", "ce1", "echo201", "spool", "verb224", "lumen" })
        EXPECT_EQ (plain (p, juce::String (module) + "_on"), 1.0f) << module;

    EXPECT_NEAR (plain (p, "tlim_threshold"), snapped (p, "tlim_threshold", -2.75f), 1e-4f);
    EXPECT_NEAR (plain (p, "tlim_ceiling"), 0.0f, 1e-4f);
    const auto sends = p.getSendGroups();
    // Exactly the four routes listed below; the comp2 route from disturb must be gone.
    EXPECT_EQ (sends.getDynamicObject()->getProperties().size(), 4);
    // The 0 is what getProperty returns for a missing module, which matches neither bus.
    for (const auto& [module, bus] : { std::pair ("echo201", 1), std::pair ("spool", 1), std::pair ("verb224", 2), std::pair ("lumen", 2) })
        EXPECT_EQ ((int) sends.getProperty (module, 0), bus) << module;
    // disturb removed pitch, so the preset had to bring it back.
    EXPECT_FALSE (p.getRemovedModules().contains ("pitch"));
}

TEST (ApplyBasicPreset, EveryPresetSetsSwitchesLimiterAndKeepsItsModulesInTheChain)
{
    // One processor serves all rows, so each preset is applied over what the previous one left.
    ZarvikProcessor p;
    for (const auto& row : basicPresetCatalog())
    {
        ASSERT_TRUE (applyBasicPreset (p, row.id)) << row.id;
        const bool slap = std::strcmp (row.id, "basics.rap-slap-vocal") == 0;
        for (const auto* module : BasicSwitchModules)
        {
            // The slap preset's own echo switch comes after the module switches and wins.
            const bool on = rowHasModule (row, module) && ! (slap && std::strcmp (module, "echo201") == 0);
            EXPECT_EQ (plain (p, juce::String (module) + "_on"), on ? 1.0f : 0.0f) << row.id << " " << module;
            // Holds for modules that are off as well: switching one off does not take it out of
            // the chain.
            EXPECT_FALSE (p.getRemovedModules().contains (module)) << row.id << " " << module;
        }

        const auto limiter = limiterSettingFor (row.id);
        EXPECT_NEAR (plain (p, "tlim_threshold"), snapped (p, "tlim_threshold", limiter.threshold), 1e-4f) << row.id;
        EXPECT_NEAR (plain (p, "tlim_ceiling"), snapped (p, "tlim_ceiling", limiter.ceiling), 1e-4f) << row.id;
        EXPECT_EQ (p.getSendGroups().getProperty ("echo201", 0), juce::var (1)) << row.id;
        EXPECT_EQ (p.getSendGroups().getProperty ("lumen", 0), juce::var (2)) << row.id;

        const bool lofi = std::strcmp (row.id, "basics.lofi-tape-vocal") == 0;
        // curvex2 stays in the chain for the lofi row alone; for the others it must be both
        // removed and switched off.
        EXPECT_EQ (p.getRemovedModules().contains ("curvex2"), ! lofi) << row.id;
        EXPECT_EQ (plain (p, "curvex2_on"), lofi ? 1.0f : 0.0f) << row.id;
    }
}

TEST (ApplyBasicPreset, LimiterTableWinsOverTheRowsOwnLimiterValues)
{
    // The last id has no entry of its own and gets the fallback setting, -3.5 and 0.
    const struct { const char* id; float threshold; float ceiling; } rows[] = {
        { "basics.distorted-rage-vocal", 0.0f, -9.0f },
        { "basics.lofi-tape-vocal", -7.5f, 0.0f },
        { "basics.loud-radio-vocal", 0.0f, -0.25f },
        { "basics.wide-ghost-hook", -4.25f, 0.0f },
        { "basics.night-space-vocal", -4.25f, 0.0f },
        { "artist.no-such-row", -3.5f, 0.0f },
    };
    for (const auto& r : rows)
    {
        const auto setting = limiterSettingFor (r.id);
        // Exact comparison is fine here because these are table values that have not passed
        // through a parameter.
        EXPECT_EQ (setting.threshold, r.threshold) << r.id;
        EXPECT_EQ (setting.ceiling, r.ceiling) << r.id;
    }
    EXPECT_GE (limiterPresetCount, 25);

    // Repeats the first row through a real application, to show that the table's setting is what
    // reaches the limiter.
    ZarvikProcessor p;
    ASSERT_TRUE (applyBasicPreset (p, "basics.distorted-rage-vocal"));
    EXPECT_NEAR (plain (p, "tlim_threshold"), 0.0f, 1e-4f);
    EXPECT_NEAR (plain (p, "tlim_ceiling"), snapped (p, "tlim_ceiling", -9.0f), 1e-4f);
}

TEST (ApplyBasicPreset, LofiTapeSetsUpAndPlacesTheSecondCurve)
{
    ZarvikProcessor p;
    ASSERT_TRUE (applyBasicPreset (p, "basics.lofi-tape-vocal"));
    EXPECT_NEAR (plain (p, "tlim_threshold"), snapped (p, "tlim_threshold", -7.5f), 1e-4f);
    EXPECT_FALSE (p.getRemovedModules().contains ("curvex2"));
    EXPECT_EQ (plain (p, "curvex2_on"), 1.0f);
    // The tolerances leave room for the parameter's own conversion at higher frequencies.
    EXPECT_NEAR (plain (p, "curvex2_b1_freq"), 320.0f, 1.0f);
    EXPECT_NEAR (plain (p, "curvex2_b3_freq"), 4200.0f, 5.0f);
    EXPECT_EQ (plain (p, "curvex2_b3_shape"), 4.0f);

    // The second chorus is off and the first one is on the main chain, so the phone curve
    // sits right before it.
    const auto order = p.getEffectOrder();
    // Index plus one equals ce1's index when the curve is directly in front of it, with nothing
    // between.
    EXPECT_EQ (order.indexOf ("curvex2") + 1, order.indexOf ("ce1"));
}

TEST (ApplyBasicPreset, ApplyingTwiceGivesTheSameValues)
{
    ZarvikProcessor p;
    // The first id starts from a fresh processor, the second from the state the first one left.
    for (const char* id : { "basics.telephone-lofi-vocal", "basics.airy-melodic-vocal" })
    {
        ASSERT_TRUE (applyBasicPreset (p, id));
        const auto first = allValues (p);
        const auto order = p.getEffectOrder();
        // A different preset goes in between, so the second application starts from other values
        // than the first did and must still end in the same place.
        ASSERT_TRUE (applyBasicPreset (p, "basics.gritty-tape-vocal"));
        ASSERT_TRUE (applyBasicPreset (p, id));
        EXPECT_EQ (allValues (p), first) << id;
        EXPECT_EQ (p.getEffectOrder(), order) << id;
    }
}
