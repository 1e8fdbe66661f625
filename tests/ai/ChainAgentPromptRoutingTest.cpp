#include "ai/ChainAgent.h"
#include "ai/VoiceRules.h"

#include <gtest/gtest.h>

using namespace zarvik::ai;

TEST (ChainAgentPromptRouting, DecidesWhichClausesGoToTheAgent)
{
    const juce::StringArray loaded { "Pro-Q 3 (FabFilter)", "OTT (Xfer Records)", "Saturn 2", "Decapitator (Soundtoys)" };
    const struct
    {
        const char* clause;
        bool routes;
    } cases[] {
        // Mix questions stay with the rules, even as questions.
        { "where should the wet mix sit?", false },
        { "where should the reverb go", true },
        // Settings, keys and the rack's structure.
        { "set the key to f# minor", true },
        { "set the key to F\xe2\x99\xaf", true },
        { "turn on low cpu mode", true },
        { "more reverb", true },
        { "add a delay throw", true },
        { "put it on a send", true },
        { "swap the limiter", true },
        { "make it a demon", true },
        // Adding an effect, but not asking for more or less of one.
        { "add a compressor", true },
        { "give me an exciter", true },
        { "add more compressor", false },
        { "add a little less eq", false },
        // Loaded plug-ins by name: the part before the maker, or a first word longer than 3 characters.
        { "turn up pro q 3", true },
        { "open saturn", true },
        { "decapitator harder", true },
        { "turn up the pro", false },
        { "bring up the ott", true },
        // Plug-in words, questions and removals.
        { "melodyne please", true },
        { "make it like the cla-76", true },
        { "is this good?", true },
        { "why is it so loud", true },
        { "get rid of the clipper", true },
        // Plain sound words go to the rules.
        { "make it brighter", false },
        { "more compression", false },
        { "less air", false },
        { "", false },
    };
    for (const auto& c : cases)
        EXPECT_EQ (routesToChainAgent (juce::String::fromUTF8 (c.clause), loaded), c.routes) << c.clause;

    // The sharp sign reads as "#".
    EXPECT_TRUE (routesToChainAgent (juce::String::fromUTF8 ("open the c\xe2\x99\xaf tuner"), { "C# Tuner" }));
    EXPECT_TRUE (routesToChainAgent ("open the c# tuner", { "C# Tuner" }));
    EXPECT_FALSE (routesToChainAgent ("turn up saturn", {}));
}

TEST (ChainAgentPromptRouting, PlacementAnswers)
{
    const juce::String deEsser ("Put the KIV De-Esser after the Pro Q and before the 1176, so the esses are tamed before they get louder.");
    const juce::String reverb ("Put the reverb on a send after the compressor, so the vocal is tuned and controlled before the room.");
    const juce::String delay ("Put the delay on a send after the compressor, and leave the vocal dry in the chain.");
    const juce::String eq ("Put the EQ after tuning and before the compressor.");
    const juce::String compressor ("Put the compressor after tuning and EQ, and before tape, reverb, and delay.");
    const juce::String saturation ("Put saturation after the compressor and before reverb and delay.");
    const struct
    {
        const char* text;
        juce::String answer;
    } cases[] {
        { "Where should I put the de-esser", deEsser },
        { "where would you place the deesser", deEsser },
        { "where do i put my verb", reverb },
        { "where can i put an echo", delay },
        { "where should i put the eq", eq },
        { "Where should I put the EQ?", eq }, // a question mark after the unit
        { "where should i put an equalizer", eq },
        { "where do i put the compressor", compressor },
        { "where should i put saturation", saturation },
        // Read from the words after "place" when "put" is missing.
        { "reverb aside, where should i place the compressor", compressor },
        { "where is the reverb", "" },
        { "where i put the reverb", "" },
        { "where should i put the tambourine", "" },
        { "make it brighter", "" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (placementAnswer (c.text), c.answer) << c.text;
}
