/*
 * Runs RequestEngine::analyze over a chain intent and checks what comes back: the findings with
 * their order, severity and wording, and the two texts rendered from them. The tests change the
 * fixture's intent, directly or through engine requests, and then analyze it again, because an
 * Analysis describes the chain as it stood at the call. The last test closes the loop by reading
 * the requests back out of the suggestion text and handing them to the engine.
 */
#include "ai/RequestEngineTestSupport.h"

using namespace zarvik;
using namespace zarvik::ai;

namespace
{
struct Analyses : test::EngineFixture
{
    // Analyzes anew on each call, so the ids reflect whatever was just done to the intent. They
    // keep the order of the findings, which the whole-array comparisons below therefore check too.
    juce::StringArray findingIds()
    {
        juce::StringArray ids;
        for (const auto& f : RequestEngine::analyze (intent).findings)
            ids.add (f.id);
        return ids;
    }

    // The pointer leads into a.findings, so pass a named Analysis that outlives it, not a
    // temporary. It is nullptr when no finding has the id.
    const Finding* finding (const Analysis& a, const juce::String& id)
    {
        for (const auto& f : a.findings)
            if (f.id == id)
                return &f;
        return nullptr;
    }
};
} // namespace

TEST (ChainAnalysisTable, TensionPairs)
{
    // An assertion, since the lines below index up to entry 4 and a shorter table would be read
    // past its end.
    ASSERT_EQ (tensionPairs().size(), 5u);
    EXPECT_EQ (conceptIdAt (tensionPairs()[0].a), "modern");
    EXPECT_EQ (conceptIdAt (tensionPairs()[2].b), "space");
    EXPECT_STREQ (tensionPairs()[4].sentence, "Clarity clears the low mids that Thickness is filling.");
}

TEST_F (Analyses, FreshChain)
{
    const auto a = RequestEngine::analyze (intent);
    EXPECT_EQ (findingIds(), juce::StringArray ({ "no_style", "limiter" }));
    EXPECT_EQ (a.findings[0].severity, 2);
    EXPECT_EQ (a.findings[1].severity, 3);
    EXPECT_TRUE (a.concepts.empty());
    EXPECT_TRUE (a.style.isEmpty());
    // A module missing from both lists, or counted in both, would upset this sum.
    EXPECT_EQ (a.inCircuit.size() + a.outOfCircuit.size(), (int) moduleInfos().size());

    const auto text = analysisText (a);
    EXPECT_TRUE (text.startsWith ("Style: (none)\nIn circuit: Input, LA-2A Compression, Output, Limiter, 1073 Preamp EQ, ")) << text;
    EXPECT_TRUE (text.contains ("\nOut: Pitch, Demon, 1176 Compression, Width, ")) << text;
    // With no concept moved the line is left out, not printed empty.
    EXPECT_FALSE (text.contains ("Concepts: "));
    EXPECT_TRUE (text.endsWith ("Console Channel Strip (4)\n\nFindings\n"
                                "  - The chain is sitting at its base - nothing has been engineered yet.\n"
                                "  - The safety limiter is always in circuit and cannot be reached by the macro layer.\n"))
        << text;

    // Two findings but one suggestion: the limiter finding offers no request. The "because" line
    // repeats the text of the finding it comes from.
    EXPECT_EQ (suggestionsText (a),
               "1 suggestion\n\n"
               "  Start from an engineering style\n"
               "    because: The chain is sitting at its base - nothing has been engineered yet.\n"
               "    request: {\"op\": \"apply_style\", \"target\": \"Clean Vocal\", \"intensity\": 1.0}\n\n");
    // Both requests return the same text as the free functions, so the wording checked above also
    // holds for callers of the engine.
    EXPECT_EQ (engine.handle (req (RequestOp::suggest, "")).result, suggestionsText (a));
    EXPECT_EQ (engine.handle (req (RequestOp::analyze, "")).result, text);
}

