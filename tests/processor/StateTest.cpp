/*
 * Checks what a processor writes into its saved state and what it takes back from one. Most tests
 * set up a source, save it as JSON, edit that through objectOf, dropValue or putValue, restore it
 * and read the result through the getters; two tests restore the older binary XML block instead.
 * The last four restore from a second thread, where the hosted slots return through a call posted
 * to the message thread and a guard stays up until then. Those tests join the thread before they
 * run the message loop, which is what lets the posted call run.
 */
#include <gtest/gtest.h>

#include "StateTestSupport.h"
#include "host/PluginCatalog.h"
#include "host/ScriptedPlugin.h"
#include "params/ParamSpec.h"
#include "processor/EffectRouting.h"
#include "support/MessageLoop.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <utility>
#include <iostream>
#include <thread>

using namespace zarvik;
using namespace zarvik::test;

namespace
{
// The reference points into the object that v holds, so edits through it change v itself, and it
// must not outlive v. It throws because a fatal gtest assertion can only be used in a function
// returning void.
juce::DynamicObject& objectOf (juce::var& v)
{
    auto* o = v.getDynamicObject();
    if (o == nullptr)
        throw std::runtime_error ("not an object");
    return *o;
}

/** Removes a parameter from the "modules" groups of a saved state. */
void dropValue (juce::var& json, const char* id)
{
    const auto* spec = findParamSpec (id);
    // A failed ASSERT leaves only this helper; the calling test carries on with the json unedited.
    ASSERT_NE (spec, nullptr);
    // This copies the var but not the object: JUCE vars share a DynamicObject by reference, so the
    // removal below reaches json.
    auto group = json["modules"][spec->module];
    ASSERT_TRUE (group.isObject()) << id;
    group.getDynamicObject()->removeProperty (id);
}

/** Sets a parameter's value in the "modules" groups of a saved state. */
void putValue (juce::var& json, const char* id, float value)
{
    const auto* spec = findParamSpec (id);
    ASSERT_NE (spec, nullptr);
    auto group = json["modules"][spec->module];
    ASSERT_TRUE (group.isObject()) << id;
    group.getDynamicObject()->setProperty (id, value);
}

/** A saved hosted slot holding a scripted plug-in called `name`, which the catalog's format
    manager can create. */
juce::var slotEntry (int slot, const char* name)
{
    // The initialiser of a local static runs once per process, on the first call, so the format is
    // installed a single time however many slots are built. The folder variable is set before
    // shared() is called, and a value already in the environment is kept.
    static const bool formatInstalled = []
    {
        // The catalog of this test process keeps its files in a throw-away folder.
        if (std::getenv ("KIV_RACK_HOSTING_DIR") == nullptr)
            ::setenv ("KIV_RACK_HOSTING_DIR", juce::File::createTempFile ("zuri-state-hosting").getFullPathName().toRawUTF8(), 1);
        test::ScriptedFormat::installInto (host::PluginCatalog::shared()->formats);
        return true;
    }();
    juce::ignoreUnused (formatInstalled);

    const juce::String pluginName (name);
    // The factory outlives this call, so it captures the name by value. A second call with the
    // same name replaces the entry.
    test::ScriptedFormat::factories()[pluginName] = [pluginName] { return std::make_unique<test::ScriptedInstance> (pluginName); };
    // The returned var takes over the raw pointer and frees the object when its last reference
    // goes.
    auto* o = new juce::DynamicObject();
    o->setProperty ("slot", slot);
    o->setProperty ("desc", test::ScriptedFormat::describe (pluginName).createXml()->toString());
    return juce::var (o);
}
} // namespace

