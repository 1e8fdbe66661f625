#pragma once

#include <juce_core/juce_core.h>

namespace zarvik::ai
{

/** The assistant's tool interface over the chain, the hosted rack and the sends. Results are
    JSON objects whose keys keep the order they were set in; a failure is an object with the one
    key "error". Nothing is thrown across it. */
class ChainHost
{
public:
    virtual ~ChainHost() = default;

    /** Runs one tool by its exact name with a JSON argument object (anything else reads as no
        arguments); "Unknown tool " + name for a name it does not know. */
    virtual juce::var callTool (const juce::String& name, const juce::var& args) = 0;

    /** Opens an AI turn for one request; the changes made until endTurn belong to it. */
    virtual void beginTurn (const juce::String& request) = 0;

    /** Ends the open turn; its history entry, or void when no turn was open. */
    virtual juce::var endTurn (const juce::String& reply) = 0;
};

} // namespace zarvik::ai
