#pragma once

#include "ai/IntentTestSupport.h"
#include "ai/RequestEngine.h"
#include "ai/VoiceRules.h"
#include "params/ParamSpec.h"

#include <cmath>

namespace zarvik::test
{

/** Parameter ids with the values a case expects. */
using ParamValues = std::vector<std::pair<const char*, float>>;

/** Values as the tree holds them: within half a parameter step, or a thousandth. */
inline void expectParams (const ParameterTreeHost& host, const ParamValues& expected, const juce::String& name)
{
    for (const auto& [id, v] : expected)
    {
        const auto* spec = findParamSpec (id);
        const float tolerance = std::max (1.0e-3f * std::max (1.0f, std::abs (v)), spec != nullptr ? spec->step * 0.5f : 0.0f);
        EXPECT_NEAR (host.plain (id), v, tolerance) << name << ": " << id;
    }
}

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

    /** Sets parameters as a case needs them before it runs; the chain intent takes the tree as
        its base, so a commit keeps what was set here. */
    void given (const std::vector<std::pair<const char*, float>>& values)
    {
        for (const auto& [id, value] : values)
            host.setPlain (id, value);
        intent.rebaseOnCurrent();
    }

    /** Every parameter back to its default and the history emptied, then `given`. */
    void resetAll (const std::vector<std::pair<const char*, float>>& values = {})
    {
        history.clear();
        for (const auto& spec : paramSpecs())
            host.setPlain (spec.id, spec.defaultValue);
        given (values);
    }
};

} // namespace zarvik::test