TEST (ProcessorState, FreshSaveKeysAndValues)
{
    ZarvikProcessor p;
    const auto text = saveText (p);
    auto json = juce::JSON::parse (text);
    auto& o = objectOf (json);

    EXPECT_EQ ((int) o.getProperty ("schema_version"), PresetDocument::schemaVersion);
    EXPECT_EQ (o.getProperty ("metadata")["plim_version"].toString(), "4.0.0");
    EXPECT_EQ (o.getProperty ("name").toString(), "");
    // The type is checked apart from the value, because the cast below would also accept the text
    // "3" or the double 3.0.
    EXPECT_TRUE (o.getProperty ("hw_units").isInt());
    EXPECT_EQ ((int) o.getProperty ("hw_units"), 3);
    EXPECT_EQ (o.getProperty ("processing_mode").toString(), "live");
    EXPECT_EQ (o.getProperty ("ui_selected_effect").toString(), "pitch");
    // Removed at first: instances 2 to 4 of the sixteen modelled kinds and of the curve equaliser.
    const auto removed = juce::StringArray::fromTokens (o.getProperty ("removed_modules").toString(), ",", "");
    // Seventeen kinds with three extra instances each make 51 keys.
    EXPECT_EQ (removed.size(), 17 * 3);
    for (const auto& key : removed)
        EXPECT_TRUE (key.endsWith ("x2") || key.endsWith ("x3") || key.endsWith ("x4")) << key;
    for (auto* key : { "pre1073x2", "curvex3", "e4000x4", "voicesx2" })
        EXPECT_TRUE (removed.contains (key)) << key;
    EXPECT_TRUE (o.getProperty ("send_groups").isString());
    EXPECT_EQ (o.getProperty ("send_groups").toString(), "");
    EXPECT_EQ (juce::JSON::toString (o.getProperty ("send_layout"), true),
               R"({"names": ["SEND A", "SEND B", "SEND C", "SEND D"], "order": [1, 2, 3, 4]})");
    const auto order = juce::StringArray::fromTokens (o.getProperty ("effect_order").toString(), ",", "");
    ASSERT_EQ (order.size(), 75);
    // Cutting the joined text before ",pre1073x3" leaves the first three keys, which pins the
    // start of the default order.
    EXPECT_EQ (order.joinIntoString (",").upToFirstOccurrenceOf (",pre1073x3", false, false), "pitch,pre1073,pre1073x2");
    // Effect indices expected at the last five of the 75 positions: order[70] has index 6 and
    // order[74] has index 71.
    const int tail[] { 6, 20, 37, 54, 71 };
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ (effectKeyIndex (order[70 + i].toRawUTF8()), tail[i]) << order[70 + i];
    EXPECT_FALSE (o.hasProperty ("preset_chain"));
    EXPECT_TRUE (o.getProperty ("explicit_params").isArray());
    EXPECT_TRUE (o.getProperty ("hosted_slots").isArray());
    EXPECT_EQ (o.getProperty ("hosted_slots").size(), 0);
    EXPECT_NEAR ((float) o.getProperty ("modules")[findParamSpec ("comp_threshold_db")->module]["comp_threshold_db"], -28.0f, 0.01f);

    // The document's keys come first, then the rack keys in their fixed order.
    juce::StringArray keys;
    for (auto& property : o.getProperties())
        keys.add (property.name.toString());
    const juce::StringArray rackKeys { "processing_mode", "ui_selected_effect", "removed_modules", "hw_units",
                                       "effect_order", "send_groups", "send_layout", "explicit_params", "hosted_slots" };
    // "modules" must be the last of the document's own keys, with exactly the nine rack keys after
    // it. If it stood at index 5, there would have to be 5 + 1 + 9 = 15 keys.
    ASSERT_EQ (keys.size(), keys.indexOf ("modules") + 1 + rackKeys.size());
    for (int i = 0; i < rackKeys.size(); ++i)
        EXPECT_EQ (keys[keys.indexOf ("modules") + 1 + i], rackKeys[i]);

    EXPECT_TRUE (text.contains ("\n")); // multi-line layout
    juce::MemoryBlock block;
    p.getStateInformation (block);
    ASSERT_GT (block.getSize(), 0u);
    // The block size must not count a terminating zero: the last byte belongs to the text.
    EXPECT_NE (static_cast<const char*> (block.getData())[block.getSize() - 1], '\0');
}

