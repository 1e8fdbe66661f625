/*
 * Covers the editor's access to parameters through the processor: the JSON list it reads and the
 * call it uses to set a value. setParameterValue takes a target, an id and a value; a target that
 * begins with exactly hosted: leads to a plug-in slot, and the other targets tried here to the
 * built-in parameters. A successful call reaches the host as one complete gesture and returns the
 * new display text. A refused one returns void, fills in a reason if asked, and leaves the checked
 * parameter as it was.
 */
#include <gtest/gtest.h>

#include "ProcessorTestSupport.h"
#include "params/ParamSpec.h"
#include "processor/EditorParameters.h"

#include <limits>

using namespace zarvik;

namespace
{
/** Counts the change gestures the host would see on one parameter. */
struct GestureCounter final : juce::AudioProcessorParameter::Listener
{
    void parameterValueChanged (int, float) override {}
    // The conditional picks one of the two counters by reference, so begins and ends are counted
    // apart and a gesture left open would show.
    void parameterGestureChanged (int, bool starting) override { ++(starting ? begins : ends); }
    int begins = 0, ends = 0;
};

juce::var textValue (const juce::String& text)
{
    auto* o = new juce::DynamicObject();
    o->setProperty ("text", text);
    return juce::var (o);
}

// The cast result is dereferenced at once, so the id must name an existing ranged parameter.
juce::RangedAudioParameter& param (ZarvikProcessor& p, const char* id)
{
    return *dynamic_cast<juce::RangedAudioParameter*> (p.getState().getParameter (id));
}
} // namespace

TEST (EditorParameters, ListHoldsEveryBuiltInParameterInTreeOrder)
{
    ZarvikProcessor p;
    // A known position set beforehand ties the value and text checks below to the current state of
    // the parameter.
    param (p, "comp_threshold_db").setValueNotifyingHost (0.25f);
    const auto list = p.parameterListJson();

    juce::StringArray keys;
    for (const auto& prop : list.getDynamicObject()->getProperties())
        keys.add (prop.name.toString());
    EXPECT_EQ (keys, juce::StringArray ({ "builtin", "hosted", "order" }));

    const auto* builtin = list["builtin"].getArray();
    ASSERT_NE (builtin, nullptr);
    // The exact count has to be updated whenever a built-in parameter is added or removed.
    ASSERT_EQ (builtin->size(), 1391);
    const auto& specs = paramSpecs();
    for (int i = 0; i < builtin->size(); ++i)
    {
        const auto& e = builtin->getReference (i);
        // The list follows paramSpecs entry by entry. It stops at the first mismatch, since one
        // shifted entry would make each later one fail too.
        ASSERT_EQ (e["id"].toString(), juce::String (specs[(size_t) i].id)) << i;
        EXPECT_LE (e["name"].toString().length(), 128);
        EXPECT_LE (e["min"].toString().length(), 64);
        EXPECT_LE (e["max"].toString().length(), 64);
    }

    // The list runs in the same order as getParameters, so a parameter's index there also finds
    // its entry here.
    const auto& threshold = builtin->getReference (p.getParameters().indexOf (p.getState().getParameter ("comp_threshold_db")));
    juce::StringArray entryKeys;
    for (const auto& prop : threshold.getDynamicObject()->getProperties())
        entryKeys.add (prop.name.toString());
    EXPECT_EQ (entryKeys, juce::StringArray ({ "id", "name", "label", "value", "text", "min", "max" }));
    EXPECT_EQ (threshold["name"].toString(), "Comp Threshold");
    EXPECT_EQ (threshold["label"].toString(), "dB");
    EXPECT_NEAR ((double) threshold["value"], 0.25, 1.0e-6);
    EXPECT_EQ (threshold["text"].toString(), param (p, "comp_threshold_db").getCurrentValueAsText());
    // The limits are display texts, not numbers, which keeps units and named end points intact.
    EXPECT_TRUE (threshold["min"].isString());
    EXPECT_EQ (threshold["min"].toString(), param (p, "comp_threshold_db").getText (0.0f, 64));
    EXPECT_EQ (threshold["max"].toString(), param (p, "comp_threshold_db").getText (1.0f, 64));

    const auto& sw = builtin->getReference (p.getParameters().indexOf (p.getState().getParameter ("comp_on")));
    EXPECT_EQ (sw["label"].toString(), "");

    ASSERT_TRUE (list["hosted"].isArray());
    EXPECT_EQ (list["hosted"].size(), 0);

    const auto order = juce::StringArray::fromTokens (list["order"].toString(), ",", "");
    EXPECT_EQ (order.size(), 75);
    // Counts the commas by comparing the length with and without them: 75 keys need 74 separators.
    EXPECT_EQ (list["order"].toString().length() - list["order"].toString().removeCharacters (",").length(), 74);
    EXPECT_EQ (order[0], "pitch");

    // The page reads it as JSON: every number in it is finite.
    const auto json = juce::JSON::toString (list, true);
    // This searches the whole text, so a name or display text containing these letters would fail
    // it as well.
    EXPECT_FALSE (json.containsIgnoreCase ("nan"));
    // The comma limits the match to a bare number followed by another property; a ratio text such
    // as inf:1 does not trip it.
    EXPECT_FALSE (json.containsIgnoreCase ("inf,"));
}

