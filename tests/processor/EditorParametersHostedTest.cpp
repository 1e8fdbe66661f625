/*
 * Checks how the parameters of a hosted plug-in are listed and set for the editor, using a small
 * fake plug-in in place of a real one. listHosted turns the parameters into a JSON-like entry with
 * ready-made texts. setHosted finds one parameter by index, id or name, sets it, and returns its
 * new text, or a void value when it refuses. The fake mixes parameters with ids and one without,
 * so that both ways of addressing are covered.
 */
#include <gtest/gtest.h>

#include "processor/EditorParameters.h"
#include "support/QuietProcessor.h"

#include <limits>

using namespace zarvik;

namespace
{
/** An old-style parameter without an id, addressed by index or name only. */
class LegacyParameter final : public juce::AudioProcessorParameter
{
public:
    float getValue() const override { return value; }
    void setValue (float v) override { value = v; }
    float getDefaultValue() const override { return 0.5f; }
    juce::String getName (int maximumLength) const override { return juce::String ("Legacy Drive").substring (0, maximumLength); }
    juce::String getLabel() const override { return "%"; }
    // The reverse of getText: a text of 30 becomes 0.3. A text of nan comes out as a NaN, which
    // the caller has to catch.
    float getValueForText (const juce::String& text) const override { return text.getFloatValue() / 100.0f; }
    juce::String getText (float v, int maximumLength) const override { return juce::String (juce::roundToInt (v * 100.0f)).substring (0, maximumLength); }

private:
    float value = 0.5f;
};

/** A stand-in for a hosted plug-in: three parameters, no sound. */
class FakePlugin final : public test::QuietProcessor<>
{
public:
    FakePlugin()
    {
        // The processor takes ownership of what it is given. The order of these calls sets the
        // indices 0, 1 and 2 that the tests use.
        addParameter (new juce::AudioParameterFloat ({ "gain", 1 }, "Gain", -24.0f, 24.0f, 0.0f));
        addParameter (new juce::AudioParameterBool ({ "power", 1 }, "Power", true));
        addParameter (new LegacyParameter());
    }

    const juce::String getName() const override { return "Fake Gain"; }
};

// Builds the object form of a value, whose text is read by the parameter in its own units, while a
// bare number is taken as a 0 to 1 position. The var holds a counted reference to the object and
// frees it with the last one.
juce::var textValue (const juce::String& text)
{
    auto* o = new juce::DynamicObject();
    o->setProperty ("text", text);
    return juce::var (o);
}
} // namespace

TEST (EditorParametersHosted, ListsEachParameterWithItsTexts)
{
    FakePlugin plugin;
    const auto entry = editorparams::listHosted (3, plugin);
    EXPECT_EQ ((int) entry["slot"], 3);
    EXPECT_EQ (entry["plugin"].toString(), "Fake Gain");
    // The pointer leads into entry, so entry has to stay alive as long as params is used.
    const auto* params = entry["params"].getArray();
    ASSERT_NE (params, nullptr);
    ASSERT_EQ (params->size(), 3);

    const auto& gain = params->getReference (0);
    EXPECT_EQ ((int) gain["index"], 0);
    EXPECT_EQ (gain["id"].toString(), "gain");
    EXPECT_EQ (gain["name"].toString(), "Gain");
    // The value is a 0 to 1 position: 0 dB in a range from -24 to 24 lies at 24 / 48 = 0.5. The
    // limits and the default are given as display texts instead.
    EXPECT_NEAR ((double) gain["value"], 0.5, 1.0e-6);
    EXPECT_EQ (gain["min"].toString(), plugin.getParameters()[0]->getText (0.0f, 64));
    EXPECT_EQ (gain["max"].toString(), plugin.getParameters()[0]->getText (1.0f, 64));
    EXPECT_EQ (gain["default"].toString(), plugin.getParameters()[0]->getText (0.5f, 64));
    EXPECT_TRUE ((bool) gain["automatable"]);

    EXPECT_TRUE ((bool) params->getReference (1)["discrete"]);
    EXPECT_EQ ((int) params->getReference (1)["steps"], 2);

    const auto& legacy = params->getReference (2);
    EXPECT_FALSE (legacy.hasProperty ("id")); // only parameters that carry one
    EXPECT_EQ (legacy["label"].toString(), "%");
}

TEST (EditorParametersHosted, FindsByIndexIdOrNameAndSetsByTheEditorsRules)
{
    struct Case
    {
        juce::var id;
        juce::var value;
        int index;          // -1: refused
        float normalised;
    };
    // The text 12 is read as decibels and lands at (12 + 24) / 48 = 0.75, while the number 0.75
    // reaches the same place directly. Numbers beyond the range are clamped, as 1.7 is to 1, but a
    // NaN is refused in each of its forms: number, string and text object.
    const Case cases[] {
        { 0, 0.75, 0, 0.75f },
        { 0, 1.7, 0, 1.0f },
        { "gain", textValue ("12"), 0, 0.75f },
        { "GAIN", 0.25, 0, 0.25f },              // no id matches; the name does, ignoring case
        { "power", textValue ("off"), 1, 0.0f },
        { "legacy drive", textValue ("30"), 2, 0.3f },
        { 2, "0.9", 2, 0.9f },
        { 3, 0.5, -1, 0.0f },                    // index out of range
        { -1, 0.5, -1, 0.0f },
        { "nothing", 0.5, -1, 0.0f },
        { juce::var(), 0.5, -1, 0.0f },
        { 0, std::numeric_limits<double>::quiet_NaN(), -1, 0.0f },
        { 0, "nan", -1, 0.0f },
        { 2, textValue ("nan"), -1, 0.0f },
    };
    for (const auto& c : cases)
    {
        // A new plug-in for each row keeps an earlier row's value from hiding a failure in a later
        // one.
        FakePlugin plugin;
        const auto result = editorparams::setHosted (plugin, c.id, c.value);
        const auto& params = plugin.getParameters();
        if (c.index < 0)
        {
            EXPECT_TRUE (result.isVoid()) << c.id.toString() << " " << c.value.toString();
            // Both float parameters start at 0.5, so an unchanged 0.5 shows that a refused call
            // wrote nothing to them.
            EXPECT_NEAR (params[0]->getValue(), 0.5f, 1.0e-6f);
            EXPECT_NEAR (params[2]->getValue(), 0.5f, 1.0e-6f);
            continue;
        }
        auto* p = params[c.index];
        EXPECT_NEAR (p->getValue(), c.normalised, 1.0e-3f) << c.id.toString() << " " << c.value.toString();
        EXPECT_EQ (result.toString(), p->getText (p->getValue(), 64));
    }
}
