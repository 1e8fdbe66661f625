/*
 * Pins down the JSON form of PresetDocument and the rules for reading it back. The writing tests
 * build a document in memory and check member order, number types and which members are left out;
 * the reading tests feed in JSON text and check clamping, filtering and refusal. Further tests
 * carry a document through a file, through a parameter tree, through a selection of modules and
 * through copy and move. Values live in flat maps keyed by parameter id in memory and are grouped
 * by module only in JSON, so many checks compare the two forms.
 */
#include <gtest/gtest.h>

#include "params/ParamSpec.h"
#include "processor/PresetDocument.h"
#include "support/ParameterTreeHost.h"

#include <cmath>
#include <limits>

using zarvik::PresetDocument;

namespace
{
// Names come back in the object's stored order, so comparing the result with a list checks order
// as well as presence. A value that is not an object gives an empty list.
juce::StringArray memberNames (const juce::var& object)
{
    juce::StringArray names;

    if (auto* o = object.getDynamicObject())
        for (auto& p : o->getProperties())
            names.add (p.name.toString());

    return names;
}

// On failure the test is marked as failed together with the offending text, and an empty document
// lets it continue.
PresetDocument readOrFail (const juce::String& text)
{
    juce::String error;
    auto document = PresetDocument::fromJsonText (text, &error);
    EXPECT_TRUE (document.has_value()) << error << "\n" << text;
    return document ? std::move (*document) : PresetDocument {};
}

/** A schema-7 document whose "modules" is the given JSON object text. */
juce::String withModules (const juce::String& modules)
{
    // The argument is spliced in as raw text, so it must be valid JSON by itself.
    return R"({"schema_version": 7, "name": "t", "modules": )" + modules + "}";
}

// JUCE only picks an unused name in the temp folder; the file does not exist until the test writes
// it, and the test has to delete it.
juce::File freshTempFile (const juce::String& suffix)
{
    return juce::File::createTempFile (suffix);
}
} // namespace

//==============================================================================
TEST (PresetDocument, DefaultDocumentWritesExactlyThreeMembers)
{
    auto json = PresetDocument {}.toVar();

    // The name is written even when empty, and so is "modules"; the other members appear only when
    // they have content.
    EXPECT_EQ (memberNames (json), juce::StringArray ({ "schema_version", "name", "modules" }));
    EXPECT_TRUE (json["schema_version"].isInt());
    EXPECT_EQ ((int) json["schema_version"], 7);
    EXPECT_TRUE (json["name"].isString());
    EXPECT_EQ (json["name"].toString(), "");
    ASSERT_TRUE (json["modules"].isObject());
    EXPECT_TRUE (memberNames (json["modules"]).isEmpty());
}

TEST (PresetDocument, MetadataIsWrittenWholeWhenAnyTextIsSet)
{
    PresetDocument document;
    // One text is enough to bring out all four metadata members, with the unset ones written as
    // empty strings.
    document.author = "Mara Okelo";
    auto json = document.toVar();

    EXPECT_EQ (memberNames (json), juce::StringArray ({ "schema_version", "name", "metadata", "modules" }));
    EXPECT_EQ (memberNames (json["metadata"]), juce::StringArray ({ "author", "description", "created", "plim_version" }));
    EXPECT_EQ (json["metadata"]["author"].toString(), "Mara Okelo");
    EXPECT_TRUE (json["metadata"]["created"].isString());
    EXPECT_EQ (json["metadata"]["created"].toString(), "");
}

TEST (PresetDocument, FullDocumentWritesMembersInFixedOrder)
{
    PresetDocument document;
    document.name = "Full";
    // This is the only metadata text set here, and it too must bring out the "metadata" member.
    document.version = "4.0.0";
    // Duplicate tags are kept, as the size check of 2 below confirms.
    document.tags = { "warm", "warm" };
    // Only the id is set, yet "style" is expected to carry both "id" and "name".
    document.styleId = "s1";
    document.macros["warmth"] = 20.0f;
    document.overrides["comp_ratio"] = 4.0f;
    document.suppressed = { "tape" };
    // The empty macro map must still be written as an object, not left out.
    document.sessionStyles.push_back ({ "ss1", "Mine", {} });
    document.base["in_gain_db"] = 1.0f;
    document.ai = juce::JSON::parse (R"({"turns": [1, 2]})");
    // One flag alone brings out "session" with both flags in it.
    document.speechMonitorExplained = true;
    document.values["in_gain_db"] = 2.0f;

    auto json = document.toVar();
    EXPECT_EQ (memberNames (json), juce::StringArray ({ "schema_version", "name", "metadata", "tags", "style", "macros", "overrides", "suppressed", "session_styles", "base", "ai", "session", "modules" }));
    EXPECT_EQ (memberNames (json["style"]), juce::StringArray ({ "id", "name" }));
    EXPECT_EQ (memberNames (json["session_styles"][0]), juce::StringArray ({ "id", "name", "macros" }));
    EXPECT_TRUE (json["session_styles"][0]["macros"].isObject());
    EXPECT_EQ (memberNames (json["session"]), juce::StringArray ({ "speech_monitor_armed", "speech_monitor_explained" }));
    EXPECT_EQ (json["tags"].size(), 2);
    // Base values are grouped under their modules in the same way as the main values.
    EXPECT_EQ ((double) json["base"]["input"]["in_gain_db"], 1.0);
}

