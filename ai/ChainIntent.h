#pragma once

#include "processor/ChangeHistory.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <vector>

namespace zarvik::ai
{

/** The intent layer over the base chain: what the assistant has asked for, kept apart from
    the parameters it resolves to. Holds the undo history and the parameter tree it acts on. */
class ChainIntent
{
public:
    ChainIntent (ChangeHistory& history, juce::AudioProcessorValueTreeState& state) noexcept
        : history (history), state (state)
    {
    }

    /** Sets each finite value of a known parameter, clamped to its range, with host
        notification, and pins its id; other pairs are skipped. Records no undo step. */
    void applyParameterValues (const std::vector<ParamValue>& values);

    /** Folds manual edits into the overrides. The intent has nothing to resolve yet, so there
        is nothing to compare against. */
    void absorbManualEdits() {}

    /** Ids set through applyParameterValues, in the order first set. */
    const juce::StringArray& getPinned() const noexcept { return pinned; }

    ChangeHistory& getHistory() const noexcept { return history; }
    juce::AudioProcessorValueTreeState& getState() const noexcept { return state; }

private:
    ChangeHistory& history;
    juce::AudioProcessorValueTreeState& state;
    juce::StringArray pinned;

    JUCE_DECLARE_NON_COPYABLE (ChainIntent)
};

} // namespace zarvik::ai