TEST (ProcessorState, SaveRestoreSaveGivesIdenticalState)
{
    ZarvikProcessor a;
    setParam (a, "comp_threshold_db", -17.5f);
    setParam (a, "tape_on", 1.0f);
    setParam (a, "pre1073x2_on", 1.0f);
    setParam (a, "send2_level", -9.0f);
    auto order = defaultOrderKeys();
    order.move (order.indexOf ("ghost"), 1);
    ASSERT_TRUE (a.setEffectOrder (order));
    ASSERT_TRUE (a.setSendRoute ("tape", 2));
    ASSERT_TRUE (a.setSendRoute ("lumenx3", 4));
    a.setSendLayout (juce::JSON::parse (R"({"names": ["Verb", "Delay", "Wide", "Crush"], "order": [3, 1, 4, 2]})"));
    // A fresh processor starts with this extra instance removed and "clip" present, so the two
    // calls move the list in both directions.
    a.setModuleRemoved ("pre1073x2", false);
    a.setModuleRemoved ("clip", true);
    a.selectedEffect = "tape";
    a.presetChain = juce::JSON::parse (R"({"units": ["tape", "comp"], "level": 2.5})");
    a.setProcessingMode (false);
    a.getHostedRack().restoreState (juce::Array<juce::var> { slotEntry (3, "Fixture") });

    const auto first = saveText (a);
    ZarvikProcessor b;
    restoreText (b, first);
    // Equal text shows that nothing saved was lost or reordered. The getters below show that the
    // values also reached the live processor.
    EXPECT_EQ (saveText (b), first);

    EXPECT_NEAR (plain (b, "comp_threshold_db"), -17.5f, 0.01f);
    EXPECT_EQ (plain (b, "tape_on"), 1.0f);
    EXPECT_EQ (plain (b, "pre1073x2_on"), 1.0f);
    EXPECT_EQ (b.getEffectOrder(), order);
    EXPECT_EQ (routesOf (b), routesOf (a));
    EXPECT_EQ (b.getSendNames(), juce::StringArray ({ "Verb", "Delay", "Wide", "Crush" }));
    EXPECT_EQ (b.getSendOrder(), juce::Array<int> ({ 3, 1, 4, 2 }));
    EXPECT_EQ (b.getRemovedModules(), a.getRemovedModules());
    EXPECT_EQ (b.selectedEffect, "tape");
    EXPECT_FALSE (b.isLiveMode());
    EXPECT_EQ (b.getHostedRack().saveState().size(), 1);
    // No message loop runs in this test: a restore on the message thread brings the rack back and
    // lowers the guard before it returns.
    EXPECT_FALSE (b.getHostedRack().stateLoadGuard.isActive());
}

TEST (ProcessorState, UpgradesKeyedOnHwUnits)
{
    // Expected result for each hw_units value. At 0 the first instances are all removed and
    // switched off; at 1 or -4 they all come back switched on; from 2 the saved list and switches
    // decide. The extra instances are removed and switched off below 3, and follow the document
    // from 3 on.
    struct Case { juce::var hwUnits; bool firstRemoved; float firstSwitch; bool extrasRemoved; float extraSwitch; };
    const Case cases[] = {
        { juce::var(), true, 0.0f, true, 0.0f },    // absent
        { "many", true, 0.0f, true, 0.0f },         // reads as 0
        { 0, true, 0.0f, true, 0.0f },
        { 1, false, 1.0f, true, 0.0f },
        { -4, false, 1.0f, true, 0.0f },
        { 2, false, -1.0f, true, 0.0f },           // -1: the document's own value stays
        { 3, false, -1.0f, false, 1.0f },
        { "7", false, -1.0f, false, 1.0f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.hwUnits.toString());
        ZarvikProcessor source;
        auto json = saveJson (source);
        auto& o = objectOf (json);
        if (c.hwUnits.isVoid())
            o.removeProperty ("hw_units");
        else
            o.setProperty ("hw_units", c.hwUnits);
        // The older list names a first instance twice; the switches carry values to override.
        o.setProperty ("removed_modules", "tape,lumen,tape");
        // The switches start on different sides so that an override shows: at hw_units 0 tape_on
        // goes from 1 to 0, and at 1 cl1b_on goes from 0 to 1.
        putValue (json, "tape_on", 1.0f);
        putValue (json, "cl1b_on", 0.0f);
        putValue (json, "pre1073x2_on", 1.0f);

        ZarvikProcessor p;
        restoreJson (p, json);
        const auto removed = p.getRemovedModules();
        for (const auto& key : firstInstanceKeys())
        {
            const bool listedBefore = key == "tape" || key == "lumen";
            // At 2 only the listed tape and lumen stay removed. At 1 firstSwitch is 1, so the
            // second half is false and even those two must be back.
            EXPECT_EQ (removed.contains (key), c.firstRemoved || (listedBefore && c.firstSwitch < 0.0f)) << key;
        }
        for (const auto& key : extraInstanceKeys())
            EXPECT_EQ (removed.contains (key), c.extrasRemoved) << key;

        EXPECT_EQ (plain (p, "tape_on"), c.firstSwitch < 0.0f ? 1.0f : c.firstSwitch);
        EXPECT_EQ (plain (p, "cl1b_on"), c.firstSwitch < 0.0f ? 0.0f : c.firstSwitch);
        EXPECT_EQ (plain (p, "pre1073x2_on"), c.extraSwitch);
    }
}

