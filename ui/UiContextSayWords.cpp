/*
 * Reads short spoken text word by word: whether a reply means yes, no or neither, whether a clause
 * opens by calling the rack, and how a name looks with capitals. classifyReply folds the text to
 * lower-case words, then tests for refusals before agreement, so the order of its tests decides
 * mixed answers. stripWakePhrase matches on the key that wordKey builds but cuts the caller's own
 * text, so the request keeps its spelling. The functions here keep no state between calls.
 */
#include "ui/UiContext.h"

#include <string>

namespace zarvik::ui
{

namespace sayreply
{
/** Words that go before the answer itself ("um, yes", "hey rack, do it"). */
bool isLeadInWord (const juce::StringArray& words)
{
    const auto& first = words[0];
    // "ok" counts when "so" follows, because "ok" alone is already a yes. The caller makes sure
    // there are at least two words.
    return first == "uh" || first == "um" || first == "oh" || (first == "ok" && words[1] == "so") || first == "hey" || first == "rack"
           || first == "yo";
}

bool holdsAny (const juce::String& text, std::initializer_list<const char*> parts)
{
    // Plain substring tests: callers put spaces around both the text and the phrase, so " no "
    // does not match inside "know".
    for (const char* part : parts)
        if (text.contains (part))
            return true;
    return false;
}

bool isAnyOf (const juce::String& word, std::initializer_list<const char*> options)
{
    for (const char* option : options)
        if (word == option)
            return true;
    return false;
}

/** Most words a reply may have and still be read as a yes or a no. */
constexpr int maxReplyWords = 10;
} // namespace sayreply

//==============================================================================
int UiContext::classifyReply (const juce::String& text)
{
    using namespace sayreply;

    std::basic_string<juce::juce_wchar> folded;
    for (auto c : text.toLowerCase())
    {
        // Straight and curly apostrophes vanish instead of becoming spaces, so "don't" folds to
        // "dont", the spelling the lists below use.
        if (c == '\'' || c == 0x2019)
            continue;
        const bool asciiWordChar = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
        folded += asciiWordChar || (c > 127 && juce::CharacterFunctions::isLetterOrDigit (c)) ? c : (juce::juce_wchar) ' ';
    }

    auto words = juce::StringArray::fromTokens (juce::String (juce::CharPointer_UTF32 (folded.c_str())), " ", "");
    words.removeEmptyStrings();
    for (auto& word : words)
        if (isAnyOf (word, { "yea", "ya", "yah", "ye", "yeh" }))
            word = "yeah";

    // The result is 1 for yes, -1 for no and 0 for neither, so an empty or long reply settles
    // nothing.
    if (words.isEmpty() || words.size() > maxReplyWords)
        return 0;

    // Stops at one word, so a reply of just "hey" is kept and words[0] exists below.
    while (words.size() >= 2 && isLeadInWord (words))
        words.remove (0);

    const auto joined = " " + words.joinIntoString (" ") + " ";
    const auto& first = words[0];

    if (isAnyOf (first, { "no", "nah", "nope", "not", "dont", "never", "leave", "skip", "cancel", "stop", "naw", "pass" }))
        return -1;
    if (holdsAny (joined, { " never mind ", " nevermind ", " no thanks ", " im good " }))
        return -1;
    // A refusal later in the reply makes it unclear, not a no. This has to run before the yes
    // tests: "yes do not load" would otherwise pass, since "do" is an accepted second word.
    if (holdsAny (joined, { " no ", " nah ", " nope ", " not ", " dont ", " never ", " stop ", " cancel ", " leave it ", " skip ", " wait " }))
        return 0;

    if (! isAnyOf (first, { "yes",  "yeah",     "yep",        "yup",     "sure",  "ok",     "okay",    "bet",       "please",
                            "definitely", "absolutely", "alright", "aight", "yessir", "yesir", "affirmative", "certainly", "go",
                            "do",   "load",     "fix",        "build",   "apply", "run",    "lets",    "sounds",    "perfect",
                            "cool", "fine",     "word",       "facts",   "for",   "of",     "put",     "try",       "send" }))
        return 0;

    if (isAnyOf (first, { "yes", "yeah", "yep", "yup", "sure", "ok", "okay", "bet", "definitely", "absolutely", "alright", "aight",
                          "yessir", "yesir", "affirmative", "certainly", "perfect", "cool", "fine", "word", "facts", "please" }))
    {
        if (words.size() == 1)
            return 1;
        const auto& second = words[1];
        const bool followWord = isAnyOf (second, { "load", "do",    "go",         "fix",        "build", "apply", "run",  "try",
                                                   "send", "put",   "lets",       "please",     "sure",  "sounds", "that", "it",
                                                   "thats", "ok",   "okay",       "yeah",       "yes",   "bet",   "for",  "of",
                                                   "i",    "absolutely", "definitely", "man",   "bro",   "sir",   "dude", "thanks",
                                                   "thank", "cool", "perfect",    "lock",       "hit",   "play",  "turn", "switch",
                                                   "use" });
        // Two-word replies get past this whatever the second word is, so "yeah buddy" is a yes
        // while "yeah make it louder" gives 0.
        if (! followWord && words.size() != 2)
            return 0;
        // "yes, turn the reverb up" is a new request, "yes, turn it on" an answer.
        if (second == "turn" || second == "switch")
            return holdsAny (joined, { " it ", " that " }) ? 1 : 0;
        return 1;
    }

    // isAnyOf tests equality, so here the whole reply has to be one of these phrases.
    if (isAnyOf (joined, { " lets go ", " lets do it ", " lets do that ", " go ahead ", " go for it ", " sounds good ", " sounds great ",
                           " sounds good to me ", " for sure ", " of course ", " do it ", " do that ", " lets hear it " }))
        return 1;
    if (words.size() > 4)
        return 0;
    // An opener such as "load" needs a word that points back to the offer: "load it" gives 1,
    // "load drums" gives 0.
    return holdsAny (joined, { " it ", " that ", " this ", " up ", " one " }) ? 1 : 0;
}

//==============================================================================
juce::String wordKey (const juce::String& text)
{
    // The key begins and ends with a space and holds single spaces between words, so callers can
    // match whole words: "A$AP's Mix!" becomes " asaps mix ". Empty text gives one space.
    const auto* bytes = text.toRawUTF8();
    std::string key (" ");
    for (const auto* b = reinterpret_cast<const unsigned char*> (bytes); *b != 0; ++b)
    {
        const auto c = *b;
        if (c == 0xc3)
            continue;
        const auto lower = (c >= 'A' && c <= 'Z') ? (unsigned char) (c - 'A' + 'a') : c;
        if ((lower >= 'a' && lower <= 'z') || (lower >= '0' && lower <= '9'))
            key += (char) lower;
        else if (lower == '\'')
            continue;
        else if (lower == '$')
            key += 's';
        else if (key.back() != ' ')
            key += ' ';
    }
    if (key.back() != ' ')
        key += ' ';
    return juce::String (key);
}

juce::String stripWakePhrase (const juce::String& text, bool& found)
{
    const auto key = wordKey (text);
    found = false;
    for (const char* phrase : { " yo rack ", " yo rak ", " yo wrack ", " yo track ", " yo rock ", " yoh rack ", " yo racks ", " yo rack s ",
                                " hey rack ", " ok rack ", " okay rack ", " yo kiv rack ", " hey kiv rack ", " yo the rack " })
        found = found || key.startsWith (phrase);

    const auto lower = text.toLowerCase();
    if (! found)
    {
        // "your rack," needs its comma, so "your rack sounds good" is not taken as a call.
        const auto opening = lower.trim();
        for (const char* phrase : { "your rack,", "yo, rack", "yo-rack", "yo rack" })
            found = found || opening.startsWith (phrase);
    }
    if (! found)
        return text;

    // The name word of the wake phrase is the earliest of the three, so that a later "rack" in
    // the request itself ("yo rock, add a rack bus") never cuts the request short.
    int at = -1;
    for (const char* name : { "rack", "rak", "rock" })
    {
        const int index = lower.indexOf (name);
        if (index >= 0 && (at < 0 || index < at))
            at = index;
    }
    // found stays true here. The key drops apostrophes, so "yo r'ack" matches above although no
    // name is found in the lower-case text.
    if (at < 0)
        return text;

    // Skips the rest of the name, then the punctuation after it. For "Yo Rack, add reverb" at goes
    // from 3 to 7 to 9, which leaves "add reverb".
    const int length = lower.length();
    while (at < length && juce::CharacterFunctions::isLetter (lower[at]))
        ++at;
    while (at < length && juce::String (" !,-.:;").containsChar (lower[at]))
        ++at;
    return text.substring (at);
}

juce::String titleCase (const juce::String& text)
{
    juce::String out;
    bool startOfWord = true;
    for (auto c : text.trim())
    {
        // Other letters stay as they are: "hip-hop DJ" becomes "Hip-Hop DJ".
        out += startOfWord ? juce::CharacterFunctions::toUpperCase (c) : c;
        startOfWord = c == ' ' || c == '-';
    }
    return out;
}

} // namespace zarvik::ui
