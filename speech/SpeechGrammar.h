#pragma once

#include <juce_core/juce_core.h>

#include <map>
#include <vector>

namespace zarvik::speech
{

/** The closed grammar a command recogniser listens with, made from the rack's own word tables
    (voice rules, phrase layer, module and unit names, preset names). Each rule is a list of
    alternatives; an alternative is a sequence of words and "<rule>" references, and an item in
    square brackets (one word or one reference) is optional. */
class SpeechGrammar
{
public:
    /** The rack's command grammar; built on first use. */
    static const SpeechGrammar& commands();

    /** Adds alternatives to a rule; phrases are folded with `spokenWords` first. */
    void add (const juce::String& rule, const juce::String& alternative);
    void addPhrase (const juce::String& rule, const juce::String& phrase);

    /** True when the grammar's top rule derives exactly these words. */
    bool accepts (const juce::String& sentence) const;

    /** The grammar in JSGF, with the top rule "utterance" public. */
    juce::String toJsgf() const;

    /** Every word the grammar can produce, sorted. */
    juce::StringArray words() const;

    /** A phrase as the words a recogniser hears: lower case, hyphens as spaces, digits as number
        words ("1176" as "eleven seventy six", "la2a" as "la two a"), other marks dropped. */
    static juce::String spokenWords (const juce::String& phrase);

private:
    std::map<juce::String, juce::StringArray> rules;

    bool matches (const juce::String& rule, const juce::StringArray& words, int from, std::vector<int>& ends, int depth) const;
    void matchSequence (const juce::StringArray& items, int item, const juce::StringArray& words, int from, std::vector<int>& ends,
                        int depth) const;
};

} // namespace zarvik::speech
