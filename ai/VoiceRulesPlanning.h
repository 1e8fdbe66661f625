#pragma once

#include "ai/VoiceRules.h"

#include <initializer_list>
#include <optional>
#include <vector>

namespace zarvik::ai
{

/** A trigger list whose whole-word test is a byte search with no allocation. Lists are static
    tables built on first use. */
class PhraseList
{
public:
    PhraseList (std::initializer_list<const char*> phrases);
    explicit PhraseList (const std::vector<const char*>& phrases);

    /** True when the padded text holds any phrase as whole words. */
    bool inPadded (const juce::String& padded) const;

    /** True when the text is exactly one of the phrases. */
    bool equals (const juce::String& text) const;

    size_t size() const noexcept { return raw.size(); }
    const char* operator[] (size_t index) const noexcept { return raw[index]; }

private:
    std::vector<const char*> raw;
};

/** One utterance as every rule reads it: the raw text, the normalised text, its padded form,
    the module mentions and whether it opens like a question. */
struct Heard
{
    juce::String utterance;
    juce::String text;
    juce::String padded;
    std::vector<Found> mentions;
    bool question = false;

    bool says (const PhraseList& list) const { return list.inPadded (padded); }
    bool mentionsWord (const char* phrase) const { return containsPhrase (padded, phrase); }
    bool is (const PhraseList& list) const { return list.equals (text); }
    bool namesModule() const noexcept { return ! mentions.empty(); }
    int firstRow() const noexcept { return mentions.empty() ? -1 : mentions.front().row; }
};

/** What a group of rules decided: no value lets the chain go on; a value ends it, with a plan
    or, for a refusal, with none. */
using RuleVerdict = std::optional<VoiceRules::PlanPtr>;

/** The rules from the unsaved-changes answer to the questions about the chain. */
RuleVerdict planAnswerRules (VoiceRules& rules, const Heard& heard);

/** The rules from undo to the off-key singer. */
RuleVerdict planHistoryRules (VoiceRules& rules, const Heard& heard);

/** A fresh plan with an id and one action. */
VoiceRules::PlanPtr makePlan (const juce::String& id, bool undoGroup, VoiceRules::Action action);

/** The `scaleTable` row with that reply name ("major", "minor", ...). */
int scaleRowNamed (const char* name);

} // namespace zarvik::ai
