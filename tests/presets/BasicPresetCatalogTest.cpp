/*
 * Checks a fixed table of vocal presets and the parameter defaults they build on. The tests read
 * the defaults first, then the catalog rows, whose override lists are layered: all defaults in
 * order, a de-esser group, the row's own values, a fixed block of eight, and sometimes derived
 * output entries. An id may therefore occur more than once in a list, and the helpers here look
 * for its last occurrence. Many checks use fixed positions, so adding or moving a default shifts
 * the expected numbers in several tests.
 */
#include <gtest/gtest.h>

#include "params/ParamSpec.h"
#include "presets/BasicPresets.h"
#include "presets/ParameterDefaults.h"

#include <cstring>
#include <set>
#include <string>

using namespace zarvik;

namespace
{
// Searches from the back because a row's list repeats ids: a default comes first and the row's own
// value later, and the later one is wanted. Returns null when the id is neither a default nor set
// by the row.
const PresetValue* lastEntry (const BasicPreset& row, const char* id)
{
    for (auto it = row.overrides.rbegin(); it != row.overrides.rend(); ++it)
        if (std::strcmp (it->id, id) == 0)
            return &*it;
    return nullptr;
}

bool hasModule (const BasicPreset& row, const char* module)
{
    for (const auto* m : row.modules)
        if (std::strcmp (m, module) == 0)
            return true;
    return false;
}

const BasicPreset& rowOf (const char* id)
{
    const auto* row = findBasicPreset (id);
    // gtest's ASSERT macros cannot be used in a function that returns a value, so a missing id is
    // recorded as a failure here and the first row stands in, which lets the calling test carry on
    // with a valid reference.
    EXPECT_NE (row, nullptr) << id;
    return row != nullptr ? *row : basicPresetCatalog().front();
}
} // namespace

TEST (ParameterDefaults, HoldsEveryDefaultOnceInOrder)
{
    // Fatal on a wrong size, because the table below indexes up to 257, the last of 258 entries.
    ASSERT_EQ (ParameterDefaults.size(), 258u);
    std::set<std::string> ids;
    for (const auto& v : ParameterDefaults)
    {
        // A set's insert reports false in second when the id was already there, so this line fails
        // on a duplicate.
        EXPECT_TRUE (ids.insert (v.id).second) << v.id;
        EXPECT_NE (findParamSpec (v.id), nullptr) << v.id;
        EXPECT_EQ (juce::String (v.id).contains ("x2_"), false) << v.id;
    }

    // Spot checks that pin positions as well as values; inserting a default near the front makes
    // the later rows fail even though no value changed.
    const struct { int index; const char* id; float value; } rows[] = {
        { 0, "fx_pitch_output", 0 },    { 11, "pitch_scale", 2 },          { 12, "pitch_scale_mask", -1 },
        { 28, "curve_b1_att", 30 },     { 31, "curve_b1_freq", 140.86f },  { 37, "curve_b1_shape", 2 },
        { 44, "curve_b2_gain", -2.41f }, { 123, "curve_b8_thr", 0.5f },     { 124, "curve_output", 0 },
        { 145, "fx_comp_algorithm", 1 }, { 172, "fx_comp2_algorithm", 2 }, { 252, "send1_level", -13.3f },
        { 254, "gate_on", 1 },          { 257, "fx_gate_mix", 100 },
    };
    for (const auto& r : rows)
    {
        EXPECT_STREQ (ParameterDefaults[(size_t) r.index].id, r.id) << r.index;
        EXPECT_EQ (ParameterDefaults[(size_t) r.index].value, r.value) << r.id;
    }

    const std::vector<std::string> modules { "pitch", "pre1073", "curve", "tdeess", "comp", "eqp1a", "cl1b", "tlim",
                                             "tape", "tair", "ce1", "echo201", "spool", "verb224", "lumen" };
    // Comparing whole vectors checks the order and the count of 15, which the module test further
    // down relies on.
    EXPECT_EQ (std::vector<std::string> (BasicDefaultModules.begin(), BasicDefaultModules.end()), modules);
}

