/*
 * Checks how the controls of a target are listed, for built-in modules and for hosted plug-ins.
 * The tests ask the host and read one of two shapes: a bare array of entries for a built-in
 * module, or an object with the plug-in's name and its params for a loaded slot. Further tests
 * call the free functions on control texts, switch positions and display names, and check that
 * asking for a text doesn't leave a control moved.
 */
#include "ChainHostEnv.h"

using namespace zarvik;
using test::ScriptedParam;

namespace
{
class ParamListing : public test::ChainHostEnv
{
protected:
    // Reads the bare array of a built-in listing. getArray returns null for an error object, so
    // callers must know they have a list.
    static juce::StringArray idsOf (const juce::var& list)
    {
        juce::StringArray ids;
        for (const auto& e : *list.getArray())
            ids.add (e["id"].toString());
        return ids;
    }

    static juce::StringArray namesOf (const juce::var& result)
    {
        juce::StringArray names;
        for (const auto& e : *result["params"].getArray())
            names.add (e["name"].toString());
        return names;
    }

    // The pointer leads into the array held by result, which must outlive it. The first match
    // wins, and a name that isn't listed gives null, so tests that dereference it at once rely on
    // the control being there.
    static const juce::var* entryNamed (const juce::var& result, const juce::String& name)
    {
        for (const auto& e : *result["params"].getArray())
            if (e["name"].toString() == name)
                return &e;
        return nullptr;
    }

    juce::StringArray numbered (const juce::String& prefix, int count)
    {
        juce::StringArray texts;
        for (int i = 1; i <= count; ++i)
            texts.add (prefix + " " + juce::String (i));
        return texts;
    }
};

/** A control whose texts ignore the position asked for and follow only its own value, as some
    plug-ins' do. */
class ValueOnlyText final : public juce::HostedAudioProcessorParameter
{
public:
    juce::String getParameterID() const override { return "mode"; }
    float getValue() const override { return value; }
    void setValue (float v) override { value = v; }
    float getDefaultValue() const override { return 0.0f; }
    juce::String getName (int) const override { return "Mode"; }
    juce::String getLabel() const override { return {}; }
    // With value at 0.3 a question about 0.9 still gives "Clean". The text of another position can
    // be had only by setting value first.
    juce::String getText (float, int) const override { return value < 0.5f ? "Clean" : "Dirty"; }
    float getValueForText (const juce::String&) const override { return 0.0f; }
    int getNumSteps() const override { return 2; }
    // Neither end of the range, so a control put back to 0 or 1 instead of its old value is
    // noticed.
    float value = 0.3f;
};
} // namespace

TEST_F (ParamListing, BuiltinModulesByWordAndFilter)
{
    // The filter ignores case, and the word comp takes in comp2 as well.
    const auto ratio = host->callTool ("list_params", args ({ { "target", "builtin:comp" }, { "filter", "RATIO" } }));
    ASSERT_TRUE (ratio.isArray()) << juce::JSON::toString (ratio);
    EXPECT_EQ (idsOf (ratio), juce::StringArray ({ "comp_ratio", "comp2_ratio" }));

    const auto comp = host->listParams ("builtin:comp", {});
    EXPECT_EQ (host->listParams ("comp", {}).size(), comp.size()); // no plug-in named so: the same module word
    const auto first = comp[0];
    EXPECT_EQ (first["id"].toString(), "comp_on");
    // Comparing the one-line JSON pins the order of the properties and shows that a switch carries
    // no range.
    EXPECT_EQ (juce::JSON::toString (first, true), R"({"id": "comp_on", "name": "Comp", "value": "Off"})");
    const auto number = comp[2];
    EXPECT_EQ (number["id"].toString(), "comp_ratio");
    EXPECT_EQ (number["min"].toString(), "1.0");
    EXPECT_EQ (number["max"].toString(), "20.0");
    EXPECT_EQ (number["unit"].toString(), "");

    // A word of one or two letters lists only the module of that id.
    EXPECT_EQ (errorOf (host->listParams ("builtin:CE", {})), "No built-in module 'CE'");
    // A filter without a match is answered like an unknown module, though comp exists.
    EXPECT_EQ (errorOf (host->listParams ("builtin:comp", "no such control")), "No built-in module 'comp'");
    EXPECT_EQ (errorOf (host->listParams ("builtin:", {})), "No built-in module ''");
    EXPECT_EQ (errorOf (host->listParams ("foo:bar", {})), "target must be builtin:<module>, slot:<n> or a loaded plugin's name");
    EXPECT_EQ (errorOf (host->listParams ("slot:20", {})), "Slot 20 is empty");
    EXPECT_EQ (errorOf (host->listParams ("slot:-1", {})), "Slot -1 is empty");
    EXPECT_EQ (errorOf (host->listParams ("slot:3", {})), "Slot 3 is empty");
    EXPECT_EQ (errorOf (host->listParams ("", {})), "No built-in module ''");
}

