/*
 * Prepares text on both sides of a voice exchange. On the way in, isMeaningfulTranscript weighs a
 * transcript against its sound level and correctTranscript mends misheard words and names from the
 * artist catalogue. On the way out, speechTextForReply chains three steps: shorten the reply,
 * respell names and gear, then spell out units and note letters. Several steps work word by word
 * on text split at spaces, where punctuation is still attached, so they set it aside to compare
 * and put it back after a change.
 */
#include "ui/SpeechText.h"

#include "presets/ArtistCatalog.h"

#include <algorithm>
#include <cstring>

namespace zarvik::ui
{

namespace speechtext
{
/** The pieces between single spaces: two spaces in a row give an empty word. Walks the text
    once, so that very long texts split in linear time. */
juce::StringArray splitAtSingleSpaces (const juce::String& text)
{
    juce::StringArray words;
    auto p = text.getCharPointer();
    auto wordStart = p;
    for (;;)
    {
        const auto c = *p;
        if (c == 0 || c == ' ')
        {
            // The last piece is added even when it is empty, so joining the pieces with single
            // spaces gives the input back unchanged.
            words.add (juce::String (wordStart, p));
            if (c == 0)
                return words;
            wordStart = ++p;
        }
        else
            ++p;
    }
}

bool isOneOf (const juce::String& word, const std::vector<const char*>& list)
{
    return std::any_of (list.begin(), list.end(), [&] (const char* item) { return word == item; });
}

bool isOneOf (const juce::String& word, std::initializer_list<const char*> list)
{
    return std::any_of (list.begin(), list.end(), [&] (const char* item) { return word == item; });
}

bool isAsciiLetter (juce::juce_wchar c) noexcept
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

/** Characters the word starts with that satisfy `keep`, as a count. */
template <typename Predicate>
int leadingRun (const juce::String& word, Predicate keep)
{
    int n = 0;
    for (auto p = word.getCharPointer(); ! p.isEmpty() && keep (*p); ++p)
        ++n;
    return n;
}

/** The word without any of `chars` at its end; the removed end goes to `tail`. */
juce::String withoutTrailing (const juce::String& word, const char* chars, juce::String* tail = nullptr)
{
    const auto core = word.trimCharactersAtEnd (chars);
    if (tail != nullptr)
        *tail = word.substring (core.length());
    return core;
}

/** The neighbour-word form the note rules compare: end punctuation, opening quotes and brackets
    cut, lower case. */
juce::String noteContextForm (const juce::String& word)
{
    return withoutTrailing (word, ".,;:!?").trimCharactersAtStart ("\"'(").toLowerCase();
}

/** Replaces every case-insensitive `from` that does not sit inside a longer word: a name such as
    "Oru" must not change "forum". */
juce::String replaceWholeWordsIgnoringCase (const juce::String& text, const juce::String& from, const juce::String& to)
{
    juce::String out;
    int start = 0;
    for (;;)
    {
        const int at = text.indexOfIgnoreCase (start, from);
        if (at < 0)
            break;
        const int end = at + from.length();
        const bool letterBefore = at > 0 && juce::CharacterFunctions::isLetterOrDigit (text[at - 1]);
        const bool letterAfter = end < text.length() && juce::CharacterFunctions::isLetterOrDigit (text[end]);
        // For "Oru" in "forum" the match starts at 1 with "f" before it, so the original letters
        // are copied through. An apostrophe is no letter, so in "Oru's" the name is replaced and
        // the "'s" stays.
        out << text.substring (start, at) << (letterBefore || letterAfter ? text.substring (at, end) : to);
        start = end;
    }
    return out + text.substring (start);
}

// Compared with the whole folded transcript, so an entry must be in folded form to match: lower
// case, single spaces and none of the stripped punctuation.
const char* const fillerTranscripts[] = {
    "thank you", "thank you for watching", "thanks", "thanks for watching", "you", "bye", "bye bye", "goodbye", "you too",
    "see you", "hmm", "uh", "um", "music", "blank audio", "no speech", "silence", "inaudible",
};
} // namespace speechtext

using namespace speechtext;

//==============================================================================
bool isMeaningfulTranscript (const std::string& text, float level)
{
    // The folded form is lower case, without the listed punctuation, its words one space apart:
    // "[Music] " becomes "music".
    std::string folded;
    folded.reserve (text.size());
    bool pendingSpace = false;
    int letters = 0;
    for (const char raw : text)
    {
        char c = raw;
        // strchr also finds the string's closing zero, hence the separate test.
        if (std::strchr (".!?,:;\"[]'()", c) != nullptr && c != '\0')
            c = ' ';
        if (c >= 'A' && c <= 'Z')
            c = (char) (c - 'A' + 'a');
        if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v')
        {
            // A space is owed only once there is text and is written with the next character, so
            // none ends up at either end.
            pendingSpace = ! folded.empty();
            continue;
        }
        if (pendingSpace)
            folded += ' ';
        pendingSpace = false;
        folded += c;
        letters += (c >= 'a' && c <= 'z') ? 1 : 0;
    }

    // Only a to z count as letters, so "1176" fails with none. The level test is negated so that a
    // NaN level is rejected too.
    if (folded.empty() || letters < 2 || ! (level >= 0.12f))
        return false;
    // A stock phrase needs a louder take: "thank you" at 0.2 is dropped and at 0.4 kept.
    for (const char* filler : fillerTranscripts)
        if (folded == filler)
            return level >= 0.35f;
    return true;
}

//==============================================================================
juce::String correctTranscript (const juce::String& input)
{
    // Works in passes that build on each other: phrases in the raw text, then words and pairs,
    // then short names judged by their corrected neighbours.
    const auto& rows = speechArtistRows();

    auto text = input.replace ("focal chain", "vocal chain", true)
                    .replace ("focal train", "vocal chain", true)
                    .replace ("boombap", "boom bap", true);
    for (const auto* form : rows.phraseMisheard)
        text = text.replace (form, rows.phraseArtist, true);

    // Catches the phrase artist's name when it was heard as one word. The replacement stays a
    // single list entry even if it holds a space.
    const auto runTogether = normalizeSpeechText (rows.phraseArtist).removeCharacters (" ");
    auto words = splitAtSingleSpaces (text);
    for (auto& word : words)
        if (word.isNotEmpty() && normalizeSpeechText (word) == runTogether)
            word = rows.phraseArtist;

    // Empty words go first so that i - 1 and i + 1 reach real neighbours; norms then runs parallel
    // to words.
    words.removeEmptyStrings();
    std::vector<juce::String> norms;
    for (const auto& word : words)
        norms.push_back (normalizeSpeechText (word));

    juce::StringArray corrected;
    // What follows the word's last letter: for "pre-set," that is the comma, not "-set,".
    const auto tailOf = [] (const juce::String& word)
    {
        int end = word.length();
        while (end > 0 && ! isAsciiLetter (word[end - 1]) && word[end - 1] != '\'')
            --end;
        return word.substring (end);
    };
    for (int i = 0; i < words.size(); ++i)
    {
        const auto& word = words[i];
        const auto& norm = norms[(size_t) i];
        const bool afterKid = i > 0 && norms[(size_t) i - 1] == "kid";

        // A whole-word match wins over a pair. In the pair case ++i consumes the second half,
        // whose trailing punctuation is the one kept.
        if (isOneOf (norm, rows.wordMisheard) || (afterKid && isOneOf (norm, rows.wordAfterKid)))
            corrected.add (rows.wordArtist + tailOf (word));
        else if (i + 1 < words.size() && isOneOf (norm, rows.wordFirstHalves) && isOneOf (norms[(size_t) i + 1], rows.wordSecondHalves))
            corrected.add (rows.wordArtist + tailOf (words[++i]));
        else if (isOneOf (norm, { "present", "presents", "pre set", "precept" }))
            corrected.add ((norm == "presents" ? "presets" : "preset") + tailOf (word));
        else
            corrected.add (word);
    }

    juce::String prev;
    for (int i = 0; i < corrected.size(); ++i)
    {
        const auto norm = normalizeSpeechText (corrected[i]);
        const bool afterLeadIn = isOneOf (prev, { "like", "load", "to", "the" });
        // "yet" and "yacht" are ordinary words, so they change only in context: "load yet" and a
        // lone "yet" do, "not yet" does not. A lone "yacht" stays.
        if (isOneOf (norm, rows.shortMisheard) || (norm == "yet" && (corrected.size() == 1 || afterLeadIn))
            || (norm == "yacht" && afterLeadIn))
        {
            const auto& word = corrected[i];
            corrected.set (i, rows.shortArtist + word.substring (leadingRun (word, isAsciiLetter)));
        }
        prev = norm;
    }
    return corrected.joinIntoString (" ");
}

//==============================================================================
juce::String trimReplyForSpeech (const juce::String& reply)
{
    auto text = reply;
    // Removes up to eight bracketed asides; one that is not closed takes the rest of the text with
    // it. Trimming before the bracket keeps "gain (wide) up" from getting two spaces.
    for (int pass = 0; pass < 8; ++pass)
    {
        const int open = text.indexOfChar ('(');
        if (open < 0)
            break;
        const int close = text.indexOfChar (open, ')');
        if (close < 0)
        {
            text = text.substring (0, open);
            break;
        }
        text = text.substring (0, open).trimEnd() + text.substring (close + 1);
    }
    text = text.replace (" .", ".").replace (" ,", ",").trim();

    // Walked as whole characters so that finding the sentence end stays linear in long replies.
    std::vector<juce::juce_wchar> wide;
    for (auto c : text)
        wide.push_back (c);
    // Starting at 9 means the first sentence has at least nine characters, so a short opener such
    // as "Sure." stays joined to what follows. The space after the mark is required, which leaves
    // "2.5" whole.
    for (size_t i = 9; i < wide.size(); ++i)
    {
        const auto mark = wide[i - 1];
        if (wide[i] != ' ' || (mark != '.' && mark != '!' && mark != '?'))
            continue;
        const auto first = text.substring (0, (int) i);
        const auto rest = text.substring ((int) i).trim();
        juce::String question;
        if (rest.endsWithChar ('?'))
        {
            const int cut = std::max (rest.lastIndexOf (". "), rest.lastIndexOf ("! "));
            question = (cut < 0 ? rest : rest.substring (cut + 2)).trim();
        }
        text = question.isNotEmpty() && question != first ? first + " " + question : first;
        break;
    }

    auto words = splitAtSingleSpaces (text);
    for (auto& word : words)
    {
        const int coreStart = leadingRun (word, [] (juce::juce_wchar c) { return c == '"' || c == '\''; });
        const auto rest = word.substring (coreStart);
        const auto core = withoutTrailing (rest, ".,;:!?\"'");
        if (! core.equalsIgnoreCase ("lead") && ! core.equalsIgnoreCase ("leads"))
            continue;
        // Keeps the case and the plural: "Leads" gives "Leeds" and "LEAD" gives "LEED". Longer
        // words such as "leading" were skipped above.
        const auto spelled = core.substring (0, 1) + (core[1] == 'E' ? "EED" : "eed") + core.substring (4);
        word = word.substring (0, coreStart) + spelled + rest.substring (core.length());
    }
    return words.joinIntoString (" ");
}

//==============================================================================
juce::String applySpokenPronunciations (const juce::String& input)
{
    auto text = input.replace (juce::String::fromUTF8 ("\xe2\x80\x94"), ", ");
    // Rows apply in order, each to the result of the one before.
    for (const auto& [name, said] : speechArtistRows().spoken)
        text = replaceWholeWordsIgnoringCase (text, juce::String::fromUTF8 (name), juce::String::fromUTF8 (said));
    return text.replace ("LA-2A", "L A two A", true).replace ("1176", "eleven seventy-six", true);
}

//==============================================================================
juce::String spellUnitsAndNotes (const juce::String& input)
{
    auto words = splitAtSingleSpaces (input);
    for (int i = 0; i < words.size(); ++i)
    {
        juce::String tail;
        const auto core = withoutTrailing (words[i], ".,;:!?", &tail);
        const bool hasNext = i + 1 < words.size();
        const bool hasPrev = i > 0;

        if (core.length() == 1 && core[0] >= 'A' && core[0] <= 'G')
        {
            // A following scale word settles it: "C minor" becomes "See minor", and "in A minor"
            // becomes "in Ay minor" although the rule for the previous word would refuse it.
            const bool nextRule = hasNext && isOneOf (noteContextForm (words[i + 1]),
                                                      { "flat", "sharp", "major", "minor", "pentatonic", "harmonic", "melodic",
                                                        "dorian", "phrygian", "lydian", "mixolydian", "locrian", "aeolian",
                                                        "ionian", "blues", "chromatic" });
            // "in A minute": the article only reads as a note at the very end.
            const bool prevRule = hasPrev && isOneOf (noteContextForm (words[i - 1]), { "key", "key's", "keys", "in", "to", "of", "root" })
                                  && (core != "A" || tail.isNotEmpty() || ! hasNext);
            if (nextRule || prevRule)
            {
                static const char* const spoken[] = { "Ay", "Bee", "See", "Dee", "Ee", "Eff", "Gee" };
                words.set (i, juce::String (spoken[core[0] - 'A']) + tail);
            }
            continue;
        }

        if (! hasPrev)
            continue;
        // A unit is spelled out only after a word that is a plain number: "-3 dB." becomes "-3
        // decibels.", while "some dB" stays. Trailing marks are cut first, so a lone "." leaves
        // nothing and is refused.
        const auto p = withoutTrailing (words[i - 1], ".,;:!?").trimCharactersAtStart ("+-");
        if (p.isEmpty() || ! p.containsOnly ("0123456789."))
            continue;
        if (core == "dB")
            words.set (i, "decibels" + tail);
        else if (core == "Hz")
            words.set (i, "hertz" + tail);
        else if (core == "ms")
            words.set (i, "milliseconds" + tail);
    }
    return words.joinIntoString (" ");
}

juce::String speechTextForReply (const juce::String& reply)
{
    // Trimming runs first, so the later steps handle only the text that is kept. "Set the gain (a
    // touch) to 3 dB. Done." is cut to "Set the gain to 3 dB." and ends as "Set the gain to 3
    // decibels."
    return spellUnitsAndNotes (applySpokenPronunciations (trimReplyForSpeech (reply)));
}

} // namespace zarvik::ui
