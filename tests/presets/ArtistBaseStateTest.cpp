/*
 * Checks how a base document and a rack layout are joined into one state text, and what a
 * processor holds after loading it. The first two tests give makeArtistBaseState small handwritten
 * inputs, including unreadable ones. The next two look at the built states and the layouts they
 * come from. The last loads each state into a processor that already holds a different rack. What
 * each rack should be comes from the helpers in ArtistBaseRacks.h, so a change to a layout has to
 * be made there as well.
 */
#include "ArtistBaseRacks.h"

#include "processor/PresetDocument.h"

namespace artist_base_state_test
{

using namespace zarvik;
using namespace zarvik::test;
using namespace zarvik::test::artistbase;

namespace
{
// Carries session flags, a chain order and a removed-modules list of its own, so the tests can see
// that none of them reaches the state. The tape_input of 3.5 is the setting that has to survive.
const char* const smallDocument = R"({"schema_version": 7, "name": "Small", "style": {"id": "user.small", "name": "Small"},
    "session": {"speech_monitor_armed": true, "speech_monitor_explained": true},
    "effect_order": "from the document", "removed_modules": "tape",
    "modules": {"tape": {"tape_on": false, "tape_input": 3.5}}})";

// Takes over the teardown of RackTest, which delivers posted messages. The last test needs that
// because it puts plug-ins into a rack.
class BaseRackStates : public RackTest
{
};

// Keeps the order of the text, which the tests use to check the order in which keys are laid. A
// text that did not parse to an object gives an empty list.
juce::StringArray keysOf (const juce::var& object)
{
    juce::StringArray keys;
    if (auto* o = object.getDynamicObject())
        for (const auto& p : o->getProperties())
            keys.add (p.name.toString());
    return keys;
}
} // namespace

// The layout lists its keys in a different order from the one expected in the result, so the order
// must come from the function and not from its input. The layout has no removed_modules, and the
// document's own entry must not fill the gap.
TEST (MakeArtistBaseState, LaysTheLayoutOverTheRewrittenDocument)
{
    const auto state = makeArtistBaseState (smallDocument, R"({"hosted_slots": [{"slot": 1, "id": "VST3-Anything"}],
        "effect_order": "comp,pitch", "preset_chain": {"stages": 2}, "send_layout": {"names": ["A"], "order": [2, 1]},
        "hw_units": 3, "send_groups": "lumen:1", "processing_mode": "mixing", "ui_selected_effect": "tape",
        "explicit_params": ["tape_on"]})");
    EXPECT_FALSE (state.containsAnyOf ("\r\n"));

    const auto json = juce::JSON::parse (state);
    // The writer's keys first, then the layout's in their laying order. The document's own rack
    // keys do not pass the document model, and nothing else of the layout is taken.
    EXPECT_EQ (keysOf (json), juce::StringArray ({ "schema_version", "name", "style", "modules", "effect_order",
                                                   "preset_chain", "send_groups", "send_layout", "hw_units", "hosted_slots" }));
    EXPECT_EQ (json["effect_order"].toString(), "comp,pitch");
    EXPECT_EQ ((int) json["preset_chain"]["stages"], 2);
    EXPECT_EQ (json["send_groups"].toString(), "lumen:1");
    EXPECT_EQ ((int) json["hw_units"], 3);
    // The type is asserted because size() also returns 0 for a value that is no array. The layout
    // names a plug-in in slot 1, yet the list has to come out empty.
    ASSERT_TRUE (json["hosted_slots"].isArray());
    EXPECT_EQ (json["hosted_slots"].size(), 0);

    // The document as the writer writes it: current schema, the speech flags cleared.
    EXPECT_EQ ((int) json["schema_version"], PresetDocument::schemaVersion);
    EXPECT_FALSE (json.hasProperty ("session"));
    EXPECT_NEAR ((double) json["modules"]["tape"]["tape_input"], 3.5, 1.0e-9);
}

TEST (MakeArtistBaseState, AnUnreadableDocumentGivesNoStateAndABrokenLayoutNoKeys)
{
    // Covers empty text, text that is not JSON, a value that is no object, an object without any
    // fields, a schema number above the current one and a text cut off in the middle.
    for (const char* document : { "", "not json", "[]", "{}", R"({"schema_version": 99, "modules": {}})", "{\"schema_version\": 7," })
        EXPECT_TRUE (makeArtistBaseState (document, artistBaseLayouts[0]).isEmpty()) << document;

    // The first two do not parse, and the last two parse to something other than an object. In
    // each case the document part still comes through, and the empty hosted_slots is written
    // without the layout's help.
    for (const char* layout : { "", "{\"effect_order\": ", "[1, 2]", "7" })
    {
        const auto json = juce::JSON::parse (makeArtistBaseState (smallDocument, layout));
        EXPECT_EQ (keysOf (json), juce::StringArray ({ "schema_version", "name", "style", "modules", "hosted_slots" })) << layout;
        EXPECT_EQ (json["hosted_slots"].size(), 0) << layout;
    }
}