TEST_F (Analyses, StyledChainSuggestsNothing)
{
    engine.handle (req (RequestOp::apply_style, "trap"));
    const auto a = RequestEngine::analyze (intent);
    EXPECT_EQ (a.style, "Trap");
    ASSERT_FALSE (a.findings.empty());
    EXPECT_EQ (a.findings[0].id, "style");
    EXPECT_EQ (a.findings[0].text, "Working from the Trap style.");
    EXPECT_TRUE (analysisText (a).startsWith ("Style: Trap\n"));
    EXPECT_TRUE (analysisText (a).contains ("\nConcepts: "));

    // This takes the amounts away but keeps the style's name, so the first finding stays "style"
    // and does not fall back to "no_style".
    intent.clearMacroLayer();
    EXPECT_EQ (findingIds(), juce::StringArray ({ "style", "limiter" }));
    EXPECT_EQ (suggestionsText (RequestEngine::analyze (intent)), "Nothing to suggest - the chain reads as a coherent engineering statement.\n");

    // With the name gone and amounts set by hand, the opening finding takes its third form, after
    // "no_style" and "style".
    intent.setCurrentPreset ({}, {});
    setAmount ("brightness", 20.0f);
    setAmount ("warmth", -7.25f);
    const auto byHand = RequestEngine::analyze (intent);
    EXPECT_EQ (byHand.findings[0].id, "no_style_named");
    EXPECT_EQ (byHand.findings[0].text, "Macros have been moved by hand; no style is named. This is a one-off chain rather than a stated style.");
    EXPECT_TRUE (analysisText (byHand).contains ("\nConcepts: brightness +20  warmth -7.25  \n\nFindings\n"));
}

TEST_F (Analyses, EachRuleAtItsStrictThreshold)
{
    // The limits are strict: brightness and warmth at 25 stay quiet, at 25.5 they clash. Both
    // sides must pass, so clarity 26 with thickness 25 is no finding. Tuning counts downwards,
    // with -20 quiet and -21 found.
    const struct
    {
        std::vector<std::pair<const char*, float>> amounts;
        const char* forcedOff; // an enable parameter pinned off, or nullptr
        const char* id;
        bool found;
    } cases[] {
        { { { "brightness", 25.0f }, { "warmth", 25.0f } }, nullptr, "tension_brightness_warmth", false },
        { { { "brightness", 25.5f }, { "warmth", 25.5f } }, nullptr, "tension_brightness_warmth", true },
        { { { "modern", 26.0f }, { "vintage", 26.0f } }, nullptr, "tension_modern_vintage", true },
        { { { "forward", 26.0f }, { "space", 26.0f } }, nullptr, "tension_forward_space", true },
        { { { "aggression", 26.0f }, { "smoothness", 26.0f } }, nullptr, "tension_aggression_smoothness", true },
        { { { "clarity", 26.0f }, { "thickness", 25.0f } }, nullptr, "tension_clarity_thickness", false },
        { { { "brightness", 35.0f } }, "tdeess_on", "bright_no_deesser", false },
        { { { "brightness", 35.5f } }, "tdeess_on", "bright_no_deesser", true },
        { { { "air", 36.0f } }, "tdeess_on", "bright_no_deesser", true },
        { { { "brightness", 40.0f } }, nullptr, "bright_no_deesser", false }, // de-esser in circuit
        { { { "space", 70.0f } }, nullptr, "very_wet", false },
        { { { "space", 71.0f } }, nullptr, "very_wet", true },
        { { { "wetness", 55.0f } }, nullptr, "very_wet", false },
        { { { "wetness", 56.0f } }, nullptr, "very_wet", true },
        { { { "tuning", -20.0f } }, "pitch_on", "hard_tune_off", false },
        { { { "tuning", -21.0f } }, "pitch_on", "hard_tune_off", true },
    };
    for (const auto& c : cases)
    {
        // Also drops the pin left by the row before. Otherwise the brightness 40 row would still
        // have its de-esser held off and would report it.
        intent.clearMacroLayer();
        for (const auto& [id, amount] : c.amounts)
            setAmount (id, amount);
        // Zero holds the module out of circuit even where the amounts alone would bring it in, as
        // brightness 40 does with the de-esser.
        if (c.forcedOff != nullptr)
            intent.overrides[c.forcedOff] = 0.0f;
        // Tests membership only, because a row's amounts raise other findings too, such as the
        // opening one about the style.
        EXPECT_EQ (findingIds().contains (c.id), c.found) << c.id << " " << c.amounts.front().first << " " << c.amounts.front().second;
    }

    intent.clearMacroLayer();
    setAmount ("brightness", 25.5f);
    setAmount ("warmth", 25.5f);
    const auto a = RequestEngine::analyze (intent);
    const auto* tension = finding (a, "tension_brightness_warmth");
    ASSERT_NE (tension, nullptr);
    EXPECT_EQ (tension->severity, 1);
    EXPECT_EQ (tension->text, "Brightness and Warmth pull the top end in opposite directions. Both are above +25.");
    // Both stand at 25.5, yet only the second of the pair is eased.
    EXPECT_EQ (tension->suggestionLabel, "Ease off Warmth");
    EXPECT_EQ (tension->suggestion.op, RequestOp::modify);
    EXPECT_EQ (tension->suggestion.target, "warmth");
    EXPECT_EQ (tension->suggestion.amount, "less");
}

