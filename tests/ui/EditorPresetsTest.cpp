// The editor's preset loading: the page overlay's handshake against its timer, the three ways a
// preset loads with their replies and events, the switch snapshots and their undo, and the
// output held silent while a load runs.

#include "ai/RackChainHost.h"
#include "presets/BasicPresets.h"
#include "processor/ZarvikProcessor.h"
#include "support/EditorTesting.h"
#include "support/MessageLoop.h"
#include "ui/PlimFxEditor.h"
#include "ui/PrefsStore.h"
#include "ui/UiContext.h"

#include <gtest/gtest.h>

#include <thread>

namespace zarvik::test
{
namespace
{
constexpr const char* cleanLead = "basics.clean-lead-vocal";

juce::var presetAction (const char* action, std::initializer_list<std::pair<const char*, juce::var>> payload = {})
{
    auto* object = new juce::DynamicObject();
    object->setProperty ("action", action);
    for (const auto& [key, value] : payload)
        object->setProperty (key, value);
    return juce::var (object);
}

struct EditorPresetsTest : EditorBridgeTest
{
    std::unique_ptr<ui::PlimFxEditor> editor;
    host::RackChainHost& chain = *processor.getChainHost();
    MuteGuard& guard = processor.getHostedRack().stateLoadGuard;

    EditorPresetsTest()
    {
        editor = open();
        // A first opening switches third-party plug-ins off; these tests start with them on.
        ui::PrefsStore::set ("builtinOnly", false);
    }

    ~EditorPresetsTest() override
    {
        editor.reset();
        ui::PrefsStore::set ("builtinOnly", false);
    }

    std::vector<juce::var> loadingEvents() const { return events (*editor, "kivPresetLoading"); }
    std::vector<juce::var> switchEvents() const { return events (*editor, "kivPresetSwitch"); }

    /** The ends of loads the page was told about for `token`. */
    int loadsEnded (const juce::String& token) const
    {
        int n = 0;
        for (const auto& e : loadingEvents())
            n += ! (bool) e["active"] && e["token"].toString() == token ? 1 : 0;
        return n;
    }

    juce::var overlayReady (const juce::var& token)
    {
        return callKivHost (*editor, "presetOverlayReady", { { "token", token } });
    }