TEST (PresetDocument, ParamMapOrdersByCharacterCodes)
{
    zarvik::ParamMap map;
    map["pitch_amount"] = 1.0f;
    map["comp_attack_ms"] = 2.0f;
    map["fx_pitch_output"] = 3.0f;
    map["comp2_attack_ms"] = 4.0f;
    // The second write to this key replaces the 2 and adds no entry, so four keys remain.
    map["comp_attack_ms"] = 5.0f;

    juce::StringArray keys;
    for (auto& [key, value] : map)
        keys.add (key);

    // The character '2' has a lower code than '_', which puts comp2_attack_ms before
    // comp_attack_ms.
    EXPECT_EQ (keys, juce::StringArray ({ "comp2_attack_ms", "comp_attack_ms", "fx_pitch_output", "pitch_amount" }));
    EXPECT_EQ (map["comp_attack_ms"], 5.0f);
}

TEST (PresetDocument, ValuesAreWrittenByTypeUnderTheirModules)
{
    struct Case { const char* id; const char* module; float stored; juce::var expected; };
    // Switches become true from 0.5 upwards, so 0.49 is false. Whole-number parameters round to
    // the nearest integer with ties going to the even one: 2.5 gives 2, 1.5 gives 2 and 3.5 gives
    // 4. Writing does not clamp, so 100 dB goes out as it is although reading would limit it to
    // 24.
    const Case cases[] = {
        { "comp_on", "comp", 0.5f, true },
        { "lim_auto_release", "limiter", 0.49f, false },
        { "pitch_root", "pitch", 2.5f, 2 },
        { "lim_mode", "limiter", 1.5f, 2 },
        { "pitch_scale", "pitch", 3.5f, 4 },
        { "pre1073x3_on", "pre1073x3", 1.0f, true },
        { "in_gain_db", "input", 100.0f, 100.0 },
    };

    for (auto& c : cases)
    {
        PresetDocument document;
        document.values[c.id] = c.stored;
        // An id without a spec has no module to go under, so it must vanish from the output
        // instead of creating a member.
        document.values["not_a_parameter"] = 1.0f;
        auto modules = document.toVar()["modules"];

        SCOPED_TRACE (c.id);
        EXPECT_EQ (memberNames (modules), juce::StringArray (c.module));
        auto written = modules[c.module][c.id];
        // juce::var compares across types, so true would equal 1; the stored type has to be
        // checked separately.
        EXPECT_EQ (written.isBool(), c.expected.isBool());
        EXPECT_EQ (written.isInt(), c.expected.isInt());
        EXPECT_TRUE (written == c.expected) << written.toString();
    }
}

TEST (PresetDocument, NumbersUseTheJsonWritersFloatWidening)
{
    PresetDocument document;
    document.values["in_gain_db"] = -0.3f;
    document.values["out_gain_db"] = 12.0f;
    auto text = document.toJsonText();

    // -0.3f has no exact binary form, and widening it to double exposes the difference in the
    // later digits. The 12.0 below keeps its fraction, so it reads back as a double and not as an
    // integer.
    EXPECT_TRUE (text.contains ("-0.300000011920929")) << text;
    EXPECT_TRUE (text.contains ("12.0")) << text;
}

