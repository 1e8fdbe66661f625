#pragma once

#include <juce_core/juce_core.h>

#include <vector>

namespace zarvik::ai
{

/** What an amount text says: a target or a move, in concept points and as a fraction of a range. */
struct ParsedAmount
{
    enum Kind : int
    {
        none = 0,
        relative = 1,
        absolute = 2
    };

    int kind = none;
    bool hasNumber = false;
    float value = 0.0f;    // concept points, -100..100 scale, signed
    float fraction = 0.0f; // of a parameter's full range, signed
    float number = 0.0f;   // as written; 0 without a number
};

/** A size word and what it is worth, searched as plain substrings in this order. */
struct AmountSizeWord
{
    const char* word;
    float value;
    float fraction;
};

/** The size words in search order (the default 20 / 0.14 applies when none is found). */
const std::vector<AmountSizeWord>& amountSizeWords();

/** Reads "max", "+3", "50%", "a little less"; kind none when nothing reads. Never fails. */
ParsedAmount amountFromWords (const juce::String& text);

/** True when `word` occurs in `text` as a whole, space-separated word or phrase. */
bool containsWord (const juce::String& text, const juce::String& word);

} // namespace zarvik::ai
