/*
 * Takes the messages the web page sends and turns them into work on the processor, the presets,
 * the speech engine and the parameters. A message, as JSON text or as an object, is parsed and
 * checked, then compared with one action name after another; a branch that matches does its work
 * and returns. Changes go into the editor's fields, such as the status text, and commonly end in a
 * state push that shows the page the result. Parameter edits come last and go to a handler of
 * their own, which expects a drag as begin, values, end. That handler keeps the drag's start and
 * newest value by parameter id, so that a whole drag becomes one undoable change.
 */
#include "ui/PlimFxEditor.h"

#include "ai/ChainAgent.h"
#include "ai/RackChainHost.h"
#include "compat/WebBridge.h"
#include "params/ParamSpec.h"
#include "processor/ZarvikProcessor.h"
#include "speech/CredentialStore.h"
#include "speech/SpeechProviders.h"
#include "ui/SpeechText.h"
#include "ui/UiContext.h"
#include "ui/UsageProfile.h"
#include "ui/UserPresets.h"

#include <algorithm>
#include <cmath>

namespace zarvik::ui
{
namespace pageactions
{
/** A payload text; anything that is not a text reads as empty. */
juce::String textOf (const juce::var& message, const char* key)
{
    const auto& value = message[key];
    return value.isString() ? value.toString() : juce::String();
}

/** A payload flag; anything that is not a bool reads as false. */
bool flagOf (const juce::var& message, const char* key)
{
    // The type is checked first because a JUCE var converts on its own: without isBool a number 1
    // would read as true.
    const auto& value = message[key];
    return value.isBool() && (bool) value;
}

/** A payload number; anything that is not a number reads as 0 (a non-finite one stays as it is,
    for the callers that must drop it). */
double numberOf (const juce::var& message, const char* key)
{
    // A bool or a numeric text also reads as 0 here, so a caller with a range ends at the value in
    // it nearest to 0.
    const auto& value = message[key];
    return (value.isDouble() || value.isInt() || value.isInt64()) ? (double) value : 0.0;
}

/** A credential flag written as "1" or "0". */
void setCredentialFlag (const char* key, bool on)
{
    speech::CredentialStore::setValue (key, on ? "1" : "0");
}

constexpr int greetingDelayMs = 700;
constexpr int visualInsertDelayMs = 700;
constexpr int visualBubbleDelayMs = 1100;
constexpr int choiceRecheckMs = 60;
// Longer text is cut to this length, not refused.
constexpr int maxTypedCharacters = 1000;
constexpr int maxTourCharacters = 200;
// The deepest nesting a text message may have. It is measured on the raw text, before the JSON
// parser sees it.
constexpr int maxMessageDepth = 64;
} // namespace pageactions

const juce::StringArray& PlimFxEditor::greetingLines()
{
    // The order matters: the stored rotation number is an index into this list, and the voice test
    // speaks entry 0.
    static const juce::StringArray lines { "Yo. Let's cook.", "What artist you want?", "Session's live.", "Ready to record.",
                                           "Name an artist.", "We in the booth.", "What's good?", "Talk to me." };
    return lines;
}

const juce::StringArray& PlimFxEditor::replyVoices()
{
    // Doubles as the list of permitted values: a voice the page asks for is stored only when it is
    // found here.
    static const juce::StringArray voices { "pInDPBaJgbCGGh8CN1UB", "hBYL7HPH9bAwPUxG2Oby", "BEHWOHYs2ss9ytPLvPoX",
                                            "bz1VToJEFs69Sm0qjSxq", "LlyXfW8o84G6woH7W5pr", "dqG3M40xnG6szOlASM4S" };
    return voices;
}

void PlimFxEditor::armSpeechMonitor()
{
    auto& speech = processor.getSpeechEngine();
    speech.setMonitorArmed (true);
    speech.monitorExplained.store (true);
}

void PlimFxEditor::confirmPresetReplace()
{
    if (processor.pendingPresetReplace.isEmpty())
        return;
    // The id is copied and the pending one emptied before the load starts, so a second
    // confirmation finds nothing pending and returns above. The confirmed flag has to be up before
    // switchToPreset runs.
    const auto id = processor.pendingPresetReplace;
    processor.pendingPresetReplace.clear();
    processor.replaceConfirmed = true;
    switchToPreset (id);
}

void PlimFxEditor::keepPreset()
{
    processor.pendingPresetReplace.clear();
    // The user's answer shows, not a reply still held from the load before it.
    presetReply.clear();
    statusText = "Kept your changes.";
    pushState (false);
}

void PlimFxEditor::relistUserPresets (bool ok, bool renameCurrent, const juce::String& id, const juce::String& name)
{
    if (ok)
    {
        // The list is read again only after a successful change; a failure leaves the list as it
        // was and alters just the status.
        userPresets = UserPresets::list();
        // Only a rename of the preset in use passes the new name on. An icon change calls with
        // renameCurrent false and an empty name, which must not replace the current one.
        if (renameCurrent && id == context->currentPresetId())
            processor.getIntent().setCurrentPreset (id, name);
        saveStatus = "Preset updated.";
    }
    else
    {
        saveStatus = "Could not update preset.";
    }
    pushState (true);
}

void PlimFxEditor::runGreeting()
{
    auto& speech = processor.getSpeechEngine();
    // Looked at when the delay has run out, not when the greeting was planned, since the user may
    // have begun to talk in between. A greeting dropped here does not advance the rotation, and it
    // is not tried again because greetingDone is already set.
    const auto state = speech.getState();
    if (! speech.gates.ttsAvailable.load() || state == speech::SpeechEngine::State::listening
        || state == speech::SpeechEngine::State::speaking)
        return;

    armSpeechMonitor();
    // Text that is no number reads as 0 and a negative number is raised to 0, so the index below
    // cannot be negative. With eight lines, a stored 7 speaks the last line and stores 0; a stored
    // 10 speaks index 2 and stores 3.
    const int n = std::max (0, speech::CredentialStore::getString ("greeting_rotation", "0").getIntValue());
    statusText = greetingLines()[n % greetingLines().size()];
    speech::CredentialStore::setValue ("greeting_rotation", (n + 1) % greetingLines().size());
    speakReply (statusText);
    pushState (false);
}

//==============================================================================
void PlimFxEditor::receive (const juce::var& messageIn)
{
    using namespace pageactions;
    namespace credentials = speech::CredentialStore;

    auto message = messageIn;
    if (message.isString())
    {
        const auto text = message.toString();
        juce::var parsed;
        // The depth check must come before the parse, because the parser recurses once per level
        // and deep nesting would use up the stack.
        if (compat::webwire::jsonNestingDepth (text.toStdString()) > maxMessageDepth || juce::JSON::parse (text, parsed).failed())
            return;
        message = parsed;
    }
    if (! message.isObject())
        return;

    auto action = textOf (message, "action");
    if (action.isEmpty())
        return;

    auto& speech = processor.getSpeechEngine();
    // The delayed calls below capture this pointer, not the editor itself, as the window may be
    // closed before they run.
    const SafePointer<PlimFxEditor> safe (this);

    if (action == "resize")
    {
        const auto scale = numberOf (message, "scale");
        // A NaN would pass through the clamp unchanged, and converting it to int is undefined.
        if (! std::isfinite (scale))
            return;
        const auto clamped = std::clamp (scale, minScale, 1.0);
        // A missing scale reads as 0 and is clamped to 0.4, which gives 614.4 by 379.2 and rounds
        // to 614 by 379, the minimum size. A scale of 0.98 gives 1505 by 929.
        setSize ((int) std::nearbyint (designWidth * clamped), (int) std::nearbyint (designHeight * clamped));
        return;
    }

    if (action == "ready")
    {
        // A page that has just loaded holds no state, so it gets everything and not only the
        // changes. The same happens each time the page reports ready, for example after a reload.
        pushState (true);

        const auto insertId = juce::SystemStats::getEnvironmentVariable ("KIV_VISUAL_INSERT", {});
        if (insertId.isNotEmpty())
            juce::Timer::callAfterDelay (visualInsertDelayMs, [safe, insertId]
            {
                if (safe == nullptr)
                    return;
                auto& rack = safe->processor.getHostedRack();
                juce::String error;
                // The anchor is set only when the plug-in loaded into slot 0. The open event below
                // goes out in both cases.
                if (rack.loadById (0, insertId, error))
                    rack.setAnchor (0, 0, true);
                safe->sendVisualOpen();
            });

        if (juce::SystemStats::getEnvironmentVariable ("KIV_VISUAL_BUBBLE", {}) == "1")
            juce::Timer::callAfterDelay (visualBubbleDelayMs, [safe]
            {
                if (safe != nullptr)
                    safe->sendVisualBubble();
            });

        // The flag is raised when the greeting is planned, so a page that reports ready twice is
        // greeted once. If greetings are off or the voice is muted the flag stays down, and a
        // later ready can still greet.
        if (! greetingDone && credentials::getString ("voice_greeting", "1") != "0"
            && credentials::getString ("voice_muted", "0") != "1")
        {
            greetingDone = true;
            juce::Timer::callAfterDelay (greetingDelayMs, [safe]
            {
                if (safe != nullptr)
                    safe->runGreeting();
            });
        }
        return;
    }

    if (action == "activeEffect")
    {
        selectedEffect = textOf (message, "effect");
        {
            // The lock covers only the processor's copies and is released at the end of this
            // block, before the state push.
            const juce::ScopedLock sl (processor.layoutLock);
            processor.selectedEffect = selectedEffect;
            processor.selectedEffectName = textOf (message, "name");
        }
        lastStateJson.clear();
        pushState (false);
        return;
    }

    if (action == "deleteUserPreset")
    {
        if (UserPresets::remove (textOf (message, "id")))
        {
            userPresets = UserPresets::list();
            saveStatus = "Preset moved to Trash.";
        }
        else
        {
            saveStatus = "Could not delete preset.";
        }
        pushState (true);
        return;
    }

    if (action == "renameUserPreset")
    {
        const auto id = textOf (message, "id");
        // Trimmed once here, so the name that is stored and the name given to the current preset
        // are the same.
        const auto name = textOf (message, "name").trim();
        relistUserPresets (UserPresets::rename (id, name), true, id, name);
        return;
    }

    if (action == "setUserPresetIcon")
    {
        const auto id = textOf (message, "id");
        relistUserPresets (UserPresets::setIcon (id, textOf (message, "data")), false, id, {});
        return;
    }

    if (action == "saveUserPreset")
    {
        const auto name = textOf (message, "name").trim();
        juce::String newId;
        if (UserPresets::save (processor, name, newId))
        {
            userPresets = UserPresets::list();
            presetId = newId;
            builtPresetLabel.clear();
            saveStatus = "Saved " + name;
        }
        else
        {
            saveStatus = "Could not save preset. Please try another name.";
        }
        pushState (false);
        return;
    }

    if (action == "loadUserPreset")
    {
        const auto id = textOf (message, "id");
        // Emptied before the load is tried, so the label of a built preset is gone even when this
        // load fails.
        builtPresetLabel.clear();
        const bool ok = UserPresets::load (processor, id);
        if (ok)
        {
            // These steps run only after a successful load. The editor's chain and selected effect
            // are brought in line with the processor, and follow-ups that belonged to the earlier
            // state are dropped; after a failure the old preset id and selection stay.
            processor.getChainHost()->routeGhostToSend();
            {
                const juce::ScopedLock sl (processor.layoutLock);
                presetChain = processor.presetChain;
                processor.selectedEffect = "pitch";
            }
            processor.getTextPipeline().clearFollowUps();
            presetId = id;
            selectedEffect = "pitch";
            statusText = "Loaded your preset.";
        }
        else
        {
            statusText = "Could not load this preset.";
        }
        pushState (true);
        // Sent on failure too, or the page's loading overlay would be left waiting. It follows the
        // full push, so the new state is sent before the overlay is told to end.
        sendPresetLoading (false, textOf (message, "loadToken"), ok);
        return;
    }

    if (action == "refreshUserPresets")
    {
        userPresets = UserPresets::list();
        pushState (false);
        return;
    }

    if (action == "confirmPresetReplace")
    {
        confirmPresetReplace();
        return;
    }

    if (action == "keepPreset")
    {
        keepPreset();
        return;
    }

    if (action == "preset")
    {
        const auto id = textOf (message, "id");
        const auto display = textOf (message, "display");
        learnUsage ("preset", display.isNotEmpty() ? display : id);
        buildUserProfile();
        // The load empties the preset id itself once it has kept it for the switch's undo.
        loadToken = textOf (message, "loadToken");
        loadPreset (id, display);
        return;
    }

    if (action == "resetPreset")
    {
        processor.resetRackToDefaults();
        return;
    }

    if (action == "resetEffect")
    {
        const auto effect = textOf (message, "effect");
        if (effect.isEmpty())
            return;
        // The group is opened before the commit and closed after it, so the reset of the whole
        // module falls under one labelled undo entry.
        context->beginUndoGroup ("Reset " + effect);
        auto& intent = processor.getIntent();
        intent.commit (intent.stageModuleReset (effect), 0, {});
        context->endUndoGroup();
        lastStateJson.clear();
        pushState (true);
        return;
    }

    if (action == "chatHistory")
    {
        chatHistoryDirty = true;
        pushState (false);
        return;
    }

    if (action == "setUiMode")
    {
        // Anything but "simple", a missing mode included, is stored as "normal", so the setting
        // holds one of two values.
        credentials::setValue ("ui_mode", textOf (message, "mode") == "simple" ? "simple" : "normal");
        pushState (false);
        return;
    }

    if (action == "setListeningSounds" || action == "setHints" || action == "setGreeting")
    {
        // The three switches differ only in the key they write. The greeting one is read when the
        // page reports ready, so changing it does not speak or stop anything now.
        const char* key = action == "setListeningSounds" ? "listening_sounds" : action == "setHints" ? "startup_hints" : "voice_greeting";
        setCredentialFlag (key, flagOf (message, "enabled"));
        pushState (false);
        return;
    }

    if (action == "setupLocalAI" || action == "cancelLocalAI")
    {
        // The model pointer may be null; the request is then ignored, but the page still gets its
        // push.
        if (const auto& model = processor.getLocalModel())
        {
            if (action == "setupLocalAI")
                model->setup();
            else
                model->cancel();
        }
        pushState (false);
        return;
    }

    if (action == "setProcessingMode")
    {
        // Only the exact text "mixing" passes false; any other or missing mode passes true.
        processor.setProcessingMode (textOf (message, "mode") != "mixing");
        pushState (false);
        return;
    }

    if (action == "setVoiceMuted")
    {
        const bool muted = flagOf (message, "enabled");
        // The stored flag is what the greeting and the tour read later, while the engine is told
        // separately for now. Speech already under way is stopped as its own step.
        setCredentialFlag ("voice_muted", muted);
        speech.setMuted (muted);
        if (muted)
            speech.stopSpeaking();
        pushState (false);
        return;
    }

    if (action == "setReplyVoice")
    {
        const auto voice = textOf (message, "voice");
        if (! replyVoices().contains (voice))
            return;
        // The running turn and the speech end before the provider is replaced, so no reply starts
        // in one voice and goes on in another. The provider is replaced only after the choice was
        // stored.
        mainController->cancel();
        speech.stopSpeaking();
        if (credentials::setValue ("tts_voice_id", voice))
        {
            speech.setProviders (std::make_unique<speech::ElevenLabsTts>(), nullptr);
            statusText = "Voice updated.";
        }
        else
        {
            statusText = "Could not save the voice choice.";
        }
        pushState (false);
        return;
    }

    if (action == "tourSpeak")
    {
        armSpeechMonitor();
        statusText = textOf (message, "text").substring (0, maxTourCharacters);
        // Muting leaves out only the speech: the tour text has already become the status and is
        // pushed either way.
        if (credentials::getString ("voice_muted", "0") != "1")
            speakReply (statusText);
        pushState (false);
        return;
    }

    if (action == "testReplyVoice")
    {
        mainController->cancel();
        speech.stopSpeaking();
        armSpeechMonitor();
        statusText = greetingLines()[0];
        speakReply (statusText);
        pushState (false);
        return;
    }

    if (action == "restorePresetSnap")
    {
        const auto token = numberOf (message, "token");
        // Checked before the cast, because converting a double outside the int range is undefined.
        // Any "which" other than "after" asks for the state before the switch.
        if (std::isfinite (token) && std::abs (token) < 2147483647.0)
            restorePresetSnapshot ((int) token, textOf (message, "which") == "after");
        return;
    }

    if (action == "robotHidden")
    {
        setCredentialFlag ("robot_hidden", flagOf (message, "hidden"));
        return;
    }

    if (action == "beginTyping")
    {
        mainController->cancel();
        speech.stopSpeaking();
        clearExpiredStatus();
        pushState (false);
        return;
    }

    if (action == "textCommand")
    {
        // The cut comes before the trim, so leading spaces count towards the 1000 characters.
        const auto text = correctTranscript (textOf (message, "text").substring (0, maxTypedCharacters).trim());
        if (text.isEmpty())
            return;

        // An open question about replacing a preset gets the first look at the text, before it is
        // treated as a command. "Yes please" confirms because of the space after "yes", while
        // "yesterday" does not match. Text that is neither answer goes on below, and this code
        // leaves the question open.
        if (processor.pendingPresetReplace.isNotEmpty())
        {
            const auto answer = text.trim().toLowerCase();
            if (answer == "yes" || answer.startsWith ("yes ") || answer == "load it" || answer == "replace")
            {
                confirmPresetReplace();
                return;
            }
            if (answer == "no" || answer.startsWith ("no ") || answer == "keep")
            {
                keepPreset();
                return;
            }
        }

        // The old turn and its speech are ended before the new text is submitted, so the earlier
        // reply does not run into the new one.
        mainController->cancel();
        speech.stopSpeaking();
        if (speech.gates.ttsAvailable.load())
            armSpeechMonitor();
        learnUsage ("said", text);
        buildUserProfile();
        transcript = text;
        clearExpiredStatus();
        context->submit (text);
        pushState (false);
        return;
    }

    if (action == "holdTalk")
    {
        mainController->hold = flagOf (message, "hold");
        return;
    }

    if (action == "microphone")
    {
        // The order of these checks decides what one press means. While a reply is spoken, the
        // press only silences it and does not start listening.
        if (speech.getState() == speech::SpeechEngine::State::speaking)
        {
            speech.stopSpeaking();
            mainController->stop();
            pushState (false);
            return;
        }
        // In phase 2 nothing is stopped here and the press goes on to toggleListening. In phase 6
        // the press stops the controller and ends there; in other phases speech is stopped and the
        // press goes on.
        if (mainController->phase != 2)
        {
            speech.stopSpeaking();
            if (mainController->phase == 6)
            {
                mainController->stop();
                pushState (false);
                return;
            }
        }
        // Refreshed before the gates are read, so that this press is judged by what is available
        // now and not by an earlier look.
        speech.refreshAvailability();
        if (speech.gates.ttsAvailable.load())
            armSpeechMonitor();
        if (speech.gates.sttReady.load())
        {
            // Only a press that starts listening empties the transcript; a press while listening
            // keeps the text heard so far.
            if (speech.getState() != speech::SpeechEngine::State::listening)
                transcript.clear();
            clearExpiredStatus();
            mainController->toggleListening();
            return;
        }
        statusText = "Local Whisper model is missing. Open Voice setup.";
        pushState (false);
        return;
    }

    if (action == "transaction")
    {
        const auto label = textOf (message, "label");
        // The group is closed again even when no edit was usable, which keeps begin and end
        // paired.
        context->beginUndoGroup (label);
        std::vector<ParamValue> values;
        if (auto* edits = message["edits"].getArray())
            for (const auto& edit : *edits)
            {
                const auto id = textOf (edit, "id");
                const auto* spec = findParamSpec (id);
                const auto value = numberOf (edit, "value");
                // A bad edit is skipped without giving up the rest: of three edits with one
                // unknown id, the other two are still applied together. Those are limited to the
                // parameter's own range.
                if (spec == nullptr || ! std::isfinite (value))
                    continue;
                values.push_back ({ id, (float) std::clamp (value, (double) spec->minValue, (double) spec->maxValue) });
            }
        if (! values.empty())
            context->setParameters (values, label);
        context->endUndoGroup();
        pushState (false);
        return;
    }

    if (action == "undo")
    {
        context->undo();
        return;
    }

    if (action == "setEffectOrder")
    {
        juce::StringArray ids;
        if (auto* list = message["ids"].getArray())
            for (const auto& id : *list)
                if (id.isString())
                    ids.add (id.toString());
        // A refused order leaves the page showing one the processor does not have. Dropping the
        // last snapshot and pushing in full sends it the processor's order again.
        if (! processor.setEffectOrder (ids))
            lastStateJson.clear();
        pushState (true);
        return;
    }

    // A wrapper message names its real action in "type". The branches above have already been
    // passed, so only the three parameter actions below can result from it; a wrapped "undo" does
    // nothing.
    if (action == "effectParameter")
        action = textOf (message, "type");

    if (action == "gestureBegin" || action == "gestureEnd" || action == "setParameter")
        receiveParameterAction (action, message);
}

void PlimFxEditor::receiveParameterAction (const juce::String& type, const juce::var& message)
{
    using namespace pageactions;

    // The native id wins when both are given. An unknown id returns before any undo group or host
    // gesture is opened.
    auto id = textOf (message, "nativeId");
    if (id.isEmpty())
        id = textOf (message, "id");
    const auto* spec = findParamSpec (id);
    if (spec == nullptr)
        return;

    if (type == "gestureBegin")
    {
        context->beginUndoGroup (spec->name);
        // A repeated begin for the same parameter opens another undo group but keeps the first
        // start value; taking it again in mid-drag would make undo return to a value from within
        // the drag. The host is told of the gesture once.
        if (! gestureIds.contains (id))
        {
            gestureIds.add (id);
            gestureStartValues[id] = (float) context->paramValue (id);
            if (auto* parameter = processor.getState().getParameter (id))
                parameter->beginChangeGesture();
        }
        pushState (false);
        return;
    }

    if (type == "gestureEnd")
    {
        // For a drag from 0.2 over 0.5 to 0.8, the parameter is first put back to 0.2 and then set
        // to 0.8 with undo, so one undo returns to 0.2. A gesture in which no value arrived has no
        // pending entry and records no change.
        if (auto pending = pendingGestureValues.find (id); pending != pendingGestureValues.end())
        {
            const auto value = pending->second;
            pendingGestureValues.erase (pending);
            // The values of the drag were applied without undo; the parameter goes back to where the
            // gesture started, so that the one undoable change runs from there to the final value.
            if (auto start = gestureStartValues.find (id); start != gestureStartValues.end())
                processor.getIntent().applyParameterValues ({ { id, start->second } });
            context->setParameter (id, value);
        }
        gestureStartValues.erase (id);
        // The host needs its begin and end calls balanced, so the end is sent only for an id whose
        // begin was seen.
        if (gestureIds.contains (id))
        {
            if (auto* parameter = processor.getState().getParameter (id))
                parameter->endChangeGesture();
            gestureIds.removeString (id);
        }
        // Closed after the final setParameter, so that change falls inside the group.
        context->endUndoGroup();
        pushState (false);
        return;
    }

    const auto raw = numberOf (message, "value");
    if (! std::isfinite (raw))
        return;
    const auto value = (float) std::clamp (raw, (double) spec->minValue, (double) spec->maxValue);

    // During a gesture the value is applied at once, without undo, and only the newest is kept for
    // the end. Outside a gesture, as with a click, the change is undoable straight away.
    if (gestureIds.contains (id))
    {
        processor.getIntent().applyParameterValues ({ { id, value } });
        pendingGestureValues[id] = value;
    }
    else
    {
        context->setParameter (id, value);
    }
    clearExpiredStatus();

    if (spec->type == paramChoice)
    {
        const SafePointer<PlimFxEditor> safe (this);
        // A choice is looked at again 60 ms later and set once more if it did not hold. If 3 was
        // set and 2 is read, the difference of 1 is over the 0.01 tolerance and 3 is written
        // again; if 3 is read, nothing happens. The presetLoading flag is up only around that
        // repeated write.
        juce::Timer::callAfterDelay (choiceRecheckMs, [safe, id, value]
        {
            if (safe == nullptr || std::abs (safe->context->paramValue (id) - (double) value) < 0.01)
                return;
            safe->processor.presetLoading = true;
            safe->context->setParameter (id, value);
            safe->processor.presetLoading = false;
            safe->pushState (false);
        });
    }

    // Choosing a scale also sets the mask to -1, so a mask value from before does not stay in
    // force beside the new scale.
    if (id == "pitch_scale")
        context->setParameter ("pitch_scale_mask", -1.0f);

    // While any gesture is open the push is left out, so a drag does not send a snapshot for each
    // value; the gesture's end pushes instead.
    if (gestureIds.isEmpty())
        pushState (false);
}

} // namespace zarvik::ui
