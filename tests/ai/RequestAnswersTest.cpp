/*
 * Pins down the texts the request engine answers with: the status screen, document diffs,
 * comparisons, explanations, inspections and the save plan. Most answers are compared word for
 * word, spacing included, so a change to a label, a unit or a column width shows up here. Requests
 * sent through handle change the shared chain, intent and history, and later expectations build on
 * that state. Answers asked for directly through compare, inspect, explainAnswer or plan are
 * expected to leave the chain as it was.
 */
#include "ai/RequestEngineTestSupport.h"

#include "params/ParamSpec.h"

using namespace zarvik;
using namespace zarvik::ai;

namespace
{
// The modules that are switched in on an untouched chain, in the order the screen lists them. A
// change to the default chain has to be carried over here.
const char* const freshInCircuit = "In circuit: Input, LA-2A Compression, Output, Limiter, 1073 Preamp EQ, EQP-1A Program EQ, CL 1B Compressor, "
                                   "CE-1 Chorus, 201 Tape Echo, 224 Digital Reverb, Pro Q Parametric EQ, De-Esser, Air Enhancer, Tape Machine\n";

// The padding after "Out:" lines its names up with those after "In circuit: ", twelve characters
// in. First copies come first, then the second, third and fourth copies as whole groups.
const char* const freshOut =
    "Out:        Pitch, Demon, 1176 Compression, Width, Distress Compressor, Ridu Didid Stereo Delay, Lumen Vintage Reverb, "
    "Lookahead Brickwall Limiter, Clipper, Four-Voice Doubler, Console Channel Strip, Gate, Ghost, "
    "1073 Preamp EQ (2), EQP-1A Program EQ (2), Distress Compressor (2), CL 1B Compressor (2), CE-1 Chorus (2), 201 Tape Echo (2), "
    "224 Digital Reverb (2), Pro Q Parametric EQ (2), De-Esser (2), Air Enhancer (2), Tape Machine (2), Ridu Didid Stereo Delay (2), "
    "Lumen Vintage Reverb (2), Lookahead Brickwall Limiter (2), Clipper (2), Four-Voice Doubler (2), Console Channel Strip (2), "
    "1073 Preamp EQ (3), EQP-1A Program EQ (3), Distress Compressor (3), CL 1B Compressor (3), CE-1 Chorus (3), 201 Tape Echo (3), "
    "224 Digital Reverb (3), Pro Q Parametric EQ (3), De-Esser (3), Air Enhancer (3), Tape Machine (3), Ridu Didid Stereo Delay (3), "
    "Lumen Vintage Reverb (3), Lookahead Brickwall Limiter (3), Clipper (3), Four-Voice Doubler (3), Console Channel Strip (3), "
    "1073 Preamp EQ (4), EQP-1A Program EQ (4), Distress Compressor (4), CL 1B Compressor (4), CE-1 Chorus (4), 201 Tape Echo (4), "
    "224 Digital Reverb (4), Pro Q Parametric EQ (4), De-Esser (4), Air Enhancer (4), Tape Machine (4), Ridu Didid Stereo Delay (4), "
    "Lumen Vintage Reverb (4), Lookahead Brickwall Limiter (4), Clipper (4), Four-Voice Doubler (4), Console Channel Strip (4)\n";

struct EngineAnswers : test::EngineFixture
{
    // Takes a snapshot of the current parameter values, so a test can show that asking a question
    // moved nothing.
    ParamMap values() { return PresetDocument::fromParameters (host.tree, {}).values; }
};
} // namespace

