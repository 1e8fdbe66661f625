/*
 * Checks how preset JSON from schema versions 2 to 6 is brought up to version 7, first on the raw
 * JSON object through migratePresetDocument and then end to end through
 * PresetDocument::fromJsonText. The raw tests parse a text, clone its object, migrate the clone in
 * place and look at its members, while the reading tests look at the flat values and base maps.
 * Some expected values come from the parameter table and follow edits to it; others are literals
 * that pin a number. The last two tests cover the rewrite of demon_formant, which works on flat
 * maps and also applies to version 7 documents.
 */
#include <gtest/gtest.h>

#include "processor/DocumentMigration.h"

using zarvik::PresetDocument;

namespace
{
// A failed read is recorded with the reader's error, and an empty document is returned so that the
// calling test runs on without touching an empty optional.
PresetDocument read (const juce::String& text)
{
    juce::String error;
    auto document = PresetDocument::fromJsonText (text, &error);
    EXPECT_TRUE (document.has_value()) << error;
    return document ? std::move (*document) : PresetDocument {};
}

// The lookup result is dereferenced unchecked, so id must be in the parameter table.
float defaultOf (const char* id)
{
    return zarvik::findParamSpec (id)->defaultValue;
}

// The bound is inclusive: countSince (7) counts the parameters that a version 6 document lacks.
int countSince (int version)
{
    int n = 0;
    for (auto& spec : zarvik::paramSpecs())
        n += spec.sinceVersion >= version ? 1 : 0;
    return n;
}
} // namespace

TEST (PresetDocumentMigration, EachStepOnASmallDocument)
{
    struct Case
    {
        int version;
        const char* modules; // JSON of the "modules" member, or nullptr for none
        bool gainsDemon;     // the "demon" module is filled with defaults
        // True for versions 2 to 5, which still have to pass the step to version 6; pitch_ref_hz
        // serves as its marker.
        bool gainsSince6;
    };
    const Case cases[] = {
        { 2, R"({"input": {"in_gain_db": 3}})", true, true },
        { 3, nullptr, true, true },
        { 4, R"({"demon": {"demon_on": 1}, "pitch": "wrong type"})", false, true },
        { 5, R"({"pitch": {"pitch_amount": 40}})", false, true },
        { 6, R"({"comp": {"comp_on": true}})", false, false },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.version);
        // "base" always follows, so the optional member can bring its own leading comma: version 3
        // with nullptr gives {"schema_version": 3, "base": ...}.
        auto json = juce::JSON::parse (juce::String (R"({"schema_version": )") + juce::String (c.version)
                                       + (c.modules != nullptr ? juce::String (R"(, "modules": )") + c.modules : juce::String())
                                       + R"(, "base": {"input": {"in_gain_db": 1}}})");
        auto object = json.getDynamicObject()->clone();
        ASSERT_TRUE (zarvik::migratePresetDocument (*object, c.version));

        // The type is checked apart from the value because the cast below would also accept a
        // double or a numeric string.
        EXPECT_TRUE (object->getProperty ("schema_version").isInt());
        EXPECT_EQ ((int) object->getProperty ("schema_version"), 7);
        auto modules = object->getProperty ("modules");
        ASSERT_TRUE (modules.isObject());

        // Every later addition is filed under its own module, as a JSON number at its default.
        EXPECT_TRUE (modules["limiter"]["lim_mode"].isDouble());
        EXPECT_EQ ((float) modules["limiter"]["lim_mode"], defaultOf ("lim_mode"));
        EXPECT_EQ ((float) modules["comp"]["comp_cla_output_db"], -18.0f);
        // In the version 4 case "pitch" is a string, so finding the new member here also shows
        // that a value of the wrong type gives way to an object.
        EXPECT_EQ (modules["pitch"].hasProperty ("pitch_ref_hz"), c.gainsSince6);

        // Version 5 brings its own pitch_amount of 40, which must survive while pitch_ref_hz is
        // added beside it. Versions 2 to 4 have no usable amount and get 100.
        if (c.version == 5)
        {
            EXPECT_EQ ((int) modules["pitch"]["pitch_amount"], 40);
        }
        else if (c.gainsSince6)
        {
            EXPECT_EQ ((float) modules["pitch"]["pitch_amount"], 100.0f);
        }

        if (c.gainsDemon)
        {
            EXPECT_EQ ((float) modules["demon"]["demon_formant_shift"], defaultOf ("demon_formant_shift"));
            EXPECT_EQ ((float) modules["demon"]["demon_lower_semis"], -12.0f);
        }
        else if (c.version == 4)
        {
            // An existing "demon" object is kept as it was; only later additions join it.
            EXPECT_FALSE (modules["demon"].hasProperty ("demon_lower_semis"));
            EXPECT_EQ ((int) modules["demon"]["demon_on"], 1);
        }

        // Only "modules" changes; the base keeps its single entry.
        EXPECT_EQ (juce::JSON::toString (object->getProperty ("base"), true), R"({"input": {"in_gain_db": 1}})");
    }
}

