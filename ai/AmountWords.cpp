/*
 * Reads a short amount phrase as a target value or a relative move. Readings are tried in a fixed
 * order and the first that fits returns: a fixed word that makes up the whole text, then a number,
 * then size and direction words together. If none fits, the result keeps kind none and its zero
 * values.
 */
#include "ai/AmountWords.h"

#include <cmath>

namespace zarvik::ai
{

const std::vector<AmountSizeWord>& amountSizeWords()
{
    // With two size words in a text the earlier row wins: "a bit much" is worth 8, not 40.
    static const std::vector<AmountSizeWord> rows {
        { "a tiny bit", 5.0f, 0.04f },
        { "slightly", 8.0f, 0.06f },
        { "a bit", 8.0f, 0.06f },
        { "a little", 8.0f, 0.06f },
        { "a touch", 8.0f, 0.06f },
        { "somewhat", 8.0f, 0.06f },
        { "significantly", 40.0f, 0.28f },
        { "a lot", 40.0f, 0.28f },
        { "much", 40.0f, 0.28f },
        { "way", 40.0f, 0.28f },
        { "really", 40.0f, 0.28f },
        { "far", 40.0f, 0.28f },
    };
    return rows;
}

bool containsWord (const juce::String& text, const juce::String& word)
{
    if (word.isEmpty())
        return false;
    // Whole text, start, end and middle. Only spaces part words, so "unless" does not hold "less".
    return text == word
        || text.startsWith (word + " ")
        || text.endsWith (" " + word)
        || text.contains (" " + word + " ");
}

ParsedAmount amountFromWords (const juce::String& text)
{
    ParsedAmount result;
    const auto t = text.trim().toLowerCase();
    if (t.isEmpty())
        return result;

    struct Fixed
    {
        const char* word;
        float value;
        float fraction;
    };
    static constexpr Fixed fixedWords[] {
        { "max", 100.0f, 1.0f }, { "maximum", 100.0f, 1.0f }, { "all the way", 100.0f, 1.0f }, { "full", 100.0f, 1.0f },
        { "min", -100.0f, 0.0f }, { "minimum", -100.0f, 0.0f },
        { "off", 0.0f, 0.0f }, { "none", 0.0f, 0.0f }, { "zero", 0.0f, 0.0f }, { "neutral", 0.0f, 0.0f }, { "default", 0.0f, 0.0f },
    };
    for (const auto& f : fixedWords)
        if (t == f.word)
        {
            result.kind = ParsedAmount::absolute;
            result.value = f.value;
            result.fraction = f.fraction;
            return result;
        }

    // Numbers: a sign counts only before the first digit; anything else after a digit ends it.
    juce::String buffer;
    bool sawDigit = false;
    for (auto p = t.getCharPointer(); ! p.isEmpty(); ++p)
    {
        // Letters and spaces before the first digit clear the buffer. "by +3 db" ends as "+3",
        // while "- 3" loses its sign and reads as 3.
        const auto c = *p;
        if (juce::CharacterFunctions::isDigit (c) || c == '.')
        {
            sawDigit = sawDigit || juce::CharacterFunctions::isDigit (c);
            buffer += juce::String::charToString (c);
        }
        else if ((c == '+' || c == '-') && buffer.isEmpty() && ! sawDigit)
            buffer += juce::String::charToString (c);
        else if (! sawDigit)
            buffer.clear();
        else
            break;
    }
    if (sawDigit)
    {
        const auto x = (float) buffer.getDoubleValue();
        // A digit string too large for a float becomes infinite and is dropped, leaving kind none.
        if (! std::isfinite (x))
            return result;
        result.hasNumber = true;
        result.value = x;
        result.fraction = x / 100.0f;
        result.number = x;
        // A sign makes it a move: "+3" is relative with fraction 0.03, "50%" is absolute with 0.5.
        result.kind = (buffer.startsWithChar ('+') || buffer.startsWithChar ('-')) ? ParsedAmount::relative : ParsedAmount::absolute;
        return result;
    }

    static const char* const decreaseWords[] { "less", "reduce", "lower", "down", "drop", "decrease", "quieter", "darker", "smaller",
                                               "shorter", "narrower", "softer", "gentler", "drier", "remove", "cut", "too much" };
    static const char* const increaseWords[] { "more", "increase", "raise", "up", "boost", "add", "brighter", "bigger", "wider",
                                               "harder", "louder", "longer", "wetter", "not enough" };

    float size = 20.0f, fraction = 0.14f;
    bool sizeFound = false;
    for (const auto& s : amountSizeWords())
        if (t.contains (s.word))
        {
            size = s.value;
            fraction = s.fraction;
            sizeFound = true;
            break;
        }

    // Decrease is looked for first and wins. "too much" takes size 40 from "much" and ends as -40
    // with fraction -0.28.
    bool decrease = false, increase = false;
    for (const auto* w : decreaseWords)
        if (containsWord (t, w))
        {
            decrease = true;
            break;
        }
    if (! decrease)
        for (const auto* w : increaseWords)
            if (containsWord (t, w))
            {
                increase = true;
                break;
            }
    if (! decrease && ! increase && ! sizeFound)
        return result;

    // A size without a direction counts as an increase, so "a bit" is +8.
    const float sign = decrease ? -1.0f : 1.0f;
    result.kind = ParsedAmount::relative;
    result.value = size * sign;
    result.fraction = fraction * sign;
    return result;
}

} // namespace zarvik::ai