TEST_F (EngineAnswers, StatusScreenFreshAndBusy)
{
    const auto fresh = juce::String ("Style: (none)   Preset: (unsaved)\n"
                                     "Requests: 0 (0 changed the chain)   Undo: no   Redo: no   Pinned controls: 0\n\n"
                                     "Concepts\n"
                                     "  (neutral)\n\n")
                       + freshInCircuit + freshOut;
    // The subject is trimmed and matched without regard to case. The next line checks that the
    // status record alone is enough to produce the same screen.
    EXPECT_EQ (engine.inspect ("  STATE "), fresh);
    EXPECT_EQ (RequestEngine::statusLine (engine.statusRecord()), fresh);

    engine.handle (req (RequestOp::apply_style, "trap"));
    engine.handle (req (RequestOp::modify, "warmth", "-7.25"));
    engine.handle (req (RequestOp::set, "comp_ratio", "6"));
    engine.handle (req (RequestOp::inspect, "state"));
    // Takes back the ratio change but leaves the style and warmth in place. That is why undo and
    // redo are both possible afterwards.
    engine.undo();
    const auto r = engine.statusRecord();
    EXPECT_EQ (r.presetId, "trap");
    EXPECT_EQ (r.pinnedCount, 0);
    EXPECT_TRUE (r.canUndo && r.canRedo);
    // Five requests are the three changes, the inspect and the undo. The undo counts as a request
    // but neither adds to nor takes from the three that changed the chain.
    EXPECT_EQ (r.requests, 5);
    EXPECT_EQ (r.changed, 3);

    const auto busy = RequestEngine::statusLine (r);
    EXPECT_TRUE (busy.startsWith ("Style: Trap   Preset: (unsaved)\n"
                                  "Requests: 5 (3 changed the chain)   Undo: yes   Redo: yes   Pinned controls: 0\n\n"
                                  "Concepts\n"))
        << busy;
    EXPECT_TRUE (busy.contains ("\n  warmth        -7.25\n")) << busy;
    EXPECT_TRUE (busy.contains ("\n\nIn circuit: Input, Pitch, ")) << busy; // trap tunes hard
    EXPECT_FALSE (busy.contains ("(neutral)"));
}

TEST_F (EngineAnswers, FormatsAndMacroVector)
{
    ParamSpec halfSteps;
    halfSteps.id = "x";
    halfSteps.name = "X";
    halfSteps.type = paramFloat;
    halfSteps.minValue = -10.0f;
    halfSteps.maxValue = 10.0f;
    halfSteps.step = 0.5f;
    // Values snap to the nearest multiple of the step before printing. 1.26 / 0.5 = 2.52 rounds to
    // 3 steps, giving 1.5, and -0.25 is exactly half a step and goes to -0.5. A step of 0 means no
    // snapping, so 1.26 is printed as it is.
    const struct
    {
        float value;
        float step;
        const char* text;
    } cases[] {
        { 1.26f, 0.5f, "1.5" },
        { -0.25f, 0.5f, "-0.5" }, // halves away from zero
        { 0.25f, 0.5f, "0.5" },
        { 1.26f, 0.0f, "1.26" },  // no grid
    };
    for (const auto& c : cases)
    {
        halfSteps.step = c.step;
        EXPECT_EQ (formatSteppedValue (halfSteps, c.value), c.text) << c.value;
    }
    const auto* root = findParamSpec ("pitch_root"); // a choice passes its value on unchanged
    ASSERT_NE (root, nullptr);
    EXPECT_EQ (formatSteppedValue (*root, 1.4f), "C#");
    const auto* ratio = findParamSpec ("comp_ratio"); // step 0.1
    ASSERT_NE (ratio, nullptr);
    // 4.26 / 0.1 = 42.6 rounds to 43 steps, hence 4.3.
    EXPECT_EQ (formatSteppedValue (*ratio, 4.26f), "4.3");

    EXPECT_EQ (macroVectorText ({}), "(neutral)");
    // Brightness comes first although warmth was given first, so the order of the text does not
    // follow the order of the input.
    EXPECT_EQ (macroVectorText (amountsWith ({ { "warmth", -10.0f }, { "brightness", 20.0f } })), "brightness +20  warmth -10");
    // An amount as small as 0.0001 is left out altogether instead of being printed as zero.
    EXPECT_EQ (macroVectorText (amountsWith ({ { "air", 0.0001f }, { "space", 100.0f / 3.0f } })), "space +33.3333");
}