TEST (PresetDocument, ModulesAreWrittenInModuleTableOrder)
{
    PresetDocument document;
    document.values["out_gain_db"] = 1.0f;
    document.values["pitch_retune_ms"] = 20.0f;
    document.values["ce1x2_level"] = 1.0f;
    document.values["in_gain_db"] = 1.0f;

    // This is neither the order of assignment nor the key order of the map, which would begin with
    // ce1x2_level; the module table alone decides.
    EXPECT_EQ (memberNames (document.toVar()["modules"]), juce::StringArray ({ "input", "pitch", "output", "ce1x2" }));
}

//==============================================================================
TEST (PresetDocument, ReadingClampsToSpecRangesWhateverTheModuleKey)
{
    // in_gain_db sits under "output" and is still found, because the id decides and not the module
    // key. Out-of-range numbers move to the nearest limit: 99 to 24, -400.5 to -60 and 20 to 11.
    // The switch value 0.7 is kept unrounded, while the unknown id and the "junk" member that is
    // not an object are skipped.
    auto document = readOrFail (withModules (R"({"output": {"in_gain_db": 99},
                                                 "comp": {"comp_on": true, "comp_threshold_db": -400.5},
                                                 "pitch": {"pitch_root": 20, "pitch_on": 0.7, "unknown_id": 3},
                                                 "junk": 5})"));

    EXPECT_EQ (document.values["in_gain_db"], 24.0f);
    EXPECT_EQ (document.values["comp_on"], 1.0f);
    EXPECT_EQ (document.values["comp_threshold_db"], -60.0f);
    EXPECT_EQ (document.values["pitch_root"], 11.0f);
    EXPECT_FLOAT_EQ (document.values["pitch_on"], 0.7f);
    // operator[] would have inserted any id missing above with the value 0, so this count is
    // meaningful only together with those value checks.
    EXPECT_EQ (document.values.size(), 5u);
}

TEST (PresetDocument, SchemaVersionsOutsideTwoToSevenAreRefused)
{
    // Each entry is pasted in as raw JSON, which is why the text case carries its own quotes. 7.5
    // must be refused and not cut down to 7, and 1e400 is too large for a double.
    const char* versions[] = { "8", "1", "0", "-3", "\"seven\"", "7.5", "null", "[7]", "1e400" };

    for (auto* v : versions)
    {
        juce::String error;
        auto text = juce::String (R"({"schema_version": )") + v + R"(, "modules": {}})";
        EXPECT_FALSE (PresetDocument::fromJsonText (text, &error).has_value()) << v;
        EXPECT_TRUE (error.isNotEmpty()) << v;
    }

    juce::String error;
    EXPECT_FALSE (PresetDocument::fromJsonText (R"({"name": "x", "modules": {}})", &error).has_value());
    EXPECT_TRUE (error.contains ("schema version"));

    // A numeric string and a double without a fraction both count as version 7. These texts also
    // show that "modules" may be absent.
    EXPECT_TRUE (PresetDocument::fromJsonText (R"({"schema_version": "7"})").has_value());
    EXPECT_TRUE (PresetDocument::fromJsonText (R"({"schema_version": 7.0})").has_value());
}

TEST (PresetDocument, SuppressedAndSessionStylesAreFiltered)
{
    // Suppressed entries must match a module name exactly, including case, and repeats are
    // dropped. A session style needs a name, may lack macros, and loses each macro whose value is
    // text, even the text "nan".
    auto document = readOrFail (R"({"schema_version": 7,
        "suppressed": ["pitch", "nope", "pitch", "Pitch", 3, "tapex4"],
        "session_styles": [{"id": "a", "name": "", "macros": {"x": 1}},
                           {"id": "b", "name": "Bright"},
                           "not an object",
                           {"id": "c", "name": "Dark", "macros": {"warmth": 30, "bad": "x", "nan": "nan"}}]})");

    EXPECT_EQ (document.suppressed, juce::StringArray ({ "pitch", "tapex4" }));
    ASSERT_EQ (document.sessionStyles.size(), 2u);
    EXPECT_EQ (document.sessionStyles[0].id, "b");
    EXPECT_TRUE (document.sessionStyles[0].macros.empty());
    EXPECT_EQ (document.sessionStyles[1].macros.size(), 1u);
    EXPECT_EQ (document.sessionStyles[1].macros["warmth"], 30.0f);
}

TEST (PresetDocument, PresetTextLeavesOutTheSessionFlags)
{
    PresetDocument document;
    document.speechMonitorArmed = true;

    EXPECT_TRUE (document.toVar().hasProperty ("session"));
    EXPECT_TRUE (juce::JSON::parse (document.toJsonText()).hasProperty ("session"));
    // Preset text is meant to travel between sessions, so it omits the flags that toJsonText
    // keeps.
    EXPECT_FALSE (juce::JSON::parse (document.toPresetText()).hasProperty ("session"));
    // Leaving the flags out of the text must not clear them in the document itself.
    EXPECT_TRUE (document.speechMonitorArmed);
}