TEST_F (ParamListing, ChoicesAreListedForChoiceParameters)
{
    const auto scale = host->listParams ("builtin:pitch", "scale");
    ASSERT_EQ (scale.size(), 2) << juce::JSON::toString (scale);
    EXPECT_EQ (scale[0]["id"].toString(), "pitch_scale");
    EXPECT_EQ (juce::JSON::toString (scale[0]["choices"], true), R"(["Chromatic", "Major", "Minor", "Minor Pentatonic"])");
    EXPECT_FALSE (scale[0].hasProperty ("min"));
    EXPECT_EQ (scale[1]["id"].toString(), "pitch_scale_mask"); // a number: range and unit, no choices
    EXPECT_EQ ((double) scale[1]["max"], 4095.0);
    EXPECT_FALSE (scale[1].hasProperty ("choices"));
}

TEST_F (ParamListing, HostedControlsSkipDisplaysAndShowOptions)
{
    // Eight controls go in and five are listed. The meter, the name ending in an underscore and a
    // number, and the blank one are dropped; "Band 12" with a space stays.
    const auto d = plugin ("Lister", {
                                         { "in_meter", "Input Meter", "", {}, 0.0f },
                                         { "band12", "Band_12", "", {}, 0.0f },
                                         { "blank", "", "", {}, 0.0f },
                                         { "band", "Band 12", "", {}, 0.0f },
                                         { "gain", "Gain_dB", "dB", {}, 0.5f },
                                         { "speed", "Speed", "", { "Off", "Slow", "Fast" }, 0.5f },
                                         { "voicing", "Voicing", "", numbered ("Voice", 12), 0.0f },
                                         { "one", "Lonely", "", { "Only" }, 0.0f },
                                     });
    ASSERT_TRUE (load (0, d));

    const auto all = host->listParams ("slot:0", {});
    EXPECT_EQ (all["plugin"].toString(), "Lister");
    EXPECT_EQ (namesOf (all), juce::StringArray ({ "Band 12", "Gain_dB", "Speed", "Voicing", "Lonely" }));
    EXPECT_EQ (juce::JSON::toString ((*entryNamed (all, "Speed"))["options"], true), R"(["Off", "Slow", "Fast"])");
    // Three options are written out, but twelve are replaced by a hint to ask again with a filter;
    // the filtered call below then gives the full twelve.
    EXPECT_EQ ((*entryNamed (all, "Voicing"))["options"].toString(), "12 options: list_params with filter 'Voicing'");
    EXPECT_FALSE (entryNamed (all, "Lonely")->hasProperty ("options"));
    // A plain listing leaves the range out. Narrowed by a filter, the same control shows the texts
    // at both ends, 0.000 dB and 1.000 dB.
    EXPECT_FALSE (entryNamed (all, "Gain_dB")->hasProperty ("min"));
    EXPECT_EQ ((*entryNamed (all, "Gain_dB"))["value"].toString(), "0.500 dB");

    const auto voicing = host->listParams ("Lister", "voic");
    ASSERT_EQ (voicing["params"].size(), 1);
    EXPECT_EQ (voicing["params"][0]["options"].size(), 12);

    const auto gain = host->listParams ("slot:0", "gain");
    EXPECT_EQ ((*entryNamed (gain, "Gain_dB"))["min"].toString(), "0.000 dB");
    EXPECT_EQ ((*entryNamed (gain, "Gain_dB"))["max"].toString(), "1.000 dB");
}

