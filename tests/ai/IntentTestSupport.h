#pragma once

#include "ai/ChainIntent.h"
#include "support/ParameterTreeHost.h"

#include <gtest/gtest.h>

namespace zarvik::test
{

/** A parameter tree with its history and a chain intent over them. */
struct IntentFixture : ::testing::Test
{
    ParameterTreeHost host;
    ChangeHistory history { host.tree };
    ai::ChainIntent intent { history, host.tree };

    static ai::ConceptAmounts amountsWith (std::initializer_list<std::pair<const char*, float>> pairs)
    {
        ai::ConceptAmounts a {};
        for (const auto& [id, value] : pairs)
            a[(size_t) ai::findConcept (id)->index] = value;
        return a;
    }

    static float amountOf (const ai::ConceptAmounts& a, const char* id) { return a[(size_t) ai::findConcept (id)->index]; }
};

} // namespace zarvik::test
