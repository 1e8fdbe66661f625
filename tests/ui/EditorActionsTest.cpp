/*
 * Sends the page's action messages to the editor through receive and checks what comes of them:
 * state pushes, page events, stored credentials and parameter values. The fixture's run helper
 * makes sure there is something new before each action, then sorts the result into no push, a
 * delta or a full snapshot. Editor, processor and credential store keep their state from one
 * action to the next, so the order of calls within a test matters, above all for gestures, preset
 * replacement and the greeting.
 */
#include "params/ParamSpec.h"
#include "processor/ZarvikProcessor.h"
#include "speech/CredentialStore.h"
#include "support/EditorTesting.h"
#include "support/MessageLoop.h"
#include "ui/PlimFxEditor.h"
#include "ui/UiContext.h"
#include "ui/UserPresets.h"

#include <gtest/gtest.h>

#include <limits>

namespace zarvik::test
{
namespace
{
// Builds the object the page would send: the action name with the payload entries beside it at the
// same level, not nested.
juce::var actionMessage (const char* action, std::initializer_list<std::pair<const char*, juce::var>> payload = {})
{
    // The juce::var returned below takes a reference to this object and frees it with the last
    // one, so there is no delete.
    auto* object = new juce::DynamicObject();
    object->setProperty ("action", action);
    for (const auto& [key, value] : payload)
        object->setProperty (key, value);
    return juce::var (object);
}

// A delta is any push whose params object is missing or does not have one entry for each parameter
// spec.
enum class Push
{
    none,
    delta,
    full
};

/** Page actions on an editor whose snapshot always has something new (a meter moves before
    each action), so that a delta push is always seen. */
struct EditorActionsTest : EditorBridgeTest
{
    // Opened by the base class, which is constructed before this member is initialised.
    std::unique_ptr<ui::PlimFxEditor> editor = open();
    float meter = 0.1f;

    // Pushes once up front, so that last() has a snapshot to return and later pushes have
    // something to differ from.
    EditorActionsTest() { editor->pushState (true); }

    /** Runs an action and says which push followed it. */
    Push run (const juce::var& message)
    {
        // Rises with each call and so does not repeat a value. With an unchanged meter, an action
        // that pushes an otherwise equal state could be mistaken for one that does not push.
        meter += 0.01f;
        processor.getChain().peakIn[9].store (meter);
        // The list of states keeps growing, so a push shows up as a larger size after the action.
        const auto before = states (*editor).size();
        editor->receive (message);
        const auto after = states (*editor);
        if (after.size() == before)
            return Push::none;
        // Only the newest state is classified, even if the action caused several pushes.
        const auto params = after.back()["params"].getDynamicObject();
        return params != nullptr && params->getProperties().size() == (int) paramSpecs().size() ? Push::full : Push::delta;
    }

