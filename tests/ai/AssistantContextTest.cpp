/*
 * Checks the JSON summary of the engine's state that contextJson builds, and the helpers that read
 * single values from a preset document. The tests bring the engine into a state through requests
 * or by writing to its intent directly, then compare keys and one-line JSON text. Entries with
 * nothing to report are left out, so the presence of a key is itself part of what is checked.
 */
#include "ai/RequestEngineTestSupport.h"

using namespace zarvik;
using namespace zarvik::ai;

namespace
{
// Adds two views of the same context to the engine fixture: the full one-line text, and the
// top-level key names in their stored order. Each call builds the context afresh, so changes to
// the intent show at once.
struct AssistantContextJson : test::EngineFixture
{
    juce::String text (const ContextOptions& options = {}) { return juce::JSON::toString (engine.contextJson (options), true); }

    juce::StringArray keys (const ContextOptions& options = {})
    {
        juce::StringArray names;
        const auto context = engine.contextJson (options);
        // A result that is no object gives an empty list, so a comparison fails cleanly without
        // touching a null pointer.
        if (auto* object = context.getDynamicObject())
            for (const auto& p : object->getProperties())
                names.add (p.name.toString());
        return names;
    }
};
} // namespace

TEST_F (AssistantContextJson, FreshEngineGivesAnEmptyObject)
{
    EXPECT_EQ (text(), "{}");
    EXPECT_TRUE (engine.contextJson ({}).isObject());
}

TEST_F (AssistantContextJson, MacrosRoundHalvesToEven)
{
    // Halves go to the even neighbour: 12.5 gives 12, 13.5 gives 14, and the negative values
    // mirror that. An amount of 0.3 is still listed as 0, but 0.00005 is left out, so the choice
    // to list depends on the amount before rounding.
    setAmount ("brightness", 12.5f);
    setAmount ("warmth", 13.5f);
    setAmount ("punch", -12.5f);
    setAmount ("width", -13.5f);
    setAmount ("space", 0.3f);
    setAmount ("air", 0.00005f);
    EXPECT_EQ (juce::JSON::toString (engine.contextJson ({})["macros"], true),
               "{\"brightness\": 12, \"warmth\": 14, \"punch\": -12, \"width\": -14, \"space\": 0}");
}

TEST_F (AssistantContextJson, BusyIntent)
{
    // The order of these requests matters, since the lists below are read newest first and the
    // undo must hit the demon bypass.
    engine.handle (req (RequestOp::modify, "tape", "+10"));
    engine.handle (req (RequestOp::modify, "warmth", "+20"));
    auto named = req (RequestOp::build_style, "");
    named.name = "Zzq Yyv";
    engine.handle (named);
    engine.handle (req (RequestOp::modify, "tape", "-5"));
    engine.handle (req (RequestOp::reset, ""));
    engine.handle (req (RequestOp::modify, "brightness", "+30"));
    engine.handle (req (RequestOp::bypass, "demon"));
    engine.undo();

    auto c = engine.contextJson ({});
    EXPECT_EQ (keys(), juce::StringArray ({ "macros", "last", "focus", "recent", "just_moved", "saved_styles", "can_undo", "can_redo" }));
    // The undo takes the bypass back, but "last" and "focus" still point at the demon.
    EXPECT_EQ (juce::JSON::toString (c["last"], true), "{\"kind\": \"module\", \"id\": \"demon\", \"direction\": \"up\"}");
    EXPECT_EQ (c["focus"].toString(), "demon");
    // Newest first and cut to four by default, so the earlier steps and the saved style no longer
    // show.
    EXPECT_EQ (juce::JSON::toString (c["recent"], true), "[\"Undo\", \"Bypass demon on\", \"Modify brightness +30\", \"Reset\"]");
    // Only concepts appear here, not the tape steps, and repeated names are not merged.
    EXPECT_EQ (juce::JSON::toString (c["just_moved"], true), "[\"brightness\", \"warmth\", \"warmth\"]");
    EXPECT_EQ (juce::JSON::toString (c["saved_styles"], true), "[\"Zzq Yyv\"]");
    EXPECT_TRUE ((bool) c["can_undo"]);
    EXPECT_TRUE ((bool) c["can_redo"]);

    // A count of zero drops the key altogether; an empty array is not written.
    ContextOptions none;
    none.recentCount = 0;
    none.justMovedCount = 0;
    EXPECT_FALSE (keys (none).contains ("recent"));
    EXPECT_FALSE (keys (none).contains ("just_moved"));
    ContextOptions one;
    one.recentCount = 1;
    one.justMovedCount = 1;
    EXPECT_EQ (juce::JSON::toString (engine.contextJson (one)["recent"], true), "[\"Undo\"]");
    EXPECT_EQ (juce::JSON::toString (engine.contextJson (one)["just_moved"], true), "[\"brightness\"]");

    // A module step aims "last" and "focus" at the module; a reset of concepts only leaves them.
    engine.handle (req (RequestOp::modify, "tape", "+5"));
    engine.handle (req (RequestOp::reset, ""));
    c = engine.contextJson ({});
    EXPECT_EQ (juce::JSON::toString (c["last"], true), "{\"kind\": \"module\", \"id\": \"tape\", \"direction\": \"up\"}");
    EXPECT_EQ (c["focus"].toString(), "tape");
}