    float value (const char* id) { return processor.getState().getRawParameterValue (id)->load(); }
};
} // namespace

//==============================================================================
TEST_F (EditorPresetsTest, TheOverlayAndItsTimerLoadTheQueuedPresetOnceInEitherOrder)
{
    // The page answers first: its call loads, the timer finds nothing left and only lowers the mute.
    editor->queuePresetLoad (cleanLead);
    ASSERT_EQ (editor->getQueuedToken(), "h1");
    ASSERT_EQ (loadingEvents().size(), 1u);
    EXPECT_TRUE ((bool) loadingEvents()[0]["active"]);
    EXPECT_EQ (loadingEvents()[0]["token"].toString(), "h1");
    EXPECT_FALSE (loadingEvents()[0].hasProperty ("plugins"));
    EXPECT_TRUE (chain.presetLoadPending);
    EXPECT_TRUE (guard.isActive());

    EXPECT_EQ (overlayReady ("h1"), juce::var (true));
    EXPECT_EQ (loadsEnded ("h1"), 0); // posted, not run inside the call
    ASSERT_TRUE (runMessageLoopUntil ([&] { return loadsEnded ("h1") == 1; }, 2000));
    EXPECT_EQ (editor->getPresetId(), cleanLead);
    EXPECT_FALSE (chain.presetLoadPending);
    ASSERT_TRUE (runMessageLoopUntil ([&] { return ! guard.isActive(); }, 2000));
    runMessageLoopFor (100);
    EXPECT_EQ (loadsEnded ("h1"), 1);
    EXPECT_EQ (switchEvents().size(), 1u);
    EXPECT_EQ (guard.getHoldCount(), 0);

    // The timer comes first: it loads, and the page's late answer loads nothing more.
    editor->queuePresetLoad ("basics.dark-rnb-vocal");
    ASSERT_EQ (editor->getQueuedToken(), "h2");
    ASSERT_TRUE (runMessageLoopUntil ([&] { return loadsEnded ("h2") == 1; }, 3000));
    EXPECT_EQ (editor->getPresetId(), "basics.dark-rnb-vocal");
    EXPECT_EQ (overlayReady ("h2"), juce::var (true));
    drainMessages();
    runMessageLoopFor (100);
    EXPECT_EQ (loadsEnded ("h2"), 1);
    EXPECT_EQ (switchEvents().size(), 2u);
    EXPECT_FALSE (guard.isActive());
    EXPECT_EQ (guard.getHoldCount(), 0);
}

TEST_F (EditorPresetsTest, StaleEmptyAndRepeatedTokensAreIgnored)
{
    editor->queuePresetLoad (cleanLead);
    editor->queuePresetLoad ("basics.dark-rnb-vocal"); // replaces the first before it ran
    EXPECT_EQ (editor->getQueuedToken(), "h2");
    EXPECT_EQ (guard.getHoldCount(), 2);

    for (const juce::var& token : { juce::var ("h1"), juce::var (""), juce::var(), juce::var (2), juce::var ("H2"), juce::var ("h2 ") })
        overlayReady (token);
    drainMessages();
    EXPECT_EQ (loadsEnded ("h1"), 0);

    overlayReady ("h2");
    overlayReady ("h2");
    ASSERT_TRUE (runMessageLoopUntil ([&] { return ! guard.isActive(); }, 3000));
    runMessageLoopFor (100);
    EXPECT_EQ (loadsEnded ("h1"), 0);
    EXPECT_EQ (loadsEnded ("h2"), 1);
    EXPECT_EQ (editor->getPresetId(), "basics.dark-rnb-vocal");
    // Both timers lowered their mute once; nothing holds it any more.
    EXPECT_EQ (guard.getHoldCount(), 0);

    // A bare call of the pending load with a stale token does nothing either.
    editor->loadPendingPreset ("h1");
    editor->loadPendingPreset ({});
    EXPECT_EQ (switchEvents().size(), 1u);
}

TEST_F (EditorPresetsTest, WithoutAPageOnScreenAQueuedLoadRunsAtOnce)
{
    showing = false;
    chain.loadReplyText = "Here you go.";
    editor->queuePresetLoad (cleanLead);
    EXPECT_EQ (editor->getPresetId(), cleanLead);
    EXPECT_TRUE (editor->getQueuedToken().isEmpty());
    EXPECT_TRUE (loadingEvents().empty());
    EXPECT_FALSE (guard.isActive());
    EXPECT_EQ (editor->getStatusText(), "Here you go.");
    EXPECT_TRUE (chain.loadReplyText.isEmpty());
}

TEST_F (EditorPresetsTest, TheAssistantsReplyAndLabelSurviveTheWaitForTheOverlay)
{
    chain.loadReplyText = "Fresh vocal coming up.";
    chain.nextPresetLabel = "Vocal preset";
    int afterLoads = 0;
    chain.afterPresetLoad = [&afterLoads] { ++afterLoads; };
    editor->queuePresetLoad (cleanLead);
    // The caller clears its texts right after asking.
    chain.loadReplyText.clear();
    chain.nextPresetLabel.clear();

    overlayReady ("h1");
    ASSERT_TRUE (runMessageLoopUntil ([&] { return loadsEnded ("h1") == 1; }, 2000));
    EXPECT_EQ (editor->getStatusText(), "Fresh vocal coming up.");
    EXPECT_EQ (editor->getBuiltPresetLabel(), "Vocal preset");
    EXPECT_EQ (afterLoads, 1);
    EXPECT_EQ (chain.afterPresetLoad, nullptr);
    ASSERT_EQ (switchEvents().size(), 1u);
    EXPECT_EQ (switchEvents()[0]["label"].toString(), "Vocal preset");
    EXPECT_EQ (juce::JSON::toString (loadingEvents().back(), true), R"({"active": false, "token": "h1", "ok": true, "plugins": 0})");
}

//==============================================================================
TEST_F (EditorPresetsTest, ABasicPresetFromTheBrowserRepliesAndRecordsItsSwitch)
{
    processor.unsavedChanges = true;
    processor.replaceConfirmed = true;
    editor->receive (presetAction ("preset", { { "id", cleanLead }, { "display", "Clean Lead Vocal" }, { "loadToken", "p7" } }));

    EXPECT_EQ (editor->getStatusText(), "Switched to Clean Lead Vocal.");
    EXPECT_EQ (editor->getPresetId(), cleanLead);
    EXPECT_FALSE (processor.unsavedChanges);
    EXPECT_FALSE (processor.replaceConfirmed);
    EXPECT_FALSE (processor.presetLoading);
    EXPECT_TRUE (editor->getLoadToken().isEmpty());
    ASSERT_EQ (loadingEvents().size(), 1u);
    EXPECT_EQ (juce::JSON::toString (loadingEvents()[0], true), R"({"active": false, "token": "p7", "ok": true, "plugins": 0})");
    ASSERT_EQ (switchEvents().size(), 1u);
    EXPECT_EQ (juce::JSON::toString (switchEvents()[0], true), R"({"token": 1, "id": "basics.clean-lead-vocal", "label": "Clean Lead Vocal"})");
    EXPECT_EQ (states (*editor).back()["presetId"].toString(), cleanLead);

    // Keeping one's changes right after a load shows that answer, not the load's held reply.
    processor.pendingPresetReplace = "basics.dark-rnb-vocal";
    editor->receive (presetAction ("keepPreset"));
    EXPECT_EQ (states (*editor).back()["status"].toString(), "Kept your changes.");
    editor->pushState (false);
    EXPECT_EQ (editor->getStatusText(), "Kept your changes.");
}

TEST_F (EditorPresetsTest, ABasicPresetThatDoesNotExistFailsWithoutASwitch)
{
    int afterLoads = 0;
    chain.presetLoadPending = true;
    chain.afterPresetLoad = [&afterLoads] { ++afterLoads; };
    editor->receive (presetAction ("preset", { { "id", "basics.x" }, { "loadToken", "p1" } }));

    EXPECT_EQ (editor->getStatusText(), "Could not load this preset.");
    ASSERT_EQ (loadingEvents().size(), 1u);
    EXPECT_EQ (juce::JSON::toString (loadingEvents()[0], true), R"({"active": false, "token": "p1", "ok": false, "plugins": 0})");
    EXPECT_TRUE (switchEvents().empty());
    EXPECT_TRUE (editor->getPresetSwitchTokens().isEmpty());
    EXPECT_FALSE (processor.presetLoading);
    // The step waiting for the load is dropped with it.
    EXPECT_EQ (afterLoads, 0);
    EXPECT_EQ (chain.afterPresetLoad, nullptr);
    EXPECT_FALSE (chain.presetLoadPending);
}

TEST_F (EditorPresetsTest, IdsThatNameNoStyleFailOnTheGeneralPathAndReleaseEverything)
{
    const auto statusBefore = editor->getStatusText();
    const auto turnsBefore = chain.historyJson().size();
    for (const auto& id : { juce::String(), juce::String ("store.no-such-preset"), juce::String ("user.mine"),
                            juce::String ("<img src=x onerror=alert(1)>"), juce::String::repeatedString ("store.", 200000),
                            juce::String ("nothing~double-1"), juce::String ("~") })
    {
        EXPECT_FALSE (editor->loadPreset (id, "Shown")) << id.substring (0, 40);
        EXPECT_FALSE (guard.isActive());
        EXPECT_EQ (guard.getHoldCount(), 0);
        EXPECT_FALSE (processor.presetLoading);
    }
    EXPECT_EQ (editor->getStatusText(), statusBefore);
    EXPECT_EQ (chain.historyJson().size(), turnsBefore);
    EXPECT_TRUE (switchEvents().empty());

    // The face hold was let go: a slot loaded now is announced at once.
    int announced = 0;
    processor.getHostedRack().onSlotConfigured = [&announced] (int) { ++announced; };
    processor.getHostedRack().slotConfigured (3);
    EXPECT_EQ (announced, 1);
    processor.getHostedRack().onSlotConfigured = nullptr;

    // With third-party plug-ins off a user preset id is still no catalogue preset.
    ui::PrefsStore::set ("builtinOnly", true);
    EXPECT_FALSE (editor->loadPreset ("user.mine", {}));
    EXPECT_TRUE (switchEvents().empty());
}

TEST_F (EditorPresetsTest, LoadsThatArriveAfterTheEditorClosedDoNothing)
{
    // A unit the basic preset switches on shows whether it loaded.
    const auto* preset = findBasicPreset (cleanLead);
    ASSERT_NE (preset, nullptr);
    ASSERT_FALSE (preset->modules.empty());
    const auto unitSwitch = juce::String (preset->modules.front()) + "_on";
    setParam (unitSwitch.toRawUTF8(), 0.0f);

    // The assistant's worker asks while the editor is open: the load is posted, not run.
    const auto loader = chain.presetLoader;
    ASSERT_NE (loader, nullptr);
    bool answered = false;
    std::thread worker ([&] { answered = loader (cleanLead); });
    worker.join();
    EXPECT_TRUE (answered);
    // A load queued behind the overlay, then the window closes before anything ran.
    editor->queuePresetLoad (cleanLead);
    editor.reset();

    EXPECT_EQ (chain.presetLoader, nullptr);
    EXPECT_FALSE (loader (cleanLead));
    runMessageLoopFor (2 * ui::PlimFxEditor::presetOverlayWaitMs);
    EXPECT_EQ (value (unitSwitch.toRawUTF8()), 0.0f);
    // The overlay's mute was never lowered by a load that did not run: it ends at its expiry.
    EXPECT_EQ (guard.getHoldCount(), 1);
    guard.lower();
}

} // namespace zarvik::test