TEST_F (EngineAnswers, DiffThresholdAndCounting)
{
    PresetDocument a, b;
    a.values = { { "comp_ratio", 4.0f }, { "in_gain_db", 0.0f }, { "tape_input", 1.0f }, { "comp_attack_ms", 5.0f } };
    b.values = a.values;
    // Half of the 0.0001 that counts as a difference, so it is ignored. The erased tape_input does
    // not count either, because a parameter has to be in both documents to be compared.
    b.values["in_gain_db"] = 0.00005f; // below the threshold
    b.values.erase ("tape_input");     // only in one document
    EXPECT_EQ (diffDocuments (a, b, "one", "two"), "one   ->   two\n0 parameters differ\n\n  (identical)\n");

    // Exactly at the threshold counts. Both sides still print as 0.00 dB, so a listed row can look
    // the same left and right.
    b.values["in_gain_db"] = 0.0001f;
    EXPECT_EQ (diffDocuments (a, b, "one", "two"),
               "one   ->   two\n1 parameter differs\n\n"
               "  Input\n"
               "    Input Gain            0.00 dB   ->   0.00 dB\n");

    b.values["comp_ratio"] = 6.0f;
    b.values["comp_attack_ms"] = 10.0f;
    // Rows are grouped under their module. Comp Ratio comes before Comp Attack, so rows are not
    // sorted by name.
    EXPECT_EQ (diffDocuments (a, b, "one", "two"),
               "one   ->   two\n3 parameters differ\n\n"
               "  Input\n"
               "    Input Gain            0.00 dB   ->   0.00 dB\n"
               "  1176 Compression\n"
               "    Comp Ratio            4.0   ->   6.0\n"
               "    Comp Attack           5.00 ms   ->   10.00 ms\n");
}

TEST_F (EngineAnswers, EveryCompareForm)
{
    const auto before = values();
    // The order matters: " Reference " is asked before "hold", which shows that without a held
    // chain the comparison is against the current one and finds nothing.
    const struct
    {
        const char* target;
        const char* answer;
    } fresh[] {
        { "base", "base chain   ->   now\n0 parameters differ\n\n  (identical)\n\nConcepts: (neutral)\n" },
        { " Reference ", "held   ->   now\n0 parameters differ\n\n  (identical)\n" },
        { "hold", "Holding the current chain as the comparison reference.\nConcepts: (neutral)\n" },
        { "qqq", "Nothing to compare against called \"qqq\"\n" },
        { "", "Nothing to compare against called \"\"\n" },
    };
    for (const auto& c : fresh)
        EXPECT_EQ (engine.compare (req (RequestOp::compare, c.target)), c.answer) << c.target;

    // The style is worked out on the side and shown as not applied. The checks below make sure
    // that no undo step, parameter value or preset id came out of it.
    const auto styled = engine.compare (req (RequestOp::compare, "trap"));
    EXPECT_TRUE (styled.startsWith ("now   ->   Trap (not applied)\n")) << styled;
    EXPECT_TRUE (styled.contains ("\n  Pitch\n    Pitch Correction      Off   ->   On\n")) << styled;
    EXPECT_EQ (history.undoCount(), 0);
    EXPECT_EQ (values(), before);
    EXPECT_TRUE (intent.presetId.isEmpty());

    // Through handle: the answer comes back as the result, and only "hold" remembers anything.
    engine.handle (req (RequestOp::modify, "warmth", "+20"));
    auto build = req (RequestOp::build_style, "");
    build.name = "Zzq Yyv";
    EXPECT_EQ (engine.handle (build).result, "Style \"Zzq Yyv\" from the current macro vector:\n  warmth +20\n");
    // Holds the chain while warmth is still at +20. The reset that follows makes the held chain
    // and the current one differ.
    EXPECT_EQ (engine.handle (req (RequestOp::compare, "HOLD")).result, "Holding the current chain as the comparison reference.\nConcepts: warmth +20\n");
    engine.handle (req (RequestOp::reset, ""));
    // Read after the reset, which may add a step of its own, so the later check covers the
    // comparisons alone.
    const auto undoBefore = history.undoCount();
    // After the reset the chain equals its base again, while the held copy still has warmth's 0.2
    // dB on Tape Input. The next comparison shows that as 0.2 to 0.0.
    EXPECT_EQ (engine.handle (req (RequestOp::compare, "base")).result, "base chain   ->   now\n0 parameters differ\n\n  (identical)\n\nConcepts: (neutral)\n");
    EXPECT_EQ (engine.handle (req (RequestOp::compare, "reference")).result,
               "held   ->   now\n1 parameter differs\n\n  Tape Machine\n    Tape Input            0.2 dB   ->   0.0 dB\n");
    // Validation lets only catalogue styles through `handle`; a saved style is compared when asked directly.
    EXPECT_EQ (engine.compare (req (RequestOp::compare, "zzq yyv")),
               "now   ->   Zzq Yyv (not applied)\n1 parameter differs\n\n  Tape Machine\n    Tape Input            0.0 dB   ->   0.2 dB\n");
    EXPECT_EQ (history.undoCount(), undoBefore);
    // Working out the saved style, which has warmth at +20, must not leave that amount behind in
    // the live intent.
    EXPECT_TRUE (std::abs (intent.amounts[(size_t) findConcept ("warmth")->index]) < 1.0e-6f);
}

