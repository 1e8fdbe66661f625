/*
 * Gives the preset document damaged, wrongly typed, oversized and extreme input. Text that cannot
 * be read as a document yields no value and an error message, while a readable document keeps its
 * good members and loses the bad ones. Parameter values under "modules" end up within the
 * parameter's range, whereas macros keep their size as long as a float can hold it. The remaining
 * tests cover writing, the file size cap and numbers too long for the parser's integers.
 */
#include <gtest/gtest.h>

#include "params/ParamSpec.h"
#include "processor/PresetDocument.h"
#include "support/TempHome.h"

#include <cmath>
#include <limits>

using zarvik::PresetDocument;

namespace
{
// Catches NaN and both infinities. An empty map passes too, so the caller also checks single keys.
bool allFinite (const zarvik::ParamMap& map)
{
    for (auto& [key, value] : map)
        if (! std::isfinite (value))
            return false;

    return true;
}
} // namespace

TEST (PresetDocumentHostile, MalformedTextIsRefusedWithAnError)
{
    // The text of a default document is valid as a whole, so the half taken from it below fails
    // because of the cut alone.
    const juce::String valid = PresetDocument {}.toJsonText();
    // The last text is well-formed JSON with 5000 objects inside one another, so it is refused for
    // its depth and not for its syntax.
    const juce::String texts[] = {
        "",
        "not json at all",
        valid.substring (0, valid.length() / 2),            // truncated
        R"({"schema_version": 7, "modules": {"input": {"in_gain_db": 1)",
        R"([{"schema_version": 7}])",                     // an array, not an object
        R"("schema_version")",
        R"({"schema_version": 7, "modules": {"input": {"in_gain_db": nan}}})", // bare nan is no JSON
        juce::String::repeatedString ("[", 200000),         // would exhaust the stack of a recursive parser
        "{\"schema_version\": 7, \"ai\": " + juce::String::repeatedString ("{\"a\":", 5000) + "1" + juce::String::repeatedString ("}", 5000) + "}",
    };

    for (auto& text : texts)
    {
        // A fresh string for each text, so that a message left by the one before cannot pass for
        // this one's.
        juce::String error;
        // One of the texts has 200000 characters, so a failure prints only the first 80.
        EXPECT_FALSE (PresetDocument::fromJsonText (text, &error).has_value()) << text.substring (0, 80);
        EXPECT_TRUE (error.isNotEmpty()) << text.substring (0, 80);
    }
}