TEST (PresetDocument, FileRoundTripKeepsEveryFieldButTheFlags)
{
    PresetDocument document;
    document.name = "Round Trip";
    document.author = "Iko Varnel";
    document.description = "desc";
    document.created = "2025-01-02T03:04:05.678+01:00";
    document.version = "4.0.0";
    document.tags = { "b", "a" };
    document.styleId = "airy";
    document.styleName = "Airy";
    document.macros = { { "brightness", 12.5f }, { "warmth", -3.0f } };
    document.base = { { "in_gain_db", -1.5f }, { "comp_on", 1.0f } };
    document.overrides = { { "comp_ratio", 4.0f } };
    document.ai = juce::JSON::parse (R"({"k": "v", "n": [1, 2.5]})");
    // These have to be real module names, since reading drops unknown ones and the comparison
    // would then fail.
    document.suppressed = { "tape", "ce1" };
    document.sessionStyles.push_back ({ "x", "Mine", { { "warmth", 10.0f } } });
    document.speechMonitorArmed = true;
    document.speechMonitorExplained = true;
    // Keep these inside their spec ranges: reading clamps, so a value beyond a limit would not
    // come back equal.
    document.values = { { "in_gain_db", -0.3f }, { "pitch_root", 4.0f }, { "comp_on", 0.0f }, { "pitch_retune_ms", 25.0f } };

    auto file = freshTempFile (".plimpreset");
    ASSERT_TRUE (document.writeToFile (file));

    juce::MemoryBlock bytes;
    ASSERT_TRUE (file.loadFileAsData (bytes));
    auto raw = bytes.toString();
    // 0xef is the first byte of a UTF-8 byte order mark, which the file must not start with.
    EXPECT_NE ((unsigned char) static_cast<const char*> (bytes.getData())[0], 0xef);
    EXPECT_TRUE (raw.contains ("\r\n"));
    // Once every CR LF pair is removed, a remaining LF would mean mixed line endings.
    EXPECT_EQ (raw.replace ("\r\n", "").indexOfChar ('\n'), -1);

    juce::String error;
    auto back = PresetDocument::readFromFile (file, &error);
    // Deleted before the assertion so that a failed read does not leave the file behind.
    file.deleteFile();
    ASSERT_TRUE (back.has_value()) << error;

    EXPECT_EQ (back->name, document.name);
    EXPECT_EQ (back->author, document.author);
    EXPECT_EQ (back->description, document.description);
    EXPECT_EQ (back->created, document.created);
    EXPECT_EQ (back->version, document.version);
    EXPECT_EQ (back->tags, document.tags);
    EXPECT_EQ (back->styleId, document.styleId);
    EXPECT_EQ (back->styleName, document.styleName);
    EXPECT_EQ (back->macros, document.macros);
    EXPECT_EQ (back->base, document.base);
    EXPECT_EQ (back->overrides, document.overrides);
    EXPECT_EQ (back->values, document.values);
    // juce::var compares objects by identity, so two equal trees have to be compared as text.
    EXPECT_EQ (juce::JSON::toString (back->ai), juce::JSON::toString (document.ai));
    EXPECT_EQ (back->suppressed, document.suppressed);
    ASSERT_EQ (back->sessionStyles.size(), 1u);
    EXPECT_EQ (back->sessionStyles[0].macros, document.sessionStyles[0].macros);
    EXPECT_FALSE (back->speechMonitorArmed);
    EXPECT_FALSE (back->speechMonitorExplained);

    // The same document through toJsonText keeps both flags, so it is the file form that drops
    // them.
    auto viaText = PresetDocument::fromJsonText (document.toJsonText());
    ASSERT_TRUE (viaText.has_value());
    EXPECT_TRUE (viaText->speechMonitorArmed && viaText->speechMonitorExplained);
}

TEST (PresetDocument, ReadingDoesNotTouchTheCallersObject)
{
    // Version 3 forces a migration. A copied juce::var shares its object, so migrating without a
    // deep copy would alter the caller's data.
    auto json = juce::JSON::parse (R"({"schema_version": 3, "modules": {"input": {"in_gain_db": 2}}})");
    auto before = juce::JSON::toString (json);

    ASSERT_TRUE (PresetDocument::fromVar (json).has_value());
    EXPECT_EQ (juce::JSON::toString (json), before);
}