TEST (ProcessorState, MissingValuesGetTheirSafeDefaults)
{
    for (int hwUnits : { 3, 1 })
    {
        SCOPED_TRACE (hwUnits);
        ZarvikProcessor source;
        setParam (source, "out_pan", 0.6f);
        auto json = saveJson (source);
        objectOf (json).setProperty ("hw_units", hwUnits);
        // With hw_units 3 an empty list removes nothing by itself, so the removals found below
        // must come from the missing switch.
        objectOf (json).setProperty ("removed_modules", "");
        dropValue (json, "e4000_on");
        dropValue (json, "out_pan");

        ZarvikProcessor p;
        // Differs from both the source's 0.6 and the expected 0, so a value that was merely kept
        // would fail.
        setParam (p, "out_pan", -0.8f);
        restoreJson (p, json);
        // Only the switch of the first instance was dropped, yet all four instances must be
        // removed.
        for (auto* key : { "e4000", "e4000x2", "e4000x3", "e4000x4" })
            EXPECT_TRUE (p.getRemovedModules().contains (key)) << key;
        // With hw_units 1 the upgrade still turns the switch on, although the module is removed.
        EXPECT_EQ (plain (p, "e4000_on"), hwUnits == 1 ? 1.0f : 0.0f);
        EXPECT_EQ (plain (p, "out_pan"), 0.0f);
    }
}

TEST (ProcessorState, SendGroupsAndOrderFromTheState)
{
    ZarvikProcessor p;
    ASSERT_TRUE (p.setSendRoute ("tape", 3));
    ASSERT_TRUE (p.setSendRoute ("width", 1));
    auto custom = defaultOrderKeys();
    custom.move (0, 40);
    ASSERT_TRUE (p.setEffectOrder (custom));

    auto json = saveJson (p);
    // Only comp:2 leaves a route. The 9 lies beyond the four sends, tape has no number, and
    // pitch:1 is not taken either. The routes set above for tape and width must be cleared too.
    objectOf (json).setProperty ("send_groups", "comp:2,pitch:1,comp2:9,tape");
    auto order = defaultOrderKeys();
    // Makes 76 entries with a second "curve" at the end. The result must be the plain default
    // order, neither the longer list nor the custom order p had.
    order.add ("curve");
    objectOf (json).setProperty ("effect_order", order.joinIntoString (","));
    restoreJson (p, json);

    auto expected = std::vector<int> (numEffects, 0);
    expected[1] = 2;
    EXPECT_EQ (routesOf (p), expected);
    EXPECT_EQ (p.getEffectOrder(), defaultOrderKeys());

    // A missing built-in effect also falls back to the default order; an absent key keeps the order.
    ASSERT_TRUE (p.setEffectOrder (custom));
    objectOf (json).setProperty ("effect_order", "tape,comp");
    restoreJson (p, json);
    EXPECT_EQ (p.getEffectOrder(), defaultOrderKeys());
    ASSERT_TRUE (p.setEffectOrder (custom));
    objectOf (json).removeProperty ("effect_order");
    objectOf (json).removeProperty ("send_groups");
    restoreJson (p, json);
    EXPECT_EQ (p.getEffectOrder(), custom);
    // An absent key means different things here: without "effect_order" the custom order stays,
    // but without "send_groups" the comp route from the previous restore is cleared.
    EXPECT_EQ (routesOf (p), std::vector<int> (numEffects, 0));
}

