/*
 * Supplies the fixed word tables that map loose, slangy or misheard speech onto a small command
 * vocabulary. Some tables rewrite phrases, some name words that carry no meaning, and the rest
 * give numbers, units and rough amounts. Each accessor builds its table on the first call and
 * returns a const reference to that one copy, so callers share it and cannot change it. Entries
 * are lower case with single spaces and almost no punctuation, so text has to be in that form
 * before it can match.
 */
#include "ai/VoiceRules.h"

namespace zarvik::ai
{

const std::vector<WordPair>& spokenFormPairs()
{
    // Where one phrase begins with another whole phrase, the longer row stands first. Applied from
    // the top, "de ess it less" becomes "less deesser"; if "de ess it" ran first, the same words
    // would turn into "more deesser less". The verb forms without a direction mean more, while
    // noun forms such as "de essing" give only the module word. Keep this order when adding rows.
    static const std::vector<WordPair> pairs {
        { "auto tune", "autotune" },
        { "otto tune", "autotune" },
        { "photo tune", "autotune" },
        { "auto tuner", "autotune" },
        { "re verb", "reverb" },
        { "dee lay", "delay" },
        { "de lay", "delay" },
        { "de ess it less", "less deesser" },
        { "deess it less", "less deesser" },
        { "de ess less", "less deesser" },
        { "de ess it more", "more deesser" },
        { "deess it more", "more deesser" },
        { "de ess more", "more deesser" },
        { "de ess it harder", "more deesser" },
        { "de ess the vocals", "more deesser" },
        { "de ess the vocal", "more deesser" },
        { "de ess my vocals", "more deesser" },
        { "de ess my vocal", "more deesser" },
        { "de ess that", "more deesser" },
        { "de ess it", "more deesser" },
        { "deess it", "more deesser" },
        { "d ess it", "more deesser" },
        { "the esser", "deesser" },
        { "d esser", "deesser" },
        { "de ester", "deesser" },
        { "dee esser", "deesser" },
        { "de esser", "deesser" },
        { "de essing", "deesser" },
        { "d essing", "deesser" },
        { "deessing", "deesser" },
        { "limit her", "limiter" },
        { "lemiter", "limiter" },
        { "la to a", "la2a" },
        { "l a 2 a", "la2a" },
        { "l a two a", "la2a" },
        { "el a two a", "la2a" },
        { "la two a", "la2a" },
        { "la 2 a", "la2a" },
        { "la 2a", "la2a" },
        { "la2 a", "la2a" },
        { "l a 2a", "la2a" },
        { "11 76", "1176" },
        { "eleven seventy six", "1176" },
        { "eleven seventy 6", "1176" },
        { "e queue", "eq" },
        { "e q", "eq" },
        { "dabbler", "doubler" },
        { "dubbler", "doubler" },
        { "a ear", "air" },
        { "ping pong", "pingpong" },
        { "pre delay", "predelay" },
        { "pre verb", "preverb" },
        { "zel vo", "zelvo" },
        { "lo fi", "lofi" },
        { "low fi", "lofi" },
        { "walkie talkie", "walkietalkie" },
        { "slap back", "slapback" },
        { "slap delay", "slapback" },
        { "f shark", "f sharp" },
        { "mine or", "minor" },
        { "a b", "ab" },
        { "a slash b", "ab" },
        { "what is", "whats" },
        { "what s", "whats" },
        { "it is", "its" },
        { "that is", "thats" },
        { "do not", "dont" },
        { "can not", "cant" },
        { "i am", "im" },
        { "you are", "youre" },
        { "never mind", "nevermind" },
        { "shut up", "shutup" },
    };
    return pairs;
}

const std::vector<WordPair>& phraseVerbPairs()
{
    // Longer phrases stand above the shorter ones they contain, because "give me" taken first
    // would turn "give me less" into "add less". Order also lets one rewrite feed a later one: run
    // from the top, "give me some more" becomes "add more", and the "add more" row then reduces it
    // to "more". A new row that produces "add" therefore belongs above the "add more" row.
    static const std::vector<WordPair> pairs {
        { "give me some", "add" },
        { "gimme some", "add" },
        { "give me a little", "add a little" },
        { "give me more", "more" },
        { "gimme more", "more" },
        { "give me less", "less" },
        { "let me get some", "add" },
        { "let me get", "add" },
        { "hit me with that", "add" },
        { "hit me with", "add" },
        { "throw some", "add" },
        { "throw on some", "add" },
        { "throw on", "add" },
        { "put some", "add" },
        { "i want some", "add" },
        { "i need some", "add" },
        { "i want more", "more" },
        { "i need more", "more" },
        { "i want less", "less" },
        { "i need less", "less" },
        { "give me", "add" },
        { "gimme", "add" },
        { "add some more", "more" },
        { "add more", "more" },
        { "some more", "more" },
    };
    return pairs;
}

const std::vector<const char*>& leadingFillers()
{
    // The forms with "plim" come before the bare "hey", "yo" and "ok", so a greeting can be taken
    // off whole instead of leaving the name behind.
    static const std::vector<const char*> words {
        "hey plim", "yo plim", "ok plim", "okay plim", "plim", "yo", "uh", "um", "umm", "hey", "ok", "okay",
        "alright", "aight", "bruh", "bro", "yeah", "yea", "yes", "nah", "aye", "ayy", "ayo", "man", "dude",
        "so", "like", "please", "can you", "could you", "would you", "will you", "can u", "pls",
        "i want you to", "i need you to", "i want to", "i wanna", "go ahead and", "lets", "let us",
        "just go ahead and", "now", "and", "also", "then", "real quick",
    };
    return words;
}

const std::vector<const char*>& trailingFillers()
{
    // "right now" stands before "now": cutting the shorter one first would leave a stray "right"
    // at the end of the command.
    static const std::vector<const char*> words {
        "please", "real quick", "for me", "bro", "man", "bruh", "dude", "thanks", "thank you", "right now",
        "now", "fam", "gang", "yo",
    };
    return words;
}

const std::vector<const char*>& fillerWords()
{
    // "~" is the mark markModules leaves in place of a module name, so a named module counts as
    // filler here. The list also holds words that mean something elsewhere: "little", "lot" and
    // "touch" are amounts, and "a" and "be" can be read as notes by parseNoteName. Amounts and
    // keys have to be read before these words are dropped.
    static const std::vector<const char*> words {
        "~", "the", "my", "a", "an", "on", "of", "to", "it", "its", "this", "that", "vocal", "vocals", "voice",
        "please", "plugin", "effect", "fx", "some", "just", "too", "also", "as", "well", "same", "for", "with",
        "and", "again", "can", "you", "i", "me", "make", "get", "go", "do", "little", "bit", "lot", "way",
        "much", "tiny", "touch", "tad", "slightly", "really", "even", "now", "is", "be", "so", "very", "your",
        "our",
    };
    return words;
}

const std::vector<NumberWord>& numberWords()
{
    // Holds only single words, with no compounds and nothing above ninety, so "twenty five" has to
    // be put together from 20 and 5. "oh" is the spoken zero, and the misspelling "fourty" is
    // accepted as 40.
    static const std::vector<NumberWord> words {
        { "zero", 0 }, { "oh", 0 }, { "one", 1 }, { "two", 2 }, { "three", 3 }, { "four", 4 }, { "five", 5 },
        { "six", 6 }, { "seven", 7 }, { "eight", 8 }, { "nine", 9 }, { "ten", 10 }, { "eleven", 11 },
        { "twelve", 12 }, { "thirteen", 13 }, { "fourteen", 14 }, { "fifteen", 15 }, { "sixteen", 16 },
        { "seventeen", 17 }, { "eighteen", 18 }, { "nineteen", 19 }, { "twenty", 20 }, { "thirty", 30 },
        { "forty", 40 }, { "fourty", 40 }, { "fifty", 50 }, { "sixty", 60 }, { "seventy", 70 },
        { "eighty", 80 }, { "ninety", 90 },
    };
    return words;
}

const std::vector<UnitWords>& unitWords()
{
    // Each row starts with the unit's standard form, followed by the words that stand for it. The
    // standard form is repeated in its own word list, so a search through the words alone also
    // finds it. "per" belongs to "%" while "cent" belongs to "ct", so in "50 per cent" it is the
    // word right after the number that gives the percent reading.
    static const std::vector<UnitWords> units {
        { "%", { "%", "percent", "per", "pct" } },
        { "db", { "db", "decibels", "decibel", "dbs" } },
        { "ms", { "ms", "milliseconds", "millisecond", "millis" } },
        { "s", { "s", "sec", "secs", "seconds", "second" } },
        { "hz", { "hz", "hertz" } },
        { "khz", { "k", "khz", "kilohertz" } },
        { "st", { "semitones", "semitone", "semis", "st" } },
        { "ct", { "cents", "cent", "ct" } },
    };
    return units;
}

const std::vector<const char*>& bigAmountPhrases()
{
    // These phrases give size only, not direction: "way more" and "way less" are both big, so the
    // sign has to come from other words.
    static const std::vector<const char*> phrases {
        "a lot", "lot", "way", "much more", "much less", "lots", "a ton", "tons", "significantly", "way more",
        "way less", "hella", "mad",
    };
    return phrases;
}

const std::vector<const char*>& smallAmountPhrases()
{
    // The counterpart of bigAmountPhrases. Several entries, such as "little", "bit" and
    // "slightly", are also in fillerWords.
    static const std::vector<const char*> phrases {
        "a little", "a bit", "a tad", "a touch", "slightly", "little", "tiny bit", "tiny", "bit", "smidge",
        "hair more", "touch",
    };
    return phrases;
}

} // namespace zarvik::ai
