// Catalogue presets through the editor: the chain of zam-plugins a preset asks for, its built-in
// version with third-party plug-ins off, variants, the switch snapshots and their undo, the tidy
// after a switch, the output held silent during a load, and the variation that follows a load.

#include "ai/RackChainHost.h"
#include "host/HostedTestPlugins.h"
#include "host/PluginCatalog.h"
#include "presets/ArtistPresets.h"
#include "presets/BasicPresets.h"
#include "params/ParamSpec.h"
#include "presets/PresetAvailability.h"
#include "processor/EffectKeys.h"
#include "processor/ZarvikProcessor.h"
#include "support/EditorTesting.h"
#include "support/Measure.h"
#include "support/MessageLoop.h"
#include "support/RealtimeGuard.h"
#include "support/Signals.h"
#include "ui/PlimFxEditor.h"
#include "ui/PrefsStore.h"
#include "ui/UiContext.h"

#include <gtest/gtest.h>

namespace zarvik::test
{
namespace
{
// Loads presets through the editor, with the actions its page would send or by direct calls, and
// checks what is left in the hosted rack, the parameters, the processor's flags and the events
// sent to the page. The fixture opens the editor and undoes what a test put into the rack, the
// shared catalogue and the preferences. Switches that succeed are numbered from 1, and that token
// names two snapshots, before and after, which later restores use. A direct load is done when its
// call returns, so results are read at once; a queued load and the variation come only while the
// message loop runs.
juce::var switchAction (const char* action, std::initializer_list<std::pair<const char*, juce::var>> payload = {})
{
    auto* object = new juce::DynamicObject();
    object->setProperty ("action", action);
    for (const auto& [key, value] : payload)
        object->setProperty (key, value);
    return juce::var (object);
}

// The references below point into the processor of the base class, which is built before these
// members and outlives them. The editor is the one part a test may do without at the end, so the
// destructor can close it early.
struct EditorPresetSwitchTest : EditorBridgeTest
{
    std::unique_ptr<ui::PlimFxEditor> editor;
    host::RackChainHost& chain = *processor.getChainHost();
    host::HostedRack& rack = processor.getHostedRack();
    MuteGuard& guard = rack.stateLoadGuard;
    // Descriptions this test put into the shared catalogue. The destructor takes out exactly
    // these, so entries that came from elsewhere stay.
    juce::Array<juce::PluginDescription> added;

    EditorPresetSwitchTest()
    {
        editor = open();
        // A first opening switches third-party plug-ins off; these tests start with them on.
        ui::PrefsStore::set ("builtinOnly", false);
    }

    // The editor closes first, so it is gone while the slots are emptied under it. The catalogue
    // and the preference are reached through static calls and outlast the fixture, so what is left
    // in them would reach the next test.
    ~EditorPresetSwitchTest() override
    {
        editor.reset();
        for (int slot = 0; slot < host::HostedRack::numSlots; ++slot)
            rack.clearSlot (slot);
        auto* catalog = host::PluginCatalog::shared();
        for (const auto& description : added)
            catalog->list.removeType (description);
        ui::PrefsStore::set ("builtinOnly", false);
    }

    // Reads the events anew on each call, so the counts grow through a test and index 1 is the
    // second switch. The editor must still be open.
    std::vector<juce::var> switchEvents() const { return events (*editor, "kivPresetSwitch"); }
    std::vector<juce::var> loadingEvents() const { return events (*editor, "kivPresetLoading"); }
    // Gives the value in the parameter's own units, such as 9.0 for a ratio, not scaled to 0..1.
    // The id must exist, because JUCE returns a null pointer for an unknown one.
    float value (const juce::String& id) { return processor.getState().getRawParameterValue (id)->load(); }

    // Each plug-in is loaded once to fill in its description, which is then listed and noted for
    // removal. The function returns void because the ASSERT macros leave it with a plain return.
    // Call it before the preset loads, since the rack restores only plug-ins the catalogue lists.
    void catalogueZam (std::initializer_list<const char*> names)
    {
        for (const auto* name : names)
        {
            ASSERT_TRUE (zamPluginsInstalled ({ zamPlugin (name) }));
            juce::PluginDescription description;
            ASSERT_NE (loadVst3 (zamPlugin (name), description), nullptr) << name;
            host::PluginCatalog::shared()->list.addType (description);
            added.add (description);
        }
    }