TEST (PresetDocumentHostile, NonFiniteAndWrongTypedMembersAreDropped)
{
    juce::String error;
    auto document = PresetDocument::fromJsonText (R"({"schema_version": 7,
        "name": 42,
        "metadata": "not an object",
        "tags": {"a": 1},
        "style": ["x"],
        "suppressed": "pitch",
        "session_styles": {"name": "x"},
        "session": true,
        "macros": {"warmth": 1e400, "air": -1e400, "body": "nan", "drive": "12", "bright": 1e39, "ok": -5e30},
        "overrides": {"in_gain_db": 1e400, "comp_ratio": [4], "out_gain_db": 3},
        "base": {"input": {"in_gain_db": "nan"}, "output": {"out_gain_db": -1e400}},
        "modules": {"input": {"in_gain_db": 1e400},
                    "output": {"out_gain_db": "nan", "fx_mix": 1e300},
                    "pitch": {"pitch_root": null, "pitch_on": {"x": 1}},
                    "demon": {"demon_formant": 1e400}}})", &error);

    ASSERT_TRUE (document.has_value()) << error;
    // A plain number is accepted where text is expected. The reverse does not hold: the macro
    // "drive" with the text "12" is dropped below.
    EXPECT_EQ (document->name, "42");
    EXPECT_TRUE (document->author.isEmpty() && document->styleId.isEmpty());
    EXPECT_TRUE (document->tags.isEmpty() && document->suppressed.isEmpty() && document->sessionStyles.empty());
    EXPECT_FALSE (document->speechMonitorArmed);

    // The macro "bright" is 1e39, finite as a double but past the largest float of about 3.4e38,
    // so it is dropped. "ok" at -5e30 fits and stays unclamped.
    EXPECT_EQ (document->macros, (zarvik::ParamMap { { "ok", -5.0e30f } }));
    EXPECT_EQ (document->overrides, (zarvik::ParamMap { { "out_gain_db", 3.0f } }));
    EXPECT_TRUE (document->base.empty());

    // A huge but finite number clamps like any other; infinities, texts, null and objects are dropped.
    ASSERT_EQ (document->values.count ("fx_mix"), 1u);
    // 1e300 does not fit a float either, but this parameter has a range, so the value must be
    // judged finite and clamped as a double before it is narrowed.
    EXPECT_EQ (document->values["fx_mix"], zarvik::findParamSpec ("fx_mix")->maxValue);
    EXPECT_EQ (document->values.count ("in_gain_db"), 0u);
    EXPECT_EQ (document->values.count ("out_gain_db"), 0u);
    EXPECT_EQ (document->values.count ("pitch_root"), 0u);
    EXPECT_EQ (document->values.count ("pitch_on"), 0u);
    EXPECT_EQ (document->values.count ("demon_formant"), 0u);
    EXPECT_TRUE (allFinite (document->values));

    auto nested = PresetDocument::fromJsonText (R"({"schema_version": 7, "name": {"a": 1},
        "metadata": {"author": ["x"], "description": 5, "created": null},
        "style": {"id": {"k": 1}, "name": true}, "tags": ["a", {"b": 1}, [2], 3]})");
    ASSERT_TRUE (nested.has_value());
    EXPECT_TRUE (nested->name.isEmpty() && nested->author.isEmpty() && nested->created.isEmpty() && nested->styleId.isEmpty());
    // Single values turn into text, so 5 reads as "5", true as "1" and the tag 3 as "3". Objects,
    // arrays and null leave a text empty, and among the tags they are skipped while the others
    // keep their order.
    EXPECT_EQ (nested->description, "5");
    EXPECT_EQ (nested->styleName, "1");
    EXPECT_EQ (nested->tags, juce::StringArray ({ "a", "3" }));

    // Whatever was read writes back as JSON that reads again.
    EXPECT_TRUE (PresetDocument::fromJsonText (document->toJsonText()).has_value());
}

TEST (PresetDocumentHostile, NonFiniteValuesSetInCodeAreNeverWritten)
{
    PresetDocument document;
    document.values["in_gain_db"] = std::numeric_limits<float>::quiet_NaN();
    document.values["out_gain_db"] = std::numeric_limits<float>::infinity();
    document.macros["warmth"] = std::numeric_limits<float>::quiet_NaN();
    document.values["comp_on"] = 1.0f;

    auto text = document.toJsonText();
    // A non-finite number could leave the writer as nan or as null, so both spellings are looked
    // for.
    EXPECT_FALSE (text.containsIgnoreCase ("nan"));
    EXPECT_FALSE (text.contains ("null"));

    auto back = PresetDocument::fromJsonText (text);
    ASSERT_TRUE (back.has_value());
    // The finite value beside the bad ones survives, so the writer drops single entries and not
    // the whole map.
    EXPECT_EQ (back->values, (zarvik::ParamMap { { "comp_on", 1.0f } }));
    EXPECT_TRUE (back->macros.empty());
}

TEST (PresetDocumentHostile, FilesAreCappedAndFoldersRefused)
{
    auto folder = zarvik::test::uniqueTempFolder ("zuri_doc_hostile");
    ASSERT_TRUE (folder.isDirectory());

    juce::String error;
    EXPECT_FALSE (PresetDocument::readFromFile (folder, &error).has_value());
    EXPECT_TRUE (error.isNotEmpty());
    // The error argument may be left out.
    EXPECT_FALSE (PresetDocument::readFromFile (folder.getChildFile ("missing.plimpreset")).has_value());

    // A valid document padded past the cap with trailing blanks: refused for its size alone.
    auto big = folder.getChildFile ("big.plimpreset");
    {
        // The stream has its own scope, so the file is flushed and closed before it is read.
        juce::FileOutputStream out (big);
        ASSERT_TRUE (out.openedOk());
        out << PresetDocument {}.toJsonText();
        juce::HeapBlock<char> blanks (1 << 20);
        std::memset (blanks.get(), ' ', 1 << 20);
        // 17 blocks of 1048576 bytes make 17825792 bytes, which is past the cap even without the
        // document's own text.
        for (int i = 0; i < 17; ++i)
            out.write (blanks.get(), 1 << 20);
    }

    // Cleared because the refused folder left its message here.
    error = {};
    EXPECT_FALSE (PresetDocument::readFromFile (big, &error).has_value());
    EXPECT_TRUE (error.contains ("16 MB")) << error;

    auto small = folder.getChildFile ("small.plimpreset");
    // A small document in the same folder reads well, which ties the refusal above to the size.
    ASSERT_TRUE (PresetDocument {}.writeToFile (small));
    EXPECT_TRUE (PresetDocument::readFromFile (small).has_value());

    folder.deleteRecursively();
}