TEST (ProcessorState, WrongTypesAreReadThroughTheirConversions)
{
    ZarvikProcessor p;
    // Names and a hosted slot are set first, so that falling back to the defaults can be told from
    // leaving things alone.
    p.setSendLayout (juce::JSON::parse (R"({"names": ["One", "Two", "Three", "Four"]})"));
    p.getHostedRack().restoreState (juce::Array<juce::var> { slotEntry (1, "Kept?") });
    auto json = saveJson (p);
    auto& o = objectOf (json);
    o.setProperty ("processing_mode", 7);
    o.setProperty ("removed_modules", 12);
    o.setProperty ("ui_selected_effect", "");
    o.setProperty ("send_layout", "names");
    o.setProperty ("send_groups", juce::JSON::parse ("[1, 2]"));
    o.setProperty ("effect_order", 3.5);
    o.setProperty ("hosted_slots", "none");
    o.setProperty ("explicit_params", "comp_on");
    restoreJson (p, json);

    EXPECT_TRUE (p.isLiveMode());
    // The number 12 is read as the text "12" and kept as a removed key.
    EXPECT_TRUE (p.getRemovedModules().contains ("12"));
    EXPECT_EQ (p.selectedEffect, "pitch");
    EXPECT_EQ (p.getSendNames(), juce::StringArray ({ "SEND A", "SEND B", "SEND C", "SEND D" }));
    EXPECT_EQ (p.getEffectOrder(), defaultOrderKeys());
    // Text in place of the array empties the rack; slot 1 from above does not survive.
    EXPECT_EQ (p.getHostedRack().saveState().size(), 0);
}

TEST (ProcessorState, StatesOfOlderSchemasAreUpgraded)
{
    for (int schema = 2; schema <= 6; ++schema)
    {
        SCOPED_TRACE (schema);
        const auto text = R"({"schema_version": )" + juce::String (schema)
                          + R"(, "modules": {"input": {"in_gain_db": 3}}, "effect_order": "ghost,pitch,comp,comp2,limiter,demon,width"})";
        // The expected gain comes from PresetDocument itself, so this test fixes that the
        // processor applies the upgraded value, not what 3 dB becomes in each schema.
        const auto expected = PresetDocument::fromJsonText (text);
        ASSERT_TRUE (expected.has_value());

        ZarvikProcessor p;
        restoreText (p, text);
        ASSERT_EQ (expected->values.count ("in_gain_db"), 1u);
        EXPECT_NEAR (plain (p, "in_gain_db"), expected->values.at ("in_gain_db"), 0.01f);
        // The text names seven of the 75 keys and its leading "ghost" is still honoured, whereas
        // "tape,comp" alone falls back to the default order, which starts with "pitch".
        EXPECT_EQ (p.getEffectOrder()[0], "ghost");
        EXPECT_TRUE (p.getRemovedModules().contains ("pre1073")); // no "hw_units": the oldest layout
        EXPECT_FALSE (p.getHostedRack().stateLoadGuard.isActive());
    }
}

TEST (ProcessorState, OlderXmlStateOfTheParameterTree)
{
    ZarvikProcessor source;
    setParam (source, "comp_threshold_db", -33.0f);
    auto xml = source.getState().copyState().createXml();
    ASSERT_NE (xml, nullptr);
    juce::MemoryBlock legacy;
    juce::AudioProcessor::copyXmlToBinary (*xml, legacy);

    ZarvikProcessor p;
    // The XML holds only the parameter tree, so this route and the removal below must outlive the
    // restore.
    ASSERT_TRUE (p.setSendRoute ("tape", 2));
    p.setModuleRemoved ("clip", true);
    p.setStateInformation (legacy.getData(), (int) legacy.getSize());
    EXPECT_NEAR (plain (p, "comp_threshold_db"), -33.0f, 0.01f);
    EXPECT_EQ (p.getChain().sendRoutes[17].load(), 2);
    EXPECT_TRUE (p.getRemovedModules().contains ("clip"));
    EXPECT_FALSE (p.getHostedRack().stateLoadGuard.isActive());

    // Another root tag, a bad magic number, a block of 8 bytes or a zero length: nothing changes.
    setParam (p, "comp_threshold_db", -20.0f);
    xml->setTagName ("OtherState");
    juce::MemoryBlock wrongTag;
    juce::AudioProcessor::copyXmlToBinary (*xml, wrongTag);
    juce::MemoryBlock badMagic (legacy);
    // Flipping one bit is enough to spoil the magic number; the rest of the block stays valid.
    static_cast<char*> (badMagic.getData())[0] ^= 1;
    juce::MemoryBlock zeroLength (legacy);
    // Bytes 4 to 7 of the block hold the length of the XML text.
    std::memset (static_cast<char*> (zeroLength.getData()) + 4, 0, 4);
    for (auto* block : { &wrongTag, &badMagic, &zeroLength })
    {
        p.setStateInformation (block->getData(), (int) block->getSize());
        EXPECT_NEAR (plain (p, "comp_threshold_db"), -20.0f, 0.01f);
    }
    // The data is good but the size covers only the header, which leaves no text to read.
    p.setStateInformation (legacy.getData(), 8);
    EXPECT_NEAR (plain (p, "comp_threshold_db"), -20.0f, 0.01f);
    EXPECT_FALSE (p.getHostedRack().stateLoadGuard.isActive());
}