TEST_F (ParamListing, ManyControlsAreCutAndKeepTheirValues)
{
    std::vector<ScriptedParam> many;
    for (int i = 0; i < 100; ++i)
        many.push_back ({ "p" + juce::String (i), "Control " + juce::String (i), "", numbered ("Step", 50), 0.37f });
    ASSERT_TRUE (load (2, plugin ("Hundred", many)));

    const auto listed = host->listParams ("Hundred", {});
    // The cut is 32 entries without a filter and 24 with one, although "control" matches the full
    // hundred names.
    EXPECT_EQ (listed["params"].size(), 32);
    EXPECT_EQ (host->listParams ("Hundred", "control")["params"].size(), 24);
    // Compared exactly and over the whole plug-in, because fetching option texts may move a
    // control and must put it back.
    for (int i = 0; i < 100; ++i)
        EXPECT_EQ (hostedParam (2, i).getValue(), 0.37f) << i;
}

TEST (ParamListingWords, TextsAtPositionsLeaveTheControlAsItWas)
{
    auto owned = std::make_unique<ValueOnlyText>();
    auto* control = owned.get();

    // The control ignores the position asked for, so "Dirty" can come back only if it is set to
    // 0.9 for the reading; the next check shows it returned to 0.3.
    EXPECT_EQ (host::textAtValue (*control, 0.9f), "Dirty");
    EXPECT_EQ (control->value, 0.3f);
    EXPECT_EQ (host::positionText (*control, 0.9f), "Dirty");
    EXPECT_EQ (host::positionText (*control, 0.0f), "Clean");
    const auto options = host::optionValues (*control, 40);
    ASSERT_EQ (options.size(), 2u);
    EXPECT_EQ (options[1].second, "Dirty");
    EXPECT_EQ (control->value, 0.3f);
}

TEST_F (ParamListing, SwitchPositionsFollowTheOptionTexts)
{
    const auto d = plugin ("Switches", {
                                           { "bypass", "Bypass", "", { "Off", "On" }, 0.0f },
                                           { "mode", "Mode", "", { "In", "Out" }, 0.0f },
                                           { "bypass2", "Bypass", "", { "In", "Out" }, 0.0f },
                                           { "three", "Power", "", { "Standby", "Active", "Off" }, 0.0f },
                                           { "four", "Model", "", { "A", "B", "C", "D" }, 0.0f },
                                           { "cont", "Level", "dB", {}, 0.5f },
                                       });
    ASSERT_TRUE (load (0, d));
    // Positions are spread evenly over 0 to 1. For "Power", direction 1 picks "Active" at 0.5 and
    // -1 picks "Off" at 1.0. "In" and "Out" swap ends with the name: direction 1 gives "Out" for
    // "Mode" but "In" for "Bypass". Texts without an on or off sense, a continuous control and
    // direction 0 give no position.
    const struct { int index; int direction; std::optional<float> position; } cases[] = {
        { 0, 1, 1.0f },  { 0, -1, 0.0f }, { 1, 1, 1.0f },        { 1, -1, 0.0f },        { 2, 1, 0.0f },
        { 2, -1, 1.0f }, { 3, 1, 0.5f },  { 3, -1, 1.0f },       { 4, 1, std::nullopt }, { 0, 0, std::nullopt },
        { 5, 1, std::nullopt },
    };
    for (const auto& c : cases)
    {
        const auto got = host::switchChoiceValue (hostedParam (0, c.index), c.direction);
        // Stops here on a mismatch, so the expected position below is read just when it exists.
        ASSERT_EQ (got.has_value(), c.position.has_value()) << c.index << " " << c.direction;
        if (got)
        {
            EXPECT_FLOAT_EQ (*got, *c.position) << c.index << " " << c.direction;
        }
    }
}

TEST (ParamListingWords, DisplayOnlyControls)
{
    // An underscore hides a name when a number follows it: "Band_12" and "Out_-3" go, "x_" and
    // "Gain_dB" stay. The word meter counts after another word, as in "Input Meter", but not
    // alone, whereas "Tabs" is hidden even alone.
    const struct { const char* name; bool hidden; } cases[] = {
        { "Input Meter", true }, { "Band_12", true }, { "", true },      { "Band 12", false }, { "Gain_dB", false },
        { "GR VU", true },       { "Out_-3", true },  { "x_", false },   { "meter", false },   { "mid Slider", true },
        { "Tabs", true },        { "Clipper", true }, { "Ratio", false },
    };
    for (const auto& c : cases)
        EXPECT_EQ (host::isDisplayOnlyControl (c.name), c.hidden) << c.name;
}
