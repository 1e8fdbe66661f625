/*
 * Connects the processor's parts through callbacks, so the text pipeline's voice rules, the speech
 * engine, the request engine and the chain host reach processor state without holding the
 * processor themselves. Edits reported by the rules, the request engine and the chain host meet in
 * one unsaved-changes flag, which preset loading holds still. Agent undo compares the host's last
 * turn with the parameter history before it acts. Most of the callbacks capture the processor and
 * must not run after it is gone; the model completion is built to outlive it.
 */
#include "processor/ZarvikProcessor.h"

#include "params/ParamSpec.h"
#include "processor/ModelInstructions.h"

#include <cmath>

namespace zarvik
{
//==============================================================================
void ZarvikProcessor::installCallbacks()
{
    installModelCompletion();
    textPipeline.modelPathOn = juce::SystemStats::getEnvironmentVariable ("PLIM_BACKEND", {}).isNotEmpty();

    speechEngine.onSpeakingChange = [this] (bool speaking) { speakingChanged (speaking); };
    requestEngine.presetFolder = juce::File::getSpecialLocation (juce::File::userDocumentsDirectory)
                                     .getChildFile ("PLIM")
                                     .getChildFile ("Presets");

    auto& rules = textPipeline.getVoiceRules();
    rules.resetRack = [this] { resetRackToDefaults(); };
    rules.moveModule = [this] (const juce::String& unit, const juce::String& placement) { return getChainHost()->moveModule (unit, placement); };
    rules.moveSlot = [this] (int from, int to) { return getChainHost()->moveSlot (from, to); };
    rules.hasUnsavedChanges = [this] { return unsavedChanges; };
    rules.markChainChanged = [this] { markEdited(); };
    rules.selectedEffectId = [this]
    {
        // State restore replaces the selection under this same lock, possibly from another thread,
        // so the string is copied out while the lock is held.
        const juce::ScopedLock sl (layoutLock);
        return selectedEffect;
    };
    rules.fallbackEffectId = [this] { return requestEngine.lastTargetModule; };
    requestEngine.changeListener = [this] { markEdited(); };

    getChainHost()->onChainChanged = [this] { markEdited(); };
    rules.undoAgentTurn = [this] { return undoAgentTurn(); };
}

void ZarvikProcessor::installChainHostHooks()
{
    // The host is dereferenced unchecked, so it must exist before this runs.
    auto& host = *chainHost;
    host.absorbManualEdits = [this] { intent.absorbManualEdits(); };
    host.applyParameterValue = [this] (const juce::String& id, float value) { return applyParameterValue (id, value); };
    host.rackCleared = [] {};
    host.chainSetting = [this] (const juce::String& key, const juce::var& value) { return chainSetting (key, value); };
    host.setModuleSend = [this] (const juce::String& key, int send) { return setSendRoute (key, send); };
    host.sendAssignments = [this] { return getSendGroups(); };
    host.setModuleRemoved = [this] (const juce::String& key, bool removed) { setModuleRemoved (key, removed); };
    host.removedModules = [this] { return getRemovedModules(); };
    host.setSendName = [this] (int send, const juce::String& name) { return setSendName (send, name); };
    host.sendNames = [this] { return getSendNames(); };
}

//==============================================================================
void ZarvikProcessor::markEdited()
{
    if (! presetLoading)
        unsavedChanges = true;
}

void ZarvikProcessor::installModelCompletion()
{
    // Callers run it on worker threads, which may outlive the processor by a moment: the
    // function holds its own references and nothing of the processor.
    modelCompletion = [model = localModel, flag = alive] (const juce::String& utterance) -> juce::String
    {
        // The liveness flag is tested first, and an empty string stands for no answer. The model
        // pointer was captured at installation, so a later change to localModel has no effect
        // until this is installed again.
        if (! flag->load() || model == nullptr || ! model->isReady())
            return {};
        return model->chat (utterance, modelInstructions());
    };
}

void ZarvikProcessor::speakingChanged (bool speaking)
{
    const auto now = millisecondClock();
    if (speaking)
        speakingGuard.raise (now);
    else
        speakingGuard.lower();
}

juce::String ZarvikProcessor::undoAgentTurn()
{
    auto* host = getChainHost();
    if (! host->canUndo())
        return {};
    // A change recorded after the agent's turn belongs to the user: ordinary undo takes it.
    // The chain host's own sets (inside a turn's "AI: " group, or undoing one) are not the user's.
    const auto turnTime = host->lastUndoableTime();
    const auto& sets = history.undoSets();
    // Walking from the newest set, the first one not made by the agent decides. With a turn at
    // time 100, a user set at 105 gives an empty result and leaves the turn alone, while one at
    // 95, or exactly 100, lets the turn be undone.
    for (auto it = sets.rbegin(); it != sets.rend(); ++it)
    {
        if (it->groupLabel.startsWith ("AI: ") || it->label.startsWith ("Undo AI: "))
            continue;
        return it->time <= turnTime ? host->undoLastTurnText() : juce::String();
    }
    return host->undoLastTurnText();
}

//==============================================================================
juce::var ZarvikProcessor::chainSetting (const juce::String& key, const juce::var& value)
{
    if (key != "processingMode")
        return {};
    // Read before any change, so the caller gets the previous mode back. A void value only
    // queries, and any text other than "mixing" selects live.
    const juce::var before (isLiveMode() ? "live" : "mixing");
    if (! value.isVoid())
        setProcessingMode (value.toString() != "mixing");
    return before;
}

bool ZarvikProcessor::applyParameterValue (const juce::String& id, float value)
{
    // The intent layer skips these silently; the tool must learn that nothing was set.
    if (! std::isfinite (value) || findParamSpec (id) == nullptr || state.getParameter (id) == nullptr)
        return false;
    intent.applyParameterValues ({ ParamValue { id, value } });
    return true;
}

bool ZarvikProcessor::setSendName (int send, const juce::String& name)
{
    const juce::ScopedLock sl (layoutLock);
    // Sends count from 1 while the array counts from 0: with four names, send 4 writes index 3,
    // and 0 or 5 is refused.
    if (send < 1 || send > sendNames.size())
        return false;
    sendNames.set (send - 1, name.substring (0, 24));
    return true;
}

} // namespace zarvik