    juce::var last() const { return states (*editor).back(); }
    // The fallback text tells a key that was never stored from one stored as empty text.
    static juce::String credential (const char* key) { return speech::CredentialStore::getString (key, "<none>"); }
};

// Gives the push as text, so that a failed comparison prints a word instead of an enum value.
const char* pushName (Push push)
{
    return push == Push::none ? "none" : push == Push::delta ? "delta" : "full";
}
} // namespace

// The rows run in order on one editor and some build on earlier ones, so moving a row can change
// the push it gets.
TEST_F (EditorActionsTest, EachActionPushesAsItShould)
{
    struct Case
    {
        juce::var message;
        Push push;
    };
    // Between gestureBegin and gestureEnd a setParameter is not pushed; the same action after the
    // end gives a delta. Unknown actions, parameters and voices push nothing, and neither does
    // resetEffect without an effect. The last rows send raw values: JSON text is read like an
    // object, while cut-off JSON, a number and an empty value are dropped. The 100000 open
    // brackets must also end in no push, not in exhausted recursion.
    const Case cases[] = {
        { actionMessage ("resize", { { "scale", 0.5 } }), Push::none },
        { actionMessage ("ready"), Push::full },
        { actionMessage ("activeEffect", { { "effect", "comp" }, { "name", "Comp" } }), Push::delta },
        { actionMessage ("deleteUserPreset", { { "id", "user.gone" } }), Push::full },
        { actionMessage ("renameUserPreset", { { "id", "user.gone" }, { "name", "New" } }), Push::full },
        { actionMessage ("setUserPresetIcon", { { "id", "user.gone" }, { "data", "data:image/png;base64,AA==" } }), Push::full },
        { actionMessage ("saveUserPreset", { { "name", "Mine" } }), Push::delta },
        { actionMessage ("loadUserPreset", { { "id", "user.gone" }, { "loadToken", "t1" } }), Push::full },
        { actionMessage ("refreshUserPresets"), Push::delta },
        { actionMessage ("keepPreset"), Push::delta },
        { actionMessage ("resetEffect", { { "effect", "comp" } }), Push::full },
        { actionMessage ("resetEffect"), Push::none },
        { actionMessage ("chatHistory"), Push::delta },
        { actionMessage ("setUiMode", { { "mode", "simple" } }), Push::delta },
        { actionMessage ("setListeningSounds", { { "enabled", false } }), Push::delta },
        { actionMessage ("cancelLocalAI"), Push::delta },
        { actionMessage ("setHints", { { "enabled", false } }), Push::delta },
        { actionMessage ("setProcessingMode", { { "mode", "mixing" } }), Push::delta },
        { actionMessage ("setGreeting", { { "enabled", false } }), Push::delta },
        { actionMessage ("setVoiceMuted", { { "enabled", true } }), Push::delta },
        { actionMessage ("setReplyVoice", { { "voice", "somebody-else" } }), Push::none },
        { actionMessage ("setReplyVoice", { { "voice", "hBYL7HPH9bAwPUxG2Oby" } }), Push::delta },
        { actionMessage ("tourSpeak", { { "text", "Here is the rack." } }), Push::delta },
        { actionMessage ("testReplyVoice"), Push::delta },
        { actionMessage ("restorePresetSnap", { { "token", 3 }, { "which", "after" } }), Push::none },
        { actionMessage ("robotHidden", { { "hidden", true } }), Push::none },
        { actionMessage ("beginTyping"), Push::delta },
        { actionMessage ("holdTalk", { { "hold", true } }), Push::none },
        { actionMessage ("microphone"), Push::delta },
        { actionMessage ("transaction", { { "label", "Nothing" } }), Push::delta },
        { actionMessage ("undo"), Push::none },
        { actionMessage ("setEffectOrder", { { "ids", juce::Array<juce::var> { "pitch" } } }), Push::full },
        { actionMessage ("gestureBegin", { { "id", "comp_ratio" } }), Push::delta },
        { actionMessage ("setParameter", { { "id", "comp_ratio" }, { "value", 4.0 } }), Push::none },
        { actionMessage ("gestureEnd", { { "id", "comp_ratio" } }), Push::delta },
        { actionMessage ("setParameter", { { "id", "comp_ratio" }, { "value", 5.0 } }), Push::delta },
        { actionMessage ("setParameter", { { "id", "no_such_parameter" }, { "value", 5.0 } }), Push::none },
        { actionMessage ("effectParameter", { { "type", "gestureEnd" }, { "id", "comp_ratio" } }), Push::delta },
        { actionMessage ("noSuchAction"), Push::none },
        { juce::var ("{\"action\":\"setUiMode\",\"mode\":\"normal\"}"), Push::delta },
        { juce::var ("{\"action\":\"setUiMode\""), Push::none },
        { juce::var (juce::String::repeatedString ("[", 100000)), Push::none },
        { juce::var (42), Push::none },
        { juce::var(), Push::none },
    };
    // The message is cut to 80 characters in the failure text, as one row holds 100000 brackets.
    for (const auto& c : cases)
        EXPECT_STREQ (pushName (run (c.message)), pushName (c.push)) << juce::JSON::toString (c.message, true).substring (0, 80);
}

TEST_F (EditorActionsTest, SettingsActionsWriteTheirCredentialsAndState)
{
    // The scale has limits: 2.0 is ten times 0.2, but the width grows only from 614 to 1536, about
    // 2.5 times.
    run (actionMessage ("resize", { { "scale", 0.2 } }));
    EXPECT_EQ (editor->getWidth(), 614);
    EXPECT_EQ (editor->getHeight(), 379);
    run (actionMessage ("resize", { { "scale", 2.0 } }));
    EXPECT_EQ (editor->getWidth(), 1536);
    // NaN compares false with both limits, so a plain clamp would let it through. The width has to
    // stay as it was.
    run (actionMessage ("resize", { { "scale", std::numeric_limits<double>::quiet_NaN() } }));
    EXPECT_EQ (editor->getWidth(), 1536);

    // The selection is kept in the processor as well as shown in the snapshot.
    run (actionMessage ("activeEffect", { { "effect", "comp" }, { "name", "Comp" } }));
    EXPECT_EQ (last()["selectedEffect"].toString(), "comp");
    EXPECT_EQ (processor.selectedEffect, "comp");
    EXPECT_EQ (processor.selectedEffectName, "Comp");
    // The pitch meters are part of the snapshot only while the pitch effect is selected.
    EXPECT_FALSE (last()["meters"].hasProperty ("pitch"));
    run (actionMessage ("activeEffect", { { "effect", "pitch" } }));
    EXPECT_TRUE (last()["meters"].hasProperty ("pitch"));

    run (actionMessage ("setUiMode", { { "mode", "simple" } }));
    EXPECT_EQ (credential ("ui_mode"), "simple");
    EXPECT_EQ (last()["uiMode"].toString(), "simple");
    // A mode that is not text falls back to "normal", and that word is stored instead of the 7.
    run (actionMessage ("setUiMode", { { "mode", 7 } }));
    EXPECT_EQ (credential ("ui_mode"), "normal");

    // Each action is paired with the credential key it writes, as the two names differ.
    const std::pair<const char*, const char*> flags[] = {
        { "setListeningSounds", "listening_sounds" }, { "setHints", "startup_hints" }, { "setGreeting", "voice_greeting" }
    };
    for (const auto& [action, key] : flags)
    {
        run (actionMessage (action, { { "enabled", false } }));
        EXPECT_EQ (credential (key), "0") << action;
        // Stores "1" first, so that the "0" expected next must come from the "yes" message and not
        // from the earlier false.
        run (actionMessage (action, { { "enabled", true } }));
        EXPECT_EQ (credential (key), "1") << action;
        run (actionMessage (action, { { "enabled", "yes" } })); // not a bool: false
        EXPECT_EQ (credential (key), "0") << action;
    }
    // This action causes no push, so the stored credential is what shows its effect.
    run (actionMessage ("robotHidden", { { "hidden", true } }));
    EXPECT_EQ (credential ("robot_hidden"), "1");

    // The mode is compared with its letter case: "Mixing" is not recognised and gives live mode,
    // and only the lower-case word leaves it.
    run (actionMessage ("setProcessingMode", { { "mode", "Mixing" } }));
    EXPECT_TRUE (processor.isLiveMode());
    run (actionMessage ("setProcessingMode", { { "mode", "mixing" } }));
    EXPECT_FALSE (processor.isLiveMode());
    EXPECT_EQ (last()["processingMode"].toString(), "mixing");

    // Muting has to reach three places: the stored setting, the snapshot for the page and the gate
    // in the speech engine.
    run (actionMessage ("setVoiceMuted", { { "enabled", true } }));
    EXPECT_EQ (credential ("voice_muted"), "1");
    EXPECT_TRUE ((bool) last()["voiceMuted"]);
    EXPECT_TRUE (processor.getSpeechEngine().gates.muted.load());

    // This id differs from the expected one only in letter case. There is no push, and the stored
    // id has the mixed-case spelling.
    EXPECT_EQ (run (actionMessage ("setReplyVoice", { { "voice", "PINDPBAJGBCGGH8CN1UB" } })), Push::none);
    EXPECT_EQ (credential ("tts_voice_id"), "pIhFCAjDggVZKc4SE2PO");
    run (actionMessage ("setReplyVoice", { { "voice", "dqO5J24kqT3svPjHNP1O" } }));
    EXPECT_EQ (credential ("tts_voice_id"), "dqO5J24kqT3svPjHNP1O");
    EXPECT_EQ (last()["replyVoice"].toString(), "dqO5J24kqT3svPjHNP1O");
    EXPECT_EQ (editor->getStatusText(), "Voice updated.");

    // The text is 300 characters long and the status keeps the first 200, which is "ab" 100 times.
    run (actionMessage ("tourSpeak", { { "text", juce::String::repeatedString ("ab", 150) } }));
    EXPECT_EQ (editor->getStatusText(), juce::String::repeatedString ("ab", 100));
    EXPECT_TRUE (processor.getSpeechEngine().monitorExplained.load());
    // With no voice set up the test phrase is refused, and the status says so.
    run (actionMessage ("testReplyVoice"));
    ASSERT_FALSE (processor.getSpeechEngine().gates.ttsAvailable.load());
    EXPECT_EQ (editor->getStatusText(), "Voice reply unavailable. Check Voice setup.");

    // Holding to talk goes to the main controller without a push, so the controller is asked
    // directly.
    run (actionMessage ("holdTalk", { { "hold", true } }));
    EXPECT_TRUE (editor->getMainController().hold);

    // Expects a test environment without a local speech model, so the microphone ends in this
    // message.
    run (actionMessage ("microphone"));
    EXPECT_EQ (editor->getStatusText(), "Local Whisper model is missing. Open Voice setup.");

    // The history travels only with the snapshot that answers the request. The push after
    // beginTyping no longer carries it.
    run (actionMessage ("chatHistory"));
    EXPECT_TRUE (last().hasProperty ("chatHistory"));
    run (actionMessage ("beginTyping"));
    EXPECT_FALSE (last().hasProperty ("chatHistory"));
}

TEST_F (EditorActionsTest, PresetActionsReportTheirOutcome)
{
    // No preset has this id, so deleting and renaming have to report failure in savePresetStatus.
    run (actionMessage ("deleteUserPreset", { { "id", "user.gone" } }));
    EXPECT_EQ (last()["savePresetStatus"].toString(), "Could not delete preset.");
    run (actionMessage ("renameUserPreset", { { "id", "user.gone" }, { "name", " New " } }));
    EXPECT_EQ (last()["savePresetStatus"].toString(), "Could not update preset.");
    // A name of spaces only is empty once trimmed and is refused; the next save shows the trimmed
    // name in both the status and the list.
    run (actionMessage ("saveUserPreset", { { "name", "   " } }));
    EXPECT_EQ (last()["savePresetStatus"].toString(), "Could not save preset. Please try another name.");
    run (actionMessage ("saveUserPreset", { { "name", " Mine " } }));
    EXPECT_EQ (last()["savePresetStatus"].toString(), "Saved Mine");
    // Exactly one entry also proves that the blank name saved nothing. It is an ASSERT because the
    // next line reads entry 0.
    ASSERT_EQ (ui::UserPresets::list().size(), 1);
    EXPECT_EQ (ui::UserPresets::list()[0]["display"].toString(), "Mine");

    // A failed load still sends the loading event with the page's token and ok set to false, so
    // the page can tell which load has ended.
    run (actionMessage ("loadUserPreset", { { "id", "user.gone" }, { "loadToken", "t7" } }));
    EXPECT_EQ (editor->getStatusText(), "Could not load this preset.");
    const auto loading = events (*editor, "kivPresetLoading");
    ASSERT_EQ (loading.size(), 1u);
    EXPECT_EQ (loading[0]["token"].toString(), "t7");
    EXPECT_FALSE ((bool) loading[0]["ok"]);
    // Without a token there is no event to send, so the count stays at the one from the load
    // before.
    run (actionMessage ("loadUserPreset", { { "id", "user.gone" } }));
    EXPECT_EQ (events (*editor, "kivPresetLoading").size(), 1u);

    // Sets the waiting preset directly, as if a load had stopped to ask. Keeping the changes has
    // to clear it, or a later "yes" would still load it.
    processor.pendingPresetReplace = "basics.dark-rnb-vocal";
    run (actionMessage ("keepPreset"));
    EXPECT_TRUE (processor.pendingPresetReplace.isEmpty());
    EXPECT_EQ (editor->getStatusText(), "Kept your changes.");

    // The load takes the page's token and ends the page's overlay with it.
    run (actionMessage ("preset", { { "id", "basics.clean-lead-vocal" }, { "display", "Clean Lead Vocal" }, { "loadToken", "t8" } }));
    EXPECT_TRUE (editor->getLoadToken().isEmpty());
    // Reads the last event, because the one for t7 is still in the list.
    EXPECT_EQ (events (*editor, "kivPresetLoading").back()["token"].toString(), "t8");
    EXPECT_EQ (editor->getPresetId(), "basics.clean-lead-vocal");

    // A confirmed replacement loads the waiting preset, which uses up the confirmation.
    processor.pendingPresetReplace = "basics.dark-rnb-vocal";
    // Starts unconfirmed, so the load below can only come from the confirm action.
    processor.replaceConfirmed = false;
    run (actionMessage ("confirmPresetReplace"));
    EXPECT_TRUE (processor.pendingPresetReplace.isEmpty());
    EXPECT_EQ (editor->getPresetId(), "basics.dark-rnb-vocal");
    // A confirmation counts for one load; left at true, it would carry over to the next one.
    EXPECT_FALSE (processor.replaceConfirmed);
}

// While a preset waits for confirmation, typed text is first taken as an answer. Anything that is
// neither a yes nor a no goes on as an ordinary command and leaves the preset waiting.
TEST_F (EditorActionsTest, TypedAnswersSettleAPendingReplacementAndTheRestIsSubmitted)
{
    struct Case
    {
        juce::String typed;
        bool confirms, keeps;
    };
    // Outer spaces and letter case do not matter, but the whole text does: "yesterday" is no
    // "yes", "nope" is no "no", and "keep it dry" is a request about sound and not "keep".
    const Case cases[] = {
        { "Yes please", true, false }, { "yes", true, false },  { " LOAD IT ", true, false }, { "replace", true, false },
        { "no", false, true },         { "No thanks", false, true }, { "keep", false, true },
        { "yesterday", false, false }, { "nope", false, false },     { "keep it dry", false, false },
    };
    for (const auto& c : cases)
    {
        // Set again for each row, since a yes or no in the row before has cleared it.
        processor.pendingPresetReplace = "basics.dark-rnb-vocal";
        processor.replaceConfirmed = false;
        // Events pile up over the rows, so the check looks for one more than before and not for a
        // fixed total.
        const auto switches = events (*editor, "kivPresetSwitch").size();
        run (actionMessage ("textCommand", { { "text", c.typed } }));
        // A confirmation loads the waiting preset at once.
        EXPECT_EQ (events (*editor, "kivPresetSwitch").size(), switches + (c.confirms ? 1u : 0u)) << c.typed;
        EXPECT_FALSE (processor.replaceConfirmed) << c.typed;
        EXPECT_EQ (processor.pendingPresetReplace.isEmpty(), c.confirms || c.keeps) << c.typed;
        // Text passed on as a command appears in the transcript with its outer spaces removed.
        if (! c.confirms && ! c.keeps)
        {
            EXPECT_EQ (editor->getTranscript(), c.typed.trim()) << c.typed;
        }
    }

    // With nothing waiting, the texts below cannot be taken as answers.
    processor.pendingPresetReplace.clear();
    // Typed text is limited to 1000 characters; the other 500 are cut off and the command still
    // goes through.
    run (actionMessage ("textCommand", { { "text", juce::String::repeatedString ("a", 1500) } }));
    EXPECT_EQ (editor->getTranscript().length(), 1000);
    const auto before = editor->getTranscript();
    // Blank text and a value that is not text are both ignored, so the transcript keeps the long
    // command.
    run (actionMessage ("textCommand", { { "text", "   " } }));
    run (actionMessage ("textCommand", { { "text", 12 } }));
    EXPECT_EQ (editor->getTranscript(), before);
    // Lets queued messages run while the editor still exists, before the fixture is torn down.
    drainMessages();
}

TEST_F (EditorActionsTest, AGestureIsOneUndoStepLandingOnTheFinalValue)
{
    auto& context = editor->getContext();
    const auto original = context.paramValue ("comp_ratio");

    run (actionMessage ("gestureBegin", { { "id", "comp_ratio" } }));
    // A second begin for an open gesture adds no second entry. When both keys are present,
    // nativeId is used and id is ignored.
    run (actionMessage ("gestureBegin", { { "nativeId", "comp_ratio" }, { "id", "ignored" } }));
    EXPECT_EQ (editor->getGestureIds(), juce::StringArray { "comp_ratio" });
    // Each value reaches the parameter at once, but none is pushed while the gesture is open.
    for (const double value : { 3.0, 5.5, 7.5 })
        EXPECT_EQ (run (actionMessage ("setParameter", { { "id", "comp_ratio" }, { "value", value } })), Push::none);
    EXPECT_NEAR (context.paramValue ("comp_ratio"), 7.5, 1.0e-4);
    run (actionMessage ("gestureEnd", { { "id", "comp_ratio" } }));
    // The push at the end of the gesture gives the page the final value.
    EXPECT_NEAR ((double) last()["params"]["comp_ratio"], 7.5, 1.0e-4);
    // Ending a gesture that is no longer open must not fail or touch the value.
    run (actionMessage ("gestureEnd", { { "id", "comp_ratio" } }));
    EXPECT_TRUE (editor->getGestureIds().isEmpty());
    EXPECT_NEAR (context.paramValue ("comp_ratio"), 7.5, 1.0e-4);

    // A single undo has to skip 5.5 and 3.0 and return to the value before the gesture.
    run (actionMessage ("undo"));
    EXPECT_NEAR (context.paramValue ("comp_ratio"), original, 1.0e-4);
}

TEST_F (EditorActionsTest, ParameterValuesAreClampedAndNonNumbersDropped)
{
    auto& context = editor->getContext();
    const auto* spec = findParamSpec ("comp_ratio");
    ASSERT_NE (spec, nullptr);

    // Finite values outside the range stop at the limits given by the parameter's spec.
    run (actionMessage ("setParameter", { { "id", "comp_ratio" }, { "value", 1.0e9 } }));
    EXPECT_NEAR (context.paramValue ("comp_ratio"), spec->maxValue, 1.0e-3);
    // Values that are not finite are dropped, so the parameter keeps the maximum reached above.
    for (const auto& bad : { juce::var (std::numeric_limits<double>::quiet_NaN()), juce::var (std::numeric_limits<double>::infinity()) })
    {
        run (actionMessage ("setParameter", { { "id", "comp_ratio" }, { "value", bad } }));
        EXPECT_NEAR (context.paramValue ("comp_ratio"), spec->maxValue, 1.0e-3);
    }
    run (actionMessage ("setParameter", { { "id", "comp_ratio" }, { "value", -1.0e9 } }));
    EXPECT_NEAR (context.paramValue ("comp_ratio"), spec->minValue, 1.0e-3);

    // The mask is checked along with the scale: after this action it has to read -1.
    run (actionMessage ("setParameter", { { "id", "pitch_scale" }, { "value", 1.0 } }));
    EXPECT_NEAR (context.paramValue ("pitch_scale"), 1.0, 1.0e-4);
    EXPECT_NEAR (context.paramValue ("pitch_scale_mask"), -1.0, 1.0e-4);

    // A transaction is one step: out-of-range values clamp, unknown ids and non-numbers are skipped.
    const auto ratio = context.paramValue ("comp_ratio");
    const auto drive = context.paramValue ("clip_drive");
    juce::Array<juce::var> edits;
    // The NaN comes after the valid 4.0 for the same parameter, so accepting it would overwrite
    // the good value and show in the check.
    for (const auto& [id, value] : { std::pair<const char*, juce::var> { "comp_ratio", 4.0 }, { "clip_drive", 99.0 },
                                     { "no_such_parameter", 1.0 },
                                     { "comp_ratio", std::numeric_limits<double>::quiet_NaN() } })
    {
        auto* edit = new juce::DynamicObject();
        edit->setProperty ("id", id);
        edit->setProperty ("value", value);
        edits.add (juce::var (edit));
    }
    // An entry that is no object is skipped and must not stop the rest of the transaction.
    edits.add ("not an object");
    run (actionMessage ("transaction", { { "label", "Two at once" }, { "edits", edits } }));
    EXPECT_NEAR (context.paramValue ("comp_ratio"), 4.0, 1.0e-4);
    EXPECT_NEAR (context.paramValue ("clip_drive"), findParamSpec ("clip_drive")->maxValue, 1.0e-4);
    // One undo has to bring both parameters back, which shows that the edits were not recorded
    // separately.
    run (actionMessage ("undo"));
    EXPECT_NEAR (context.paramValue ("comp_ratio"), ratio, 1.0e-4);
    EXPECT_NEAR (context.paramValue ("clip_drive"), drive, 1.0e-4);
}

// The rotation counter lives in the credential store and so outlasts an editor, while the limit of
// one greeting belongs to each editor.
TEST_F (EditorActionsTest, TheGreetingRotatesAcrossEditorsAndComesOncePerEditor)
{
    // The greeting line shows as the status until the (keyless) voice reports that it cannot play.
    const auto greetAfterReady = [this] (ui::PlimFxEditor& target)
    {
        // The counter names the line to be spoken next, so it has to be read before the greeting
        // moves it on.
        const auto before = speech::CredentialStore::getInt ("greeting_rotation", 0);
        // Ends any speech left from an earlier greeting, so that it cannot get in the way of this
        // one.
        processor.getSpeechEngine().stopSpeaking();
        // No voice is set up in the test, so the gate is opened by hand; otherwise the greeting
        // would have no voice to use.
        processor.getSpeechEngine().gates.ttsAvailable = true;
        target.receive (actionMessage ("ready"));
        // The greeting does not come within receive itself. The moved counter is the sign that it
        // has, with up to 3000 ms to wait.
        runMessageLoopUntil ([before] { return speech::CredentialStore::getInt ("greeting_rotation", 0) != before; }, 3000);
        return ui::PlimFxEditor::greetingLines()[before % 8];
    };

    speech::CredentialStore::setValue ("greeting_rotation", 6);
    EXPECT_EQ (greetAfterReady (*editor), "What's good?");
    EXPECT_EQ (speech::CredentialStore::getInt ("greeting_rotation", -1), 7);
    // The old editor goes first and its queued messages are run, so that nothing from it reaches
    // the new one.
    editor.reset();
    drainMessages();
    editor = open();
    EXPECT_EQ (greetAfterReady (*editor), "Talk to me.");
    EXPECT_EQ (speech::CredentialStore::getInt ("greeting_rotation", -1), 0);

    // A second ready from the same editor does not greet again.
    editor->receive (actionMessage ("beginTyping"));
    editor->receive (actionMessage ("ready"));
    // Waits long enough for an unwanted greeting to show up; the counter has to stay at 0.
    runMessageLoopFor (900);
    EXPECT_EQ (speech::CredentialStore::getInt ("greeting_rotation", -1), 0);

    editor.reset();
    drainMessages();
    // A new editor may greet again and goes on from the stored counter, not from the first
    // editor's starting point.
    editor = open();
    EXPECT_EQ (greetAfterReady (*editor), "Yo. Let's cook.");
    EXPECT_EQ (speech::CredentialStore::getInt ("greeting_rotation", -1), 1);
}

} // namespace zarvik::test
