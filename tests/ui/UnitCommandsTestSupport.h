#pragma once

#include "ai/RackChainHost.h"
#include "params/ParamSpec.h"
#include "processor/ZarvikProcessor.h"
#include "support/TempHome.h"
#include "ui/UiContext.h"
#include "ui/UiContextUnits.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <utility>
#include <vector>

namespace zarvik::test
{

using ParamRow = std::pair<juce::String, float>;

/** A real processor with its chain host and a conversation context; clauses go straight to the
    unit command parser and come back as the parameters that moved and the reply. */
struct UnitCommandFixture : ::testing::Test
{
    TempHome home;
    ZarvikProcessor processor;
    std::unique_ptr<ui::UiContext> context = ui::UiContext::create (processor);
    host::RackChainHost& host = *processor.getChainHost();

    /** What one clause did. */
    struct Outcome
    {
        bool handled = false;
        juce::String reply;
        std::map<juce::String, float> before, changes;
        int turnsAdded = 0;
    };

    UnitCommandFixture()
    {
        // The reverb and delay words draw between two units; the tests keep the listed order.
        host::setUnitDrawSource ([] (int) { return 0; });
        ui::resetConversationDraws();
    }

    ~UnitCommandFixture() override
    {
        host::setUnitDrawSource ({});
        ui::resetConversationDraws();
    }

    void set (const juce::String& id, float value)
    {
        ASSERT_NE (processor.getState().getRawParameterValue (id), nullptr) << id;
        host::setPlainParameter (processor.getState(), id, value);
    }

    void setAll (const std::vector<ParamRow>& rows)
    {
        for (const auto& [id, value] : rows)
            set (id, value);
    }

    float get (const juce::String& id)
    {
        const auto* raw = processor.getState().getRawParameterValue (id);
        EXPECT_NE (raw, nullptr) << id;
        return raw != nullptr ? raw->load() : std::nanf ("");
    }

    std::map<juce::String, float> snapshot()
    {
        std::map<juce::String, float> values;
        for (const auto& spec : paramSpecs())
            if (const auto* raw = processor.getState().getRawParameterValue (spec.id))
                values[spec.id] = raw->load();
        return values;
    }

    /** Runs one request (a callable answering whether it was handled) and records the
        parameters it moved, the reply it gave and the turns it added. */
    template <typename Request>
    Outcome observe (Request&& request)
    {
        Outcome outcome;
        outcome.before = snapshot();
        const auto turnsBefore = (int) host.getTurns().size();
        const auto repliesBefore = processor.getTextPipeline().getTurnsRecorded();
        outcome.handled = request();
        if (processor.getTextPipeline().getTurnsRecorded() > repliesBefore)
            outcome.reply = context->lastReply();
        for (const auto& [id, value] : snapshot())
            if (std::abs (value - outcome.before[id]) > 1.0e-5f)
                outcome.changes[id] = value;
        outcome.turnsAdded = (int) host.getTurns().size() - turnsBefore;
        return outcome;
    }

    Outcome say (const juce::String& clause)
    {
        auto outcome = observe ([&] { return context->parseUnitCommand (clause, context->getTurnId()); });
        EXPECT_FALSE (host.isTurnOpen()) << clause;
        return outcome;
    }

    /** The parameters that moved are exactly these, at these values. */
    static void expectChanges (const Outcome& outcome, const std::vector<ParamRow>& expected, const juce::String& clause, float tolerance = 0.002f)
    {
        std::map<juce::String, float> wanted;
        for (const auto& [id, value] : expected)
            wanted[id] = value;
        for (const auto& [id, value] : wanted)
        {
            const auto found = outcome.changes.find (id);
            if (found == outcome.changes.end())
                ADD_FAILURE() << clause << ": " << id << " did not move to " << value;
            else
                EXPECT_NEAR (found->second, value, tolerance) << clause << ": " << id;
        }
        for (const auto& [id, value] : outcome.changes)
            EXPECT_EQ (wanted.count (id), 1u) << clause << ": " << id << " moved to " << value << " unasked";
    }

    /** One undo step of the chain host puts every parameter back. */
    void expectOneUndoStep (const Outcome& outcome, const juce::String& clause)
    {
        EXPECT_EQ (outcome.turnsAdded, 1) << clause;
        host.undoLastTurn();
        for (const auto& [id, value] : snapshot())
            EXPECT_NEAR (value, outcome.before.at (id), 1.0e-4f) << clause << ": " << id << " after undo";
    }
};

} // namespace zarvik::test
