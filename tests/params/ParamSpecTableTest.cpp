/*
 * Checks the parameter table against hand-written expectations: its size, row order, ids, ranges,
 * defaults and texts. The table has four stretches: base rows 0 to 434, three sets of 312 rows for
 * instances 2 to 4 of the hardware kinds at 435 to 1370, the comp2 rows at 1371 to 1389, and
 * out_pan at 1390. Tests reach rows by position through row() or by id through spec(), and copied
 * rows are mostly compared with their source rows. The bounds 435, 312 and 1371 recur as literals,
 * so a change of layout must be carried through several tests.
 */
#include "params/ParamSpec.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>

namespace param_spec_table_test
{

namespace
{
using zarvik::ParamSpec;
using zarvik::paramSpecs;

// Goes through at() and not operator[], so a position past the end of a shortened table raises an
// exception that fails the test instead of reading stray memory.
const ParamSpec& row (size_t index)
{
    return paramSpecs().at (index);
}

// Returns a reference so that callers need no null check. A missing id throws, which GoogleTest
// reports as a failure of the running test with the id in the message. Tests that expect an id to
// be absent call findParamSpec() themselves and compare with null.
const ParamSpec& spec (const char* id)
{
    auto* s = zarvik::findParamSpec (id);
    if (s == nullptr)
        throw std::runtime_error (std::string ("no row ") + id);
    return *s;
}

// Turns a null phrase into a visible marker. Building a std::string from null is undefined, and
// the marker keeps a null phrase distinct from an empty one.
std::string text (const char* t)
{
    return t == nullptr ? std::string ("<none>") : std::string (t);
}
} // namespace

//==============================================================================
TEST (ParamSpecTable, HasAllRowsWithUniqueIds)
{
    const auto& rows = paramSpecs();
    // 435 base rows + 3 * 312 instance rows + 19 comp2 rows + out_pan = 1391.
    ASSERT_EQ (rows.size(), 1391u);
    // Both calls must hand out the same table object, because other tests compare row addresses
    // and hold references across calls.
    EXPECT_EQ (&rows, &paramSpecs());

    std::set<std::string> ids;
    for (auto& r : rows)
        EXPECT_TRUE (ids.insert (r.id).second) << "duplicate id " << r.id;
}

TEST (ParamSpecTable, EveryRowKeepsTheInvariants)
{
    for (auto& r : paramSpecs())
    {
        SCOPED_TRACE (r.id);
        ASSERT_NE (r.id, nullptr);
        ASSERT_NE (r.module, nullptr);
        ASSERT_NE (r.name, nullptr);
        ASSERT_NE (r.unit, nullptr);
        // Together these give minimum <= default <= maximum. Equality is allowed because a default
        // may sit on an end of the range: gate_range_db runs from -80 to 0 and defaults to -80.
        EXPECT_LE (r.minValue, r.defaultValue);
        EXPECT_LE (r.defaultValue, r.maxValue);
        EXPECT_GT (r.step, 0.0f);
        // The phrases come in pairs: a row has both or neither.
        EXPECT_EQ (r.morePhrase == nullptr, r.lessPhrase == nullptr);
        EXPECT_TRUE (r.sinceVersion == 0 || r.sinceVersion == 6 || r.sinceVersion == 7);

        // Upper case is ruled out here while lookup is case-sensitive, so no two ids can differ by
        // case alone.
        for (auto c : std::string (r.id))
            EXPECT_TRUE ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_') << c;

        // The checks follow the declared type, not the look of the range. ghost_on and
        // fx_gate_listen run from 0 to 1 in steps of 1 but are float rows, so they are held to the
        // float rules.
        switch (r.type)
        {
            case zarvik::paramBool:
                EXPECT_EQ (r.minValue, 0.0f);
                EXPECT_EQ (r.maxValue, 1.0f);
                EXPECT_EQ (r.step, 1.0f);
                EXPECT_EQ (r.skew, 1.0f);
                EXPECT_TRUE (r.defaultValue == 0.0f || r.defaultValue == 1.0f);
                EXPECT_EQ (r.choices, nullptr);
                break;
            // A choice value is an index into choices, so the range follows from the count:
            // pitch_root has 12 choices and runs from 0 to 11. The default must be whole because
            // it serves as an index too. The null assertion has to come before the loop, which
            // dereferences the array.
            case zarvik::paramChoice:
                ASSERT_NE (r.choices, nullptr);
                EXPECT_GT (r.numChoices, 1);
                EXPECT_EQ (r.minValue, 0.0f);
                EXPECT_EQ (r.maxValue, (float) (r.numChoices - 1));
                EXPECT_EQ (r.step, 1.0f);
                EXPECT_EQ (r.skew, 1.0f);
                EXPECT_EQ (r.defaultValue, std::floor (r.defaultValue));
                for (int i = 0; i < r.numChoices; ++i)
                    EXPECT_GT (std::strlen (r.choices[i]), 0u);
                break;
            // Only float rows may have a skew other than 1, such as comp_ratio with 0.5; it must
            // still be above zero.
            case zarvik::paramFloat:
                EXPECT_EQ (r.choices, nullptr);
                EXPECT_EQ (r.numChoices, 0);
                EXPECT_GT (r.skew, 0.0f);
                break;
            default:
                ADD_FAILURE() << "unknown type " << r.type;
        }

        // static builds the set once instead of once per row. A row with a unit that is not in the
        // set fails until the unit is added here.
        static const std::set<std::string> units { "", "dB", "ms", "%", "Hz", "st", "ct", "note", "BPM", "x" };
        EXPECT_TRUE (units.count (r.unit) == 1) << r.unit;
    }
}

// Only hardware kinds are held to this prefix; elsewhere an id may start differently, as fx_mix
// does in the output module. The instance copy test depends on the rule, because it cuts the
// module name off the front of an id to find the source row.
TEST (ParamSpecTable, RowsOfHardwareKindsBeginWithTheirModuleId)
{
    for (auto& r : paramSpecs())
    {
        for (auto* kind : zarvik::hardwareKinds())
        {
            const std::string module (r.module);
            // Matches the kind itself or the kind plus "x" and one more character. For kind ce1
            // and module ce1x3 the length is 3 + 2 = 5 and the text starts with "ce1x". rfind with
            // position 0 can match only at the start, so it acts as a starts-with test.
            if (module == kind || (module.size() == std::strlen (kind) + 2 && module.rfind (std::string (kind) + "x", 0) == 0))
            {
                EXPECT_EQ (std::string (r.id).rfind (module + "_", 0), 0u) << r.id;
            }
        }
    }
}

TEST (ParamSpecTable, RowsStandInTableOrder)
{
    // These are anchor rows, mostly the first and last of a run, and not the full list; a swap
    // strictly between two anchors goes unnoticed here. Base rows of one module need not be
    // adjacent: pitch has rows at 1 to 9 but also at 74, 81, 101 and 430.
    const std::pair<size_t, const char*> expected[] {
        { 0, "in_gain_db" }, { 1, "pitch_on" }, { 9, "pitch_range_high" }, { 10, "rack_bypass_all" }, { 11, "gate_on" },
        { 18, "gate_hysteresis" }, { 19, "send1_level" }, { 20, "send2_level" }, { 21, "send3_level" }, { 22, "send4_level" },
        { 23, "send1_mute" }, { 25, "send3_mute" }, { 27, "send1_bypass" }, { 29, "send3_bypass" }, { 31, "send1_duck" },
        { 33, "send3_duck" }, { 34, "send4_duck" }, { 35, "demon_on" }, { 49, "demon_trim_db" }, { 50, "comp_on" },
        { 63, "comp_cla_output_db" }, { 64, "width_on" }, { 68, "width_amount" }, { 69, "lim_ceiling_db" }, { 71, "lim_auto_release" },
        { 72, "fx_mix" }, { 73, "out_gain_db" }, { 74, "pitch_formant" }, { 75, "comp_output_db" }, { 76, "width_mode" },
        { 77, "width_mono_safe" }, { 78, "lim_drive_db" }, { 80, "lim_mode" }, { 81, "pitch_scale_mask" }, { 82, "fx_gate_suppression" },
        { 87, "fx_gate_input" }, { 88, "ghost_on" }, { 100, "fx_ghost_input" }, { 101, "pitch_mix" }, { 103, "fx_pitch_output" },
        { 104, "fx_comp_compress" }, { 107, "fx_comp_la2a_hifreq" }, { 108, "fx_demon_mix" }, { 109, "fx_demon_placement" },
        { 110, "fx_width_mix" }, { 111, "fx_width_output" }, { 112, "fx_limiter_bypass" }, { 114, "fx_limiter_mix" },
        { 115, "fx_demon_input" }, { 116, "fx_width_input" }, { 117, "fx_limiter_input" }, { 118, "pre1073_on" },
        { 133, "pre1073_meter" }, { 134, "eqp1a_on" }, { 143, "eqp1a_output_db" }, { 144, "distress_on" }, { 152, "distress_mix" },
        { 153, "cl1b_on" }, { 162, "cl1b_meter" }, { 163, "ce1_on" }, { 170, "ce1_mix" }, { 171, "echo201_on" }, { 180, "echo201_mix" },
        { 181, "verb224_on" }, { 190, "verb224_mix" }, { 191, "curve_on" }, { 192, "curve_output" }, { 193, "curve_b1_on" },
        { 194, "curve_b1_shape" }, { 204, "curve_b1_byp" }, { 205, "curve_b2_on" }, { 288, "curve_b8_byp" }, { 289, "tdeess_on" },
        { 295, "tdeess_listen" }, { 296, "tair_on" }, { 299, "tair_trim" }, { 300, "tape_on" }, { 307, "tape_mix" }, { 308, "spool_on" },
        { 326, "spool_pp_width" }, { 327, "lumen_on" }, { 344, "lumen_mode" }, { 345, "tlim_on" }, { 353, "tlim_shaping" },
        { 354, "clip_on" }, { 361, "clip_view" }, { 362, "voices_on" }, { 369, "voices_output" }, { 370, "voices_v1_on" },
        { 374, "voices_v1_detune" }, { 375, "voices_v2_on" }, { 389, "voices_v4_detune" }, { 390, "e4000_on" }, { 414, "e4000_comp_in" },
        { 419, "e4000_link" }, { 429, "e4000_trim" }, { 430, "pitch_law" }, { 434, "pitch_doubler_width" }, { 435, "pre1073x2_on" },
        { 436, "pre1073x2_gain" }, { 450, "pre1073x2_meter" }, { 508, "curvex2_on" }, { 510, "curvex2_b1_on" }, { 605, "curvex2_b8_byp" },
        { 746, "e4000x2_trim" }, { 747, "pre1073x3_on" }, { 1058, "e4000x3_trim" }, { 1059, "pre1073x4_on" }, { 1229, "curvex4_b8_byp" },
        { 1370, "e4000x4_trim" }, { 1371, "comp2_on" }, { 1389, "fx_comp2_la2a_hifreq" }, { 1390, "out_pan" },
    };

    // Checks both directions, from position to id and from id back to position, so the lookup
    // index has to agree with the table.
    for (auto& [index, id] : expected)
    {
        EXPECT_STREQ (row (index).id, id) << "row " << index;
        EXPECT_EQ (zarvik::paramSpecIndex (id), (int) index) << id;
    }
}

TEST (ParamSpecTable, NumberedInstancesStandInKindBlocks)
{
    struct Block
    {
        const char* kind;
        int rowsPerInstance;
        // First rows of instances 2, 3 and 4, so instance n is found at first[n - 2].
        int first[3];
    };

    // Within one set each block starts where the previous one ends: pre1073x2 starts at 435 with
    // 16 rows, so eqp1ax2 starts at 451. From one instance to the next, each start moves by the
    // size of a whole set: 435, 747, 1059. The 98 curve rows are curve_on, curve_output and 8
    // bands of 12 rows. Adding a parameter to a kind therefore shifts every later block.
    const Block blocks[] {
        { "pre1073", 16, { 435, 747, 1059 } }, { "eqp1a", 10, { 451, 763, 1075 } }, { "distress", 9, { 461, 773, 1085 } },
        { "cl1b", 10, { 470, 782, 1094 } },    { "ce1", 8, { 480, 792, 1104 } },    { "echo201", 10, { 488, 800, 1112 } },
        { "verb224", 10, { 498, 810, 1122 } }, { "curve", 98, { 508, 820, 1132 } }, { "tdeess", 7, { 606, 918, 1230 } },
        { "tair", 4, { 613, 925, 1237 } },     { "tape", 8, { 617, 929, 1241 } },   { "spool", 19, { 625, 937, 1249 } },
        { "lumen", 18, { 644, 956, 1268 } },   { "tlim", 9, { 662, 974, 1286 } },   { "clip", 8, { 671, 983, 1295 } },
        { "voices", 28, { 679, 991, 1303 } },  { "e4000", 40, { 707, 1019, 1331 } },
    };

    int total = 0;
    for (auto& b : blocks)
    {
        total += b.rowsPerInstance;
        for (int n = 2; n <= 4; ++n)
        {
            const auto module = std::string (b.kind) + "x" + std::to_string (n);
            const auto first = (size_t) b.first[n - 2];
            EXPECT_EQ (std::string (row (first).id), module + "_on");
            for (size_t i = first; i < first + (size_t) b.rowsPerInstance; ++i)
                EXPECT_EQ (std::string (row (i).module), module) << "row " << i;
            // The loop above shows that the block holds only this module's rows; counting over the
            // whole table shows that none of them stands anywhere else.
            int count = 0;
            for (auto& r : paramSpecs())
                count += module == r.module ? 1 : 0;
            EXPECT_EQ (count, b.rowsPerInstance) << module;
        }
    }
    // The size of one full set of instances, which is also the distance between the starts listed
    // above and the divisor in the next test.
    EXPECT_EQ (total, 312);
}

TEST (ParamSpecTable, NumberedInstanceCopiesTheirFirstInstance)
{
    // Covers the three instance sets only. Row 1371 begins the comp2 rows, whose ids and names are
    // formed differently.
    for (size_t i = 435; i < 1371; ++i)
    {
        const auto& copy = row (i);
        const std::string module (copy.module);
        // The module name ends in "x" and a single digit, so the last two characters split off the
        // instance: "pre1073x2" gives n = 2 and kind "pre1073". A two-digit instance number would
        // break this split.
        const auto n = module.back() - '0';
        const auto kind = module.substr (0, module.size() - 2);
        ASSERT_EQ (module.substr (module.size() - 2, 1), "x") << copy.id;
        // Integer division turns the position into the instance number: row 746 gives 311 / 312 +
        // 2 = 2, and row 747 gives 312 / 312 + 2 = 3.
        ASSERT_EQ (n, (int) (i - 435) / 312 + 2) << copy.id;

        // Swaps the numbered module name for the plain kind: "pre1073x2_gain" loses its first 9
        // characters, leaving "_gain", and becomes "pre1073_gain". spec() throws if the base row
        // does not exist.
        const auto sourceId = kind + std::string (copy.id).substr (module.size());
        const auto& source = spec (sourceId.c_str());
        SCOPED_TRACE (copy.id);
        EXPECT_EQ (std::string (copy.name), std::string (source.name) + " (" + std::to_string (n) + ")");
        EXPECT_EQ (copy.type, source.type);
        EXPECT_EQ (copy.minValue, source.minValue);
        EXPECT_EQ (copy.maxValue, source.maxValue);
        EXPECT_EQ (copy.step, source.step);
        EXPECT_EQ (copy.skew, source.skew);
        EXPECT_STREQ (copy.unit, source.unit);
        // Compares pointers, here and for the two phrases below: a copy has to share its source's
        // choice array and phrase strings, and equal text at another address would fail.
        EXPECT_EQ (copy.choices, source.choices);
        EXPECT_EQ (copy.numChoices, source.numChoices);
        EXPECT_EQ (copy.morePhrase, source.morePhrase);
        EXPECT_EQ (copy.lessPhrase, source.lessPhrase);
        EXPECT_EQ (copy.sinceVersion, source.sinceVersion);

        // Further instances start switched off, whatever the first one does: pre1073_on defaults
        // to 1 and pre1073x2_on to 0. The first curve band is forced off as well. Other switches
        // inside a module keep their default, so voicesx2_v1_on stays at 1.
        const bool switchedOff = sourceId == kind + "_on" || sourceId == "curve_b1_on";
        EXPECT_EQ (copy.defaultValue, switchedOff ? 0.0f : source.defaultValue);
    }
}

TEST (ParamSpecTable, InstanceDefaultsAndNames)
{
    struct Case
    {
        const char* id;
        const char* module;
        const char* name;
        float defaultValue;
    };

    // Spells out literal values where the copy test only compares rows with each other, so a
    // mistake shared by source and copy can still show up. Several entries pair a first instance
    // with a numbered one to show the default changing, such as curve_b1_on at 1 and curvex3_b1_on
    // at 0.
    const Case cases[] {
        { "pre1073_on", "pre1073", "1073 On", 1.0f },
        { "pre1073x2_on", "pre1073x2", "1073 On (2)", 0.0f },
        { "pre1073x4_gain", "pre1073x4", "1073 Gain Step (4)", 3.0f },
        { "curve_on", "curve", "Curve On", 1.0f },
        { "curvex2_on", "curvex2", "Curve On (2)", 0.0f },
        { "curve_b1_on", "curve", "Curve Band 1 On", 1.0f },
        { "curvex3_b1_on", "curvex3", "Curve Band 1 On (3)", 0.0f },
        { "curvex2_b1_shape", "curvex2", "Curve Band 1 Shape (2)", 2.0f },
        { "voicesx2_on", "voicesx2", "Voices On (2)", 0.0f },
        { "voicesx2_v1_on", "voicesx2", "Voices V1 On (2)", 1.0f },
        { "voicesx4_v3_on", "voicesx4", "Voices V3 On (4)", 1.0f },
        { "ce1x3_on", "ce1x3", "CE-1 Effect (3)", 0.0f },
        { "tairx2_mid", "tairx2", "Mid Air (2)", 0.0f },
        { "tairx2_high", "tairx2", "High Air (2)", 0.0f },
        { "distress_on", "distress", "Distress On", 0.0f },
        { "echo201x4_on", "echo201x4", "201 On (4)", 0.0f },
        { "e4000x3_link", "e4000x3", "4000E Stereo Link (3)", 1.0f },
    };

    for (auto& c : cases)
    {
        const auto& s = spec (c.id);
        EXPECT_STREQ (s.module, c.module) << c.id;
        EXPECT_STREQ (s.name, c.name) << c.id;
        EXPECT_EQ (s.defaultValue, c.defaultValue) << c.id;
    }

    // The third instance must use the very same choice array as the first, not an equal one.
    EXPECT_EQ (spec ("eqp1ax3_high_freq").choices, spec ("eqp1a_high_freq").choices);
    EXPECT_EQ (spec ("eqp1ax3_high_freq").numChoices, 7);
    // Numbered instances run from 2 to 4. The first instance carries no number, so x1 does not
    // exist either.
    EXPECT_EQ (zarvik::findParamSpec ("pre1073x5_on"), nullptr);
    EXPECT_EQ (zarvik::findParamSpec ("pre1073x1_on"), nullptr);
}

// comp2 is a module of its own and not a numbered instance of comp, so its rows are named
// differently: the id gets "comp2_" in place of "comp_", and the name gets a prefix where
// instances get a number at the end.
TEST (ParamSpecTable, SecondCompressorCopiesTheFirst)
{
    const char* const comp2Ids[] { "comp2_on", "comp2_threshold_db", "comp2_ratio", "comp2_knee_db", "comp2_attack_ms", "comp2_release_ms",
                                   "comp2_auto_release", "comp2_makeup_db", "comp2_auto_makeup", "comp2_mix", "comp2_schpf_on", "comp2_input_db",
                                   "comp2_all_in", "comp2_cla_output_db", "comp2_output_db", "fx_comp2_compress", "fx_comp2_algorithm",
                                   "fx_comp2_la2a_limit", "fx_comp2_la2a_hifreq" };

    // The copies stand together at rows 1371 to 1389, while their sources are spread over the base
    // rows: 50 to 63, 75 and 104 to 107. The id list above keeps the order of those sources.
    size_t index = 1371;
    for (auto* id : comp2Ids)
    {
        const auto& copy = row (index++);
        ASSERT_STREQ (copy.id, id);
        EXPECT_STREQ (copy.module, "comp2");

        auto sourceId = std::string (id);
        // Uses find because the part to replace is not always at the start: in "fx_comp2_compress"
        // it begins at position 3, and the result is "fx_comp_compress". The 6 is the length of
        // "comp2_".
        sourceId.replace (sourceId.find ("comp2_"), 6, "comp_");
        const auto& source = spec (sourceId.c_str());
        EXPECT_STREQ (source.module, "comp");
        EXPECT_EQ (std::string (copy.name), "LA-2A " + std::string (source.name));
        EXPECT_EQ (copy.type, source.type);
        EXPECT_EQ (copy.minValue, source.minValue);
        EXPECT_EQ (copy.maxValue, source.maxValue);
        EXPECT_EQ (copy.step, source.step);
        EXPECT_EQ (copy.skew, source.skew);
        EXPECT_STREQ (copy.unit, source.unit);
        EXPECT_EQ (copy.morePhrase, source.morePhrase);
        EXPECT_EQ (copy.lessPhrase, source.lessPhrase);
        EXPECT_EQ (copy.sinceVersion, source.sinceVersion);
        // Two defaults differ on purpose between the compressors and are left out here; their
        // values are checked one by one after the loop.
        if (std::string (id) != "comp2_on" && std::string (id) != "fx_comp2_algorithm")
        {
            EXPECT_EQ (copy.defaultValue, source.defaultValue) << id;
        }
    }

    EXPECT_EQ (spec ("comp_on").defaultValue, 0.0f);
    EXPECT_EQ (spec ("comp2_on").defaultValue, 1.0f);
    EXPECT_EQ (spec ("fx_comp_algorithm").defaultValue, 1.0f);
    EXPECT_EQ (spec ("fx_comp2_algorithm").defaultValue, 2.0f);
    EXPECT_STREQ (spec ("comp2_cla_output_db").name, "LA-2A Comp 1176 Output");
    EXPECT_EQ (spec ("comp2_cla_output_db").sinceVersion, 7);
    EXPECT_STREQ (spec ("comp2_ratio").name, "LA-2A Comp Ratio");
    // Neither compressor is a hardware kind, so neither has numbered instances.
    EXPECT_EQ (zarvik::findParamSpec ("compx2_on"), nullptr);
    EXPECT_EQ (zarvik::findParamSpec ("comp2x2_on"), nullptr);
}

//==============================================================================
namespace
{
// Holds the expected fields of one row. The entries below are filled in by position, so reordering
// members here would silently move values between neighbours of the same type, such as minValue
// and maxValue.
struct SampleRow
{
    const char* id;
    const char* module;
    const char* name;
    int type;
    float minValue, maxValue, defaultValue, step, skew;
    const char* unit;
    // Zero for rows that are not choices; the three choice texts below are then none and are not
    // looked at.
    int numChoices;
    const char* firstChoice;
    // The text the default value points at, which ties the default to a meaning and not just to a
    // number.
    const char* defaultChoice;
    const char* lastChoice;
    const char* morePhrase;
    const char* lessPhrase;
    int sinceVersion;
};

// Short names keep each sample on one line. They stand for the type constants, so a sample's type
// is compared as a plain int.
constexpr int B = zarvik::paramBool, F = zarvik::paramFloat, C = zarvik::paramChoice;
constexpr const char* none = nullptr;

// Expected fields of sample rows, one or more from every module family.
const SampleRow sampleRows[] {
    { "in_gain_db", "input", "Input Gain", F, -24, 24, 0, 0.01f, 1, "dB", 0, none, none, none, "Louder input", "Quieter input", 0 },
    { "out_gain_db", "output", "Output Gain", F, -24, 24, 0, 0.01f, 1, "dB", 0, none, none, none, "Louder output", "Quieter output", 0 },
    { "out_pan", "output", "Output Pan", F, -1, 1, 0, 0.01f, 1, "", 0, none, none, none, none, none, 0 },
    { "rack_bypass_all", "output", "Bypass All", B, 0, 1, 0, 1, 1, "", 0, none, none, none, none, none, 0 },
    { "send3_level", "output", "Send C Level", F, -60, 6, 0, 0.1f, 1, "dB", 0, none, none, none, none, none, 0 },
    { "send3_duck", "output", "Send C Duck", F, 0, 100, 0, 0.1f, 1, "%", 0, none, none, none, none, none, 0 },
    { "fx_mix", "output", "Mix", F, 0, 100, 100, 0.1f, 1, "%", 0, none, none, none, none, none, 0 },
    { "pitch_root", "pitch", "Key", C, 0, 11, 0, 1, 1, "", 12, "C", "C", "B", none, none, 0 },
    { "pitch_scale", "pitch", "Scale", C, 0, 3, 2, 1, 1, "", 4, "Chromatic", "Minor", "Minor Pentatonic", none, none, 0 },
    { "pitch_retune_ms", "pitch", "Retune Speed", F, -100, 400, 0, 1, 1, "ms", 0, none, none, none, "Slower retune", "Faster retune", 0 },
    { "pitch_ref_hz", "pitch", "Reference Pitch", F, 415, 465, 440, 0.5f, 1, "Hz", 0, none, none, none, "Sharper reference", "Flatter reference", 6 },
    { "pitch_range_low", "pitch", "Range Low", F, 24, 108, 28, 1, 1, "note", 0, none, none, none, "Higher floor", "Lower floor", 6 },
    { "pitch_formant", "pitch", "Formant Preservation", B, 0, 1, 0, 1, 1, "", 0, none, none, none, none, none, 7 },
    { "pitch_scale_mask", "pitch", "Pitch Pitch Scale Mask", F, -1, 4095, -1, 1, 1, "", 0, none, none, none, none, none, 0 },
    { "fx_pitch_output", "pitch", "Pitch Out Gain Db", F, -24, 24, 0, 0.01f, 1, "dB", 0, none, none, none, none, none, 0 },
    { "pitch_law", "pitch", "Tune Correction Law", C, 0, 1, 1, 1, 1, "", 2, "Classic", "Bipolar", "Bipolar", none, none, 0 },
    { "demon_formant_shift", "demon", "Demon Formant", F, -12, 12, -6, 0.1f, 1, "st", 0, none, none, none, "Smaller throat", "Bigger throat", 0 },
    { "demon_sub_oct", "demon", "Demon Sub Octave", C, 0, 1, 1, 1, 1, "", 2, "-12 st", "-24 st", "-24 st", none, none, 0 },
    { "fx_demon_placement", "demon", "Demon Placement", F, 0, 1, 1, 1, 1, "", 0, none, none, none, none, none, 0 },
    { "width_amount", "width", "Stereo Width", F, 0, 2, 1, 0.01f, 1, "", 0, none, none, none, "Wider", "Narrower", 0 },
    { "width_detune_cents", "width", "Doubler Detune", F, 5, 25, 12, 0.1f, 1, "ct", 0, none, none, none, "More detune", "Less detune", 0 },
    { "width_mode", "width", "Width Mode", C, 0, 2, 0, 1, 1, "", 3, "Natural", "Natural", "Extra Wide", none, none, 7 },
    { "comp_ratio", "comp", "Comp Ratio", F, 1, 20, 3, 0.1f, 0.5f, "", 0, none, none, none, "More compression", "Less compression", 0 },
    { "comp_attack_ms", "comp", "Comp Attack", F, 0.02f, 100, 5, 0.001f, 0.4f, "ms", 0, none, none, none, "Slower attack", "Faster attack", 0 },
    { "comp_input_db", "comp", "Comp Input", F, -12, 24, 0, 0.1f, 1, "dB", 0, none, none, none, "Harder into the compressor", "Easier into the compressor", 6 },
    { "fx_comp_la2a_hifreq", "comp", "Comp La2A Hifreq", F, 0, 100, 100, 0.1f, 1, "", 0, none, none, none, none, none, 0 },
    { "comp2_ratio", "comp2", "LA-2A Comp Ratio", F, 1, 20, 3, 0.1f, 0.5f, "", 0, none, none, none, "More compression", "Less compression", 0 },
    { "gate_attack_ms", "gate", "Gate Attack", F, 0.1f, 10, 1, 0.1f, 0.5f, "ms", 0, none, none, none, none, none, 0 },
    { "gate_range_db", "gate", "Gate Range", F, -80, 0, -80, 0.1f, 1, "dB", 0, none, none, none, none, none, 0 },
    { "gate_hysteresis", "gate", "Gate Hysteresis", B, 0, 1, 1, 1, 1, "", 0, none, none, none, none, none, 7 },
    { "fx_gate_listen", "gate", "Gate Listen", F, 0, 1, 0, 1, 1, "", 0, none, none, none, none, none, 0 },
    { "lim_ceiling_db", "limiter", "Limiter Ceiling", F, -12, 0, -0.3f, 0.1f, 1, "dB", 0, none, none, none, none, none, 0 },
    { "lim_mode", "limiter", "Limiter Protection", C, 0, 2, 1, 1, 1, "", 3, "Clean", "Balanced", "Loud", none, none, 7 },
    { "fx_limiter_mix", "limiter", "Limiter Mix", F, 0, 100, 100, 1, 1, "%", 0, none, none, none, none, none, 0 },
    { "ghost_on", "ghost", "Ghost Enabled", F, 0, 1, 0, 1, 1, "", 0, none, none, none, none, none, 0 },
    { "ghost_rise_ms", "ghost", "Ghost Rise", F, 50, 4000, 500, 1, 0.5f, "ms", 0, none, none, none, none, none, 0 },
    { "ghost_division", "ghost", "Ghost Division", F, 0, 8, 4, 1, 1, "", 0, none, none, none, none, none, 0 },
    { "pre1073_mid_freq", "pre1073", "1073 Mid Freq", C, 0, 6, 3, 1, 1, "", 7, "Off", "1.6 kHz", "7.2 kHz", none, none, 0 },
    { "pre1073_hf", "pre1073", "1073 HF", F, -1, 1, 0, 0.001f, 1, "", 0, none, none, none, none, none, 0 },
    { "eqp1a_low_freq", "eqp1a", "EQP-1A CPS", C, 0, 3, 2, 1, 1, "", 4, "20 Hz", "60 Hz", "100 Hz", none, none, 0 },
    { "eqp1a_atten_sel", "eqp1a", "EQP-1A Atten Sel", C, 0, 2, 1, 1, 1, "", 3, "5 kHz", "10 kHz", "20 kHz", none, none, 0 },
    { "distress_ratio", "distress", "Distress Ratio", C, 0, 7, 4, 1, 1, "", 8, "1:1", "6:1", "Nuke", none, none, 0 },
    { "distress_output", "distress", "Distress Output", F, 0, 10, 6.2f, 0.01f, 1, "", 0, none, none, none, none, none, 0 },
    { "cl1b_select", "cl1b", "CL 1B Attack/Release Select", C, 0, 2, 2, 1, 1, "", 3, "Fixed", "Manual", "Manual", none, none, 0 },
    { "cl1b_output_db", "cl1b", "CL 1B Output Volume", F, -11, 30, 0, 0.1f, 1, "dB", 0, none, none, none, none, none, 0 },
    { "ce1_on", "ce1", "CE-1 Effect", B, 0, 1, 1, 1, 1, "", 0, none, none, none, none, none, 0 },
    { "echo201_mode", "echo201", "201 Mode Selector", C, 0, 11, 3, 1, 1, "", 12, "1", "4", "Reverb Only", none, none, 0 },
    { "verb224_program", "verb224", "224 Program", C, 0, 7, 0, 1, 1, "", 8, "Sm Hall", "Sm Hall", "Const Plate", none, none, 0 },
    { "curve_output", "curve", "Curve Output", F, -30, 30, 0, 0.1f, 1, "dB", 0, none, none, none, none, none, 0 },
    { "curve_b1_shape", "curve", "Curve Band 1 Shape", C, 0, 9, 2, 1, 1, "", 10, "Bell", "Low Cut", "All Pass", none, none, 0 },
    { "curve_b1_freq", "curve", "Curve Band 1 Frequency", F, 10, 30000, 10, 0.01f, 0.2f, "Hz", 0, none, none, none, none, none, 0 },
    { "curve_b1_q", "curve", "Curve Band 1 Q", F, 0, 1, 0.453f, 0.001f, 1, "", 0, none, none, none, none, none, 0 },
    { "curve_b2_freq", "curve", "Curve Band 2 Frequency", F, 10, 30000, 200, 0.01f, 0.2f, "Hz", 0, none, none, none, none, none, 0 },
    { "curve_b2_mode", "curve", "Curve Band 2 Stereo", C, 0, 4, 0, 1, 1, "", 5, "Stereo", "Stereo", "Side", none, none, 0 },
    { "curve_b3_slope", "curve", "Curve Band 3 Slope", C, 0, 10, 2, 1, 1, "", 11, "Off", "12 dB/oct", "72 dB/oct", none, none, 0 },
    { "curve_b4_shape", "curve", "Curve Band 4 Shape", C, 0, 9, 0, 1, 1, "", 10, "Bell", "Bell", "All Pass", none, none, 0 },
    { "curve_b5_q", "curve", "Curve Band 5 Q", F, 0, 1, 0.5f, 0.001f, 1, "", 0, none, none, none, none, none, 0 },
    { "curve_b6_dyn", "curve", "Curve Band 6 Dynamic Range", F, -30, 30, 0, 0.01f, 1, "dB", 0, none, none, none, none, none, 0 },
    { "curve_b7_rel", "curve", "Curve Band 7 Release", F, 0, 100, 40, 0.1f, 1, "", 0, none, none, none, none, none, 0 },
    { "curve_b8_freq", "curve", "Curve Band 8 Frequency", F, 10, 30000, 15000, 0.01f, 0.2f, "Hz", 0, none, none, none, none, none, 0 },
    { "curve_b8_byp", "curve", "Curve Band 8 Bypass", B, 0, 1, 0, 1, 1, "", 0, none, none, none, none, none, 0 },
    { "tdeess_freq", "tdeess", "De-Esser Frequency", F, 3000, 12000, 6500, 1, 0.5f, "Hz", 0, none, none, none, none, none, 0 },
    { "tair_high", "tair", "High Air", F, 0, 1, 0, 0.001f, 1, "", 0, none, none, none, none, none, 0 },
    { "tape_ips", "tape", "Tape Speed", C, 0, 3, 2, 1, 1, "", 4, "Off", "15", "30", none, none, 0 },
    { "tape_cal", "tape", "Tape Cal", C, 0, 3, 1, 1, 1, "", 4, "+3", "+6", "+9", none, none, 0 },
    { "tape_mode", "tape", "Tape Mode", C, 0, 3, 3, 1, 1, "", 4, "Thru", "Repro", "Repro", none, none, 0 },
    { "spool_time", "spool", "Ridu Didid Time", F, 1, 3500, 375, 0.1f, 0.35f, "ms", 0, none, none, none, none, none, 0 },
    { "spool_division", "spool", "Ridu Didid Division", C, 0, 17, 8, 1, 1, "", 18, "1/64T", "1/8", "2 Bar", none, none, 0 },
    { "spool_bpm", "spool", "Ridu Didid BPM", F, 30, 300, 120, 0.1f, 1, "BPM", 0, none, none, none, none, none, 0 },
    { "spool_lp", "spool", "Ridu Didid Lopass", F, 19, 20138, 20138, 1, 0.25f, "Hz", 0, none, none, none, none, none, 0 },
    { "spool_rate", "spool", "Ridu Didid Mod Rate", F, 0.1f, 6000, 0.1f, 0.01f, 0.2f, "Hz", 0, none, none, none, none, none, 0 },
    { "spool_analog", "spool", "Ridu Didid Analog", C, 0, 4, 0, 1, 1, "", 5, "Off", "Off", "4", none, none, 0 },
    { "lumen_bass_mult", "lumen", "Lumen Bass Mult", F, 0.5f, 2, 1.5f, 0.01f, 1, "x", 0, none, none, none, none, none, 0 },
    { "lumen_lo_cut", "lumen", "Lumen Low Cut", F, 10, 1000, 40, 1, 0.4f, "Hz", 0, none, none, none, none, none, 0 },
    { "lumen_mode", "lumen", "Lumen Mode", C, 0, 11, 0, 1, 1, "", 12, "Concert Hall", "Concert Hall", "Nebula", none, none, 0 },
    { "tlim_threshold", "tlim", "Limiter Threshold", F, -30, 0, 0, 0.1f, 1, "dB", 0, none, none, none, "Louder", "Quieter", 0 },
    { "tlim_release", "tlim", "Limiter Release", F, 0.01f, 1000, 400, 0.01f, 0.12f, "ms", 0, none, none, none, none, none, 0 },
    { "tlim_dither", "tlim", "Limiter Dither", C, 0, 1, 1, 1, 1, "", 2, "Off", "TPDF", "TPDF", none, none, 0 },
    { "clip_amount", "clip", "Clip Amount", F, 0, 24, 1.5f, 0.1f, 1, "dB", 0, none, none, none, "Harder", "Gentler", 0 },
    { "clip_view", "clip", "Clip Scope View", C, 0, 2, 0, 1, 1, "", 3, "Wave", "Wave", "Pre / Post", none, none, 0 },
    { "voices_direct", "voices", "Voices Direct", B, 0, 1, 1, 1, 1, "", 0, none, none, none, none, none, 0 },
    { "voices_mod_rate", "voices", "Voices Mod Rate", F, 0.1f, 10, 1, 0.01f, 0.4f, "Hz", 0, none, none, none, none, none, 0 },
    { "voices_v2_on", "voices", "Voices V2 On", B, 0, 1, 0, 1, 1, "", 0, none, none, none, none, none, 0 },
    { "voices_v3_gain", "voices", "Voices V3 Gain", F, -24, 24, -6, 0.1f, 1, "dB", 0, none, none, none, none, none, 0 },
    { "voices_v4_pan", "voices", "Voices V4 Pan", F, -1, 1, 0.7f, 0.01f, 1, "", 0, none, none, none, none, none, 0 },
    { "voices_v3_delay", "voices", "Voices V3 Delay", F, 0, 100, 23.7f, 0.1f, 1, "ms", 0, none, none, none, none, none, 0 },
    { "voices_v2_detune", "voices", "Voices V2 Detune", F, -100, 100, -5, 1, 1, "ct", 0, none, none, none, none, none, 0 },
    { "e4000_hf_freq", "e4000", "4000E HF Freq", F, 0, 1, 0.5f, 0.001f, 1, "", 0, none, none, none, none, none, 0 },
    { "e4000_gate_mode", "e4000", "4000E Gate Mode", C, 0, 2, 1, 1, 1, "", 3, "Exp", "Gate 1", "Gate 2", none, none, 0 },
    { "e4000_trim", "e4000", "4000E Output Trim", F, -20, 20, 0, 0.1f, 1, "dB", 0, none, none, none, none, none, 0 },
    { "e4000x2_comp_release", "e4000x2", "4000E Comp Release (2)", F, 0, 1, 0.4f, 0.001f, 1, "", 0, none, none, none, none, none, 0 },
};
} // namespace

TEST (ParamSpecTable, SampleRowsOfEveryFamily)
{
    // Each module family is sampled by at least one row, while the rules common to all rows are
    // left to the invariant test.
    for (auto& e : sampleRows)
    {
        SCOPED_TRACE (e.id);
        const auto& s = spec (e.id);
        EXPECT_STREQ (s.module, e.module);
        EXPECT_STREQ (s.name, e.name);
        EXPECT_EQ (s.type, e.type);
        // EXPECT_EQ on floats is an exact comparison, here and for the next four numbers. It holds
        // as long as both sides come from the same literal, such as 0.01f; a table value reached
        // by arithmetic could differ in the last bit and fail.
        EXPECT_EQ (s.minValue, e.minValue);
        EXPECT_EQ (s.maxValue, e.maxValue);
        EXPECT_EQ (s.defaultValue, e.defaultValue);
        EXPECT_EQ (s.step, e.step);
        EXPECT_EQ (s.skew, e.skew);
        EXPECT_STREQ (s.unit, e.unit);
        EXPECT_EQ (s.numChoices, e.numChoices);
        // Rows without choices have a null array, so it may be indexed only when choices are
        // expected.
        if (e.numChoices > 0)
        {
            EXPECT_STREQ (s.choices[0], e.firstChoice);
            // The default value is itself the index: distress_ratio defaults to 4, and the entry
            // at 4 must read "6:1".
            EXPECT_STREQ (s.choices[(int) s.defaultValue], e.defaultChoice);
            EXPECT_STREQ (s.choices[s.numChoices - 1], e.lastChoice);
        }
        // Compared as text, since the samples have their own string literals whose addresses need
        // not match the table's. text() lets two null phrases count as equal.
        EXPECT_EQ (text (s.morePhrase), text (e.morePhrase));
        EXPECT_EQ (text (s.lessPhrase), text (e.lessPhrase));
        EXPECT_EQ (s.sinceVersion, e.sinceVersion);
    }
}

TEST (ParamSpecTable, FifteenBaseRowsAreLaterAdditions)
{
    int since6 = 0, since7 = 0;
    // Stops at the end of the base rows. Copies take over sinceVersion from their source, so
    // including later rows would count some additions again: comp2_cla_output_db carries 7 just as
    // comp_cla_output_db does.
    for (size_t i = 0; i < 435; ++i)
    {
        since6 += row (i).sinceVersion == 6 ? 1 : 0;
        since7 += row (i).sinceVersion == 7 ? 1 : 0;
    }
    EXPECT_EQ (since6, 6);
    EXPECT_EQ (since7, 9);
}

TEST (ParamSpecTable, LookupIsExactAndCaseSensitive)
{
    // Compares addresses: the lookup has to return the row inside the table.
    EXPECT_EQ (zarvik::findParamSpec ("in_gain_db"), &row (0));
    EXPECT_EQ (zarvik::findParamSpec ("IN_GAIN_DB"), nullptr);
    // A shortened id and one with a trailing space must both miss, so there is no prefix matching
    // and no trimming.
    EXPECT_EQ (zarvik::findParamSpec ("in_gain_d"), nullptr);
    EXPECT_EQ (zarvik::findParamSpec ("in_gain_db "), nullptr);
    EXPECT_EQ (zarvik::findParamSpec (""), nullptr);
    // The index lookup reports an unknown id as -1, where the row lookup gives null.
    EXPECT_EQ (zarvik::paramSpecIndex ("nope"), -1);

    // Looks up each row by its own id and expects the same address back. A duplicate id would fail
    // here too, since one id can lead to only one of the two rows. The assertion stops at the
    // first mismatch, so a broken index does not produce over a thousand failures.
    for (size_t i = 0; i < paramSpecs().size(); ++i)
        ASSERT_EQ (zarvik::findParamSpec (juce::String (row (i).id)), &row (i));
}

} // namespace param_spec_table_test
