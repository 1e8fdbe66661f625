#pragma once

#include "ai/ChangeExplanation.h"
#include "ai/Request.h"

#include <vector>

namespace zarvik::ai
{

/** One observation about the chain, possibly with the request that would address it. */
struct Finding
{
    int severity = 0; // 0..3, fixed per rule; no listing prints it
    juce::String id;
    juce::String text;
    bool hasSuggestion = false;
    Request suggestion;
    juce::String suggestionLabel;
};

/** The chain read as an engineering statement: circuit, moved concepts and findings in rule order. */
struct Analysis
{
    std::vector<Finding> findings;
    juce::StringArray inCircuit;
    juce::StringArray outOfCircuit;
    std::vector<ConceptAmount> concepts;
    juce::String style;
};

/** Two concepts that work against each other, by concept index, and what to tell the user. */
struct TensionPair
{
    int a;
    int b;
    const char* sentence;
};

/** The five tension pairs in rule order. */
const std::vector<TensionPair>& tensionPairs();

/** Style, circuit, concepts, then every finding's text. */
juce::String analysisText (const Analysis& analysis);

/** The findings that carry a suggestion, each with its request as JSON that `handle` runs unchanged. */
juce::String suggestionsText (const Analysis& analysis);

} // namespace zarvik::ai
