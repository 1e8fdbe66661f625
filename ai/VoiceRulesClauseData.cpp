/*
 * Holds the fixed vocabulary that spoken requests are compared with: phrases for direction, speed
 * and tuning, plus a flat list of single words. Each function builds its table once, on the first
 * call, and hands out a reference to that one constant object, so other statics can use the lists
 * while they are being initialised. Entries are lower case and spell contractions without an
 * apostrophe ("dont"), so text has to be normalised the same way before a comparison can succeed.
 */
#include "ai/VoiceRules.h"

namespace zarvik::ai
{

const DirectionWords& directionWords()
{
    // Fields are filled by position, so a list moved here without the same move in the declaration
    // lands under another meaning. Some phrases sit in two lists, such as "get rid of" in the
    // first and the fourth; which one counts depends on the order in which the reader tests them.
    static const DirectionWords words {
        { "dont want", "dont need", "do not want", "dont like the", "i hate the", "get rid of" },
        { "leave", "keep", "dont touch", "dont change", "dont add", "dont mess with", "leave alone", "dont" },
        { "too much", "not so much", "not as much", "tone down", "back off", "dial back", "pull back", "ease off",
          "ease up on", "cut back", "less", "decrease", "reduce", "lower", "turn down", "quieter", "weaker", "softer",
          "lighter" },
        { "turn off", "switch off", "shut off", "disable", "bypass", "mute", "kill", "no", "remove", "get rid of",
          "lose", "without", "stop", "take off", "take out", "drop", "deactivate", "cut out", "delete", "unplug" },
        { "all the way up", "max", "maximum", "maxed", "crank", "cranked", "full blast", "all the way" },
        { "all the way down", "min", "minimum" },
        { "halfway", "half way", "half" },
        { "half step", "half steps", "half note", "half notes" },
        { "more", "raise", "increase", "boost", "turn up", "bump", "push", "louder", "higher", "stronger", "extra",
          "pump", "up the" },
        { "turn on", "switch on", "enable", "activate", "bring in", "bring back", "put on", "unmute", "unbypass",
          "engage", "use" },
        { "add", "with", "throw", "some" },
        { "set", "make it", "put", "to", "at" },
    };
    return words;
}

const std::vector<const char*>& fasterWords()
{
    static const std::vector<const char*> words { "faster", "quicker", "speed up", "snappier" };
    return words;
}

const std::vector<const char*>& slowerWords()
{
    static const std::vector<const char*> words { "slower", "slow down", "lazier" };
    return words;
}

const std::vector<const char*>& residueWords()
{
    // Entries are single words, so a phrase is covered through its parts: "turn down" by "turn"
    // and "down", "dont touch" by "dont" and "touch". A new phrase is covered in full once all of
    // its words are here.
    static const std::vector<const char*> words {
        "more", "less", "up", "down", "off", "on", "turn", "add", "remove", "set", "no", "kill", "mute", "bypass",
        "disable", "enable", "max", "min", "half", "halfway", "raise", "lower", "increase", "decrease", "reduce",
        "boost", "cut", "percent", "db", "ms", "hz", "by", "at", "all", "way", "keep", "leave", "alone", "dont",
        "touch", "get", "rid", "without", "lose", "drop", "stop", "switch", "put", "bring", "back", "in", "out",
        "take", "louder", "quieter", "much", "too", "maximum", "minimum", "crank", "full", "use", "activate",
        "engage", "unmute", "delete", "notch", "hair", "smidge", "sound", "completely", "totally", "entirely",
        "fully", "right", "again", "please", "not", "so", "that", "as", "want", "need", "like", "hate", "i", "any",
        "anymore", "faster", "quicker", "slower", "speed", "snappier", "lazier", "s", "seconds", "second",
        "milliseconds",
    };
    return words;
}

// "zelvo" is the register's artist known for the hard-tuned sound; the normaliser joins the
// spoken "zel vo" into it.
const TuneWords& tuneWords()
{
    // The lists overlap. A whole-word search of "less robotic" hits the last list, but also
    // "robotic" and "less" in earlier ones, so the narrower lists have to be tested before the
    // broad ones where the difference matters. As with the direction words, position decides which
    // field a list fills.
    static const TuneWords words {
        { "formant", "formants", "chipmunk", "deeper voice", "deep voice", "voice deeper", "voice higher",
          "higher voice", "voice lower", "lower voice" },
        { "preserve", "keep formants", "demon" },
        { "down", "lower", "deeper", "deep", "less", "minus" },
        { "up", "down", "higher", "lower", "deeper", "deep", "more", "less", "chipmunk", "raise", "minus", "plus" },
        { "octave up", "up an octave", "octave higher", "higher octave", "octave above" },
        { "octave down", "down an octave", "octave lower", "lower octave", "sub octave", "octave below", "octave under" },
        { "no", "remove", "off", "kill", "get rid of", "without" },
        { "no octave", "no octaves", "remove the octave", "remove the octaves", "kill the octave" },
        { "robotic", "robot", "zelvo", "hard tune", "hard", "snap", "snappy", "full", "harder", "fastest" },
        { "natural", "subtle", "light", "soft", "softer", "smoother", "gentler", "gentle", "human", "humanized",
          "transparent", "slow" },
        { "robotic", "robot", "zelvo", "hard tune" },
        { "natural", "make it natural", "sound natural", "make it sound natural" },
        { "less", "not so", "too" },
        { "less robotic", "not so robotic", "too robotic", "more natural", "more human" },
    };
    return words;
}

} // namespace zarvik::ai
