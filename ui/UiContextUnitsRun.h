#pragma once

#include "ui/UiContext.h"
#include "ui/UiContextUnits.h"

namespace zarvik::host
{
class RackChainHost;
}

namespace zarvik::ui::unitcommands
{

/** One clause on its way through the unit command families: the folded text and the steps every
    family shares (reading values, switching units on, writing through the chain host, ending the
    turn). Message thread only. */
class UnitCommandRun
{
public:
    UnitCommandRun (UiContext& context, ZarvikProcessor& processor, const juce::String& clause, std::uint32_t turnId);

    /** Whether the folded clause holds any entry of the list. */
    bool any (const UnitWordList& list) const;
    bool has (const char* phrase) const { return text.contains (phrase); }

    /** The raw value the parameter tree holds; 0 for a parameter it does not have. */
    double value (const juce::String& id) const;
    bool hasParameter (const juce::String& id) const;

    /** Switched on and not taken out of the rack. */
    bool isActive (const juce::String& key) const;

    /** Puts a unit back into the rack and switches it on when it is off. */
    void activate (const juce::String& key);

    /** Marks a unit as taken out of the rack (or back in), kept in the open turn for its undo;
        nothing when the list already says so. */
    void markRemoved (const juce::String& key, bool removed);

    void setNumber (const juce::String& id, double number);
    void setText (const juce::String& id, const juce::String& valueText);
    void setModuleOn (const juce::String& key, bool on);

    void beginTurn();
    /** Closes the chain-host turn with the reply, then finishes the conversation turn with it. */
    void endTurnAndFinish (const juce::String& reply);
    /** Logs the reply as this controller's own turn, drops the pending proposal and ends the turn. */
    void finish (const juce::String& reply);

    UiContext& context;
    ZarvikProcessor& processor;
    host::RackChainHost& host;
    const juce::String clause;
    const juce::String text;
    const std::uint32_t turnId;
};

/** The channel strip branch: always handles the clause and finishes its turn. */
void runChannelStripCommand (UnitCommandRun& run);

/** The base kind of a unit key: the key without an instance suffix "x2".."x4". */
juce::String unitBaseKind (const juce::String& key);

} // namespace zarvik::ui::unitcommands