TEST_F (EngineAnswers, ExplainAnswers)
{
    EXPECT_EQ (engine.explainAnswer (req (RequestOp::explain, "")), "Nothing has been changed yet.\n");
    EXPECT_EQ (engine.explainAnswer (req (RequestOp::explain, "glockenspiel")), "Don't know what \"glockenspiel\" refers to\n");

    const auto changed = engine.handle (req (RequestOp::modify, "warmth", "+20"));
    // Neither analyzing nor inspecting changes the chain, so an empty explain afterwards still
    // repeats the explanation of the warmth change.
    engine.handle (req (RequestOp::analyze, ""));
    engine.handle (req (RequestOp::inspect, "state"));
    EXPECT_EQ (engine.handle (req (RequestOp::explain, "")).result, changed.explanation.text);
    EXPECT_TRUE (changed.explanation.text.startsWith ("Warmth 0 -> +20\n"));

    // A module or a parameter is explained by its inspect text, and a parameter can be given by
    // its display name. A concept, as below, has its own form: amount, description and the
    // parameters it is moving now.
    EXPECT_EQ (engine.explainAnswer (req (RequestOp::explain, "tape")), engine.inspect ("tape"));
    EXPECT_EQ (engine.explainAnswer (req (RequestOp::explain, "Tape Input")), engine.inspect ("tape_input"));
    EXPECT_EQ (engine.explainAnswer (req (RequestOp::explain, "warmth")),
               "Warmth is at +20.\n"
               "Warmth from KIV Tape: the tape machine in, driven harder.\n\n"
               "Right now it is moving:\n"
               "  Tape On               On\n"
               "  Tape Input            0.2 dB\n");

    // An amount this close to zero is reported as 0 and the list of moved parameters gives way to
    // a plain sentence.
    setAmount ("warmth", 0.005f);
    EXPECT_TRUE (engine.explainAnswer (req (RequestOp::explain, "warmth")).endsWith ("\n\nAt 0 it is doing nothing.\n"));

    // A reset module's parameters are passed by, so they are not listed as moving.
    setAmount ("punch", -20.0f);
    const auto punch = engine.explainAnswer (req (RequestOp::explain, "punch"));
    EXPECT_TRUE (punch.startsWith ("Punch is at -20.\n")) << punch;
    EXPECT_TRUE (punch.contains ("Right now it is moving:\n  Comp ")) << punch;
    // Suppressing the module takes its rows out of the list. The heading stays, because punch
    // still moves parameters in other modules.
    intent.suppressed.insert ("comp");
    const auto passedBy = engine.explainAnswer (req (RequestOp::explain, "punch"));
    EXPECT_FALSE (passedBy.contains ("  Comp ")) << passedBy;
    EXPECT_TRUE (passedBy.contains ("Right now it is moving:\n")) << passedBy;
}

