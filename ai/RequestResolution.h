#pragma once

#include "ai/Request.h"

#include <optional>
#include <vector>

namespace zarvik::ai
{

/** The first stage of a request: the request completed from the session, how it was read,
    and the one question to ask when something is missing. */
struct Resolution
{
    enum Status : int
    {
        resolved = 0,
        needsInformation = 1,
        failed = 2
    };

    /** A question for missing information, with suggested answers. */
    struct Ask
    {
        juce::String field;
        juce::String question;
        juce::StringArray options;
    };

    Status status = failed;
    Request request;
    std::vector<Ask> asks;
    juce::StringArray notes;

    /** Sets the status to needsInformation and appends the ask. */
    void ask (const Ask& question);

    /** The status and request on one line, then a line per note and per ask. */
    juce::String describe() const;
};

/** A comparative word and the concept (or control word) it moves, with its direction. */
struct ComparativeWord
{
    const char* word;
    const char* conceptId;
    float direction;
};

const std::vector<ComparativeWord>& comparativeWords();

/** A word that continues the last change, with its direction. */
struct FollowUpWord
{
    const char* word;
    float direction;
};

const std::vector<FollowUpWord>& followUpWords();
const std::vector<const char*>& judgementWords();
const std::vector<const char*>& degreeWords();

/** The fixed option lists offered with questions. */
const juce::StringArray& conceptOptions();
const juce::StringArray& amountOptions();
const juce::StringArray& keyOptions();
const juce::StringArray& inspectOptions();

/** Lookups on whole words (trimmed, lower case); none for an empty word. */
const ComparativeWord* findComparative (const juce::String& word);
std::optional<float> followUpDirection (const juce::String& word);
bool isJudgement (const juce::String& text);
bool isDegreeWord (const juce::String& text);

/** The display name of every style of the catalogue, in catalogue order. */
const juce::StringArray& styleChoiceNames();

} // namespace zarvik::ai
