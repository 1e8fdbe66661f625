/*
 * Pins down the module table: 27 base rows in a fixed order, then instances 2 to 4 of each
 * hardware kind. The tests read the table through moduleInfos(), compare it with hand-written
 * rows, with hardwareKinds() and with the parameter table, and check that findModuleInfo() returns
 * the rows themselves. Positions are literal numbers, so inserting, removing or moving a row means
 * updating them here.
 */
#include "params/ParamSpec.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace module_table_test
{

namespace
{
// Makes a null string printable and comparable, since building a std::string from null is
// undefined.
std::string text (const char* t)
{
    return t == nullptr ? std::string ("<none>") : std::string (t);
}
} // namespace

TEST (ModuleTable, BaseRowsInOrder)
{
    struct Expected
    {
        const char* id;
        const char* longName;
        const char* enableParam;
    };

    const Expected base[] {
        { "input", "Input", nullptr },
        { "pitch", "Pitch", "pitch_on" },
        { "demon", "Demon", "demon_on" },
        { "comp", "1176 Compression", "comp_on" },
        { "comp2", "LA-2A Compression", "comp2_on" },
        { "width", "Width", "width_on" },
        { "output", "Output", nullptr },
        { "limiter", "Limiter", nullptr },
        { "pre1073", "1073 Preamp EQ", "pre1073_on" },
        { "eqp1a", "EQP-1A Program EQ", "eqp1a_on" },
        { "distress", "Distress Compressor", "distress_on" },
        { "cl1b", "CL 1B Compressor", "cl1b_on" },
        { "ce1", "CE-1 Chorus", "ce1_on" },
        { "echo201", "201 Tape Echo", "echo201_on" },
        { "verb224", "224 Digital Reverb", "verb224_on" },
        { "curve", "Pro Q Parametric EQ", "curve_on" },
        { "tdeess", "De-Esser", "tdeess_on" },
        { "tair", "Air Enhancer", "tair_on" },
        { "tape", "Tape Machine", "tape_on" },
        { "spool", "Ridu Didid Stereo Delay", "spool_on" },
        { "lumen", "Lumen Vintage Reverb", "lumen_on" },
        { "tlim", "Lookahead Brickwall Limiter", "tlim_on" },
        { "clip", "Clipper", "clip_on" },
        { "voices", "Four-Voice Doubler", "voices_on" },
        { "e4000", "Console Channel Strip", "e4000_on" },
        { "gate", "Gate", "gate_on" },
        { "ghost", "Ghost", "ghost_on" },
    };

    const auto& rows = zarvik::moduleInfos();
    // 27 base rows plus 3 further instances of 17 kinds give 78. The assertion stops the test
    // before the loop below could index past a shorter table.
    ASSERT_EQ (rows.size(), 78u);
    EXPECT_EQ (&rows, &zarvik::moduleInfos());

    for (size_t i = 0; i < std::size (base); ++i)
    {
        EXPECT_STREQ (rows[i].id, base[i].id);
        EXPECT_STREQ (rows[i].longName, base[i].longName);
        EXPECT_EQ (text (rows[i].enableParam), text (base[i].enableParam));
    }
}

TEST (ModuleTable, NumberedInstancesFollowTheKindList)
{
    const auto& rows = zarvik::moduleInfos();
    const auto& kinds = zarvik::hardwareKinds();
    ASSERT_EQ (rows.size(), 27 + 3 * kinds.size());

    size_t index = 27;
    // The instance number is the outer loop, so all second instances come first: with 17 kinds, x2
    // fills rows 27 to 43, x3 rows 44 to 60 and x4 rows 61 to 77.
    for (int n = 2; n <= 4; ++n)
    {
        for (auto* kind : kinds)
        {
            const auto& r = rows[index++];
            const auto* base = zarvik::findModuleInfo (kind);
            ASSERT_NE (base, nullptr);
            const auto suffix = " (" + std::to_string (n) + ")";
            const auto id = std::string (kind) + "x" + std::to_string (n);
            EXPECT_EQ (std::string (r.id), id);
            EXPECT_EQ (std::string (r.longName), std::string (base->longName) + suffix);
            EXPECT_EQ (std::string (r.label), std::string (base->label) + suffix);
            EXPECT_EQ (text (r.enableParam), id + "_on");
        }
    }

    EXPECT_STREQ (rows[27].id, "pre1073x2");
    EXPECT_STREQ (rows[77].id, "e4000x4");
}

TEST (ModuleTable, LabelsAreShortAndDistinct)
{
    std::set<std::string> labels, ids;
    for (auto& r : zarvik::moduleInfos())
    {
        ASSERT_NE (r.label, nullptr);
        EXPECT_GT (std::string (r.label).size(), 0u);
        EXPECT_LE (std::string (r.label).size(), 16u) << r.label;
        // insert().second is false when the value was already in the set, which is how a duplicate
        // shows up.
        EXPECT_TRUE (labels.insert (r.label).second) << "duplicate label " << r.label;
        EXPECT_TRUE (ids.insert (r.id).second) << "duplicate id " << r.id;
    }
}

TEST (ModuleTable, EnableParametersBelongToTheirModule)
{
    for (auto& m : zarvik::moduleInfos())
    {
        // Modules without an enable parameter, such as input, have nothing to look up.
        if (m.enableParam == nullptr)
            continue;
        auto* s = zarvik::findParamSpec (m.enableParam);
        ASSERT_NE (s, nullptr) << m.enableParam;
        EXPECT_STREQ (s->module, m.id);
    }
}

TEST (ModuleTable, ParameterModulesAreExactlyTheModuleIds)
{
    std::set<std::string> fromParams, fromModules;
    for (auto& s : zarvik::paramSpecs())
        fromParams.insert (s.module);
    for (auto& m : zarvik::moduleInfos())
        fromModules.insert (m.id);
    // Equality works both ways: it fails on a parameter naming an unknown module and on a module
    // without parameters.
    EXPECT_EQ (fromParams, fromModules);
}

TEST (ModuleTable, Lookups)
{
    auto* third = zarvik::findModuleInfo ("pre1073x3");
    ASSERT_NE (third, nullptr);
    EXPECT_STREQ (third->longName, "1073 Preamp EQ (3)");
    EXPECT_STREQ (third->enableParam, "pre1073x3_on");
    EXPECT_STREQ (third->label, "1073 (3)");

    auto* input = zarvik::findModuleInfo ("input");
    ASSERT_NE (input, nullptr);
    EXPECT_EQ (input->enableParam, nullptr);

    // comp is not a hardware kind, so it has no numbered instances; the other two show that lookup
    // respects case and rejects an empty id.
    EXPECT_EQ (zarvik::findModuleInfo ("compx2"), nullptr);
    EXPECT_EQ (zarvik::findModuleInfo ("Pre1073"), nullptr);
    EXPECT_EQ (zarvik::findModuleInfo (""), nullptr);

    // Compares addresses, so lookup must return the table's own row and not a copy.
    for (auto& m : zarvik::moduleInfos())
        EXPECT_EQ (zarvik::findModuleInfo (m.id), &m);
}

} // namespace module_table_test
