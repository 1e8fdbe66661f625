#pragma once

#include "ai/IntentTestSupport.h"
#include "ai/RequestEngine.h"
#include "ai/VoiceRules.h"

namespace zarvik::test
{

/** Voice rules over a real parameter tree, its history, chain intent and request engine; every
    parameter starts at its default. */
struct VoiceRulesFixture : IntentFixture
{
    ai::RequestEngine engine { intent };
    ai::VoiceRules rules { engine, intent };
    int marks = 0;

    VoiceRulesFixture()
    {
        rules.markChainChanged = [this] { ++marks; };
    }

    static ai::VoiceRules::Plan plan (const juce::String& id, std::vector<ai::VoiceRules::Action> actions)
    {
        ai::VoiceRules::Plan p;
        p.id = id;
        p.actions = std::move (actions);
        return p;
    }

    ai::VoiceRules::Outcome run (std::vector<ai::VoiceRules::Action> actions, const juce::String& utterance = "test")
    {
        auto p = plan ("voice", std::move (actions));
        return rules.run (p, utterance);
    }

    /** Sets parameters straight on the tree, as a case needs them before it runs. */
    void given (std::initializer_list<std::pair<const char*, float>> values)
    {
        for (const auto& [id, value] : values)
            host.setPlain (id, value);
    }
};

} // namespace zarvik::test