TEST_F (AssistantContextJson, OffListResetModulesAndKey)
{
    // Listed as tape, comp but reported as comp, tape, so the output does not follow the order of
    // insertion.
    intent.suppressed = { "tape", "comp" };
    // A module can be out through an override or through a base value, and both have to reach the
    // "off" list.
    intent.overrides["comp2_on"] = 0.0f; // normally in
    intent.base.values["tdeess_on"] = 0.0f; // normally in, switched out by hand
    intent.base.values["pitch_root"] = 0.0f;
    intent.base.values["pitch_scale"] = 1.0f;
    auto c = engine.contextJson ({});
    EXPECT_EQ (juce::JSON::toString (c["off"], true), "[\"comp2\", \"tdeess\"]"); // 1176 is out by default: not listed
    EXPECT_EQ (juce::JSON::toString (c["reset_modules"], true), "[\"comp\", \"tape\"]");
    EXPECT_FALSE (keys().contains ("key")); // pitch correction off

    // comp was only in reset_modules before; an explicit 0 puts it in "off" too.
    intent.overrides["comp_on"] = 0.0f; // switched out explicitly
    // The key appears only with pitch correction on: root 0 and scale 1 read as "C Major".
    intent.base.values["pitch_on"] = 1.0f;
    c = engine.contextJson ({});
    EXPECT_EQ (juce::JSON::toString (c["off"], true), "[\"comp\", \"comp2\", \"tdeess\"]");
    EXPECT_EQ (c["key"].toString(), "C Major");

    // Both switches remove their key even though the state has something to report for each.
    ContextOptions quiet;
    quiet.includeKey = false;
    quiet.includeOffList = false;
    EXPECT_EQ (keys (quiet), juce::StringArray ({ "reset_modules" }));

    intent.overrides["comp_on"] = 1.0f; // on is never listed, whatever its default
    intent.overrides["comp2_on"] = 1.0f;
    intent.base.values["tdeess_on"] = 1.0f;
    EXPECT_FALSE (keys().contains ("off"));
}

TEST (AssistantContext, DocumentValuesAndChoices)
{
    PresetDocument d;
    d.values = { { "pitch_root", 1.4f }, { "pitch_scale", 2.5f }, { "comp_ratio", 4.0f }, { "pitch_on", -3.0f } };
    EXPECT_EQ (documentValue (d, "comp_ratio"), 4.0f);
    // A parameter without a stored value reads as 0.
    EXPECT_EQ (documentValue (d, "tape_input"), 0.0f);
    const struct
    {
        float value;
        const char* text;
    } roots[] { { 1.4f, "C#" }, { 2.5f, "D" }, { 3.5f, "E" }, { -3.0f, "C" }, { 11.6f, "B" }, { 99.0f, "B" } };
    for (const auto& r : roots)
    {
        d.values["pitch_root"] = r.value;
        EXPECT_EQ (documentChoiceText (d, "pitch_root"), r.text) << r.value;
    }
    // The stored 2.5 rounds to choice 2; choice 1 is the "Major" of the key test above.
    EXPECT_EQ (documentChoiceText (d, "pitch_scale"), "Minor");
    EXPECT_EQ (documentChoiceText (d, "comp_ratio"), "");  // not a choice
    EXPECT_EQ (documentChoiceText (d, "zz_nothing"), ""); // no spec
    d.values.erase ("pitch_scale");
    EXPECT_EQ (documentChoiceText (d, "pitch_scale"), ""); // no value
}
