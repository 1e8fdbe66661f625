/*
 * Pins down the request as a plain value: how its operation is looked up, how it is written to and
 * read from JSON, how it is described in one line and how it becomes an intent. The operation
 * table underlies most of this, since lookups return its rows and an operation's number is its row
 * index. Reading is lenient, accepting several keys and value types for one field and falling back
 * to defaults. The tests share no state, so each builds its requests from scratch.
 */
#include "ai/Request.h"

#include <gtest/gtest.h>

namespace request_test
{

using namespace zarvik::ai;

namespace
{
// JUCE returns a void var for malformed text instead of throwing, so a typo in a test's JSON shows
// up as a default request, not as a parse error.
juce::var parse (const char* json)
{
    return juce::JSON::parse (juce::String (json));
}

// Properties come back in the order they were set, so comparing this list checks the order of the
// keys as well as their presence. The var must hold an object, since the pointer is used
// unchecked.
juce::StringArray keysOf (const juce::var& v)
{
    juce::StringArray keys;
    for (const auto& p : v.getDynamicObject()->getProperties())
        keys.add (p.name.toString());
    return keys;
}
} // namespace

TEST (RequestOps, TableSizesAndRows)
{
    const auto& rows = requestOpTable();
    ASSERT_EQ (rows.size(), 20u);
    // Row i must hold operation i, because operations are used as indices into the table. A row
    // inserted in the middle would break this.
    for (size_t i = 0; i < rows.size(); ++i)
        EXPECT_EQ (rows[i].op, (int) i);
    EXPECT_STREQ (rows[2].name, "apply_style");
    EXPECT_STREQ (rows[2].label, "Apply Style");
    EXPECT_TRUE (rows[2].needsTarget);
    EXPECT_FALSE (rows[2].needsAmount);
    EXPECT_STREQ (rows[19].description, "Not a request PLIM understands");
    EXPECT_FALSE (rows[3].changesChain);
    EXPECT_TRUE (rows[12].changesChain);

    ASSERT_EQ (requestOpAliases().size(), 10u);
    EXPECT_STREQ (requestOpAliases().front().word, "style");
    EXPECT_STREQ (requestOpAliases().back().word, "unsuppress");

    const auto& names = requestOpNames();
    // One fewer than the table: the last row, unknown, is not offered as a name.
    ASSERT_EQ (names.size(), 19);
    EXPECT_EQ (names[0], "modify");
    EXPECT_EQ (names[18], "inspect");
    // A value outside the enum falls back to the unknown row instead of reading past the table.
    EXPECT_STREQ (requestOpInfo ((RequestOp) 57).name, "unknown");
}

TEST (RequestOps, FindByNameLabelAndAlias)
{
    // Case, outer spaces, hyphens and underscores make no difference, so "apply-style" and "
    // APPLY_STYLE " both reach row 2. The word "unknown" finds nothing although the table has such
    // a row.
    const struct
    {
        const char* word;
        int op; // -1: none
    } cases[] {
        { "Apply Style", 2 }, { "apply-style", 2 }, { "  APPLY_STYLE ", 2 }, { "style", 2 },
        { "Unknown", -1 }, { "unknown", -1 }, { "", -1 }, { "   ", -1 },
        { "analyse", 16 }, { "reset macros", 5 }, { "Reset Module", 6 }, { "unsuppress", 7 }, { "frobnicate", -1 },
    };
    for (const auto& c : cases)
    {
        const auto* row = findRequestOp (c.word);
        if (c.op < 0)
            EXPECT_EQ (row, nullptr) << c.word;
        else
        {
            // Ends the test on a null row, before the next line dereferences it.
            ASSERT_NE (row, nullptr) << c.word;
            EXPECT_EQ (row->op, c.op) << c.word;
        }
    }
}

TEST (RequestJson, KeysPerOperation)
{
    EXPECT_EQ (Request().toJsonText(), "{\"op\": \"unknown\"}");

    Request bypass (RequestOp::bypass, "tape");
    // The switch is written for a bypass even at its default of true.
    EXPECT_EQ (keysOf (bypass.toJson()), juce::StringArray ({ "op", "target", "on" }));
    EXPECT_TRUE ((bool) bypass.toJson()["on"]);

    const auto style = Request::applyStyle ("trap", 1.0f).toJson();
    // Full intensity is also written out, though reading would default to it anyway.
    EXPECT_EQ (keysOf (style), juce::StringArray ({ "op", "target", "intensity" }));
    EXPECT_DOUBLE_EQ ((double) style["intensity"], 1.0);

    Request blend (RequestOp::blend_styles, {});
    blend.targets = { "trap", "radio" };
    blend.weights = { 0.6f, 0.4f };
    blend.name = "mix";
    blend.options = parse ("{\"x\": 1}");
    // Key order is fixed by the writer, not by assignment: the name was set after the targets and
    // weights but precedes both.
    EXPECT_EQ (keysOf (blend.toJson()), juce::StringArray ({ "op", "name", "targets", "weights", "intensity", "options" }));
    // 0.6 has no exact float form; widened to double it prints these digits, so the text is not
    // rounded back to 0.6.
    EXPECT_TRUE (blend.toJsonText().contains ("0.60000002384185"));
}

TEST (RequestJson, RoundTripEveryOperation)
{
    for (const auto& row : requestOpTable())
    {
        // Every field gets a non-default value, so one that is lost on the way shows up as its
        // default.
        Request r ((RequestOp) row.op, "target " + juce::String (row.op));
        r.amount = "+20";
        r.name = "Name";
        r.root = "A";
        r.scale = "Minor";
        r.utterance = "said it";
        r.targets = { "a", "b" };
        // Both weights are exact in binary, which allows the plain equality check on the vector
        // below.
        r.weights = { 0.5f, 0.25f };
        r.intensity = 0.5f;
        r.on = false;
        const auto back = Request::fromJson (juce::JSON::parse (r.toJsonText()));
        EXPECT_EQ ((int) back.op, row.op);
        EXPECT_EQ (back.target, r.target);
        EXPECT_EQ (back.amount, "+20");
        EXPECT_EQ (back.name, "Name");
        EXPECT_EQ (back.root, "A");
        EXPECT_EQ (back.scale, "Minor");
        EXPECT_EQ (back.utterance, "said it");
        EXPECT_EQ (back.targets, r.targets);
        EXPECT_EQ (back.weights, r.weights);
        // Only operations 2 and 4 write the intensity; for the rest 0.5 is dropped and reading
        // restores 1.0. In the same way, only operation 8 keeps the false switch.
        const bool carriesIntensity = row.op == 2 || row.op == 4;
        EXPECT_FLOAT_EQ (back.intensity, carriesIntensity ? 0.5f : 1.0f);
        EXPECT_EQ (back.on, row.op != 8);
    }
}

TEST (RequestJson, KeyPreferencesAndReadings)
{
    // Alternative keys feed the same fields, and the number 3 turns into the text "3".
    auto r = Request::fromJson (parse (R"({"action": "modify", "what": "brightness", "by": 3})"));
    EXPECT_EQ (r.op, RequestOp::modify);
    EXPECT_EQ (r.target, "brightness");
    EXPECT_EQ (r.amount, "3");

    // The bypass key is read inverted and wins over "on".
    EXPECT_FALSE (Request::fromJson (parse (R"({"on": true, "bypass": true})")).on);
    EXPECT_FLOAT_EQ (Request::fromJson (parse (R"({"strength": 1.7})")).intensity, 1.0f);
    EXPECT_TRUE (Request::fromJson (parse (R"({"targets": "trap"})")).targets.isEmpty());
    // A number is not taken as a table index; the operation has to be a word.
    EXPECT_EQ (Request::fromJson (parse (R"({"op": 3})")).op, RequestOp::unknown);
    EXPECT_EQ (Request::fromJson (parse (R"({"op": "set", "operation": "modify"})")).op, RequestOp::set);
    // A key that is present but null still counts, so "subject" is not consulted and the target
    // ends up empty.
    EXPECT_EQ (Request::fromJson (parse (R"({"target": null, "subject": "x"})")).target, "");
    EXPECT_EQ (Request::fromJson (parse (R"({"target": [1, 2]})")).target, "[1, 2]");
    EXPECT_FLOAT_EQ (Request::fromJson (parse (R"({"intensity": "0.25 please"})")).intensity, 0.25f);
    EXPECT_TRUE (Request::fromJson (parse (R"({"on": " Yes "})")).on);
    EXPECT_FALSE (Request::fromJson (parse (R"({"enabled": "0"})")).on);
    EXPECT_FALSE (Request::fromJson (parse (R"({"active": {}})")).on);

    // Entries that are empty or unreadable keep their place, so weights stay lined up with their
    // styles: "0.5" gives 0.5, true gives 1 and "x" gives 0.
    const auto list = Request::fromJson (parse (R"({"styles": ["a", "", 3], "mix": ["0.5", true, "x"]})"));
    EXPECT_EQ (list.targets, juce::StringArray ({ "a", "", "3" }));
    EXPECT_EQ (list.weights, (std::vector<float> { 0.5f, 1.0f, 0.0f }));

    EXPECT_EQ (Request::fromJson (parse ("[1, 2]")).op, RequestOp::unknown);
    EXPECT_EQ (Request::fromJson (juce::var ("modify")).op, RequestOp::unknown);
    EXPECT_TRUE (Request::fromJson (parse (R"({"options": {"k": 2}})")).options.hasProperty ("k"));
}

TEST (RequestJson, NonFiniteNumbersCountAsAbsent)
{
    // 1e999 overflows a double, while 1e39 fits one but exceeds the float limit of about 3.4e38.
    // Both count as absent: the intensity falls back to 1 and such weights become 0, leaving 0.5
    // in third place.
    const auto r = Request::fromJson (parse (R"({"intensity": 1e999, "weights": [1e39, -1e39, 0.5]})"));
    EXPECT_FLOAT_EQ (r.intensity, 1.0f);
    ASSERT_EQ (r.weights.size(), 3u);
    EXPECT_EQ (r.weights[0], 0.0f);
    EXPECT_EQ (r.weights[1], 0.0f);
    EXPECT_FLOAT_EQ (r.weights[2], 0.5f);

    // JSON has no way to write NaN, so the object is built by hand.
    juce::DynamicObject::Ptr object = new juce::DynamicObject();
    object->setProperty ("intensity", std::numeric_limits<double>::quiet_NaN());
    EXPECT_FLOAT_EQ (Request::fromJson (juce::var (object.get())).intensity, 1.0f);
}

TEST (RequestDescribe, Lines)
{
    EXPECT_EQ (Request::modify ("brightness", "+20").describe(), "Modify brightness +20");
    EXPECT_EQ (Request::applyStyle ("trap", 0.6f).describe(), "Apply Style trap at 60 %");
    // An intensity this close to 1 counts as full and is left out, while 0.994 is rounded and
    // shown as 99 %.
    EXPECT_EQ (Request::applyStyle ("trap", 0.9995f).describe(), "Apply Style trap");
    EXPECT_EQ (Request::applyStyle ("trap", 0.994f).describe(), "Apply Style trap at 99 %");
    Request bypass (RequestOp::bypass, "tape");
    bypass.on = false;
    EXPECT_EQ (bypass.describe(), "Bypass tape off");
    Request blend (RequestOp::blend_styles, {});
    blend.targets = { "trap", "radio" };
    EXPECT_EQ (blend.describe(), "Blend Styles trap + radio");
    Request save (RequestOp::save_preset, {});
    save.name = "Night";
    EXPECT_EQ (save.describe(), "Save Preset as \"Night\"");
    Request key (RequestOp::key, {});
    key.root = "A";
    EXPECT_EQ (key.describe(), "Key A");
    EXPECT_EQ (Request().describe(), "Unknown");
}

TEST (RequestIntent, KindsAndCarriedFields)
{
    // Operations with no intent kind of their own, such as blending or inspecting, become other.
    const std::pair<RequestOp, IntentKind> cases[] {
        { RequestOp::modify, IntentKind::move }, { RequestOp::set, IntentKind::set }, { RequestOp::apply_style, IntentKind::style },
        { RequestOp::reset, IntentKind::reset }, { RequestOp::bypass, IntentKind::bypass }, { RequestOp::key, IntentKind::key },
        { RequestOp::undo, IntentKind::undo }, { RequestOp::redo, IntentKind::redo }, { RequestOp::blend_styles, IntentKind::other },
        { RequestOp::inspect, IntentKind::other }, { RequestOp::unknown, IntentKind::other },
    };
    for (const auto& [op, kind] : cases)
        EXPECT_EQ (Intent::fromRequest (Request (op, "x")).kind, kind);

    // The fields are copied whatever the operation: the intensity arrives here although a bypass
    // does not write it to JSON.
    Request r (RequestOp::bypass, "tape");
    r.amount = "off";
    r.on = false;
    r.intensity = 0.3f;
    r.utterance = "kill the tape";
    const auto i = Intent::fromRequest (r);
    EXPECT_EQ (i.target, "tape");
    EXPECT_EQ (i.amount, "off");
    EXPECT_FALSE (i.on);
    EXPECT_FLOAT_EQ (i.intensity, 0.3f);
    EXPECT_EQ (i.utterance, "kill the tape");
}

TEST (RequestWords, SwitchWords)
{
    // The return value tells whether the word was recognised; the setting comes back through the
    // reference. An unrecognised word leaves the reference untouched, which is why it is set to
    // true before the failing calls.
    bool value = false;
    EXPECT_TRUE (parseSwitchWord ("  Engaged ", value));
    EXPECT_TRUE (value);
    EXPECT_TRUE (parseSwitchWord ("bypassed", value));
    EXPECT_FALSE (value);
    value = true;
    EXPECT_FALSE (parseSwitchWord ("half", value));
    EXPECT_FALSE (parseSwitchWord ("", value));
    EXPECT_TRUE (value);
}

TEST (RequestWords, CleanNames)
{
    // Dots and slashes vanish without a gap, whereas "&" and "!" leave a space, and runs of spaces
    // shrink to one. Accented letters and the punctuation in the fourth case survive.
    EXPECT_EQ (cleanRequestName ("My: Take.1"), "My Take1");
    EXPECT_EQ (cleanRequestName ("Rock & Roll!"), "Rock Roll");
    EXPECT_EQ (cleanRequestName ("a/b\\c"), "abc");
    EXPECT_EQ (cleanRequestName ("  (Mix #2) - it's_done  "), "(Mix #2) - it's_done");
    EXPECT_EQ (cleanRequestName (juce::String::fromUTF8 ("Caf\xc3\xa9 \xe2\x98\x85 Night")), juce::String::fromUTF8 ("Caf\xc3\xa9 Night"));

    // The 60 characters are cut to 40, which ends on a space; trimming then leaves 39.
    const auto cut = cleanRequestName (juce::String::repeatedString ("abc ", 15));
    EXPECT_LE (cut.length(), 40);
    EXPECT_FALSE (cut.endsWithChar (' '));
    EXPECT_EQ (cut, juce::String::repeatedString ("abc ", 10).trim());

    // Each "!" becomes a space, so the cut at 40 holds twenty "x " pairs, or 39 characters once
    // trimmed.
    const auto many = cleanRequestName (juce::String::repeatedString ("x!", 5000));
    EXPECT_EQ (many, juce::String::repeatedString ("x ", 20).trim());
    EXPECT_EQ (cleanRequestName ("\t\n"), "");
}

} // namespace request_test
