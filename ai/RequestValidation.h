#pragma once

#include "ai/Request.h"
#include "params/ParamSpec.h"

#include <vector>

namespace zarvik::ai
{

/** Validation's answer: 0 valid, 1 needs_information, 2 unsupported, 3 impossible, 4 invalid. */
enum class ValidationVerdict : int
{
    valid = 0,
    needs_information = 1,
    unsupported = 2,
    impossible = 3,
    invalid = 4
};

enum class IssueLevel : int
{
    error = 0,
    warn = 1,
    info = 2
};

enum class IssueCode : int
{
    unknown_operation = 0,
    missing_target = 1,
    missing_amount = 2,
    unknown_target = 3,
    unknown_style = 4,
    unknown_module = 5,
    unknown_preset = 6,
    not_possible = 7,
    not_bypassable = 8,
    nothing_to_undo = 9,
    nothing_to_redo = 10,
    conflicting = 11,
    no_effect = 12,
    out_of_range = 13,
    bad_arguments = 14
};

/** The text forms ("valid", "warn", "no_effect", ...); values outside the lists read as their defaults. */
juce::String verdictText (ValidationVerdict verdict);
juce::String issueLevelText (IssueLevel level);
juce::String issueCodeText (IssueCode code);

/** One problem with a request: an error refuses it, a warning lets it through. */
struct ValidationIssue
{
    IssueLevel level = IssueLevel::error;
    IssueCode code = IssueCode::bad_arguments;
    juce::String field;
    juce::String message;
    juce::StringArray hints;
};

struct ValidationResult
{
    ValidationVerdict verdict = ValidationVerdict::valid;
    std::vector<ValidationIssue> issues;
};

/** Something the chain cannot do, found by a whole word. */
struct ImpossibleRequest
{
    const char* word;
    const char* reason;
};

const std::vector<ImpossibleRequest>& impossibleRequests();

/** The first row whose word is the text or a whole word inside it; nullptr otherwise. */
const ImpossibleRequest* findImpossibleRequest (const juce::String& text);

/** Up to five concept or module ids that look like the word, topped up with common concepts. */
juce::StringArray suggestTargets (const juce::String& word);

/** Digits only, naming an index below the parameter's choice count. */
bool isChoiceIndex (const ParamSpec& spec, const juce::String& text);

/** Empty, or one of the choice names of the parameter ignoring case. */
bool isChoiceName (const juce::String& paramId, const juce::String& text);

class ChainIntent;

/** Whether the module was reset and no longer follows the concepts. */
bool isModuleReset (const ChainIntent& intent, const juce::String& moduleId);

/** The verdict, then one line per issue with its level, code, message and hints. */
juce::String describeIssues (const ValidationResult& result);

} // namespace zarvik::ai
