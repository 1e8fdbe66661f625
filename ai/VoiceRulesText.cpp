/*
 * Brings raw spoken text into a plain form that phrase tests can match, reads numbers out of it,
 * and writes numbers back as text for replies. normaliseUtterance sends the text through
 * rewriteCharacters and then through the word tables one after another, collapsing and padding
 * between the steps. That padding, a space at each end, is what the replace and search helpers
 * rely on: a word counts only between two spaces. parseNumber takes digits or number words and
 * returns value, unit and whether "by" came before. formatNumber and unitSuffix go the other way,
 * from value to words.
 */
#include "ai/VoiceRules.h"

#include <cfloat>
#include <charconv>
#include <cmath>
#include <iomanip>
#include <locale>
#include <sstream>
#include <string>
#include <string_view>

namespace zarvik::ai
{
namespace
{
// ASCII digits only, whatever other digits the character set has.
bool isDigit (juce::juce_wchar c) noexcept { return c >= '0' && c <= '9'; }

bool isBlank (char c) noexcept { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

// Merges runs of the space character only. Tabs and line breaks are trimmed at the ends but stay
// where they are inside the text.
std::string collapseStd (const std::string& text)
{
    std::string out;
    out.reserve (text.size());
    for (const char c : text)
        if (! (c == ' ' && ! out.empty() && out.back() == ' '))
            out += c;

    size_t begin = 0, end = out.size();
    while (begin < end && isBlank (out[begin]))
        ++begin;
    while (end > begin && isBlank (out[end - 1]))
        --end;
    return out.substr (begin, end - begin);
}

std::string padStd (const std::string& text) { return " " + text + " "; }

/** Replaces " from " by " to " left to right; two matches sharing a space give one replacement. */
bool replaceWholeWord (std::string& padded, std::string_view from, std::string_view to)
{
    std::string needle;
    needle.reserve (from.size() + 2);
    needle += ' ';
    needle += from;
    needle += ' ';

    auto pos = padded.find (needle);
    if (pos == std::string::npos)
        return false;

    std::string out;
    out.reserve (padded.size() + 16);
    size_t start = 0;
    while (pos != std::string::npos)
    {
        out.append (padded, start, pos - start);
        out += ' ';
        out += to;
        out += ' ';
        start = pos + needle.size();
        // Resumes behind the space that closed the match, so in " up up " the second word has lost
        // its leading space and stays. A caller that wants both gone has to run again.
        pos = padded.find (needle, start);
    }
    out.append (padded, start, std::string::npos);
    padded.swap (out);
    return true;
}

// The size test comes first because the reads after it index the text directly, and a padded empty
// text is just two spaces.
bool startsWithWord (const std::string& padded, std::string_view word)
{
    return padded.size() >= word.size() + 2 && padded[0] == ' ' && padded.compare (1, word.size(), word) == 0
           && padded[word.size() + 1] == ' ';
}

bool endsWithWord (const std::string& padded, std::string_view word)
{
    const auto n = padded.size();
    return n >= word.size() + 2 && padded[n - 1] == ' ' && padded[n - word.size() - 2] == ' '
           && padded.compare (n - word.size() - 1, word.size(), word) == 0;
}

/** Lower case by character over the Latin, Greek and Cyrillic letters, whatever the process
    locale (the C library's lower-casing knows only ASCII in the "C" locale). */
juce::juce_wchar lowerCase (juce::juce_wchar c) noexcept
{
    // 0xd7 is the multiplication sign and 0x3a2 is unassigned; both lie inside a range of capitals
    // without being one.
    if ((c >= 'A' && c <= 'Z') || (c >= 0xc0 && c <= 0xde && c != 0xd7) || (c >= 0x391 && c <= 0x3ab && c != 0x3a2)
        || (c >= 0x410 && c <= 0x42f))
        return c + 0x20;
    if (c >= 0x400 && c <= 0x40f)
        return c + 0x50;
    if (c == 0x178)
        return 0xff;
    // Capitals and small letters alternate here, with the capital on the even code: 0x100 becomes
    // 0x101, and 0x101 stays.
    if ((c >= 0x100 && c <= 0x137) || (c >= 0x14a && c <= 0x177))
        return (c % 2 == 0) ? c + 1 : c;
    // In these ranges the capital has the odd code, so 0x139 becomes 0x13a.
    if ((c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17e))
        return (c % 2 == 1) ? c + 1 : c;
    return c;
}

/** Lower case, then character rewrites: punctuation folded to spaces, apostrophes dropped, signs and points kept
    only where they belong to a number. */
std::string rewriteCharacters (const juce::String& text)
{
    std::vector<juce::juce_wchar> chars;
    chars.reserve ((size_t) text.length());
    for (auto p = text.getCharPointer(); ! p.isEmpty(); ++p)
    {
        auto c = lowerCase (*p);
        // Curly apostrophes become the straight one, which the switch below drops, so both
        // spellings of "don't" end as "dont".
        if (c == 0x2019 || c == 0x2018)
            c = '\'';
        else if (c == 0xeb)
            c = 'e';
        chars.push_back (c);
    }

    std::vector<juce::juce_wchar> out;
    out.reserve (chars.size() * 2 + 1);
    const auto n = chars.size();
    // Gives 0 past the end, so looking ahead from the last character finds no digit.
    auto at = [&] (size_t i) -> juce::juce_wchar { return i < n ? chars[i] : 0; };
    auto push = [&out] (const char* text)
    {
        for (; *text != 0; ++text)
            out.push_back ((juce::juce_wchar) *text);
    };

    for (size_t i = 0; i < n; ++i)
    {
        const auto c = chars[i];
        const bool digitAfter = isDigit (at (i + 1));
        const bool digitBefore = i > 0 && isDigit (chars[i - 1]);
        switch (c)
        {
            case '&': push (" and "); break;
            // These three become a comma standing as its own word, so the break between clauses
            // remains visible to later steps.
            case ',':
            case ':':
            case ';': push (" , "); break;
            case '!':
            case '"':
            case '(':
            case ')':
            case '?': push (" "); break;
            case '\'': break;
            case '-':
                // A minus is kept before a digit at the start or after a space. "-3" keeps it,
                // while "de-ess" becomes "de ess" and "1-3" becomes "1 3".
                if (digitAfter && (i == 0 || chars[i - 1] == ' '))
                    out.push_back (c);
                else
                    push (" ");
                break;
            case '.':
                // "2.5" keeps its point; the full stop that ends a sentence becomes a space.
                if (digitBefore && digitAfter)
                    out.push_back (c);
                else
                    push (" ");
                break;
            case '/':
                // "1/2" stays one word, which readDigitWord then refuses instead of reading it as
                // 1. "and/or" becomes two words.
                if (i == 0 || i + 1 == n || digitBefore)
                    out.push_back (c);
                else
                    push (" ");
                break;
            default: out.push_back (c); break;
        }
    }
    // The UTF-32 pointer type carries no length and reads up to a zero, so the buffer has to end
    // with one.
    out.push_back (0);
    return juce::String (juce::CharPointer_UTF32 (reinterpret_cast<const juce::CharPointer_UTF32::CharType*> (out.data())))
        .toStdString();
}

/** Reads the leading decimal number of a text whatever the process locale; infinity when it is
    too large for a double. */
double readDecimal (const std::string& text)
{
    // Stays 0 when the text holds no number. Reading stops at the first character that does not
    // fit, so "1.2.3" gives 1.2.
    double value = 0.0;
    const auto result = std::from_chars (text.data(), text.data() + text.size(), value, std::chars_format::fixed);
    if (result.ec == std::errc::result_out_of_range)
        return HUGE_VAL;
    return value;
}

// Neighbouring spaces give empty words, and an empty text gives one empty word, so the result has
// at least one entry.
std::vector<juce::String> splitAtSpaces (const juce::String& text)
{
    std::vector<juce::String> words;
    int start = 0;
    for (;;)
    {
        const int space = text.indexOfChar (start, ' ');
        if (space < 0)
        {
            words.push_back (text.substring (start));
            return words;
        }
        words.push_back (text.substring (start, space));
        start = space + 1;
    }
}

/** One attempt at a number in digits; false when the word is none. */
bool readDigitWord (const juce::String& word, bool& negate, double& value, juce::String& unit)
{
    int start = 0;
    if (word[0] == '-')
    {
        // Toggled and not set, because parseNumber may already have seen "minus": "minus -3" comes
        // out as 3.
        negate = ! negate;
        start = 1;
    }
    int end = start;
    while (end < word.length() && (isDigit (word[end]) || word[end] == '.'))
        ++end;

    const auto number = word.substring (start, end).toStdString();
    value = readDecimal (number);

    const auto rest = word.substring (end);
    if (rest.containsChar ('/'))
        return false;
    if (rest.isEmpty())
        return true;
    // Letters glued to the digits must form a known unit. Otherwise the whole word is refused, and
    // the search goes on at the next one.
    unit = canonicalUnit (rest);
    return unit.isNotEmpty();
}

// Decides which reader parseNumber uses. A leading sign or point counts only with a digit right
// behind it.
bool startsDigitForm (const juce::String& word)
{
    if (word.isEmpty())
        return false;
    if (isDigit (word[0]))
        return true;
    return (word[0] == '-' || word[0] == '.') && isDigit (word[1]);
}

} // namespace

//==============================================================================
juce::String collapseSpaces (const juce::String& text)
{
    auto out = text;
    // One replacement pass only shortens a long run: four spaces become two, and the next pass
    // makes them one.
    while (out.contains ("  "))
        out = out.replace ("  ", " ");
    return out.trim();
}

// The searches below run over the texts' UTF-8 bytes: a byte run is found exactly where the
// same characters are (UTF-8 never starts a character inside another), and the rules ask these
// questions hundreds of times per utterance, so neither a copy nor a decode may sit in them.
size_t findSpacedPhrase (std::string_view padded, std::string_view phrase, size_t from) noexcept
{
    // Starting at 1 keeps pos - 1 inside the text. The result is the index of the space before the
    // phrase: "it" in " turn it up " is found at 6 and 5 is returned.
    for (auto pos = padded.find (phrase, std::max<size_t> (from, 1)); pos != std::string_view::npos; pos = padded.find (phrase, pos + 1))
        if (padded[pos - 1] == ' ' && pos + phrase.size() < padded.size() && padded[pos + phrase.size()] == ' ')
            return pos - 1;
    return std::string_view::npos;
}

bool containsPhrase (const juce::String& padded, const char* phrase)
{
    // The null test has to come first, since a string_view cannot be built from a null pointer.
    return phrase != nullptr && findSpacedPhrase (padded.toRawUTF8(), phrase, 0) != std::string_view::npos;
}

bool containsPhrase (const juce::String& padded, const juce::String& phrase)
{
    return findSpacedPhrase (padded.toRawUTF8(), phrase.toRawUTF8(), 0) != std::string_view::npos;
}

bool containsAnyPhrase (const juce::String& padded, const char* const* phrases, size_t count)
{
    for (size_t i = 0; i < count; ++i)
        if (containsPhrase (padded, phrases[i]))
            return true;
    return false;
}

bool containsAnyPhrase (const juce::String& padded, const std::vector<const char*>& phrases)
{
    return containsAnyPhrase (padded, phrases.data(), phrases.size());
}

//==============================================================================
juce::String normaliseUtterance (const juce::String& utterance)
{
    // Nobody says two thousand characters to a vocal rack; longer text is pasted noise, and the
    // work below grows with it.
    if (utterance.length() > maxUtteranceLength)
        return {};

    // Collapsing trims the outer spaces, so the padding has to be put back before each round of
    // word replacement.
    auto s = padStd (collapseStd (rewriteCharacters (utterance)));

    // Pairs are applied in table order and each works on the result of those before it, so
    // reordering the table can change the outcome.
    for (const auto& pair : spokenFormPairs())
        replaceWholeWord (s, pair.from, pair.to);
    s = padStd (collapseStd (s));

    // Runs on the text as the spoken forms left it, so these pairs have to be written in that
    // rewritten wording.
    for (const auto& pair : phraseVerbPairs())
        replaceWholeWord (s, pair.from, pair.to);
    s = padStd (collapseStd (s));

    // Cutting one filler can expose another that stands earlier in the list, so rounds repeat
    // until one cuts nothing. Each cut shortens the text, which makes the loop end.
    for (bool cut = true; cut;)
    {
        cut = false;
        for (const auto* word : leadingFillers())
        {
            const std::string_view w (word);
            if (startsWithWord (s, w))
            {
                // Takes the leading space and the word but leaves the space behind it as the new
                // padding: cutting "hey" turns " hey up " into " up ".
                s.erase (0, w.size() + 1);
                cut = true;
            }
        }
        s = padStd (collapseStd (s));
    }

    for (bool cut = true; cut;)
    {
        cut = false;
        for (const auto* word : trailingFillers())
        {
            const std::string_view w (word);
            // The size test keeps a text that consists of the filler alone: for "now", " now " has
            // 5 characters, which is not more than 6. The leading loop has no such test and can
            // leave the text empty.
            if (endsWithWord (s, w) && s.size() > w.size() + 3)
            {
                s.erase (s.size() - w.size() - 1);
                cut = true;
            }
        }
        s = padStd (collapseStd (s));
    }

    return juce::String::fromUTF8 (collapseStd (s).c_str());
}

//==============================================================================
int numberWordValue (const juce::String& word)
{
    // Built once, on first use. emplace keeps the first entry if the word list repeats a word.
    static const std::map<juce::String, int> table = []
    {
        std::map<juce::String, int> m;
        for (const auto& w : numberWords())
            m.emplace (w.word, w.value);
        return m;
    }();
    const auto it = table.find (word);
    // -1 stands for "no number word". Zero is a valid value, so callers must test for >= 0.
    return it == table.end() ? -1 : it->second;
}

juce::String canonicalUnit (const juce::String& word)
{
    for (const auto& unit : unitWords())
        for (const auto* w : unit.words)
            if (word == w)
                return unit.unit;
    return {};
}

SpokenNumber parseNumber (const juce::String& text)
{
    const auto words = splitAtSpaces (text);
    const int count = (int) words.size();
    auto wordAt = [&] (int i) -> juce::String { return i >= 0 && i < count ? words[(size_t) i] : juce::String(); };

    // Each word is tried as the start of a number, and the first reading that succeeds is
    // returned. A failed start moves on by a single word.
    for (int L = 0; L < count; ++L)
    {
        bool negate = false;
        int first = L;
        if (words[(size_t) L] == "minus" || words[(size_t) L] == "negative")
        {
            if (L + 1 >= count)
                return {};
            negate = true;
            first = L + 1;
        }

        const auto& word = words[(size_t) first];
        double value = 0.0;
        juce::String unit;
        int last = first;

        if (startsDigitForm (word))
        {
            // A failed read may have changed negate, value and unit, but they belong to this turn
            // of the loop and are made afresh for the next.
            if (! readDigitWord (word, negate, value, unit))
                continue;
        }
        else if (numberWordValue (word) >= 0 || (word == "a" && wordAt (first + 1) == "hundred"))
        {
            // Whole numbers are summed in doubles so that stacked words cannot wrap an int.
            double group = 0.0, thousands = 0.0;
            bool consumed = false;
            int i = first;
            // group collects the part below the next "thousand". In "three thousand two hundred
            // fifty", thousands becomes 3000 and group goes back to 0, then through 2 and 200 to
            // 250, for 3250 in all.
            for (; i < count; ++i)
            {
                const auto& w = words[(size_t) i];
                const int v = numberWordValue (w);
                if (v >= 0 && v < 20)
                {
                    group += v;
                    consumed = true;
                }
                else if (v >= 20)
                {
                    // A tens word may follow a full hundred, as in "two hundred fifty". In "twenty
                    // thirty" the second word does not belong to the same number, so reading stops
                    // at 20.
                    const bool hundreds = std::fmod (group, 100.0) == 0.0;
                    const bool tens = std::fmod (group, 10.0) == 0.0;
                    if (! (hundreds || group < 20.0 || ! tens))
                        break;
                    group += v;
                    consumed = true;
                }
                else if (w == "hundred")
                {
                    // "two hundred" multiplies what was read so far; "a hundred" has nothing read
                    // yet and starts at 100.
                    if (consumed)
                        group = std::max (group, 1.0) * 100.0;
                    else if (i > first && words[(size_t) i - 1] == "a")
                        group = 100.0;
                    else
                        break;
                    consumed = true;
                }
                else if (w == "a" && wordAt (i + 1) == "hundred")
                {
                }
                else if (w == "thousand" && consumed)
                {
                    thousands += std::max (group, 1.0) * 1000.0;
                    group = 0.0;
                }
                else
                {
                    break;
                }
            }

            if (! consumed)
                continue;

            value = group + thousands;
            // i rests on the first unused word, so last is the final word of the number and the
            // unit is looked for right behind it.
            last = i - 1;
            if (wordAt (i) == "point" && i + 1 < count)
            {
                // Digits after "point" are joined as text and not summed, so "one point two five"
                // becomes "1.25". A word above nine ends the run.
                juce::String digits;
                int j = i + 1;
                for (; j < count; ++j)
                {
                    const int d = numberWordValue (words[(size_t) j]);
                    if (d < 0 || d > 9)
                        break;
                    digits << d;
                }
                if (digits.isNotEmpty() && std::isfinite (value))
                {
                    std::ostringstream whole;
                    // The classic locale writes no grouping marks, at which readDecimal would
                    // stop.
                    whole.imbue (std::locale::classic());
                    whole << std::fixed << std::setprecision (0) << value << '.' << digits.toStdString();
                    value = readDecimal (whole.str());
                    last = j - 1;
                }
            }
        }
        else
        {
            continue;
        }

        if (unit.isEmpty())
        {
            const auto next = wordAt (last + 1);
            unit = canonicalUnit (next);
            // "per" may be the first half of "per cent". With any other word behind it, it says
            // nothing about percent, so the unit is dropped.
            if (unit == "%" && next == "per" && last + 2 < count && wordAt (last + 2) != "cent")
                unit.clear();
            // canonicalUnit sees one word at a time, so the two words of "half step" or "half
            // steps" are matched here.
            if (unit.isEmpty() && wordAt (last + 1) == "half" && wordAt (last + 2).startsWith ("step"))
                unit = "st";
        }

        // Only hz leaves this function: "3 khz" becomes 3000 hz. Scaling comes before the range
        // test, so the test sees the final size.
        if (unit == "khz")
        {
            unit = "hz";
            value *= 1000.0;
        }

        // A number too big for a float is no number a person meant; it never reaches a reply.
        if (! std::isfinite (value) || std::abs (value) > (double) FLT_MAX)
            continue;

        SpokenNumber result;
        result.found = true;
        result.value = (float) (negate ? -value : value);
        result.unit = unit;
        // Looks before L and not before first, so that "by minus 3" finds its "by" ahead of
        // "minus".
        result.afterBy = L > 0 && words[(size_t) L - 1] == "by";
        return result;
    }
    return {};
}

//==============================================================================
float amountScale (const juce::String& padded)
{
    // Big phrases are asked first, so they win when a text holds both kinds.
    if (containsAnyPhrase (padded, bigAmountPhrases()))
        return 2.0f;
    if (containsAnyPhrase (padded, smallAmountPhrases()))
        return 0.5f;
    return 1.0f;
}

juce::String stripFillerWords (const juce::String& text)
{
    auto s = padStd (text.toStdString());
    // The second pass catches repeats that shared a space in the first: " just just up " still
    // holds one "just" after one pass.
    for (int pass = 0; pass < 2; ++pass)
    {
        for (const auto* word : fillerWords())
            replaceWholeWord (s, word, " ");
        s = padStd (collapseStd (s));
    }
    return juce::String::fromUTF8 (collapseStd (s).c_str());
}

juce::String formatNumber (float value, int decimals)
{
    // A reply never says "inf" or "nan".
    if (! std::isfinite (value))
        return "0";

    std::ostringstream stream;
    stream.imbue (std::locale::classic());
    // Zero decimals does not mean rounding to a whole number: that branch prints up to six
    // significant digits, so 2.5 stays "2.5".
    if (decimals >= 1)
        stream << std::fixed << std::setprecision (decimals) << value;
    else
        stream << std::setprecision (6) << value;

    auto text = stream.str();
    // Zeros are cut only behind a point; without this test "100" would shrink to "1".
    if (text.find ('.') != std::string::npos)
    {
        while (! text.empty() && text.back() == '0')
            text.pop_back();
        if (! text.empty() && text.back() == '.')
            text.pop_back();
    }
    // Has to follow the trimming: -0.04 at one decimal prints as "-0.0" and only then becomes
    // "-0".
    if (text == "-0")
        text = "0";
    return juce::String (text);
}

juce::String unitSuffix (const ParamSpec& spec, float value)
{
    const juce::String unit (spec.unit != nullptr ? spec.unit : "");

    if (spec.type == paramChoice && spec.choices != nullptr && spec.numChoices > 0)
    {
        // lround has no usable result for NaN or infinity, so those count as 0. The clamp then
        // keeps the index inside the list of choices.
        const auto index = juce::jlimit (0, spec.numChoices - 1, (int) std::lround (std::isfinite (value) ? value : 0.0f));
        return spec.choices[index];
    }

    // Parameters without a unit that run from 0 to 1, 2 or 100 are spoken as percentages.
    const bool percentRange = spec.type == paramFloat && spec.minValue == 0.0f
                              && (spec.maxValue == 1.0f || spec.maxValue == 2.0f || spec.maxValue == 100.0f);
    if (unit == "%" || (unit.isEmpty() && percentRange))
    {
        // A "%" unit or a range up to 100 already holds percent. Otherwise the value is a
        // fraction: 0.5 gives 50, and 1.5 in a range up to 2 gives 150.
        const float number = (unit == "%" || spec.maxValue == 100.0f) ? value : value * 100.0f;
        return formatNumber (number, 0) + " percent";
    }

    if (unit == "dB")
        return formatNumber (value, 1) + " dB";
    if (unit == "ms")
        return formatNumber (value, value < 10.0f ? 1 : 0) + " ms";
    if (unit == "s")
        return formatNumber (value, 1) + " seconds";
    // From 1000 upwards the value is spoken in thousands, so 2500 gives "2.5k".
    if (unit == "Hz")
        return value < 1000.0f ? formatNumber (value, 0) + " Hz" : formatNumber (value / 1000.0f, 1) + "k";
    if (unit == "st")
        return formatNumber (value, 0) + " semitones";
    if (unit == "ct")
        return formatNumber (value, 0) + " cents";
    return formatNumber (value, 2);
}

} // namespace zarvik::ai