    // Skips empty slots and sorts without regard to case, so a comparison does not depend on which
    // slot a plug-in landed in.
    juce::StringArray loadedNames() const
    {
        juce::StringArray names;
        for (int slot = 0; slot < host::HostedRack::numSlots; ++slot)
            if (auto* instance = rack.slotInstance (slot))
                names.add (instance->getName());
        names.sort (true);
        return names;
    }

    // Takes the same route as a click in the page's browser. The token comes back in the loading
    // event, which lets a test tell its loads apart.
    void pickInBrowser (const juce::String& id, const juce::String& display, const juce::String& token)
    {
        editor->receive (switchAction ("preset", { { "id", id }, { "display", display }, { "loadToken", token } }));
    }
};
} // namespace

//==============================================================================
TEST_F (EditorPresetSwitchTest, ACataloguePresetLoadsItsChainOfZamPluginsAndWithThirdPartyOffItsBuiltInVersion)
{
    catalogueZam ({ "ZamEQ2", "ZamComp", "ZamGEQ31", "ZamVerb", "ZamDelay" });
    const auto turnsBefore = events (*editor, "kivAgentHistory").size();
    pickInBrowser (embeddedPresetId, "Ozzo Grae Template", "z1");

    EXPECT_EQ (loadedNames().joinIntoString (","), "ZamComp,ZamDelay,ZamEQ2,ZamGEQ31,ZamVerb");
    const auto& report = editor->getPresetChain();
    EXPECT_EQ (report["message"].toString(), "Loaded the exact chain (5 plugins).");
    EXPECT_EQ (report["fallback"].toString(), "full");
    EXPECT_EQ ((int) report["needs_installed"], 5);
    EXPECT_EQ (juce::JSON::toString (processor.presetChain, true), juce::JSON::toString (report, true));
    EXPECT_FALSE (chain.builtinVersionLoaded);

    // A pick from the browser sends only the end of the load. The event with active true belongs
    // to queued loads, so the count is 1 and not 2.
    ASSERT_EQ (loadingEvents().size(), 1u);
    // The JSON is compared as text on one line, so the order of the properties is checked along
    // with their values.
    EXPECT_EQ (juce::JSON::toString (loadingEvents()[0], true), R"({"active": false, "token": "z1", "ok": true, "plugins": 5})");
    ASSERT_EQ (switchEvents().size(), 1u);
    EXPECT_EQ (switchEvents()[0]["id"].toString(), embeddedPresetId);
    EXPECT_GT (events (*editor, "kivAgentHistory").size(), turnsBefore);
    // The history lists the newest turn first, so index 0 is the load just made.
    const auto newest = chain.historyJson()[0];
    EXPECT_EQ (newest["request"].toString(), "Load preset Ozzo Grae Template");
    EXPECT_EQ (newest["reply"].toString(), "Built Ozzo Grae Template (closeness 100%)");
    // No artist phrase names this preset: the preset index's line is the reply.
    EXPECT_EQ (editor->getStatusText(), "Ozzo Grae Template loaded.");
    EXPECT_EQ (editor->getPresetReply(), editor->getStatusText());
    EXPECT_FALSE (processor.unsavedChanges);
    EXPECT_FALSE (processor.presetLoading);
    EXPECT_FALSE (guard.isActive());

    // The same preset with third-party plug-ins off: the built-in units play it, no slot is used.
    ui::PrefsStore::set ("builtinOnly", true);
    pickInBrowser (embeddedPresetId, "Ozzo Grae Template", "z2");
    EXPECT_TRUE (loadedNames().isEmpty());
    const auto* row = findArtistPreset (embeddedPresetId);
    ASSERT_NE (row, nullptr);
    EXPECT_EQ (editor->getStatusText(), "Switched to " + artistPresetName (*row) + ".");
    EXPECT_EQ (editor->getPresetId(), embeddedPresetId);
    EXPECT_EQ (juce::JSON::toString (loadingEvents().back(), true), R"({"active": false, "token": "z2", "ok": true, "plugins": 0})");
    ASSERT_EQ (switchEvents().size(), 2u);

    // And back, from the page: the state before the second switch has the chain again.
    editor->receive (switchAction ("restorePresetSnap", { { "token", switchEvents()[1]["token"] }, { "which", "before" } }));
    EXPECT_EQ (loadedNames().size(), 5);
    EXPECT_EQ (juce::JSON::toString (processor.presetChain, true), juce::JSON::toString (report, true));
}

TEST_F (EditorPresetSwitchTest, WithThirdPartyOffAnIdOutsideTheCatalogueResetsToTheDefaultRack)
{
    ui::PrefsStore::set ("builtinOnly", true);
    // Moves the ratio off its default first; without this the reset below could not be told from a
    // load that did nothing.
    setParam ("comp_ratio", 7.0f);
    const auto defaultRatio = findParamSpec ("comp_ratio")->defaultValue;

    EXPECT_TRUE (editor->loadPreset ("store.not-in-the-catalogue", "Night Drive"));
    EXPECT_EQ (editor->getStatusText(), "Switched to Night Drive.");
    EXPECT_NEAR (value ("comp_ratio"), defaultRatio, 1e-4f);
    EXPECT_TRUE (editor->loadPreset ("store.not-in-the-catalogue", {}));
    EXPECT_EQ (editor->getStatusText(), "Switched to the default rack.");
    // The kept reply of the assistant wins over the standard one.
    chain.loadReplyText = "Straight back to basics.";
    EXPECT_TRUE (editor->loadPreset ("store.hyperpop", {}));
    EXPECT_EQ (editor->getStatusText(), "Straight back to basics.");
    // All three loads count as switches, including those that only went back to the default rack,
    // so each can be undone.
    EXPECT_EQ (switchEvents().size(), 3u);
}

TEST_F (EditorPresetSwitchTest, AVariantLoadsTheStyleOfItsBaseAndKeepsItsOwnId)
{
    // The part before the tilde, store.hyperpop, is the base that supplies the style; the whole id
    // is what the editor and the switch event report.
    const auto variant = juce::String ("store.hyperpop~double-1");
    ASSERT_NE (findArtistPreset (variant), nullptr);
    pickInBrowser (variant, {}, "v1");
    EXPECT_EQ (editor->getPresetId(), variant);
    ASSERT_EQ (switchEvents().size(), 1u);
    EXPECT_EQ (switchEvents()[0]["id"].toString(), variant);
    EXPECT_EQ (juce::JSON::toString (loadingEvents().back(), true), R"({"active": false, "token": "v1", "ok": true, "plugins": 0})");
    // No display name was sent, so the recorded request falls back to the full id.
    EXPECT_TRUE (chain.historyJson()[0]["request"].toString() == "Load preset " + variant);

    // A variant whose base names no style fails like any unknown id.
    EXPECT_FALSE (editor->loadPreset ("store.nothing~double-1", {}));
    EXPECT_EQ (switchEvents().size(), 1u);
}

TEST_F (EditorPresetSwitchTest, ANameFromTheIdDropsTheArticleAndTheWordPreset)
{
    // Used by both loops. In the second one the id field holds a reply text and the name field the
    // label expected from it.
    struct Case
    {
        const char* id;
        const char* name;
    };
    // Only the part after the last dot counts, and dashes and underscores become spaces:
    // store.the_big-room_preset gives "the big room preset", then "big room". Case does not matter
    // for the dropped words, but the kept ones retain theirs. The word preset stays when nothing
    // else would be left, as in store.The Preset, which gives "Preset".
    for (const auto& c : { Case { "store.the_big-room_preset", "big room" }, Case { "store.The Preset", "Preset" }, Case { "store.the preset", "preset" },
                           Case { "artist.nyx.dark_wide", "dark wide" }, Case { "no-dots_here", "no dots here" },
                           Case { "store.x.THE  night PRESET", "night" } })
        EXPECT_EQ (ui::PlimFxEditor::presetNameFromId (c.id), c.name) << c.id;

    // The label is what follows "Switched to", wherever that stands in the reply, less one closing
    // full stop. The dot inside "Mr. Smooth" therefore survives, and a reply without those words
    // gives an empty label.
    for (const auto& c : { Case { "Switched to big room.", "big room" }, Case { "Switched to Mr. Smooth.", "Mr. Smooth" },
                           Case { "Here you go.", "" }, Case { "Ok. Switched to Bright", "Bright" } })
        EXPECT_EQ (ui::PlimFxEditor::switchLabelFromReply (c.id), c.name) << c.id;
}

//==============================================================================
TEST_F (EditorPresetSwitchTest, ASwitchIsUndoneFromThePageBeforeAndAfter)
{
    ASSERT_TRUE (editor->switchToPreset ("basics.clean-lead-vocal"));
    // An edit made after the first switch, so the snapshot before the second switch differs from
    // the plain first preset.
    setParam ("comp_ratio", 9.0f);
    processor.unsavedChanges = true;
    ASSERT_TRUE (editor->switchToPreset ("basics.dark-rnb-vocal"));
    const auto ratioAfter = value ("comp_ratio");
    // The second preset must bring another ratio, or the restores below would prove nothing.
    ASSERT_NE (ratioAfter, 9.0f);
    ASSERT_EQ (switchEvents().size(), 2u);
    const auto token = (int) switchEvents()[1]["token"];
    EXPECT_EQ (token, 2);

    // A replacement still waiting for the user's answer must be dropped by a restore, since it was
    // asked about a rack that is no longer there.
    processor.pendingPresetReplace = "basics.waiting";
    editor->receive (switchAction ("restorePresetSnap", { { "token", token }, { "which", "before" } }));
    EXPECT_EQ (editor->getPresetId(), "basics.clean-lead-vocal");
    EXPECT_EQ (value ("comp_ratio"), 9.0f); // the user's change before the switch comes back too
    EXPECT_FALSE (processor.unsavedChanges);
    EXPECT_FALSE (processor.presetLoading);
    EXPECT_TRUE (processor.pendingPresetReplace.isEmpty());
    EXPECT_EQ (states (*editor).back()["presetId"].toString(), "basics.clean-lead-vocal");

    editor->receive (switchAction ("restorePresetSnap", { { "token", token }, { "which", "after" } }));
    EXPECT_EQ (editor->getPresetId(), "basics.dark-rnb-vocal");
    EXPECT_EQ (value ("comp_ratio"), ratioAfter);

    // Unknown and hostile tokens change nothing.
    setParam ("comp_ratio", 3.0f);
    // Token 2 exists, yet the text "2" must not stand in for the number. 1.0e300 does not fit an
    // int, and the empty var stands for a missing token.
    for (const juce::var& bad : { juce::var (0), juce::var (99), juce::var (-1), juce::var (1.0e300), juce::var ("2"), juce::var() })
        editor->receive (switchAction ("restorePresetSnap", { { "token", bad }, { "which", "before" } }));
    EXPECT_EQ (value ("comp_ratio"), 3.0f);
    EXPECT_EQ (editor->getPresetId(), "basics.dark-rnb-vocal");
}

TEST_F (EditorPresetSwitchTest, OnlyTheNewestFortySwitchesCanBeUndone)
{
    const char* ids[] = { "basics.clean-lead-vocal", "basics.dark-rnb-vocal" };
    // Switch i gets token i + 1 and even i loads ids[0], so token 1 and token 41 both load the
    // first preset. With 41 switches and room for 40, token 1 falls out and 2 to 41 remain.
    for (int i = 0; i < 41; ++i)
        ASSERT_TRUE (editor->switchToPreset (ids[i % 2])) << i;

    const auto tokens = editor->getPresetSwitchTokens();
    ASSERT_EQ (tokens.size(), 40);
    EXPECT_EQ (tokens.getFirst(), 2);
    EXPECT_EQ (tokens.getLast(), 41);

    // The first is gone: restoring it leaves the rack as it is.
    setParam ("comp_ratio", 9.5f);
    // The flag picks the snapshot: false is the state before the switch, true the one after it.
    editor->restorePresetSnapshot (1, false);
    EXPECT_EQ (value ("comp_ratio"), 9.5f);
    EXPECT_EQ (editor->getPresetId(), ids[0]);
    // The second still works: before it came the first preset.
    editor->restorePresetSnapshot (2, false);
    EXPECT_EQ (editor->getPresetId(), ids[0]);
    // The id was ids[0] already, from switch 41, so only the changed ratio shows that the restore
    // really ran.
    EXPECT_NE (value ("comp_ratio"), 9.5f);
    editor->restorePresetSnapshot (2, true);
    EXPECT_EQ (editor->getPresetId(), ids[1]);
}

TEST_F (EditorPresetSwitchTest, ASwitchTakesOutTheUnitsItLeftOffAndTheBypassedPlugIns)
{
    // Loaded by the step that runs once the preset is in: a bypassed plug-in and an active one,
    // and a unit the preset leaves off, still on a send.
    juce::String offUnit;
    // Runs inside switchToPreset, after the preset's values are in and before the tidy, so the
    // tidy has something to remove. It may hold offUnit by reference because the switch below
    // finishes while this test is still on the stack.
    chain.afterPresetLoad = [this, &offUnit]
    {
        ASSERT_TRUE (installVst3 (rack, 2, zamPlugin ("ZamComp")));
        ASSERT_TRUE (installVst3 (rack, 9, zamPlugin ("ZamEQ2")));
        rack.setBypassed (9, true);
        // Takes the first unit that the loaded preset left switched off, passing over five keys by
        // name. The null check comes before value(), which would read through a null pointer for a
        // key without an on switch.
        for (const auto& key : processor.getEffectOrder())
            if (key != "gate" && key != "limiter" && key != "input" && key != "output" && key != "pitch"
                && processor.getState().getParameter (key + "_on") != nullptr && value (key + "_on") < 0.5f)
            {
                offUnit = key;
                break;
            }
        ASSERT_TRUE (offUnit.isNotEmpty());
        // Puts the unit back into the rack and on send 2, so that both its removal and the cleared
        // route can be seen afterwards.
        processor.setModuleRemoved (offUnit, false);
        ASSERT_TRUE (processor.setSendRoute (offUnit, 2));
    };
    // The rack restores only plug-ins the catalogue lists.
    catalogueZam ({ "ZamComp", "ZamEQ2" });
    ASSERT_TRUE (editor->switchToPreset ("basics.clean-lead-vocal"));

    ASSERT_TRUE (offUnit.isNotEmpty());
    EXPECT_EQ (processor.getChain().sendRoutes[(size_t) effectKeyIndex (offUnit)].load(), 0) << offUnit;
    EXPECT_TRUE (processor.getRemovedModules().contains (offUnit)) << offUnit;
    // A unit the preset switched on stays.
    EXPECT_FALSE (processor.getRemovedModules().contains (juce::String (findBasicPreset ("basics.clean-lead-vocal")->modules.front())));
    // Slot 2 holds the active plug-in and slot 9 the bypassed one, so only the second is taken
    // out.
    EXPECT_NE (rack.slotInstance (2), nullptr);
    EXPECT_EQ (rack.slotInstance (9), nullptr);
    // The snapshot after the switch is the tidied rack.
    editor->restorePresetSnapshot (1, true);
    EXPECT_NE (rack.slotInstance (2), nullptr);
    EXPECT_EQ (rack.slotInstance (9), nullptr);
}

//==============================================================================
TEST_F (EditorPresetSwitchTest, TheOutputIsHeldSilentDuringALoadAndReleasedAfterwards)
{
    prepare();
    const auto tone = makeSine (48000.0, 440.0, 512, 2, 0.5f);
    juce::MidiBuffer midi;
    const auto renderBlock = [&]
    {
        // The copy allocates memory, so it is made before the guard begins to watch. Every block
        // starts the same tone afresh, which is enough because only peaks are measured.
        auto buffer = tone;
        RealtimeGuard realtime;
        processor.processBlock (buffer, midi);
        EXPECT_TRUE (realtime.clean (RealtimeGuard::Allow::uncontendedLocks));
        return buffer;
    };
    for (int i = 0; i < 8; ++i)
        renderBlock();
    // Proves that the chain passes sound before the load; otherwise the zeros below could have
    // another cause.
    ASSERT_GT (peak (renderBlock(), 0), 0.01f);

    // Queued behind the page's overlay: silent from the queue on.
    editor->queuePresetLoad ("store.hyperpop");
    // Compared with exactly zero: the hold mutes fully and leaves no quiet remainder.
    EXPECT_EQ (peak (renderBlock(), 0), 0.0f);

    // Inside the load, where the chain is rebuilt and its turn recorded, the output stays silent.
    std::vector<float> peaksInside;
    // Renders a block from within the load itself, at the moments the chain reports a change. The
    // callback refers to locals of this test, so it is cleared once the load is over.
    chain.onChainChanged = [&] { peaksInside.push_back (peak (renderBlock(), 0)); };
    // The first queued load has token h1. This call only posts the load; the message loop below
    // runs it.
    callKivHost (*editor, "presetOverlayReady", { { "token", "h1" } });
    ASSERT_TRUE (runMessageLoopUntil ([&] { return ! guard.isActive(); }, 3000));
    chain.onChainChanged = nullptr;
    // Without this check the loop over the peaks would pass even if the callback had never run.
    ASSERT_FALSE (peaksInside.empty());
    for (auto p : peaksInside)
        EXPECT_EQ (p, 0.0f);
    // Holds are counted, so zero means that each raise during the load was matched by a lower.
    EXPECT_EQ (guard.getHoldCount(), 0);

    // Released: the sound fades back in within a few blocks.
    float after = 0.0f;
    // Eight blocks of 512 samples are 4096 samples, about 85 ms at 48 kHz. Only the last block's
    // peak is kept, so the fade may take up the earlier ones.
    for (int i = 0; i < 8; ++i)
        after = peak (renderBlock(), 0);
    EXPECT_GT (after, 0.01f);
    EXPECT_EQ (editor->getPresetId(), juce::String());
    EXPECT_EQ (switchEvents().size(), 1u);
}

TEST_F (EditorPresetSwitchTest, TheVariationFollowsALoadWithoutCountingAsAnEdit)
{
    // A percent-scaled width mix above its cap is brought down, and only the variation does it.
    ASSERT_TRUE (editor->switchToPreset ("store.the-quillo-preset"));
    EXPECT_FALSE (processor.unsavedChanges);
    setParam ("fx_width_mix", 35.0f);
    // Cleared after the test's own change, so that a flag set later would have to come from the
    // variation.
    processor.unsavedChanges = false;
    // The variation runs from the message loop some time after the switch, hence the wait. It
    // brings the width mix from 35 down to 20 and leaves ghost_on at 1.
    ASSERT_TRUE (runMessageLoopUntil ([&] { return value ("ghost_on") == 1.0f && value ("fx_width_mix") == 20.0f; }, 3000));
    EXPECT_FALSE (processor.unsavedChanges);
    EXPECT_FALSE (processor.presetLoading);

    // Edits the user had made before the variation came stay marked as edits.
    ASSERT_TRUE (editor->switchToPreset ("store.hyperpop"));
    setParam ("fx_width_mix", 50.0f);
    processor.unsavedChanges = true;
    // Here 50 comes down to 20 as well, but the flag was set beforehand. The variation must leave
    // it as it found it, neither setting nor clearing it.
    ASSERT_TRUE (runMessageLoopUntil ([&] { return value ("ghost_on") == 0.0f && value ("fx_width_mix") == 20.0f; }, 3000));
    EXPECT_TRUE (processor.unsavedChanges);
}

} // namespace zarvik::test
