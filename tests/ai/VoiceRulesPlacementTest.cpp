/*
 * Checks the fixed answers to questions about where a unit belongs in the vocal chain, and the
 * default context options. placementAnswer is called directly with plain text and needs no host or
 * fixture.
 */
#include "ai/VoiceRules.h"

#include <gtest/gtest.h>

using namespace zarvik::ai;

TEST (VoiceRulesPlacement, AnswersWhereAUnitBelongs)
{
    // An answer needs "where", a modal word such as should, do, would or can, then put or place,
    // and a known unit. If one is missing the result is an empty string. Synonyms share an answer,
    // so "echo" gets the delay's.
    const struct
    {
        const char* question;
        const char* answer;
    } cases[] {
        { "Where should I put the de-esser?",
          "Put the KIV De-Esser after the Pro Q and before the 1176, so the esses are tamed before they get louder." },
        { "where do i put my reverb",
          "Put the reverb on a send after the compressor, so the vocal is tuned and controlled before the room." },
        { "where would you place the echo", "Put the delay on a send after the compressor, and leave the vocal dry in the chain." },
        { "where can i put the eq", "Put the EQ after tuning and before the compressor." },
        { "where should i put compression", "Put the compressor after tuning and EQ, and before tape, reverb, and delay." },
        { "where should I put saturation", "Put saturation after the compressor and before reverb and delay." },
        // The unit is read after "put": the reverb named before it does not count.
        { "with the reverb where should i put the delay", "Put the delay on a send after the compressor, and leave the vocal dry in the chain." },
        { "where is the reverb", "" },                  // no put or place
        { "where to put the reverb", "" },              // no modal word
        { "where should i put the guitar", "" },        // no known unit
        { "put the reverb after the delay", "" },       // no where
        { "", "" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (placementAnswer (c.question), c.answer) << c.question;

    // Pins the defaults, which apply to callers that leave the options untouched.
    const ContextOptions options;
    EXPECT_EQ (options.recentCount, 4);
    EXPECT_EQ (options.justMovedCount, 3);
    EXPECT_TRUE (options.includeKey && options.includeOffList);
}
