/*
 * Looks up, lists and sets the parameters of a plug-in in a rack slot. Each test scripts a plug-in
 * whose parameters are added in a chosen order, installs it straight into a rack and compares the
 * rack's answers with the plug-in's own list, where the position equals the order of adding. Ids,
 * names and positions overlap on purpose, because the order in which they are tried decides which
 * parameter is meant. Empty slots and slot numbers beyond the rack give null, void, an empty list
 * or a default.
 */
#include "HostedTestPlugins.h"
#include "ScriptedPlugin.h"

#include "host/StateLayers.h"

#include <gtest/gtest.h>

#include <limits>

using zarvik::host::HostedRack;
using zarvik::test::ScriptedInstance;
using zarvik::test::installTest;

namespace
{
juce::var textValue (const juce::String& text)
{
    // An object with a "text" property asks for the value to be converted by the parameter's own
    // texts, unlike a plain string, which is read as a number. The `juce::var` takes over the
    // object.
    auto* o = new juce::DynamicObject();
    o->setProperty ("text", text);
    return juce::var (o);
}

/** A text whose hash has its top bit set, so that its three decimal forms all differ. */
juce::String textWithHighHash()
{
    // Tries "param0", "param1" and so on until a hash fits. A hash of 0x80000001, for example,
    // reads 2147483649 unsigned, 1 with the top bit cleared and -2147483647 signed.
    for (int i = 0;; ++i)
        if (const auto t = "param" + juce::String (i); (juce::uint32) t.hashCode() >= 0x80000000u)
            return t;
}
} // namespace

TEST (SlotParameters, FindsAnIdByItsTextOrAnyDecimalFormOfItsHash)
{
    HostedRack rack;
    rack.prepare (48000.0, 512, 2);
    auto plugin = std::make_unique<ScriptedInstance> ("Ids");
    const auto t = textWithHighHash();
    const auto h = (juce::uint32) t.hashCode();
    // The order of adding matters: the unsigned form at index 1 comes before the exact id at index
    // 4, so a search for the text stops at index 1.
    plugin->addScripted ("", "Empty id");
    plugin->addScripted (juce::String (h), "Unsigned");
    plugin->addScripted (juce::String (h & 0x7fffffffu), "Cleared");
    plugin->addScripted (juce::String ((juce::int32) h), "Signed");
    plugin->addScripted (t, "Exact");
    plugin->addScripted ("gain", "Gain");
    // The rack takes the plug-in over; the returned reference is good for as long as the instance
    // stays in its slot.
    auto& p = installTest (rack, 2, std::move (plugin));
    const auto& params = p.getParameters();

    EXPECT_EQ (rack.findSlotParameter (2, "gain"), params[5]);
    EXPECT_EQ (rack.findSlotParameter (2, t), params[1]); // the first parameter that matches any form
    EXPECT_EQ (rack.findSlotParameter (2, juce::String (h)), params[1]);
    EXPECT_EQ (rack.findSlotParameter (2, {}), nullptr);  // even though a parameter's id is empty
    // "Gain" is the parameter's name and differs from its id by case, so the lookup neither
    // searches names nor ignores case in ids.
    EXPECT_EQ (rack.findSlotParameter (2, "Gain"), nullptr);
    EXPECT_EQ (rack.findSlotParameter (3, "gain"), nullptr);
    EXPECT_EQ (rack.findSlotParameter (-1, "gain"), nullptr);
    EXPECT_EQ (rack.findSlotParameter (16, "gain"), nullptr);

    // The signed and cleared forms are found when nothing earlier matches.
    auto& q = installTest (rack, 4, [&]
    {
        auto only = std::make_unique<ScriptedInstance> ("Signed only");
        only->addScripted (juce::String ((juce::int32) h), "Signed");
        only->addScripted (juce::String (h & 0x7fffffffu), "Cleared");
        return only;
    }());
    // Both parameters match a form of the hash; the signed one is returned because it stands first
    // in the list.
    EXPECT_EQ (rack.findSlotParameter (4, t), q.getParameters()[0]);
}

TEST (SlotParameters, ListingFiltersByNameAndKeepsListIndices)
{
    HostedRack rack;
    rack.prepare (48000.0, 512, 2);
    auto plugin = std::make_unique<ScriptedInstance> ("Lister");
    // `addScripted` hands back the new parameter, so its unit can be set here; it is listed under
    // "label".
    plugin->addScripted ("thr", "Threshold", {}, 0.25f).unit = "dB";
    // Three choices lie at 0, 0.5 and 1, so the value 0.5 reads as "Hard".
    plugin->addScripted ("mode", "Mode", { "Soft", "Hard", "Brick" }, 0.5f);
    plugin->addScripted ("thr2", "Side THRESHOLD");
    installTest (rack, 0, std::move (plugin));

    const auto all = rack.paramsToJson (0, {});
    ASSERT_EQ (all.size(), 3);
    juce::StringArray keys;
    for (const auto& p : all[1].getDynamicObject()->getProperties())
        keys.add (p.name.toString());
    // The array fixes the order of the keys as well as their names, so a key moved within the
    // listing fails here.
    EXPECT_EQ (keys, juce::StringArray ({ "index", "id", "name", "label", "value", "text", "min", "max", "default", "steps", "discrete", "automatable" }));
    EXPECT_EQ (all[1]["text"].toString(), "Hard");
    EXPECT_EQ (all[1]["min"].toString(), "Soft");
    EXPECT_EQ (all[1]["max"].toString(), "Brick");
    EXPECT_EQ (all[1]["default"].toString(), "Soft");
    EXPECT_EQ ((int) all[1]["steps"], 3);
    EXPECT_TRUE ((bool) all[1]["discrete"]);
    EXPECT_EQ (all[0]["label"].toString(), "dB");
    EXPECT_NEAR ((double) all[0]["value"], 0.25, 1.0e-9);

    const auto filtered = rack.paramsToJson (0, "THRESH");
    ASSERT_EQ (filtered.size(), 2);
    EXPECT_EQ ((int) filtered[0]["index"], 0);
    // The second match keeps its place in the plug-in's list, 2, and not its place in the filtered
    // result, 1, so the index can still be used to set the parameter.
    EXPECT_EQ ((int) filtered[1]["index"], 2);
    EXPECT_EQ (filtered[1]["id"].toString(), "thr2");

    EXPECT_EQ (rack.paramsToJson (1, {}).size(), 0);
    EXPECT_EQ (rack.paramsToJson (99, {}).size(), 0);

    const auto every = rack.allParamsToJson();
    ASSERT_EQ (every.size(), 1);
    EXPECT_EQ ((int) every[0]["slot"], 0);
    EXPECT_EQ (every[0]["plugin"].toString(), "Lister");
    EXPECT_EQ (every[0]["params"].size(), 3);
}