TEST_F (Analyses, ResetModulesAndPinnedControls)
{
    // Given as tape, nonsense, comp, but reported as comp, tape; the id that names no module
    // yields no finding.
    intent.suppressed = { "tape", "nonsense", "comp" };
    // All three count towards the pinned total, including the two whose modules are reset.
    intent.overrides = { { "comp_ratio", 4.0f }, { "tape_input", 1.0f }, { "in_gain_db", 2.0f } };
    const auto a = RequestEngine::analyze (intent);
    EXPECT_EQ (findingIds(), juce::StringArray ({ "no_style", "suppressed_comp", "suppressed_tape", "pinned", "limiter" }));
    const auto* comp = finding (a, "suppressed_comp");
    ASSERT_NE (comp, nullptr);
    EXPECT_EQ (comp->text, "1176 Compression was reset and is not following the concept layer; styles and macros pass it by.");
    EXPECT_EQ (comp->suggestionLabel, "Let the concepts back into 1176 Compression");
    EXPECT_EQ (comp->suggestion.op, RequestOp::restore_module);
    EXPECT_EQ (comp->suggestion.target, "comp");
    EXPECT_EQ (finding (a, "pinned")->text, "3 control(s) are pinned by explicit instructions and will not move with the macros.");
    EXPECT_FALSE (finding (a, "pinned")->hasSuggestion);
    // The three come from "no_style" and the two reset modules; "pinned" and "limiter" add none.
    EXPECT_TRUE (suggestionsText (a).startsWith ("3 suggestions\n\n"));
}

TEST_F (Analyses, SuggestedRequestsRunAsGiven)
{
    // Chosen to trip several rules at once: 40 and 30 both pass 25, 40 also passes 35 with the
    // de-esser pinned off, 75 passes 70, and -30 is below -20 with pitch pinned off.
    setAmount ("brightness", 40.0f);
    setAmount ("warmth", 30.0f);
    setAmount ("tuning", -30.0f);
    setAmount ("space", 75.0f);
    intent.overrides["tdeess_on"] = 0.0f;
    intent.overrides["pitch_on"] = 0.0f;
    intent.suppressed.insert ("comp");
    EXPECT_EQ (findingIds(), juce::StringArray ({ "no_style_named", "tension_brightness_warmth", "bright_no_deesser", "very_wet",
                                                  "hard_tune_off", "suppressed_comp", "pinned", "limiter" }));

    // Taken once, before any request runs, so all the requests stem from one analysis even though
    // each may change the chain under the next.
    const auto lines = juce::StringArray::fromLines (suggestionsText (RequestEngine::analyze (intent)));
    int run = 0;
    for (const auto& line : lines)
    {
        if (! line.startsWith ("    request: "))
            continue;
        const auto request = Request::fromJson (juce::JSON::parse (line.fromFirstOccurrenceOf ("request: ", false, false)));
        const auto outcome = engine.handle (request);
        EXPECT_TRUE (outcome.ok) << line << " -> " << outcome.message;
        ++run;
    }
    // Eight findings give five requests. The count also guards the loop: if the line prefix
    // changed, nothing would match and the loop would pass without running a request.
    EXPECT_EQ (run, 5);
    const auto after = findingIds();
    for (const auto* gone : { "bright_no_deesser", "hard_tune_off", "suppressed_comp" })
        EXPECT_FALSE (after.contains (gone)) << gone;
    // Easing an amount may leave it above its limit, so these two check that the value fell, not
    // that the finding went.
    EXPECT_LT (intent.amounts[(size_t) findConcept ("warmth")->index], 30.0f);
    EXPECT_LT (intent.amounts[(size_t) findConcept ("space")->index], 75.0f);
}
