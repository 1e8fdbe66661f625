#pragma once

#include "ai/IntentTestSupport.h"
#include "ai/RequestEngine.h"

namespace zarvik::test
{

/** A request engine over the intent fixture's tree, history and chain intent. */
struct EngineFixture : IntentFixture
{
    ai::RequestEngine engine { intent };

    static ai::Request req (ai::RequestOp op, const juce::String& target, const juce::String& amount = {})
    {
        ai::Request r (op, target);
        r.amount = amount;
        r.utterance = "say " + juce::String (ai::requestOpInfo (op).name);
        return r;
    }

    /** Sets a concept amount on the intent, as a state restore would. */
    void setAmount (const char* conceptId, float amount)
    {
        intent.amounts[(size_t) ai::findConcept (conceptId)->index] = amount;
    }
};

} // namespace zarvik::test
