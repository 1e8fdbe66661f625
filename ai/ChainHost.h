#pragma once

#include <juce_core/juce_core.h>

namespace zarvik::ai
{

/** The assistant's tool interface over the chain, the hosted rack and the sends. Results are
    JSON objects; a failure carries an "error" key. */
class ChainHost
{
public:
    virtual ~ChainHost() = default;

    virtual void beginTurn (const juce::String& request) = 0;
    virtual juce::var callTool (const juce::String& name, const juce::var& args) = 0;

    /** Ends the open turn; its history entry, or void when no turn was open. */
    virtual juce::var endTurn (const juce::String& reply) = 0;
};

} // namespace zarvik::ai
