#pragma once

#include "ai/ChainHost.h"
#include "host/HostedRack.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>
#include <utility>
#include <vector>

namespace zarvik
{
class ChangeHistory;
}

namespace zarvik::host
{

/** The processor's callbacks into the chain that the tool layer uses. */
struct ChainHostHooks
{
    std::function<juce::StringArray()> getEffectOrder;
    std::function<bool (const juce::StringArray& keys)> setEffectOrder;
};

/** The assistant's tools over the chain, the hosted rack and the sends. Message thread. */
class RackChainHost final : public ai::ChainHost
{
public:
    RackChainHost (HostedRack& rack, juce::AudioProcessorValueTreeState& state, ChangeHistory* history, ChainHostHooks hooks)
        : rack (rack), state (state), history (history), orderHooks (std::move (hooks))
    {
    }

    //==============================================================================
    void beginTurn (const juce::String& request) override;
    juce::var callTool (const juce::String& name, const juce::var& args) override;
    juce::var endTurn (const juce::String& reply) override;

    juce::String moveModule (const juce::String& unit, const juce::String& placement);
    juce::String moveSlot (int from, int to);
    /** True when an AI turn that changed something is not yet undone. */
    bool canUndo() const noexcept { return ! turns.empty(); }
    /** Wall-clock milliseconds of the newest AI turn not yet undone; 0 when there is none. */
    juce::int64 lastUndoableTime() const noexcept { return turns.empty() ? 0 : turns.back().time; }
    /** Undoes the newest AI turn: "Undid " + its request + ".", or empty when there is none. */
    juce::String undoLastTurnText();
    void resyncAfterRestore() {}

    //==============================================================================
    /** The processor's hooks. The two that return bool answer false when they changed nothing
        (an unknown id, a non-finite value, a send outside 1..4), so a tool never reports a no-op
        as done. */
    std::function<void()> absorbManualEdits;
    std::function<bool (const juce::String& id, float value)> applyParameterValue;
    std::function<void()> rackCleared;
    std::function<juce::var (const juce::String& key, const juce::var& value)> chainSetting;
    std::function<bool (const juce::String& key, int send)> setModuleSend;
    std::function<juce::var()> sendAssignments;
    std::function<void (const juce::String& key, bool removed)> setModuleRemoved;
    std::function<juce::StringArray()> removedModules;
    std::function<bool (int send, const juce::String& name)> setSendName;
    std::function<juce::StringArray()> sendNames;

    /** Called after an AI turn that changed something, and after a unit or slot move. */
    std::function<void()> onChainChanged;

    const ChainHostHooks& getOrderHooks() const noexcept { return orderHooks; }

private:
    // The rack and history tools use these; the chain tools built so far do not.
    [[maybe_unused]] HostedRack& rack;
    juce::AudioProcessorValueTreeState& state;
    [[maybe_unused]] ChangeHistory* history;
    ChainHostHooks orderHooks;
    /** An AI turn that changed parameters: what each one was before. */
    struct Turn
    {
        juce::String request;
        juce::int64 time = 0;
        std::vector<std::pair<juce::String, float>> before;
    };

    juce::var setParam (const juce::var& args);

    juce::String openRequest;
    bool turnOpen = false;
    std::vector<std::pair<juce::String, float>> openBefore;
    std::vector<Turn> turns;

    JUCE_DECLARE_NON_COPYABLE (RackChainHost)
};

} // namespace zarvik::host
