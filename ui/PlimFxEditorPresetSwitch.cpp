// A preset switch the page can undo: the state before and after each switch kept under a token
// (the newest 40), the tidy-up of what a switch left switched off, and the way back.

#include "ui/PlimFxEditor.h"

#include "ai/RackChainHost.h"
#include "host/HostedRack.h"
#include "processor/ZarvikProcessor.h"

#include <utility>

namespace zarvik::ui
{

juce::Array<int> PlimFxEditor::getPresetSwitchTokens() const
{
    juce::Array<int> tokens;
    for (const auto& entry : presetSwitches)
        tokens.add (entry.first);
    return tokens;
}

// finishPresetLoad calls this once a load has succeeded. The tidy-up comes before stateAfter is
// captured, so going forward to this token brings back the tidied rack and not the raw load.
void PlimFxEditor::emitPresetSwitch (const juce::String& id, const juce::MemoryBlock& stateBefore, const juce::String& presetIdBefore)
{
    // A pass for one switch, set by loadBuiltinOnlyPreset when it fell back to the default rack.
    // It is used up here so the next switch is tidied again.
    if (skipTidyOnce)
        skipTidyOnce = false;
    else
        tidyAfterPresetSwitch();

    PresetSwitch snapshot;
    processor.getStateInformation (snapshot.stateAfter);
    snapshot.stateBefore = stateBefore;
    snapshot.presetIdBefore = presetIdBefore;
    snapshot.presetIdAfter = presetId.isNotEmpty() ? presetId : id;

    const auto token = ++presetSwitchCounter;
    presetSwitches[token] = std::move (snapshot);
    // New tokens are higher than earlier ones, so with the entries ordered by token the first is
    // the oldest. restorePresetSnapshot ignores a token dropped here.
    while ((int) presetSwitches.size() > maxPresetSwitches)
        presetSwitches.erase (presetSwitches.begin());

    pushState (true);

    if (webView != nullptr)
        sendPresetSwitch (token, id, builtPresetLabel.isNotEmpty() ? builtPresetLabel : switchLabelFromReply (presetReply));
}

void PlimFxEditor::tidyAfterPresetSwitch()
{
    auto& state = processor.getState();
    for (const auto& key : processor.getEffectOrder())
    {
        if (key == "gate" || key == "limiter" || key == "input" || key == "output")
            continue;
        const auto switchId = key == "pitch" ? juce::String ("pitch_on") : key + "_on";
        // An effect with no such parameter is left alone. One whose switch reads under 0.5 loses
        // its send route and is marked removed.
        if (const auto* value = state.getRawParameterValue (switchId); value != nullptr && value->load() < 0.5f)
        {
            processor.setSendRoute (key, 0);
            processor.setModuleRemoved (key, true);
        }
    }

    auto& rack = processor.getHostedRack();
    auto* host = processor.getChainHost();
    for (int slot = host::HostedRack::numSlots; --slot >= 0;)
        if (rack.slotInstance (slot) != nullptr && rack.slotBypassed (slot))
            host->callTool ("remove_plugin", host::makeVarObject ({ { "slot", slot } }));
}

void PlimFxEditor::restorePresetSnapshot (int token, bool after)
{
    const auto found = presetSwitches.find (token);
    if (found == presetSwitches.end() || ! alive->load())
        return;

    // A copy: the restore may record further switches meanwhile.
    const auto snapshot = found->second;
    const auto& state = after ? snapshot.stateAfter : snapshot.stateBefore;

    processor.presetLoading = true;
    processor.setStateInformation (state.getData(), (int) state.getSize());
    presetId = after ? snapshot.presetIdAfter : snapshot.presetIdBefore;
    // pushState prefers this label to presetId, so a leftover one would hide the id just restored.
    builtPresetLabel.clear();
    {
        const juce::ScopedLock sl (processor.layoutLock);
        presetChain = processor.presetChain;
    }
    // The restored state becomes the new baseline: no unsaved change or half-confirmed replace
    // carries over from the preset that was left.
    processor.unsavedChanges = false;
    processor.pendingPresetReplace.clear();
    processor.replaceConfirmed = false;
    processor.presetLoading = false;
    pushState (true);
}

} // namespace zarvik::ui
