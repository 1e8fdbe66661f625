#include "ai/VoiceRules.h"

namespace zarvik::ai
{

juce::String placementAnswer (const juce::String& utterance)
{
    // Sentence marks count as spaces: "where do I put the EQ?" must still end in " eq ".
    const auto t = " " + utterance.toLowerCase().replace ("-", " ").replaceCharacters ("?!.,", "    ") + " ";
    auto holdsAny = [] (const juce::String& text, std::initializer_list<const char*> words)
    {
        for (const auto* w : words)
            if (text.contains (w))
                return true;
        return false;
    };

    if (! t.contains (" where ") || ! holdsAny (t, { " put ", " place " }) || ! holdsAny (t, { " should ", " do ", " can ", " would " }))
        return {};

    auto object = t.contains (" put ") ? t.fromFirstOccurrenceOf (" put ", false, false) : juce::String();
    if (! object.contains (" place ") && t.contains (" place "))
        object = t.fromFirstOccurrenceOf (" place ", false, false);

    static const struct
    {
        std::initializer_list<const char*> words;
        const char* answer;
    } rows[] {
        { { "de esser", "deesser", "de-esser" },
          "Put the KIV De-Esser after the Pro Q and before the 1176, so the esses are tamed before they get louder." },
        { { "reverb", "verb" }, "Put the reverb on a send after the compressor, so the vocal is tuned and controlled before the room." },
        { { "delay", "echo" }, "Put the delay on a send after the compressor, and leave the vocal dry in the chain." },
        { { "equalizer", " eq ", "eq " }, "Put the EQ after tuning and before the compressor." },
        { { "compressor", "compress" }, "Put the compressor after tuning and EQ, and before tape, reverb, and delay." },
        { { "saturation", "saturat" }, "Put saturation after the compressor and before reverb and delay." },
    };
    // Row order decides: "the eq before the compressor" gets the EQ answer.
    for (const auto& row : rows)
        if (holdsAny (object, row.words))
            return row.answer;
    return {};
}

} // namespace zarvik::ai
