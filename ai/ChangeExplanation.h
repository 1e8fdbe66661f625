#pragma once

#include "ai/ChainIntent.h"

#include <vector>

namespace zarvik::ai
{

/** A concept and its new amount. */
struct ConceptAmount
{
    juce::String conceptId;
    float amount = 0.0f;
};

/** What a staged or recorded change does, module by module, and why. */
struct Explanation
{
    juce::String title;
    juce::String changes;
    juce::String text;
    juce::StringArray modules;
    std::vector<ConceptAmount> conceptMoves;
    std::vector<ParamChange> paramChanges;
    juce::StringArray why;
    juce::StringArray limits;
};

/** What a recorded change set did, without a why. */
Explanation explainChangeSet (const juce::String& title, const ChangeSet& changeSet);

/** "Brightness +20 (brighter)". */
juce::String conceptAmountText (int conceptIndex, float amount);

/** "a", "a and b", "a, b and c". */
juce::String joinWithAnd (const juce::StringArray& items);

} // namespace zarvik::ai