TEST (ProcessorState, OlderXmlStateDropsValuesThatAreNotFinite)
{
    ZarvikProcessor source;
    setParam (source, "comp_threshold_db", -33.0f);
    auto xml = source.getState().copyState().createXml();
    ASSERT_NE (xml, nullptr);
    // The third text is a plain number too large for a double, so it becomes infinite only when it
    // is read.
    const std::pair<const char*, const char*> hostile[] { { "fx_mix", "nan" }, { "out_pan", "inf" }, { "out_gain_db", "-1e999" } };
    for (const auto& [id, text] : hostile)
    {
        auto* child = xml->getChildByAttribute ("id", id);
        ASSERT_NE (child, nullptr) << id;
        child->setAttribute ("value", text);
    }
    juce::MemoryBlock legacy;
    juce::AudioProcessor::copyXmlToBinary (*xml, legacy);

    ZarvikProcessor p;
    setParam (p, "fx_mix", 40.0f);
    // A reset to the centre would show as 0. Unlike an out_pan missing from a JSON state, which
    // goes to 0, a non-finite one in the XML leaves the current value.
    setParam (p, "out_pan", -0.5f);
    setParam (p, "out_gain_db", -3.0f);
    p.setStateInformation (legacy.getData(), (int) legacy.getSize());
    EXPECT_NEAR (plain (p, "comp_threshold_db"), -33.0f, 0.01f); // the finite values are taken
    EXPECT_NEAR (plain (p, "fx_mix"), 40.0f, 0.01f);               // the others keep what they were
    EXPECT_NEAR (plain (p, "out_pan"), -0.5f, 0.01f);
    EXPECT_NEAR (plain (p, "out_gain_db"), -3.0f, 0.01f);
    // The raw value is stored apart from the normalised one that plain() reads, so it needs its
    // own check.
    for (const auto& [id, text] : hostile)
        EXPECT_TRUE (std::isfinite (p.getState().getRawParameterValue (id)->load())) << id;
}

TEST (ProcessorState, RestoreOffTheMessageThreadHoldsTheGuardUntilTheRackIsBack)
{
    ZarvikProcessor source;
    source.getHostedRack().restoreState (juce::Array<juce::var> { slotEntry (2, "Posted") });
    const auto state = saveText (source);

    ZarvikProcessor p;
    // With the fake clock standing still, the expiry can be compared exactly instead of within a
    // margin.
    p.millisecondClock = &fakeClock;
    const auto now = fakeNowMs().load();
    std::thread host ([&] { restoreText (p, state); });
    // The posted call cannot run yet, because this thread has not pumped its messages. That makes
    // the state between the two halves of the restore visible: guard up, rack still empty.
    host.join();

    auto& guard = p.getHostedRack().stateLoadGuard;
    EXPECT_TRUE (guard.isActive());
    EXPECT_EQ (guard.getExpiry(), now + 10000u); // the render lets it go after 10 s at most
    EXPECT_EQ (p.getHostedRack().saveState().size(), 0);

    ASSERT_TRUE (runMessageLoopUntil ([&] { return ! guard.isActive(); }, 2000));
    EXPECT_EQ (guard.getHoldCount(), 0);
    ASSERT_EQ (p.getHostedRack().saveState().size(), 1);
    EXPECT_EQ (p.getHostedRack().getSlot (2).description.name, "Posted");
}

TEST (ProcessorState, AStaleHostedRestoreNeverOverwritesANewerOne)
{
    ZarvikProcessor older, newer;
    older.getHostedRack().restoreState (juce::Array<juce::var> { slotEntry (1, "Older") });
    newer.getHostedRack().restoreState (juce::Array<juce::var> { slotEntry (1, "Newer") });
    const auto olderState = saveText (older);
    const auto newerState = saveText (newer);

    ZarvikProcessor p;
    std::thread host ([&] { restoreText (p, olderState); });
    host.join();
    // Runs to its end here, before the older restore waiting in the message queue. Both states use
    // slot 1, so a late older one would replace "Newer".
    restoreText (p, newerState); // e.g. an editor preset load, on the message thread

    auto& guard = p.getHostedRack().stateLoadGuard;
    EXPECT_TRUE (guard.isActive()); // the posted call still holds it
    ASSERT_TRUE (runMessageLoopUntil ([&] { return ! guard.isActive(); }, 2000));
    EXPECT_EQ (p.getHostedRack().getSlot (1).description.name, "Newer");
}

