#include "ui/UiContext.h"
#include "ui/UiContextUnits.h"

#include "ai/RackChainHost.h"

#include <set>
#include <string>

namespace zarvik::ui
{

namespace randomrequestwords
{
const std::set<std::string>& actionWords()
{
    static const std::set<std::string> words { "make",  "build", "create", "give", "gimme",  "cook",   "design", "generate", "whip", "random",
                                               "craft", "get",   "new",    "another", "throw", "pick", "come",   "load",     "pull", "put",
                                               "find",  "choose", "select", "show", "use",    "start",  "set",    "bring",    "roll" };
    return words;
}

const std::set<std::string>& fillerWords()
{
    static const std::set<std::string> words {
        "make",  "me",      "a",       "an",     "the",       "new",      "vocal",   "vocals", "voice",  "preset", "presets",  "chain",
        "give",  "build",   "create",  "random", "some",      "please",   "can",     "you",    "could",  "would",  "will",     "for",
        "us",    "just",    "quick",   "quickly", "hey",      "rack",     "yo",      "cook",   "up",     "design", "generate", "gimme",
        "i",     "want",    "need",    "lets",   "let",       "get",      "whip",    "another", "different", "one", "surprise", "try",
        "something", "adlib", "adlibs", "ad",    "lib",       "libs",     "cool",    "fresh",  "dope",   "nice",   "good",     "sick",
        "fire",  "crazy",   "craft",   "throw",  "together",  "pick",     "come",    "with",   "my",     "to",     "of",       "it",
        "so",    "now",     "real",    "really", "okay",      "ok",       "alright", "yeah",   "yea",    "bro",    "man",      "maybe",
        "like",  "lead",    "main",    "kind",   "any",       "type",     "load",    "pull",   "put",    "on",     "find",     "choose",
        "select", "show",   "use",     "start",  "set",       "bring",    "roll",    "dice",   "at",     "few",
    };
    return words;
}

const UnitWordList adlibWords { " adlib", " ad lib", " adlibs", " ad libs", " adlibbing" };

const UnitWordList anotherOnePhrases { " another one ",  " another preset", " try another", " different one", " different preset",
                                       " something else", " change it ",    " change it up", " change that ",   " change the preset",
                                       " change the whole", " switch it up", " try again ",  " next one ",      " new one ",
                                       " dont like it",  " dont like that", " not feeling it", " not feeling that", " give me another",
                                       " another ",      " next ",          " again " };
const UnitWordList anotherOneExclusions { " reverb", " delay", " echo", " chorus", " eq ", " compressor", " tune", " beat", " key " };

const UnitWordList somethingElsePhrases { " something else",   " something different", " try something",   " different preset",
                                          " another preset",   " different sound",     " different vibe",  " change it up",
                                          " switch it up",     " mix it up",           " shake it up",     " roll the dice",
                                          " dealers choice",   " your choice",         " you pick",        " you choose",
                                          " surprise me",      " try a different one", " try another one", " try another preset",
                                          " give me something", " show me something", " do something else", " not feeling it",
                                          " not feeling this", " not feeling that",    " dont like it",    " dont like this",
                                          " dont like that",   " i hate it",           " i hate this",     " try again " };
const UnitWordList somethingElseExclusions { " reverb", " delay",   " echo",   " chorus",   " eq ",    " compressor", " compression",
                                             " tune",   " beat",    " key ",   " 4000",     " ssl",    " channel strip", " 1176",
                                             " 1073",   " la2a",    " la 2a",  " pro q",    " distress", " doubler",   " demon",
                                             " ghost",  " lumen",   " limiter", " clip",    " de esser", " air ",      " tape",
                                             " knob",   " setting", " plugin", " module",   " voices", " 224",        " 201" };

std::function<int (int)>& conversationDrawSource()
{
    static std::function<int (int)> source;
    return source;
}

/** The index pickPhrase returned last, shared by every list for the life of the process. */
int lastPhraseIndex = -1;
} // namespace randomrequestwords

//==============================================================================
juce::String normalizeWords (const juce::String& text)
{
    auto t = text.toLowerCase().removeCharacters (juce::String ("'") + juce::String::charToString ((juce::juce_wchar) 0x2019));
    for (const char c : { '-', ',', '.', '!', '?', ';', ':', '"' })
        t = t.replaceCharacter ((juce::juce_wchar) c, ' ');
    return " " + t + " ";
}

bool isRandomPresetRequest (const juce::String& clause, bool& adlib)
{
    using namespace randomrequestwords;
    const auto s = normalizeWords (clause);
    adlib = host::containsAnyPhrase (s, adlibWords);
    if (s.contains (" surprise me "))
        return true;
    if (! s.contains (" preset") && ! s.contains (" chain "))
        return false;

    bool action = false;
    for (const auto& word : juce::StringArray::fromTokens (s, " ", ""))
    {
        if (word.isEmpty())
            continue;
        const auto w = word.toStdString();
        if (w == "like" || fillerWords().count (w) == 0)
            return false;
        action = action || actionWords().count (w) > 0;
    }
    return action;
}

bool isAnotherOneRequest (const juce::String& clause)
{
    using namespace randomrequestwords;
    const auto s = normalizeWords (clause);
    return host::containsAnyPhrase (s, anotherOnePhrases) && ! host::containsAnyPhrase (s, anotherOneExclusions);
}

bool isSomethingElseRequest (const juce::String& clause)
{
    using namespace randomrequestwords;
    const auto s = normalizeWords (clause);
    return host::containsAnyPhrase (s, somethingElsePhrases) && ! host::containsAnyPhrase (s, somethingElseExclusions);
}

void setConversationDrawSource (std::function<int (int count)> source)
{
    randomrequestwords::conversationDrawSource() = std::move (source);
}

int drawConversationOutcome (int count)
{
    if (count <= 1)
        return 0;
    const auto& source = randomrequestwords::conversationDrawSource();
    const int drawn = source ? source (count) : juce::Random::getSystemRandom().nextInt (count);
    return juce::jlimit (0, count - 1, drawn);
}

juce::String pickPhrase (const juce::StringArray& phrases)
{
    const int n = phrases.size();
    if (n == 0)
        return {};
    int i = drawConversationOutcome (n);
    if (i == randomrequestwords::lastPhraseIndex)
        i = (i + 1) % n;
    randomrequestwords::lastPhraseIndex = i;
    return phrases[i];
}

//==============================================================================
bool UiContext::loadRandomPreset (const juce::String&, bool, std::uint32_t, const std::vector<ParamValue>&, const juce::String&,
                                  const juce::StringArray&)
{
    // Least stand-in: no preset is drawn yet, so every caller answers for itself.
    return false;
}

} // namespace zarvik::ui