// The same address on a second call and a build count of 1 show that the states are kept. Applying
// two presets afterwards must not raise the count.
TEST_F (BaseRackStates, AreBuiltOnceAsOneLineStatesOfTheLayouts)
{
    const auto& states = artistBaseStates();
    EXPECT_EQ (&artistBaseStates(), &states);
    EXPECT_EQ (artistBaseStateBuilds(), 1);
    ZarvikProcessor p;
    ASSERT_TRUE (applyArtistPreset (p, "store.default-mixing-template-version-2"));
    ASSERT_TRUE (applyArtistPreset (p, "store.hyperpop"));
    EXPECT_EQ (artistBaseStateBuilds(), 1);

    for (int i = 0; i < artistBaseCount; ++i)
    {
        SCOPED_TRACE (i);
        ASSERT_TRUE (states[(size_t) i].isNotEmpty());
        EXPECT_FALSE (states[(size_t) i].containsAnyOf ("\r\n"));
        const auto json = juce::JSON::parse (states[(size_t) i]);
        const auto layout = juce::JSON::parse (artistBaseLayouts[i]);
        // Compared as text because send_layout is an object. A key absent on both sides would also
        // compare equal here, so the test of the layouts checks that these keys are present.
        for (const char* key : { "effect_order", "removed_modules", "send_groups", "send_layout", "hw_units" })
            EXPECT_EQ (juce::JSON::toString (json[key]), juce::JSON::toString (layout[key])) << key;
        EXPECT_EQ (json["hosted_slots"].size(), 0);
        for (const char* key : { "preset_chain", "processing_mode", "ui_selected_effect", "explicit_params" })
            EXPECT_FALSE (json.hasProperty (key)) << key;

        // The document part is what the document model makes of the embedded text.
        const auto document = PresetDocument::fromJsonText (states[(size_t) i]);
        const auto embedded = PresetDocument::fromJsonText (artistBaseDocuments()[(size_t) i]);
        ASSERT_TRUE (document && embedded);
        EXPECT_EQ (document->values, embedded->values);
        EXPECT_EQ (document->styleId, embedded->styleId);
    }
}

TEST_F (BaseRackStates, LayoutsAreTheDescribedRacks)
{
    // Written in the order the layouts store them, unlike expectedSends, which sorts.
    const char* const sends[4] { "ghost:3,ce1:1,spool:1,lumen:2", "lumen:1", "ghost:3,ce1:1,spool:1,lumen:2", "ghost:3,ce1:1,spool:1,lumen:2" };
    for (int i = 0; i < artistBaseCount; ++i)
    {
        SCOPED_TRACE (i);
        const auto layout = juce::JSON::parse (artistBaseLayouts[i]);
        EXPECT_EQ (keysOf (layout), juce::StringArray ({ "hosted_slots", "effect_order", "removed_modules", "send_groups", "send_layout", "hw_units" }));
        EXPECT_EQ (layout["hosted_slots"].size(), 0);
        // Layouts 0 to 2 leave the console strip out; the state load completes it.
        auto order = expectedOrder (i), removed = expectedRemoved (i);
        // The helpers describe a processor after loading, with the console strip in both lists.
        // Without its four keys the order of layouts 0 to 2 has 71 entries, while layout 3 keeps
        // all 75.
        if (i < 3)
            for (const char* key : { "e4000", "e4000x2", "e4000x3", "e4000x4" })
                order.removeString (key), removed.removeString (key);
        EXPECT_EQ (juce::StringArray::fromTokens (layout["effect_order"].toString(), ",", ""), order);
        // Sorted on both sides, so only the set of removed modules is checked, whereas the chain
        // order above must match entry by entry.
        EXPECT_EQ (sorted (juce::StringArray::fromTokens (layout["removed_modules"].toString(), ",", "")), removed);
        EXPECT_EQ (layout["send_groups"].toString(), sends[i]);
        EXPECT_EQ (juce::JSON::toString (layout["send_layout"], true), R"({"names": ["Delay", "Reverb", "SEND C", "SEND D"], "order": [1, 2, 3, 4]})");
        EXPECT_EQ ((int) layout["hw_units"], 3);
    }
}

TEST_F (BaseRackStates, EachLoadsItsRackOverAFullRack)
{
    for (int i = 0; i < artistBaseCount; ++i)
    {
        // A new processor for each pass, so that nothing left by the previous base can hide a
        // setting the current one fails to load.
        ZarvikProcessor p;
        fillRack (p);
        // These values differ from what document 3 sets, which is 50 for the sustain and 0 for the
        // drive, so the checks below can tell a kept value from a loaded one.
        setParam (p, "pitch_sustain", 80.0f);
        setParam (p, "e4000_on", 1.0f);
        setParam (p, "e4000_drive", 0.7f);
        setParam (p, "out_pan", -0.5f);
        p.setProcessingMode (false);
        p.selectedEffect = "tair";

        restoreText (p, artistBaseStates()[(size_t) i]);
        expectBaseRack (p, i);

        // The state load leaves the mode and the selection as they were; what the document does
        // not list keeps what the load leaves it at: the console strip switched off by the load,
        // its other settings and the pitch rows of the older documents untouched.
        EXPECT_FALSE (p.isLiveMode());
        EXPECT_EQ (p.selectedEffect, "tair");
        EXPECT_TRUE (p.getRemovedModules().contains ("curvex2"));
        EXPECT_EQ (plain (p, "out_pan"), 0.0f);
        // Documents 0 to 2 have no pitch_sustain and no console settings, so 80 and 0.7 stay.
        // Document 3 holds both and overwrites them.
        EXPECT_NEAR (plain (p, "pitch_sustain"), i < 3 ? 80.0f : 50.0f, 1.0e-3f);
        EXPECT_NEAR (plain (p, "e4000_drive"), i < 3 ? 0.7f : 0.0f, 1.0e-3f);

        const auto embedded = PresetDocument::fromJsonText (artistBaseDocuments()[(size_t) i]);
        ASSERT_TRUE (embedded);
        EXPECT_EQ (p.getIntent().presetId, embedded->styleId);
        EXPECT_EQ (p.getIntent().presetName, embedded->name);
        // Matches the prepareToPlay in fillRack, before the processor goes out of scope.
        p.releaseResources();
    }
}

} // namespace artist_base_state_test