TEST (PresetDocumentMigration, ReadingAnOldDocumentFillsTheAdditions)
{
    auto v6 = read (R"({"schema_version": 6, "modules": {"input": {"in_gain_db": 2}}})");
    // The step to version 6 does not run for this document, so a parameter it lacks stays absent
    // instead of appearing at its default.
    EXPECT_EQ (v6.values.count ("pitch_amount"), 0u);
    EXPECT_EQ (v6.values["lim_mode"], 1.0f);
    EXPECT_EQ (v6.values["in_gain_db"], 2.0f);
    // The 1 is in_gain_db, the only value the document itself brings.
    EXPECT_EQ ((int) v6.values.size(), 1 + countSince (7));

    // With no "modules" member at all, the additions still have to arrive, but "base" must not be
    // created or filled along with them.
    auto v2 = read (R"({"schema_version": 2, "name": "old"})");
    EXPECT_EQ (v2.name, "old");
    EXPECT_EQ (v2.values["pitch_amount"], 100.0f);
    EXPECT_EQ (v2.values["pitch_ref_hz"], 440.0f);
    EXPECT_EQ (v2.values.count ("demon_on"), 1u);
    EXPECT_TRUE (v2.base.empty());
}

TEST (PresetDocumentMigration, UnsupportedVersionsLeaveTheObjectAlone)
{
    // 1 and 8 lie directly outside the supported range of 2 to 7.
    for (int version : { -1, 0, 1, 8, 100 })
    {
        // "modules" is a number here, so a step that ran before the refusal would have to replace
        // it and the text comparison would show that.
        auto object = juce::JSON::parse (R"({"schema_version": 1, "modules": 3})").getDynamicObject()->clone();
        auto before = juce::JSON::toString (juce::var (object.get()));
        EXPECT_FALSE (zarvik::migratePresetDocument (*object, version)) << version;
        EXPECT_EQ (juce::JSON::toString (juce::var (object.get())), before);
    }

    // No step applies to the current version: the call succeeds and does not even add an empty
    // "modules".
    auto current = juce::JSON::parse (R"({"schema_version": 7})").getDynamicObject()->clone();
    EXPECT_TRUE (zarvik::migratePresetDocument (*current, 7));
    EXPECT_FALSE (current->hasProperty ("modules"));
}

TEST (PresetDocumentMigration, LegacyFormantIsRewritten)
{
    struct Case { zarvik::ParamMap in; zarvik::ParamMap out; };
    // demon_formant is removed and missing growl and sub become 0. A formant of 0 takes its shift
    // from demon_lower_semis, limited to -12: -7 stays -7, -24 becomes -12, and an absent value
    // also gives -12. A formant of 0.5 or 1 gives a shift of 0. A shift or growl already present
    // wins, and a map without demon_formant is left unchanged.
    const Case cases[] = {
        { { { "demon_formant", 1.0f } }, { { "demon_formant_shift", 0.0f }, { "demon_growl", 0.0f }, { "demon_sub", 0.0f } } },
        { { { "demon_formant", 0.5f } }, { { "demon_formant_shift", 0.0f }, { "demon_growl", 0.0f }, { "demon_sub", 0.0f } } },
        { { { "demon_formant", 0.0f }, { "demon_lower_semis", -7.0f } },
          { { "demon_formant_shift", -7.0f }, { "demon_growl", 0.0f }, { "demon_lower_semis", -7.0f }, { "demon_sub", 0.0f } } },
        { { { "demon_formant", 0.0f }, { "demon_lower_semis", -24.0f } },
          { { "demon_formant_shift", -12.0f }, { "demon_growl", 0.0f }, { "demon_lower_semis", -24.0f }, { "demon_sub", 0.0f } } },
        { { { "demon_formant", 0.0f } }, { { "demon_formant_shift", -12.0f }, { "demon_growl", 0.0f }, { "demon_sub", 0.0f } } },
        { { { "demon_formant", 1.0f }, { "demon_formant_shift", 5.0f }, { "demon_growl", 0.4f } },
          { { "demon_formant_shift", 5.0f }, { "demon_growl", 0.4f }, { "demon_sub", 0.0f } } },
        { { { "demon_growl", 0.4f } }, { { "demon_growl", 0.4f } } },
    };

    for (auto& c : cases)
    {
        auto map = c.in;
        zarvik::rewriteLegacyDemonFormant (map);
        EXPECT_EQ (map, c.out);
    }
}

TEST (PresetDocumentMigration, FormantRewriteRunsOnCurrentDocumentsToo)
{
    // The two maps are rewritten independently: base derives -5 from its own demon_lower_semis,
    // while values has a formant of 0.9 and gets 0.
    auto document = read (R"({"schema_version": 7,
        "base": {"demon": {"demon_formant": 0, "demon_lower_semis": -5}},
        "modules": {"demon": {"demon_formant": 0.9, "demon_growl": 0.25}}})");

    EXPECT_EQ (document.values, (zarvik::ParamMap { { "demon_formant_shift", 0.0f }, { "demon_growl", 0.25f }, { "demon_sub", 0.0f } }));
    EXPECT_EQ (document.base.count ("demon_formant"), 0u);
    EXPECT_EQ (document.base["demon_formant_shift"], -5.0f);
}