TEST (ParameterDefaults, SwitchOnlyTheGateAndTheCurveBands)
{
    int bands = 0;
    for (const auto& v : ParameterDefaults)
    {
        const juce::String id (v.id);
        // Cutting the three characters of "_on" leaves a possible module name: "gate_on" gives
        // "gate". A name such as "curve_b1" has to be unknown as a module to reach the band branch
        // below.
        if (id.endsWith ("_on") && findModuleInfo (id.dropLastCharacters (3)) != nullptr)
        {
            EXPECT_EQ (id, "gate_on");
            EXPECT_EQ (v.value, 1.0f);
        }
        else if (id.startsWith ("curve_b") && id.endsWith ("_on"))
        {
            // Character 7 of "curve_b3_on" is the "3", a single digit. Bands 1 to 3 start switched
            // on and 4 to 8 switched off.
            const int band = id.substring (7, 8).getIntValue();
            EXPECT_EQ (v.value, band <= 3 ? 1.0f : 0.0f) << id;
            ++bands;
        }
    }
    // The count proves that the band branch was really taken; without it, renamed ids would let
    // the loop pass unchecked.
    EXPECT_EQ (bands, 8);
}

TEST (BasicPresetCatalog, HasTwentyFiveUniqueRowsInBrowserOrder)
{
    const auto& catalog = basicPresetCatalog();
    ASSERT_EQ (catalog.size(), 25u);
    EXPECT_STREQ (catalog.front().id, "basics.clean-lead-vocal");
    EXPECT_STREQ (catalog.back().id, "basics.gritty-tape-vocal");

    std::set<std::string> ids, names;
    for (const auto& row : catalog)
    {
        EXPECT_TRUE (ids.insert (row.id).second) << row.id;
        EXPECT_TRUE (names.insert (row.name).second) << row.name;
        const juce::String id (row.id);
        EXPECT_TRUE (id.startsWith ("basics.")) << id;
        // The prefix "basics." is seven characters long, so this tests the rest of the id.
        EXPECT_TRUE (id.substring (7).containsOnly ("abcdefghijklmnopqrstuvwxyz-")) << id;
        EXPECT_TRUE (row.order.empty()) << id;
    }
}

TEST (BasicPresetCatalog, FindsOnlyTheExactId)
{
    // Compares addresses, not contents: the lookup has to return a pointer into the catalog
    // itself, and the catalog has to be the same object on each call.
    EXPECT_EQ (findBasicPreset ("basics.clean-lead-vocal"), &basicPresetCatalog()[0]);
    EXPECT_EQ (findBasicPreset ("basics.wide-stack-hook"), &basicPresetCatalog()[11]);
    // Covers a different case, a trailing space, a mere prefix, an id from another family and the
    // empty string.
    for (const char* id : { "Basics.clean-lead-vocal", "basics.clean-lead-vocal ", "basics.clean", "artist.zelvo.modern_aggressive", "" })
        EXPECT_EQ (findBasicPreset (id), nullptr) << id;
}

TEST (BasicPresetCatalog, ModulesAreTheDefaultsPlusEachRowsAdditions)
{
    const struct { const char* id; std::vector<const char*> added; } rows[] = {
        { "basics.clean-lead-vocal", {} },                    { "basics.dark-rnb-vocal", { "width" } },
        { "basics.airy-melodic-vocal", { "voices" } },        { "basics.lofi-tape-vocal", {} },
        { "basics.wide-ghost-hook", { "width", "ghost" } },   { "basics.night-space-vocal", { "width", "ghost" } },
        { "basics.distorted-rage-vocal", { "clip" } },        { "basics.wide-stack-hook", { "voices", "width" } },
        { "basics.hyperpop-vocal", { "clip", "voices" } },    { "basics.emo-rock-vocal", { "width", "clip" } },
        { "basics.telephone-lofi-vocal", { "clip" } },        { "basics.gritty-tape-vocal", { "clip" } },
    };
    for (const auto& r : rows)
    {
        const auto& row = rowOf (r.id);
        // The exact size rules out extras that the name checks would not notice:
        // "basics.wide-stack-hook" adds two modules, so it must have 17.
        EXPECT_EQ (row.modules.size(), 15 + r.added.size()) << r.id;
        for (const auto* m : r.added)
            EXPECT_TRUE (hasModule (row, m)) << r.id << " " << m;
    }

    for (const auto& row : basicPresetCatalog())
    {
        for (const auto* m : BasicDefaultModules)
            EXPECT_TRUE (hasModule (row, m)) << row.id << " " << m;
        for (const char* m : { "comp2", "distress", "demon" })
            EXPECT_FALSE (hasModule (row, m)) << row.id << " " << m;
    }
}

TEST (BasicPresetCatalog, EveryRowSendsTheTimeEffectsToTheSameBuses)
{
    for (const auto& row : basicPresetCatalog())
    {
        // The size check is fatal because the loop reads four entries by index. The order counts
        // too: both delays go to bus 1 and both reverbs to bus 2, in alternation.
        ASSERT_EQ (row.sends.size(), 4u) << row.id;
        const struct { const char* module; int bus; } expected[] = { { "echo201", 1 }, { "verb224", 2 }, { "spool", 1 }, { "lumen", 2 } };
        for (size_t i = 0; i < 4; ++i)
        {
            EXPECT_STREQ (row.sends[i].module, expected[i].module) << row.id;
            EXPECT_EQ (row.sends[i].bus, expected[i].bus) << row.id;
        }
    }
}