//==============================================================================
TEST (PresetDocument, ForModulesKeepsOnlyTheListedModules)
{
    PresetDocument source;
    source.name = "n";
    source.styleName = "Style";
    source.values = { { "pitch_root", 3.0f }, { "comp_on", 1.0f }, { "ghost", 1.0f } };
    source.base = { { "pitch_on", 1.0f }, { "in_gain_db", 2.0f } };
    source.overrides = { { "comp_on", 1.0f } };
    source.suppressed = { "tape" };
    source.speechMonitorArmed = true;

    // Module names are matched with case, so "Input" selects nothing and in_gain_db is dropped
    // from base. The "ghost" value belongs to no module and goes as well.
    auto part = PresetDocument::forModules (source, { "pitch", "Input" });
    EXPECT_EQ (part.values, (zarvik::ParamMap { { "pitch_root", 3.0f } }));
    EXPECT_EQ (part.base, (zarvik::ParamMap { { "pitch_on", 1.0f } }));
    // Overrides are carried over whole, even for comp, which is not in the list. The suppressed
    // modules and session flags stay behind.
    EXPECT_EQ (part.overrides, source.overrides);
    EXPECT_EQ (part.styleName, "Style");
    EXPECT_TRUE (part.suppressed.isEmpty());
    EXPECT_FALSE (part.speechMonitorArmed);
}

TEST (PresetDocument, ParametersRoundTripThroughTheTree)
{
    zarvik::test::ParameterTreeHost host;
    host.setPlain ("in_gain_db", 6.0f);
    host.setPlain ("pitch_root", 7.0f);

    auto document = PresetDocument::fromParameters (host.tree, "Snap");
    EXPECT_EQ (document.name, "Snap");
    // A snapshot holds every parameter in the table, not just the two that were changed.
    EXPECT_EQ (document.values.size(), zarvik::paramSpecs().size());
    EXPECT_NEAR (document.values["in_gain_db"], 6.0f, 1.0e-4f);
    EXPECT_EQ (document.values["pitch_root"], 7.0f);

    zarvik::test::ParameterTreeHost other;
    PresetDocument partial;
    // Covers the cases for applying: 99 is clamped to 24, an unknown id is ignored, and NaN must
    // leave the parameter as it was.
    partial.values = { { "in_gain_db", 99.0f }, { "pitch_root", 5.0f }, { "no_such", 1.0f },
                       { "out_gain_db", std::numeric_limits<float>::quiet_NaN() } };
    const auto outBefore = other.plain ("out_gain_db");
    // This id is not in the partial document, so applying must not reset it.
    const auto retuneBefore = other.plain ("pitch_retune_ms");
    partial.applyToParameters (other.tree);

    EXPECT_EQ (other.plain ("in_gain_db"), 24.0f);
    EXPECT_EQ (other.plain ("pitch_root"), 5.0f);
    EXPECT_EQ (other.plain ("out_gain_db"), outBefore);
    EXPECT_EQ (other.plain ("pitch_retune_ms"), retuneBefore);
}

TEST (PresetDocument, MoveEmptiesTheSourceAndCopyOwnsItsOwnAiValue)
{
    PresetDocument a;
    a.name = "A";
    a.values["in_gain_db"] = 1.0f;
    a.ai = juce::JSON::parse (R"({"k": 1})");
    a.speechMonitorArmed = true;

    PresetDocument copy (a);
    // Changing the copy must not reach the original, so copying has to clone the object; a plain
    // juce::var copy would share it.
    copy.ai.getDynamicObject()->setProperty ("k", 2);
    EXPECT_EQ ((int) a.ai["k"], 1);
    EXPECT_TRUE (copy.speechMonitorArmed);

    PresetDocument moved (std::move (a));
    EXPECT_EQ (moved.name, "A");
    EXPECT_TRUE (moved.speechMonitorArmed);
    EXPECT_TRUE (a.name.isEmpty()); // NOLINT(bugprone-use-after-move): the moved-from state is specified
    EXPECT_TRUE (a.values.empty());
    EXPECT_TRUE (a.ai.isVoid());
    // A defaulted move would only copy a bool, so this requires the move to reset the flag
    // explicitly.
    EXPECT_FALSE (a.speechMonitorArmed);
}
