#pragma once

#include "ai/IntentTestSupport.h"
#include "ai/PhraseParser.h"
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

/** One utterance as the text pipeline hands it over: planned, then run when a plan came back. */
struct Said
{
    bool planned = false;
    juce::String id;
    bool undoGroup = false;
    ai::VoiceRules::Outcome outcome;
};

/** Voice rules with every hook installed as a recording stand-in for the editor, the
    conversation controller and the processor. The effect order starts at the rules' default. */
struct HookedVoiceRulesFixture : VoiceRulesFixture
{
    juce::StringArray order = ai::voiceDefaultEffectOrder();
    bool acceptOrder = true;
    int orderWrites = 0;
    juce::StringArray presets;
    juce::StringArray hookLoads;        // ids the load hook was asked for
    juce::StringArray hookLoadPrefixes; // ids the load hook takes itself, by prefix
    juce::StringArray loadedNotices;
    juce::StringArray savedNames;
    bool acceptSave = true;
    int resets = 0;
    std::vector<std::pair<juce::String, juce::String>> moduleMoves;
    juce::String moduleMoveReply = "Moved the reverb after the compressor.";
    std::vector<std::pair<int, int>> slotMoves;
    juce::String slotMoveReply = "Moved slot 3 to slot 1.";
    juce::String agentReply;
    bool unsaved = false;
    juce::String selected, fallback;
    int helpShown = 0;
    int stops = 0;

    HookedVoiceRulesFixture()
    {
        rules.getChainOrder = [this] { return order; };
        rules.setChainOrder = [this] (const juce::StringArray& o)
        {
            ++orderWrites;
            if (acceptOrder)
                order = o;
            return acceptOrder;
        };
        rules.listPresetIds = [this] { return presets; };
        rules.onHelpShown = [this] { ++helpShown; };
        rules.stopTalking = [this] { ++stops; };
        rules.onPresetLoaded = [this] (const juce::String& id) { loadedNotices.add (id); };
        rules.loadPresetById = [this] (const juce::String& id)
        {
            hookLoads.add (id);
            for (const auto& prefix : hookLoadPrefixes)
                if (id.startsWith (prefix))
                    return true;
            return false;
        };
        rules.savePresetAs = [this] (const juce::String& name)
        {
            savedNames.add (name);
            return acceptSave;
        };
        // The processor's reset writes the defaults past the intent layer, then rebases it, so
        // the next commit keeps them.
        rules.resetRack = [this]
        {
            ++resets;
            for (const auto& spec : paramSpecs())
                host.setPlain (spec.id, spec.defaultValue);
            intent.rebaseOnCurrent();
        };
        rules.moveModule = [this] (const juce::String& unit, const juce::String& place)
        {
            moduleMoves.emplace_back (unit, place);
            return moduleMoveReply;
        };
        rules.moveSlot = [this] (int from, int to)
        {
            slotMoves.emplace_back (from, to);
            return slotMoveReply;
        };
        rules.undoAgentTurn = [this] { return agentReply; };
        rules.hasUnsavedChanges = [this] { return unsaved; };
        rules.selectedEffectId = [this] { return selected; };
        rules.fallbackEffectId = [this] { return fallback; };
    }

    Said say (const juce::String& utterance)
    {
        Said heard;
        auto plan = rules.plan (utterance);
        if (plan == nullptr)
            return heard;
        heard.planned = true;
        heard.id = plan->id;
        heard.undoGroup = plan->undoGroup;
        heard.outcome = rules.run (*plan, utterance);
        return heard;
    }
};

/** One typed utterance carried as the text pipeline carries it. */
struct Turn
{
    juce::String route; // "voice:" + plan id, the phrase rule's kind, or empty when nothing took it
    juce::String reply;
    bool changed = false;
    int changeCount = 0;
};

/** The text pipeline's local path: the voice rules first; when they give no plan, the phrase
    classifier or the phrase parser and the request engine. A changing turn that the voice rules
    did not make clears their follow-up memory, as the pipeline does. */
struct WholePathFixture : HookedVoiceRulesFixture
{
    Turn type (const juce::String& utterance)
    {
        Turn turn;
        if (auto plan = rules.plan (utterance))
        {
            const auto outcome = rules.run (*plan, utterance);
            turn.route = "voice:" + plan->id;
            turn.reply = outcome.reply;
            turn.changed = outcome.changed;
            turn.changeCount = outcome.changeCount;
            return turn;
        }

        std::vector<ai::Request> requests;
        if (const auto match = ai::PhraseParser::classify (utterance); match.matched)
        {
            requests.push_back (match.request);
            turn.route = match.kind;
        }
        else
        {
            for (const auto& r : ai::PhraseParser::parse (utterance))
            {
                requests.push_back (r.request);
                turn.route << (turn.route.isEmpty() ? "" : "+") << r.kind;
            }
        }
        if (requests.empty())
            return turn;

        juce::StringArray lines;
        engine.beginGroup (utterance);
        for (auto request : requests)
        {
            request.utterance = utterance;
            const auto outcome = engine.handle (request);
            lines.add (ai::formatReplyLine (outcome.request, outcome));
            if (outcome.changeSet != nullptr && ! outcome.changeSet->changes.empty())
            {
                turn.changed = true;
                turn.changeCount += (int) outcome.changeSet->changes.size();
            }
        }
        engine.endGroup();
        turn.reply = lines.joinIntoString (" ");

        if (turn.changed)
        {
            rules.lastModule = -1;
            rules.lastRequests.clear();
            rules.lastStepWasRequest = false;
            rules.orderUndoPending = false;
        }
        return turn;
    }
};

} // namespace zarvik::test