TEST (BasicPresetCatalog, OverrideListsStartWithTheDefaultsAndEndWithTheFixedBlock)
{
    const auto& first = basicPresetCatalog()[0];
    ASSERT_EQ (first.overrides.size(), 290u); // 258 defaults, 5 de-esser, 19 own, 8 fixed
    // The layers follow from the counts above: de-esser entries at 258 to 262, the row's own at
    // 263 to 281, and the fixed block at 282 to 289.
    EXPECT_STREQ (first.overrides[258].id, "tdeess_threshold");
    EXPECT_EQ (first.overrides[258].value, 0.5f);
    EXPECT_STREQ (first.overrides[263].id, "lumen_mix");
    EXPECT_STREQ (first.overrides[282].id, "comp_threshold_db");
    EXPECT_EQ (first.overrides[282].value, -40.5f);
    EXPECT_STREQ (first.overrides.back().id, "pitch_humanize");
    EXPECT_EQ (first.overrides.back().value, 0.0f);

    for (const auto& row : basicPresetCatalog())
    {
        // Compares the ids and not the values, which is enough to show that the complete default
        // list, in its own order, opens each row.
        for (size_t i = 0; i < ParameterDefaults.size(); ++i)
            ASSERT_STREQ (row.overrides[i].id, ParameterDefaults[i].id) << row.id;
        for (const auto& v : row.overrides)
            EXPECT_NE (findParamSpec (v.id), nullptr) << row.id << " " << v.id;
    }
}

TEST (BasicPresetCatalog, DerivedOutputEntriesFollowTheFixedBlock)
{
    // Each tail lists what must come after the fixed block, in order, with tape before distress
    // when both are present. An empty tail means that the row ends with the fixed block.
    const struct { const char* id; std::vector<PresetValue> tail; } rows[] = {
        { "basics.clean-lead-vocal", {} },
        { "basics.warm-hifi-vocal", { { "tape_output", -7.0f } } },
        { "basics.distorted-rage-vocal", { { "tape_output", -6.0f }, { "distress_output", 6.66f } } },
        { "basics.emo-rock-vocal", { { "tape_output", -7.0f }, { "distress_output", 6.81f } } },
        { "basics.drill-vocal", { { "distress_output", 6.76f } } },
        { "basics.gritty-tape-vocal", { { "tape_output", -9.0f } } },
        { "basics.bedroom-pop-vocal", {} },
        { "basics.telephone-lofi-vocal", {} },
    };
    for (const auto& r : rows)
    {
        const auto& list = rowOf (r.id).overrides;
        // Counts back from the end, because rows differ in how many values of their own they have.
        // With a tail of two, the fixed block ends two entries before the end of the list; with
        // none, it ends at the last entry.
        const size_t fixedEnd = list.size() - r.tail.size();
        EXPECT_STREQ (list[fixedEnd - 1].id, "pitch_humanize") << r.id;
        EXPECT_STREQ (list[fixedEnd - 8].id, "comp_threshold_db") << r.id;
        for (size_t i = 0; i < r.tail.size(); ++i)
        {
            EXPECT_STREQ (list[fixedEnd + i].id, r.tail[i].id) << r.id;
            // Allows for float rounding, since these values are computed rather than copied from a
            // table.
            EXPECT_FLOAT_EQ (list[fixedEnd + i].value, r.tail[i].value) << r.id;
        }
    }
}

TEST (BasicPresetOverrides, RowOutputsAndMissingInputsGetNoMakeup)
{
    // Both inputs come with an output of the row's own, so nothing is derived and the list still
    // ends with the fixed block's last entry.
    const PresetValue ownOutputs[] = { { "tape_input", 9.0f }, { "tape_output", -3.0f }, { "distress_input", 9.0f }, { "distress_output", 2.0f } };
    const auto withOwn = basicOverrides (ownOutputs, 4);
    EXPECT_STREQ (withOwn.back().id, "pitch_humanize");

    // The derived output goes against the input but within limits: 30 gives -24 instead of -30,
    // and the -30 below gives 12 instead of 30.
    const PresetValue hotTape[] = { { "tape_input", 30.0f } };
    EXPECT_EQ (basicOverrides (hotTape, 1).back().value, -24.0f);

    const PresetValue negativeTape[] = { { "tape_input", -30.0f } };
    EXPECT_EQ (basicOverrides (negativeTape, 1).back().value, 12.0f);

    const PresetValue hardDistress[] = { { "distress_input", 40.0f } }; // makeup held at 0
    EXPECT_EQ (basicOverrides (hardDistress, 1).back().value, 0.0f);
}

