/*
 * Checks the four embedded base rack documents against their generator, the parameter table and
 * fixed expectations. One test runs the Python script into a scratch folder and compares its files
 * with the committed and the embedded text. The others read the embedded text in two ways: through
 * PresetDocument for what the program sees, and as raw JSON where key order, grouping and value
 * types matter. The expectations are indexed 0 to 3 like the documents. The table of differences
 * works in both directions: its rows must match, and an id that is neither listed there nor a
 * module switch must have the same value in each document that holds it.
 */
#include <gtest/gtest.h>

#include "params/ParamSpec.h"
#include "presets/ArtistBase.h"
#include "processor/PresetDocument.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace artist_base_document_test
{

using namespace zarvik;

// The four base documents are generated data: the committed files must be exactly what the
// seeded generator writes from the parameter table, and they must keep every count and setting
// the base racks are known by.

namespace
{
// Marks a parameter that a document must not hold at all. Zero could not serve, because many rows
// expect a real 0. NaN compares unequal even to itself, so readers of the table must test it with
// std::isnan.
constexpr float missing = std::numeric_limits<float>::quiet_NaN();

// Parses the text without PresetDocument, so that key order and the difference between true and 1
// stay visible to the tests.
juce::var rawDocument (int index)
{
    return juce::JSON::parse (artistBaseDocuments()[(size_t) index]);
}

// Returns the keys in the order the text has them, so comparing the result with a StringArray
// checks order as well as content. Anything that is not an object gives an empty list.
juce::StringArray keysOf (const juce::var& object)
{
    juce::StringArray keys;
    if (auto* o = object.getDynamicObject())
        for (const auto& p : o->getProperties())
            keys.add (p.name.toString());
    return keys;
}

/** Every id of a module-grouped object with its raw JSON value. */
std::map<juce::String, juce::var> flatten (const juce::var& grouped)
{
    // Neither level is checked for null, so the argument must be an object whose members are
    // objects. If an id stood under two modules, the later value would win.
    std::map<juce::String, juce::var> values;
    for (const auto& module : grouped.getDynamicObject()->getProperties())
        for (const auto& p : module.value.getDynamicObject()->getProperties())
            values[p.name.toString()] = p.value;
    return values;
}

// Parameters that document 3 alone holds. They are the same five ids whose rows in the table of
// differences are missing for documents 0 to 2.
bool isExtraPitch (const juce::String& id)
{
    return juce::StringArray { "pitch_doubler_mix", "pitch_doubler_width", "pitch_law", "pitch_stabilize", "pitch_sustain" }.contains (id);
}

// Parameters that document 2 alone lacks, which accounts for its 1222 values against the 1226 of
// documents 0 and 1.
bool isSpoolWidth (const juce::String& id)
{
    return juce::StringArray { "spool_pp_width", "spoolx2_pp_width", "spoolx3_pp_width", "spoolx4_pp_width" }.contains (id);
}

// Matches by prefix, so the numbered copies of the module count as console parameters too.
bool isConsole (const ParamSpec& spec)
{
    return juce::String (spec.module).startsWith ("e4000");
}

// Ids of the modules whose switch is on in one document, the gate included. Callers only ask
// whether an id is contained, so the order of the words has no effect. The index must be 0 to 3.
juce::StringArray modulesOn (int index)
{
    static const char* const on[4] {
        "pitch pre1073 curve tdeess comp eqp1a cl1b tair demon spool ce1 ce1x2 lumen ghost tlim gate",
        "pitch pre1073 curve tdeess comp eqp1a cl1b tair clip ce1x2 lumen gate",
        "pitch pre1073 curve tdeess comp eqp1a cl1b distress tair demon width spool ce1 ce1x2 lumen ghost gate",
        "pitch pre1073 curve tdeess comp eqp1a cl1b tape tair spool ce1 ce1x2 lumen ghost tlim gate",
    };
    return juce::StringArray::fromTokens (on[index], " ", "");
}

// One parameter id with the value expected in documents 0 to 3, in that order, or the missing
// marker where the document has no such parameter.
struct Differing
{
    const char* id;
    float values[4];
};

// The settings in which the four racks differ, besides their module switches.
const Differing differing[] {
    { "send1_level", { -19.7f, -11.5f, -14.7f, -19.7f } }, { "send2_level", { -19.3f, -21.2f, -26.7f, -35.2f } },
    { "pitch_root", { 0, 0, 0, 5 } }, { "pitch_doubler_mix", { missing, missing, missing, 0 } },
    { "pitch_doubler_width", { missing, missing, missing, 0 } }, { "pitch_law", { missing, missing, missing, 1 } },
    { "pitch_stabilize", { missing, missing, missing, 1 } }, { "pitch_sustain", { missing, missing, missing, 50 } },
    { "curve_b1_freq", { 153.36f, 143.93f, 153.36f, 160.99f } }, { "curve_b1_q", { 0.502f, 0.462f, 0.502f, 0.502f } },
    { "curve_b2_freq", { 526.36f, 526.36f, 526.36f, 485.83f } }, { "curve_b2_gain", { -2.38f, -2.38f, -2.38f, -3.15f } },
    { "curve_b3_freq", { 1694, 1694, 1694, 1671.01f } }, { "curve_b3_gain", { -0.98f, -0.98f, -0.98f, -1.78f } },
    { "curve_b4_freq", { 10095.78f, 10095.78f, 10095.78f, 8253.11f } }, { "curve_b4_gain", { 0.92f, 0.92f, 0.92f, 0 } },
    { "curve_b4_q", { 0.5f, 0.5f, 0.5f, 0.556f } }, { "curve_b4_shape", { 0, 0, 0, 4 } }, { "curve_b4_slope", { 2, 2, 2, 1 } },
    { "tdeess_freq", { 6500, 8149, 8149, 6854 } }, { "tdeess_range", { 21, 17.3f, 17.3f, 21 } },
    { "tdeess_threshold", { 0.5f, 0.013f, 0.013f, 0.5f } }, { "comp_threshold_db", { -40.5f, -23.9f, -23.9f, -40.5f } },
    { "cl1b_attack", { 0.333f, 0.333f, 0.333f, 0.372f } }, { "cl1b_output_db", { 11.1f, 8.5f, 8.5f, 11.1f } },
    { "cl1b_threshold", { 0.288f, 0.418f, 0.418f, 0.288f } }, { "distress_input", { 5.26f, 5.56f, 5.26f, 5.26f } },
    { "tape_input", { 0, 0, 0, 8 } }, { "tape_output", { 0, 0, 0, -8 } }, { "tair_high", { 0.45f, 0.45f, 0.45f, 0.6f } },
    { "demon_chorus", { 0.28f, 0.28f, 0.3f, 0.28f } }, { "demon_growl", { 1, 1, 0.2f, 1 } },
    { "demon_upper_mix", { 0.65f, 0.65f, 0.25f, 0.65f } }, { "demon_width", { 0, 0, 0.4f, 0 } },
    { "fx_demon_mix", { 15, 13.8f, 20.4f, 15 } }, { "fx_width_mix", { 24.7f, 24.7f, 38, 44.3f } },
    { "width_doubler_mix", { 1, 1, 0.6f, 1 } }, { "clip_amount", { 1.5f, 0, 1.5f, 1.5f } },
    { "clip_ceiling", { -0.1f, -12.3f, -0.1f, -0.1f } }, { "clip_drive", { 0, 2.8f, 0, 0 } },
    { "clip_softness", { 0.5f, 0.684f, 0.5f, 0.5f } }, { "spool_analog", { 0, 0, 0, 3 } },
    { "spool_feedback", { 28, 28, 40, 28 } }, { "spool_lofi", { 0, 0, 0, 1 } }, { "spool_lp", { 20138, 20138, 20138, 4000 } },
    { "spool_pp_width", { 100, 100, missing, 100 } }, { "spoolx2_pp_width", { 100, 100, missing, 100 } },
    { "spoolx3_pp_width", { 100, 100, missing, 100 } }, { "spoolx4_pp_width", { 100, 100, missing, 100 } },
    { "ce1x2_intensity", { 0.493f, 0.493f, 0.493f, 0.508f } }, { "ce1x2_mix", { 0.28f, 0.372f, 0.45f, 1 } },
    { "lumen_decay", { 0.396f, 0, 0.375f, 0.244f } }, { "lumen_mode", { 7, 5, 2, 10 } },
    { "lumen_predelay", { 0.25f, 0.25f, 0.3f, 0.25f } }, { "tlim_link", { 0, 1, 0, 0 } },
    { "tlim_release", { 0.01f, 0.01f, 400, 0.01f } }, { "tlim_threshold", { -3.5f, 0, 0, -6 } },
    { "voices_direct", { 1, 0, 1, 1 } }, { "voices_v1_delay", { 9.4f, 9.5f, 9.4f, 9.4f } },
    { "voices_v1_detune", { 6, 4, 6, 6 } }, { "voices_v1_gain", { -6, 0, -6, -6 } },
    { "voices_v1_pan", { -0.7f, -1, -0.7f, -0.7f } }, { "voices_v2_on", { 0, 1, 0, 0 } },
    { "voices_v2_detune", { -5, -74, -5, -5 } }, { "voices_v2_gain", { -6, 0.1f, -6, -6 } },
    { "voices_v2_pan", { -0.3f, 1, -0.3f, -0.3f } }, { "voices_v3_on", { 1, 0, 1, 1 } },
    { "voices_v3_detune", { -6, -99, -6, -6 } }, { "voices_v3_pan", { 0.3f, 1, 0.3f, 0.3f } },
};

// Finds the row for an id by comparing text, or returns null. Null tells the caller that the id
// has to be equal across the documents, unless it is a module switch.
const Differing* findDiffering (const juce::String& id)
{
    for (const auto& d : differing)
        if (id == d.id)
            return &d;
    return nullptr;
}

// Takes the switches from the module table, so the table of differences need not list them. A
// module without a switch has a null enableParam, which has to be ruled out before the comparison.
bool isModuleSwitch (const juce::String& id)
{
    for (const auto& m : moduleInfos())
        if (m.enableParam != nullptr && id == m.enableParam)
            return true;
    return false;
}
} // namespace

// Needs python3 on the path and the source tree at ZURI_SOURCE_DIR. The script writes under the
// scratch folder, so the committed files are only read.
TEST (ArtistBaseGenerator, ReproducesTheCommittedDocuments)
{
    const juce::File source (ZURI_SOURCE_DIR);
    // This only reserves an unused name. The directory is created under that name below.
    const juce::TemporaryFile scratch;
    const auto out = scratch.getFile();
    ASSERT_TRUE (out.createDirectory());

    juce::ChildProcess generator;
    ASSERT_TRUE (generator.start (juce::StringArray { "python3", source.getChildFile ("tools/make_artist_base.py").getFullPathName(),
                                                      "--out", out.getFullPathName() }));
    // Reads until the generator closes its output, and only then waits for it to exit. Waiting
    // first could stall, because a process that fills its output pipe blocks until somebody reads
    // it.
    const auto output = generator.readAllProcessOutput();
    ASSERT_TRUE (generator.waitForProcessToFinish (60000));
    ASSERT_EQ (generator.getExitCode(), 0u) << output;

    for (int i = 0; i < artistBaseCount; ++i)
    {
        // The same relative path is used under both roots, so the script has to recreate the
        // assets/embedded folders below its --out directory.
        const auto name = "assets/embedded/artist-base-" + juce::String (i) + ".json";
        juce::MemoryBlock made, committed;
        ASSERT_TRUE (out.getChildFile (name).loadFileAsData (made)) << name;
        ASSERT_TRUE (source.getChildFile (name).loadFileAsData (committed)) << name;
        // Compares bytes, so spacing, key order and line endings count as well as the values.
        EXPECT_TRUE (made == committed) << name;
        // The plug-in carries exactly the committed text.
        EXPECT_EQ (artistBaseDocuments()[(size_t) i], juce::String::fromUTF8 ((const char*) committed.getData(), (int) committed.getSize())) << name;
    }
    out.deleteRecursively();
}

TEST (ArtistBaseDocuments, ReadAsPresetDocumentsOfTheStatedShape)
{
    // The counts fit together: 1391 - 1226 = 165, which is the five extra pitch parameters and 160
    // console ones. Adding a parameter to the table therefore means regenerating the documents and
    // changing these numbers.
    const int valueCounts[] { 1226, 1226, 1222, 1391 };
    // The four more modules of document 3 are the console strip and its three copies.
    const int moduleCounts[] { 74, 74, 74, 78 };
    juce::String writerVersions[4];

    for (int i = 0; i < artistBaseCount; ++i)
    {
        SCOPED_TRACE (i);
        juce::String error;
        const auto document = PresetDocument::fromJsonText (artistBaseDocuments()[(size_t) i], &error);
        ASSERT_TRUE (document.has_value()) << error;
        EXPECT_EQ ((int) document->values.size(), valueCounts[i]);
        EXPECT_EQ (document->base, document->values);
        EXPECT_TRUE (document->name.isNotEmpty());
        EXPECT_EQ (document->styleName, document->name);
        EXPECT_TRUE (document->styleId.startsWith ("user."));
        // Five characters of prefix and 32 lower-case hexadecimal digits make 37.
        EXPECT_EQ (document->styleId.length(), 37);
        EXPECT_TRUE (document->styleId.substring (5).containsOnly ("0123456789abcdef"));
        EXPECT_TRUE (document->author.isEmpty());
        EXPECT_TRUE (document->description.isEmpty());
        writerVersions[i] = document->version;

        // "2025-03-03T17:51:49.674-07:00": local time with milliseconds and its UTC offset.
        const auto& created = document->created;
        // The length is asserted first because the checks below index fixed positions: 10
        // characters of date, T, 8 of time, a point at 19, three digits, the sign at 23 and the
        // colon of the offset at 26.
        ASSERT_EQ (created.length(), 29) << created;
        EXPECT_EQ (created[10], 'T');
        EXPECT_EQ (created[19], '.');
        EXPECT_TRUE (created[23] == '+' || created[23] == '-') << created;
        EXPECT_EQ (created[26], ':');
        EXPECT_TRUE (created.removeCharacters ("-:T.+").containsOnly ("0123456789")) << created;

        const auto raw = rawDocument (i);
        EXPECT_EQ (keysOf (raw), juce::StringArray ({ "schema_version", "name", "metadata", "style", "overrides", "base", "modules" }));
        EXPECT_EQ ((int) raw["schema_version"], 7);
        EXPECT_EQ (keysOf (raw["metadata"]), juce::StringArray ({ "author", "description", "created", "plim_version" }));
        EXPECT_EQ (keysOf (raw["modules"]).size(), moduleCounts[i]);
        // Compared as text because two juce vars that hold objects are equal only if they refer to
        // the same object.
        EXPECT_EQ (juce::JSON::toString (raw["base"]), juce::JSON::toString (raw["modules"]));

        // Every value sits under its own module, inside its parameter's range, booleans as
        // booleans and nothing else as one.
        for (const auto& module : raw["modules"].getDynamicObject()->getProperties())
        {
            for (const auto& p : module.value.getDynamicObject()->getProperties())
            {
                const auto* spec = findParamSpec (p.name.toString());
                ASSERT_NE (spec, nullptr) << p.name.toString();
                EXPECT_EQ (module.name.toString(), spec->module) << spec->id;
                EXPECT_EQ (p.value.isBool(), spec->type == paramBool) << spec->id;
                // Without the rounding, a JSON value of 0.1 would fall just below a lower bound of
                // 0.1f, which is about 0.1000000015. Booleans convert to 0 or 1 and pass through
                // the same range check.
                const auto number = (float) (double) p.value; // the table's bounds are single precision
                EXPECT_TRUE (number >= spec->minValue && number <= spec->maxValue) << spec->id << " " << number;
            }
        }
    }

    EXPECT_EQ (writerVersions[0], writerVersions[1]);
    EXPECT_EQ (writerVersions[0], writerVersions[2]);
    // The natural comparison reads runs of digits as numbers, so 1.9 sorts before 1.10. The
    // document with the additional parameters has to come from a later writer than the other
    // three.
    EXPECT_LT (writerVersions[0].compareNatural (writerVersions[3]), 0) << writerVersions[0] << " " << writerVersions[3];
}

// Walks the parameter table rather than the document, so a newly added parameter fails here until
// the documents hold it or the rule below names it.
TEST (ArtistBaseDocuments, LackExactlyTheStatedParameters)
{
    for (int i = 0; i < artistBaseCount; ++i)
    {
        SCOPED_TRACE (i);
        const auto document = PresetDocument::fromJsonText (artistBaseDocuments()[(size_t) i]);
        ASSERT_TRUE (document.has_value());
        for (const auto& spec : paramSpecs())
        {
            const juce::String id (spec.id);
            // For document 3 this is false for every parameter, so it must hold the whole table.
            // Document 2 lacks 160 + 5 + 4 = 169 of 1391, which leaves its 1222.
            const bool lacking = (i < 3 && (isConsole (spec) || isExtraPitch (id))) || (i == 2 && isSpoolWidth (id));
            EXPECT_EQ (document->values.count (id) == 0, lacking) << id;
        }
    }
}

TEST (ArtistBaseDocuments, SwitchTheStatedModules)
{
    for (int i = 0; i < artistBaseCount; ++i)
    {
        SCOPED_TRACE (i);
        const auto raw = rawDocument (i);
        const auto values = flatten (raw["modules"]);
        const auto on = modulesOn (i);

        // The saved switches are exactly the module switches the document holds.
        juce::StringArray switches;
        // Collected in the order of the module table, so the overrides have to list their switches
        // in that order too.
        for (const auto& m : moduleInfos())
            if (m.enableParam != nullptr && values.count (m.enableParam) > 0)
                switches.add (m.enableParam);
        EXPECT_EQ (keysOf (raw["overrides"]), switches);

        for (const auto& m : moduleInfos())
        {
            if (m.enableParam == nullptr || values.count (m.enableParam) == 0)
                continue;
            // A JSON true converts to 1.0 and false to 0.0, so boolean switches can be compared as
            // numbers.
            const double expected = on.contains (m.id) ? 1.0 : 0.0;
            EXPECT_EQ ((double) values.at (m.enableParam), expected) << m.id;
            EXPECT_EQ ((double) raw["overrides"][m.enableParam], expected) << m.id;
        }
        for (int band = 1; band <= 8; ++band)
            EXPECT_EQ ((double) values.at ("curve_b" + juce::String (band) + "_on"), band <= 4 ? 1.0 : 0.0) << band;
        // Band 4 is left out here because its shape differs between the racks and has a row in the
        // table of differences.
        EXPECT_EQ ((double) values.at ("curve_b1_shape"), 2.0);
        EXPECT_EQ ((double) values.at ("curve_b2_shape"), 0.0);
        EXPECT_EQ ((double) values.at ("curve_b3_shape"), 0.0);
    }
}

// Works in two passes: the listed rows must hold their stated values, then everything unlisted
// must agree with document 3.
TEST (ArtistBaseDocuments, DifferOnlyInTheStatedSettings)
{
    std::map<juce::String, juce::var> values[4];
    for (int i = 0; i < artistBaseCount; ++i)
        values[i] = flatten (rawDocument (i)["modules"]);

    for (const auto& d : differing)
    {
        for (int i = 0; i < artistBaseCount; ++i)
        {
            // Has to come before the numeric check, since a comparison with NaN would fail
            // whatever the document holds.
            if (std::isnan (d.values[i]))
            {
                EXPECT_EQ (values[i].count (d.id), 0u) << d.id << " in " << i;
                continue;
            }
            ASSERT_EQ (values[i].count (d.id), 1u) << d.id << " in " << i;
            // The tolerance grows with the value, because the table stores floats. For 10095.78 it
            // is about 0.0101, well above the float rounding of at most 0.0005, and for magnitudes
            // up to 1 it stays at 1.0e-6.
            EXPECT_NEAR ((double) values[i].at (d.id), d.values[i], 1.0e-6 * std::max (1.0f, std::abs (d.values[i]))) << d.id << " in " << i;
        }
    }

    // Document 3 is the reference because it holds every parameter. Going through any other would
    // skip the ids that document lacks.
    for (const auto& [id, value] : values[3])
    {
        if (findDiffering (id) != nullptr || isModuleSwitch (id))
            continue;
        for (int i = 0; i < 3; ++i)
            if (values[i].count (id) > 0)
            {
                // The JSON text keeps the type, so true in one document and 1 in another count as
                // different.
                EXPECT_EQ (juce::JSON::toString (values[i].at (id)), juce::JSON::toString (value)) << id << " in " << i;
            }
    }
}

// Pins absolute values. The test before this one only compares unlisted settings with each other,
// so a change made alike in all four documents would pass there and fail here.
TEST (ArtistBaseDocuments, ShareTheTellingValues)
{
    // The values are doubles to allow the tight tolerance below. As a float, 0.2 would already be
    // off by about 3.0e-9, more than the 1.0e-9 permitted.
    const struct { const char* id; double value; } shared[] {
        { "comp_attack_ms", 0.2 }, { "comp_ratio", 3 }, { "comp_release_ms", 50 }, { "eqp1a_low_freq", 2 },
        { "eqp1a_low_boost", 3.21 }, { "eqp1a_low_atten", 4.17 }, { "eqp1a_high_boost", 3.02 }, { "eqp1a_high_atten", 4.36 },
        { "pre1073_hf", 0.178 }, { "ce1_mix", 1 }, { "demon_dry_mix", 0 }, { "demon_formant_shift", -6 },
        { "fx_demon_placement", 1 }, { "spool_sync", 1 }, { "spool_division", 11 }, { "spool_pingpong", 1 }, { "spool_hp", 154 },
        { "ghost_space", 55 }, { "ghost_predelay_ms", 20 }, { "ghost_rise_ms", 500 }, { "ghost_sync_on", 1 },
        { "gate_threshold_db", -40 }, { "gate_ratio", 4 }, { "gate_range_db", -80 }, { "lim_ceiling_db", -0.3 },
        { "lim_release_ms", 150 }, { "send3_level", -60 }, { "send4_level", 0 }, { "out_pan", 0 },
    };
    for (int i = 0; i < artistBaseCount; ++i)
    {
        const auto values = flatten (rawDocument (i)["modules"]);
        for (const auto& s : shared)
        {
            ASSERT_EQ (values.count (s.id), 1u) << s.id << " in " << i;
            EXPECT_NEAR ((double) values.at (s.id), s.value, 1.0e-9) << s.id << " in " << i;
        }
    }
}

} // namespace artist_base_document_test
