#pragma once

#include <juce_core/juce_core.h>

#include <functional>

namespace zarvik::ai
{

/** The ordered rule set that answers an utterance without a model. The hooks below are how the
    rules reach the rack; each is empty at construction and skipped while empty. Message thread. */
class VoiceRules
{
public:
    std::function<void()> resetRack;
    std::function<juce::String (const juce::String& unit, const juce::String& placement)> moveModule;
    std::function<juce::String (int from, int to)> moveSlot;
    std::function<juce::String()> undoAgentTurn;
    std::function<bool()> hasUnsavedChanges;
    std::function<juce::String()> selectedEffectId;
    std::function<juce::String()> fallbackEffectId;
    std::function<void()> markChainChanged;
};

} // namespace zarvik::ai
