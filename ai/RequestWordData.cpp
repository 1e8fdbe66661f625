/*
 * Holds the fixed word tables and option lists for understanding requests and offering answers.
 * Each function builds its list on the first call and returns a reference to that one copy, which
 * lives until the program ends, so callers may keep references and row pointers.
 */
#include "ai/RequestResolution.h"

namespace zarvik::ai
{

// The number is a direction: opposites share a concept and differ in sign, as "brighter" and
// "darker" do for brightness. The sign follows the concept, not the word, so "harsher" is negative
// because it lowers smoothness.
const std::vector<ComparativeWord>& comparativeWords()
{
    static const std::vector<ComparativeWord> rows {
        { "brighter", "brightness", 1.0f }, { "darker", "brightness", -1.0f }, { "duller", "brightness", -1.0f },
        { "crisper", "brightness", 1.0f }, { "warmer", "warmth", 1.0f }, { "cooler", "warmth", -1.0f },
        { "colder", "warmth", -1.0f }, { "harder", "aggression", 1.0f }, { "gentler", "aggression", -1.0f },
        { "meaner", "aggression", 1.0f }, { "softer", "aggression", -1.0f }, { "punchier", "punch", 1.0f },
        { "flatter", "punch", -1.0f }, { "closer", "forward", 1.0f }, { "further", "forward", -1.0f },
        { "distant", "forward", -1.0f }, { "wider", "width", 1.0f }, { "narrower", "width", -1.0f },
        { "bigger", "space", 1.0f }, { "smaller", "space", -1.0f }, { "roomier", "space", 1.0f },
        { "tighter", "space", -1.0f }, { "wetter", "wetness", 1.0f }, { "drier", "wetness", -1.0f },
        { "thicker", "thickness", 1.0f }, { "thinner", "thickness", -1.0f }, { "fuller", "body", 1.0f },
        { "emptier", "body", -1.0f }, { "smoother", "smoothness", 1.0f }, { "harsher", "smoothness", -1.0f },
        { "clearer", "clarity", 1.0f }, { "muddier", "clarity", -1.0f }, { "airier", "air", 1.0f },
        { "louder", "volume", 1.0f }, { "quieter", "volume", -1.0f }, { "more natural", "tuning", 1.0f },
        { "robotic", "tuning", -1.0f },
    };
    return rows;
}

// These rows carry a direction but no concept. "further" is also a comparative word with the
// opposite sign, and "more" begins "more natural", so the result depends on which table is
// searched first.
const std::vector<FollowUpWord>& followUpWords()
{
    static const std::vector<FollowUpWord> rows {
        { "more", 1.0f }, { "again", 1.0f }, { "keep going", 1.0f }, { "further", 1.0f }, { "increase", 1.0f },
        { "less", -1.0f }, { "back off", -1.0f }, { "ease off", -1.0f }, { "reduce", -1.0f }, { "decrease", -1.0f },
    };
    return rows;
}

// Words of approval or repair that give neither a concept nor a direction.
const std::vector<const char*>& judgementWords()
{
    static const std::vector<const char*> rows { "better", "good", "great", "nice", "fix", "improve", "improved",
                                                 "perfect", "pro", "professional", "amazing", "right", "correct", "fixed" };
    return rows;
}

// Only marks phrases as degrees; no size is attached to them here.
const std::vector<const char*>& degreeWords()
{
    static const std::vector<const char*> rows { "a tiny bit", "slightly", "a bit", "a little", "a touch", "somewhat",
                                                 "significantly", "a lot", "much", "way", "really", "far" };
    return rows;
}

const juce::StringArray& conceptOptions()
{
    static const juce::StringArray options { "brightness", "warmth", "punch", "presence", "space", "width" };
    return options;
}

const juce::StringArray& amountOptions()
{
    static const juce::StringArray options { "slightly", "more", "a lot", "max", "off" };
    return options;
}

// All twelve semitones, with the black keys spelled as sharps only.
const juce::StringArray& keyOptions()
{
    static const juce::StringArray options { "C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B" };
    return options;
}

// The last two entries describe what to type and are not words to be matched literally.
const juce::StringArray& inspectOptions()
{
    static const juce::StringArray options { "mappings", "styles", "context", "history", "state", "a macro name", "a module name" };
    return options;
}

} // namespace zarvik::ai