TEST (EditorParameters, SetsByIdFromNumbersAndTextsAsOneGesture)
{
    struct Case
    {
        const char* target;
        const char* id;
        juce::var value;
        float expectNormalised;
    };
    // Bare numbers are 0 to 1 positions and get clamped, while text objects go through the
    // parameter's own reading. So -30 as a text gives 0.5, the middle of the threshold's travel.
    const Case cases[] {
        { "", "comp_threshold_db", 0.5, 0.5f },
        { "", "comp_threshold_db", 1.7, 1.0f },
        { "", "comp_threshold_db", -0.2, 0.0f },
        { "builtin", "comp_threshold_db", "0.25 or so", 0.25f },           // a text reads as the number it begins with
        { "Hosted:3", "comp_threshold_db", 0.75, 0.75f },                 // not "hosted:" exactly: built-in
        { "anything", "comp_threshold_db", juce::var (new juce::DynamicObject()), 0.0f }, // {} reads as 0
        { "", "comp_threshold_db", textValue ("-30"), 0.5f },
        { "", "comp_threshold_db", textValue ("inf"), 1.0f },             // the parameter's own reading clamps it
        { "", "comp_on", textValue ("On"), 1.0f },
        { "", "comp_on", textValue ("off"), 0.0f },
    };
    for (const auto& c : cases)
    {
        ZarvikProcessor p;
        auto& target = param (p, c.id);
        // Starts well away from the expected value, so that a call which does nothing cannot pass.
        // An expected 0.5 starts from 0.9, an expected 1 from 0.1.
        target.setValueNotifyingHost (c.expectNormalised > 0.5f ? 0.1f : 0.9f);
        GestureCounter gestures;
        // Added after the starting value is set, so only the call under test is counted.
        target.addListener (&gestures);
        juce::String error;
        const auto result = p.setParameterValue (c.target, c.id, c.value, &error);
        // p is declared before gestures and outlives it, so the listener has to be taken off
        // before the row ends.
        target.removeListener (&gestures);

        EXPECT_NEAR (target.getValue(), c.expectNormalised, 1.0e-3f) << c.target << " " << c.value.toString();
        EXPECT_EQ (result.toString(), target.getCurrentValueAsText());
        EXPECT_TRUE (error.isEmpty()) << error;
        EXPECT_EQ (gestures.begins, 1);
        EXPECT_EQ (gestures.ends, 1);
        EXPECT_EQ (p.getHistory().undoCount(), 0); // not an undo step
    }
}