TEST (SlotParameters, SetsByIndexOrTextReferenceWithinLimits)
{
    struct Case
    {
        juce::var ref;
        juce::var value;
        int index;          // -1: nothing set
        float expected;
    };
    // Numbers outside 0 to 1 are limited, so 1.7 becomes 1 and -0.2 becomes 0, while values that
    // are not finite are refused. A reference that matches nothing leaves the plug-in alone.
    const Case cases[] {
        { 2, 0.5, 2, 0.5f },                      // a number is an index
        { "2", 0.5, 1, 0.5f },                    // a text is an id first ...
        { "two", 0.5, 3, 0.5f },                  // ... then a name, ignoring case
        { juce::int64 (0), 1.7, 0, 1.0f },
        { 0.0, -0.2, 0, 0.0f },
        { "mode", textValue ("Brick"), 4, 1.0f },
        { "free", textValue ("5"), 0, 1.0f },     // a text giving 5 is still limited to 0..1
        { "free", textValue ("-3"), 0, 0.0f },
        { 0, std::numeric_limits<double>::quiet_NaN(), -1, 0.0f },
        { 0, std::numeric_limits<double>::infinity(), -1, 0.0f },
        { 0, "nan", -1, 0.0f },
        { 0, "0.75", 0, 0.75f },
        { 5, 0.5, -1, 0.0f },
        { -1, 0.5, -1, 0.0f },
        { true, 0.5, -1, 0.0f },                  // not a number: the text "1" names nothing
        { juce::var(), 0.5, -1, 0.0f },
    };
    for (const auto& c : cases)
    {
        // A new rack and plug-in for each row, so that every value starts from its scripted one
        // and no row depends on the one before.
        HostedRack rack;
        rack.prepare (48000.0, 512, 2);
        auto plugin = std::make_unique<ScriptedInstance> ("Setter");
        plugin->addScripted ("free", "Free", {}, 0.3f);
        // "2" is the id at index 1 and the name at index 2, and "TWO" is the name at index 3. The
        // number 2, the text "2" and the text "two" thus reach three different parameters.
        plugin->addScripted ("2", "Second", {}, 0.3f);
        plugin->addScripted ("x", "2", {}, 0.3f);
        plugin->addScripted ("y", "TWO", {}, 0.3f);
        plugin->addScripted ("mode", "Mode", { "Soft", "Hard", "Brick" }, 0.0f);
        auto& p = installTest (rack, 6, std::move (plugin));

        const auto result = rack.setSlotParameter (6, c.ref, c.value);
        const auto& params = p.getParameters();
        if (c.index < 0)
        {
            EXPECT_TRUE (result.isVoid()) << c.ref.toString() << " " << c.value.toString();
            // Covers the four parameters that start at 0.3; the "mode" parameter at index 4 starts
            // at 0 and is left out.
            for (int i = 0; i < 4; ++i)
                EXPECT_FLOAT_EQ (params[i]->getValue(), 0.3f);
            continue;
        }
        EXPECT_NEAR (params[c.index]->getValue(), c.expected, 1.0e-6f) << c.ref.toString() << " " << c.value.toString();
        // A successful call returns the parameter's display text for its new value, which a caller
        // can tell from the void of a refusal.
        EXPECT_EQ (result.toString(), params[c.index]->getText (params[c.index]->getValue(), 64));
    }

    HostedRack rack;
    EXPECT_TRUE (rack.setSlotParameter (0, 0, 0.5).isVoid());
    EXPECT_TRUE (rack.setSlotParameter (16, 0, 0.5).isVoid());
}

TEST (SlotParameters, PositionAndBypassReadBackWithDefaults)
{
    HostedRack rack;
    // The fields are set on a slot without a plug-in, so both getters report them whether or not
    // anything is loaded.
    rack.getSlot (3).position = 0;
    rack.getSlot (3).bypassed = true;
    EXPECT_EQ (rack.slotPosition (3), 0);
    EXPECT_TRUE (rack.slotBypassed (3));
    EXPECT_EQ (rack.slotPosition (4), 1);
    EXPECT_FALSE (rack.slotBypassed (4));
    // A slot number outside the rack reads like an untouched slot: position 1, not bypassed.
    EXPECT_EQ (rack.slotPosition (-2), 1);
    EXPECT_FALSE (rack.slotBypassed (16));
}