TEST_F (EngineAnswers, EveryInspectSubject)
{
    auto build = req (RequestOp::build_style, "");
    build.name = "Zzq Yyv";
    engine.handle (req (RequestOp::modify, "warmth", "+20"));
    // Built before the explicit Tape Input change, so the style listed further down holds warmth
    // +20 and nothing from that change.
    engine.handle (build);
    engine.handle (req (RequestOp::set, "tape_input", "2"));

    EXPECT_EQ (engine.inspect ("Mappings"), describeConcepts());
    EXPECT_EQ (engine.inspect ("context"), engine.getSession().summary());
    EXPECT_EQ (engine.inspect (" history "), engine.getLog().listing (20));
    EXPECT_EQ (engine.inspect ("state"), RequestEngine::statusLine (engine.statusRecord()));

    // Catalogue styles are listed first in catalogue order, and styles named in this session
    // follow at the end, marked as such.
    const auto styles = engine.inspect ("styles");
    EXPECT_TRUE (styles.startsWith (describeStyle (styleCatalogue().front()) + "\n" + describeStyle (styleCatalogue()[1]) + "\n"));
    EXPECT_TRUE (styles.endsWith (describeStyle (styleCatalogue().back()) + "\nZzq Yyv (session)\n  warmth +20\n\n"));

    EXPECT_EQ (engine.inspect ("WARMTH"), describeConcept (findConcept ("warmth")->index) + "\nCurrently at +20\n");
    // The arrow marks the parameters a concept is acting on. Tape Input keeps its arrow even after
    // being set by hand to 2.0 dB.
    EXPECT_EQ (engine.inspect ("tape"),
               "Tape Machine\n"
               "  Tape On               On   <- warmth\n"
               "  Tape Type             2\n"
               "  Tape Cal              +6\n"
               "  Tape Input            2.0 dB   <- warmth\n"
               "  Tape Speed            15\n"
               "  Tape Output           0.0 dB\n"
               "  Tape Mode             Repro\n"
               "  Tape Mix              1.00\n");
    // Setting a value aims at the final figure. Warmth at +20 adds 0.2 dB, so the base becomes 2.0
    // - 0.2 = 1.8 and the concept goes on working on top of it.
    EXPECT_EQ (engine.inspect ("tape_input"),
               "Tape Input\n"
               "  now:  2.0 dB\n"
               "  base: 1.8 dB\n"
               "  <- Warmth +20\n");
    // The pin is put in by hand, since the set request above left none. It is cleared again so
    // that the answers after the module reset do not carry the extra line.
    intent.overrides["tape_input"] = 2.0f;
    EXPECT_TRUE (engine.inspect ("tape_input").endsWith ("  <- Warmth +20\n  pinned by an explicit instruction\n"));
    intent.overrides.clear();

    // Resetting the module puts both the base and the current value at the default and cuts the
    // concepts off from it, so the warmth arrow is replaced by the reset notice.
    engine.handle (req (RequestOp::reset_module, "tape"));
    EXPECT_EQ (engine.inspect ("tape_input"),
               "Tape Input\n"
               "  now:  0.0 dB\n"
               "  base: 0.0 dB\n"
               "  its module was reset and is not following the concepts\n");
    EXPECT_TRUE (engine.inspect ("tape").startsWith ("Tape Machine\n  (reset - not following the concept layer)\n  Tape On               On\n"));

    // With no base value stored for a parameter, the answer says so instead of printing a number.
    intent.base.values.erase ("tape_mix");
    EXPECT_TRUE (engine.inspect ("tape_mix").contains ("\n  base: (default)\n"));

    EXPECT_EQ (engine.inspect ("trap"), describeStyle (*findStyle ("trap")));
    // The unknown name is quoted as typed, spaces included, although known subjects are trimmed
    // before matching.
    EXPECT_EQ (engine.inspect ("  Zzz "), "Nothing to inspect called \"  Zzz \"\n");
}

TEST_F (EngineAnswers, SavePresetAnswerNamesTheFile)
{
    auto save = req (RequestOp::save_preset, "");
    save.name = "Night One";
    engine.presetFolder = juce::File ("/tmp/zuri-presets-answer");
    // Planning a save names the target file without handling the request. With no preset folder
    // set, the answer falls back to the bare file name.
    EXPECT_EQ (engine.plan (save).answer, "Preset \"Night One\" -> /tmp/zuri-presets-answer/Night One.plimpreset\n");
    engine.presetFolder = juce::File();
    EXPECT_EQ (engine.plan (save).answer, "Preset \"Night One\" -> Night One.plimpreset\n");
    // A request that changes the chain has no answer text, so the result is empty.
    EXPECT_EQ (engine.answer (req (RequestOp::modify, "warmth", "+5")), "");
}