TEST (EditorParameters, RefusesNonFiniteValuesAndUnknownParametersWithAReason)
{
    struct Case
    {
        const char* target;
        juce::var id;
        juce::var value;
        const char* reasonPart;
    };
    // Slots count from 0 in the target but from 1 in the message, so hosted:2 reports Slot 3. In
    // the last row the slot is empty as well, yet the reason names the value: the check for a
    // finite number comes before the search for the plug-in.
    const Case cases[] {
        { "", "comp_threshold_db", "nan", "not a number" },
        { "", "comp_threshold_db", "-inf", "not a number" },
        { "", "comp_threshold_db", std::numeric_limits<double>::quiet_NaN(), "not a number" },
        { "", "comp_threshold_db", std::numeric_limits<double>::infinity(), "not a number" },
        { "", "comp_threshold_db", textValue ("nan"), "not a number" },
        { "", "no_such_param", 0.5, "no parameter" },
        { "", juce::var(), 0.5, "no parameter" },
        { "hosted:2", 0, 0.5, "Slot 3" },       // no plug-in in the third slot
        { "hosted:x", "Gain", 0.5, "Slot 1" },  // no number: slot 0
        { "hosted:0", 0, "nan", "not a number" },
    };
    for (const auto& c : cases)
    {
        ZarvikProcessor p;
        auto& threshold = param (p, "comp_threshold_db");
        threshold.setValueNotifyingHost (0.4f);
        GestureCounter gestures;
        threshold.addListener (&gestures);
        juce::String error;
        const auto result = p.setParameterValue (c.target, c.id, c.value, &error);
        threshold.removeListener (&gestures);

        EXPECT_TRUE (result.isVoid()) << c.target << " " << c.id.toString() << " " << c.value.toString();
        EXPECT_TRUE (error.contains (c.reasonPart)) << error;
        // An exact comparison is right here, because a refused call must not write at all, not
        // even the same value rounded.
        EXPECT_EQ (threshold.getValue(), 0.4f);
        EXPECT_EQ (gestures.begins + gestures.ends, 0);
    }

    // Without an error text to fill, a refusal is still just a void result.
    ZarvikProcessor p;
    EXPECT_TRUE (p.setParameterValue ("", "comp_threshold_db", "nan").isVoid());

    // A non-finite number is named as such in the reason.
    for (const auto& [value, text] : { std::pair<double, const char*> { std::numeric_limits<double>::quiet_NaN(), "\"nan\"" },
                                       { std::numeric_limits<double>::infinity(), "\"inf\"" },
                                       { -std::numeric_limits<double>::infinity(), "\"-inf\"" } })
    {
        juce::String error;
        EXPECT_TRUE (p.setParameterValue ("", "comp_threshold_db", value, &error).isVoid());
        // The message carries the quotes that are part of text, while valueText returns the bare
        // word, hence the unquoted call below.
        EXPECT_EQ (error, juce::String ("The value ") + text + " is not a number.");
        EXPECT_EQ (editorparams::valueText (value), juce::String (text).unquoted());
    }
}

TEST (EditorParameters, HostedTargetsAndValueReading)
{
    EXPECT_TRUE (editorparams::isHostedTarget ("hosted:3"));
    EXPECT_FALSE (editorparams::isHostedTarget ("Hosted:3"));
    EXPECT_FALSE (editorparams::isHostedTarget ("builtin:comp"));
    EXPECT_EQ (editorparams::hostedSlot ("hosted:3"), 3);
    // Reading stops at the first character after the digits, so 12:extra still gives slot 12, and
    // a target without digits falls back to slot 0.
    EXPECT_EQ (editorparams::hostedSlot ("hosted:12:extra"), 12);
    EXPECT_EQ (editorparams::hostedSlot ("hosted:x"), 0);

    EXPECT_TRUE (editorparams::isNonFiniteNumber ("nan"));
    EXPECT_TRUE (editorparams::isNonFiniteNumber ("inf"));
    EXPECT_FALSE (editorparams::isNonFiniteNumber ("0.5"));
    // The object itself is not a number, so it passes this first check. The refusal comes later,
    // once the parameter has read the text and returned a NaN.
    EXPECT_FALSE (editorparams::isNonFiniteNumber (textValue ("nan"))); // texts are the parameter's to read
    EXPECT_FALSE (editorparams::isNonFiniteNumber (juce::var()));
}