TEST (PresetDocumentHostile, OverlongIntegersReadAtTheirSize)
{
    // Integers past 64 bits would wrap inside the parser (2^64 would read as 0).
    juce::String error;
    // The two gains and the retune time are expected at an end of their range. A wrapped 2^64
    // would show up as 0 instead of 24.
    auto document = PresetDocument::fromJsonText (R"({"schema_version": 7, "name": "12345678901234567890123",
        "macros": {"a": 18446744073709551616, "b": -18446744073709551616e-10, "c": 123456789012345678, "d": 1.18446744073709551616},
        "modules": {"input": {"in_gain_db": 18446744073709551616},
                    "output": {"out_gain_db": -18446744073709551616},
                    "pitch": {"pitch_retune_ms": 123456789012345678901234567890}}})", &error);

    ASSERT_TRUE (document.has_value()) << error;
    // Digits inside quotes are text, so the handling of long numbers must leave them untouched.
    EXPECT_EQ (document->name, "12345678901234567890123");
    EXPECT_EQ (document->values["in_gain_db"], 24.0f);
    EXPECT_EQ (document->values["out_gain_db"], -24.0f);
    EXPECT_EQ (document->values["pitch_retune_ms"], 400.0f);
    EXPECT_FLOAT_EQ (document->macros["a"], 1.8446744e19f);
    // The exponent belongs to the value: -18446744073709551616e-10 is about -1.8446744e9, which
    // would be lost if the integer part were cut short first.
    EXPECT_FLOAT_EQ (document->macros["b"], -1.8446744e9f);
    EXPECT_FLOAT_EQ (document->macros["c"], 1.2345679e17f);
    EXPECT_FLOAT_EQ (document->macros["d"], 1.1844674f);
}

TEST (PresetDocumentHostile, NumberLiteralsBeyondTheParsersIntegersReadAsTheirValue)
{
    // Long integer parts (with or without a fraction or exponent) and long exponents would
    // overflow inside the parser; they read as the double nearest the literal.
    const struct
    {
        // Leading zeros add nothing to a number's size, so 25 zeros read as 0 and the exponent
        // 0000000000000000000003 as 3. An exponent too large gives infinity at this level, and one
        // too small gives 0.
        const char* literal;
        double expected;
    } cases[] {
        { "12345678901234567890", 12345678901234567890.0 },
        { "-12345678901234567890", -12345678901234567890.0 },
        { "12345678901234567890.75", 12345678901234567890.75 },
        { "98765432109876543210e-10", 9876543210.9876543210 },
        { "98765432109876543210E+3", 98765432109876543210.0e3 },
        { "1e99999999999", std::numeric_limits<double>::infinity() },
        { "-1e99999999999", -std::numeric_limits<double>::infinity() },
        { "1e-99999999999", 0.0 },
        { "2.5e0000000000000000003", 2500.0 },
        { "123456789012345678", 123456789012345678.0 },
        { "0000000000000000000000012.5", 12.5 },
        { "0000000000000000000000000", 0.0 },
    };
    for (const auto& c : cases)
    {
        juce::String error;
        // The 7 after the literal shows that the reader found the literal's end and left the next
        // element whole.
        const auto parsed = PresetDocument::parseJson (juce::String ("[") + c.literal + ", 7]", &error);
        ASSERT_TRUE (parsed.isArray()) << c.literal << ": " << error;
        ASSERT_EQ (parsed.size(), 2) << c.literal;
        EXPECT_DOUBLE_EQ ((double) parsed[0], c.expected) << c.literal;
        EXPECT_EQ ((int) parsed[1], 7) << c.literal;
    }
}
