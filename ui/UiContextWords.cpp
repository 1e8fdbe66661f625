/*
 * Supplies two fixed word tables, one of command verbs and one of effect, unit and processor
 * names, as shared read-only lists handed out by reference.
 */
#include "ui/UiContext.h"

namespace zarvik::ui
{

const juce::StringArray& clauseCommandVerbs()
{
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid and no call copies the list.
    static const juce::StringArray verbs {
        "make", "turn", "set", "add", "put", "change", "give", "pan", "load", "remove", "take", "bring",
        "raise", "lower", "boost", "cut", "mute", "switch", "use", "throw", "drop", "move", "send", "push",
        "pull", "bump", "crank", "lose", "kill", "bypass", "enable", "disable", "have", "let", "sync", "slow",
        "speed", "widen", "double", "tune", "gate", "compress", "darken", "brighten", "open", "close", "flip", "try",
    };
    return verbs;
}

const juce::StringArray& clauseUnitWords()
{
    // Variant spellings such as "la2a" and "la 2a" are separate entries.
    static const juce::StringArray words {
        "delay", "reverb", "chorus", "echo", "doubler", "voices", "4000", "4000e", "ssl", "channel strip",
        "compressor", "eq", "tune", "demon", "ghost", "lumen", "1176", "la2a", "la 2a", "limiter",
        "clip", "clipper", "tape", "air", "de esser", "de-esser", "1073", "pro q", "distress", "cl1b",
        "cl 1b", "224", "201", "ridu didid", "verb",
    };
    return words;
}

} // namespace zarvik::ui