TEST (BasicPresetCatalog, RowsCarryTheirOwnValues)
{
    for (const auto& row : basicPresetCatalog())
    {
        EXPECT_EQ (lastEntry (row, "lumen_mix")->value, 1.0f) << row.id;
        EXPECT_EQ (lastEntry (row, "spool_mix")->value, 100.0f) << row.id;
        EXPECT_EQ (lastEntry (row, "ghost_sync_on")->value, 1.0f) << row.id;
        // One row runs its delay unsynced, which is why the table below expects a plain spool_time
        // of 100 for it.
        EXPECT_EQ (lastEntry (row, "spool_sync")->value, std::strcmp (row.id, "basics.rap-slap-vocal") == 0 ? 0.0f : 1.0f) << row.id;
    }

    const struct { const char* row; const char* id; float value; } values[] = {
        { "basics.clean-lead-vocal", "ce1_mix", 0.15f },           { "basics.clean-lead-vocal", "spool_analog", 1 },
        { "basics.dark-rnb-vocal", "spool_division", 11 },
        { "basics.rap-slap-vocal", "echo201_on", 0 },              { "basics.rap-slap-vocal", "spool_time", 100 },
        { "basics.wide-ghost-hook", "ghost_division", 6 },         { "basics.wide-ghost-hook", "lumen_mod_depth", 0.45f },
        { "basics.night-space-vocal", "lumen_mode", 10 },          { "basics.night-space-vocal", "spool_feedback", 62 },
        { "basics.warm-hifi-vocal", "verb224_program", 0 },        { "basics.distorted-rage-vocal", "lumen_mode", 9 },  
        { "basics.distorted-rage-vocal", "clip_softness", 0.8f },  { "basics.wide-stack-hook", "spool_pp_width", 80 },
        { "basics.telephone-lofi-vocal", "curve_b5_shape", 4 },    { "basics.telephone-lofi-vocal", "curve_b6_q", 0.45f },
        { "basics.gritty-tape-vocal", "pre1073_hf", -0.1f },       { "basics.ambient-dream-vocal", "send2_level", -12 },
        { "basics.airy-melodic-vocal", "voices_v4_detune", -11 },  { "basics.airy-melodic-vocal", "voices_mod_rate", 0.6f },
        { "basics.bedroom-pop-vocal", "voices_v2_on", 0 },         { "basics.bedroom-pop-vocal", "voices_v3_pan", 0.5f },
        { "basics.rap-double-vocal", "voices_direct", 0 },         { "basics.rap-double-vocal", "voices_mix", 100 },
        { "basics.stadium-vocal", "voices_v4_delay", 36 },         { "basics.ambient-dream-vocal", "voices_v4_gain", -12 },
        { "basics.hyperpop-vocal", "voices_mod_rate", 2 },         { "basics.cloud-rap-vocal", "voices_v3_detune", 14 },
    };
    for (const auto& v : values)
    {
        const auto* entry = lastEntry (rowOf (v.row), v.id);
        // Fatal, because the next line dereferences the entry.
        ASSERT_NE (entry, nullptr) << v.row << " " << v.id;
        EXPECT_EQ (entry->value, v.value) << v.row << " " << v.id;
    }

    // A dash in a recipe sets nothing, so the defaults (or the parameter's own default) stay.
    EXPECT_EQ (lastEntry (rowOf ("basics.bedroom-pop-vocal"), "voices_v1_delay"), nullptr);
    // Null here also shows that spool_division is not among the defaults, since lastEntry searches
    // those as well.
    EXPECT_EQ (lastEntry (rowOf ("basics.rap-slap-vocal"), "spool_division"), nullptr);
    EXPECT_EQ (lastEntry (rowOf ("basics.dark-rnb-vocal"), "echo201_echo_vol")->value, 0.334f); // the default
}

TEST (CopyPairList, CopiesEveryPairInOrder)
{
    // The negative number shows that the second member is carried over with its sign; the count is
    // passed separately from the array.
    const PresetSend pairs[] = { { "a", 1 }, { "b", -2 }, { "c", 3 } };
    const auto copy = copyPairList (pairs, 3);
    ASSERT_EQ (copy.size(), 3u);
    EXPECT_STREQ (copy[1].module, "b");
    EXPECT_EQ (copy[1].bus, -2);
    EXPECT_EQ (copy[2].bus, 3);
}
