#pragma once

#include "processor/ChangeHistory.h"

#include <juce_audio_processors/juce_audio_processors.h>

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

    ChangeHistory& getHistory() const noexcept { return history; }
    juce::AudioProcessorValueTreeState& getState() const noexcept { return state; }

private:
    ChangeHistory& history;
    juce::AudioProcessorValueTreeState& state;

    JUCE_DECLARE_NON_COPYABLE (ChainIntent)
};

} // namespace zarvik::ai