TEST (ProcessorState, APostedRestoreOutlivingItsProcessorDoesNothing)
{
    // The empty rack matters: a restore applied to the wrong processor would clear slot 4 below.
    const auto state = [] { ZarvikProcessor s; return saveText (s); }(); // no hosted slots
    auto p = std::make_unique<ZarvikProcessor>();
    std::thread host ([&] { restoreText (*p, state); });
    host.join();
    // Shows that the posted call is still waiting; otherwise the rest of the test would prove
    // nothing.
    EXPECT_TRUE (p->getHostedRack().stateLoadGuard.isActive());
    // Kept only for the comparison at the end and never dereferenced.
    const void* const freedAt = p.get();
    p.reset();

    // A new processor, very likely at the freed address, holds a slot. Posted work that forgot
    // its processor had gone would restore the empty rack into it and lower its guard.
    auto next = std::make_unique<ZarvikProcessor>();
    next->getHostedRack().restoreState (juce::Array<juce::var> { slotEntry (4, "Kept") });
    // Raised by hand so that a stray release by the old call would bring the count from 1 to 0.
    next->getHostedRack().stateLoadGuard.raise();
    std::atomic<bool> drained { false };
    // Messages run in the order they were posted, so once this one has run, the earlier restore
    // has had its turn.
    ASSERT_TRUE (juce::MessageManager::callAsync ([&drained] { drained = true; }));
    ASSERT_TRUE (runMessageLoopUntil ([&] { return drained.load(); }, 2000)); // the posted restore ran first
    EXPECT_EQ (next->getHostedRack().getSlot (4).description.name, "Kept");
    EXPECT_EQ (next->getHostedRack().stateLoadGuard.getHoldCount(), 1);
    // The allocator need not reuse the address, so a different one earns a note instead of a
    // failure.
    if (next.get() != freedAt)
        std::cout << "note: the new processor did not reuse the freed address\n";
}

TEST (ProcessorState, HostThreadSavesAndRestoresWhileTheMessageThreadEdits)
{
    ZarvikProcessor p;
    const auto initial = saveText (p);
    std::atomic<bool> stop { false };
    std::atomic<int> badSaves { 0 };
    std::thread host ([&]
    {
        for (int i = 0; i < 16; ++i)
        {
            const auto json = saveJson (p);
            if (! json.isObject() || json["effect_order"].toString().isEmpty())
                ++badSaves;
            // Even rounds go back to the initial state, odd rounds restore what was just saved
            // while edits were under way.
            restoreText (p, i % 2 == 0 ? initial : juce::JSON::toString (json));
        }
        // Ends the editing loop below, which has no other exit.
        stop = true;
    });

    auto order = defaultOrderKeys();
    for (int i = 0; ! stop; ++i)
    {
        p.setModuleRemoved ("clip", i % 2 == 0);
        p.setSendLayout (juce::JSON::parse (i % 2 == 0 ? R"({"names": ["One"], "order": [2]})" : R"({"names": ["Two"], "order": [3]})"));
        // Moving a key only permutes the list, so it stays a complete order. At i = 11 the key at
        // 11 goes to 77 % 75 = 2.
        order.move (i % numEffects, (i * 7) % numEffects);
        p.setEffectOrder (order);
        p.setSendRoute ("tape", i % 5);
    }
    host.join();
    EXPECT_EQ (badSaves.load(), 0);
    auto& guard = p.getHostedRack().stateLoadGuard;
    // The editing loop never pumps messages, so the posted restores have piled up and the guard
    // falls only after they have run.
    ASSERT_TRUE (runMessageLoopUntil ([&] { return ! guard.isActive(); }, 5000));
    EXPECT_EQ (guard.getHoldCount(), 0);
    // Which edit or restore came last depends on timing, so only the sizes can be fixed. Four
    // sends must remain although each edit lists just one.
    EXPECT_EQ (p.getEffectOrder().size(), numEffects);
    EXPECT_EQ (p.getSendOrder().size(), 4);
}
