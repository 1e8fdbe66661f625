/*
 * Checks what short spoken clauses about tuning, keys, octaves and tone do to the parameters and
 * what they answer. Clauses go through tuneClause, which returns a kind and the actions to run;
 * the other tests build those actions directly. In the table tests each row first resets the
 * parameters, then runs its action through the rules object and compares the reply or the values.
 * That object also remembers the last module, control, direction and amount for follow-ups, so
 * tests that look at this memory set it first or depend on the run just before.
 */
#include "ai/VoiceRulesTestSupport.h"

namespace voice_rules_small_clauses_test
{

using namespace zarvik;
using namespace zarvik::ai;

namespace
{
using Values = test::ParamValues;

// Adds short forms of the fixture's helpers for the tables below.
struct SmallClauses : test::VoiceRulesFixture
{
    // The clause gets a space on either side for the module search, so a name at its start or end
    // is bounded by spaces like one in the middle. The clause itself is passed on without them.
    ClauseResult tune (const juce::String& clause) { return tuneClause (clause, findModules (" " + clause + " ")); }

    // Called at the start of each table row, so a row builds on its own given values and not on
    // what the row before it wrote.
    void reset (const Values& values) { resetAll (values); }

    // Compares only the listed parameters. An empty list leaves just the reply to be checked, as
    // in the "demon octave up" row, and a write to an unlisted parameter goes unnoticed.
    void expectValues (const Values& expected, const char* name) const { test::expectParams (host, expected, name); }
};

// One action with its starting values. Here given and expected are both partial: they name only
// the parameters that matter to the row.
struct ActionCase
{
    const char* name;
    Values given;
    VoiceRules::Action action;
    const char* reply;
    Values expected;
};
} // namespace

// Fixes the number of entries and not the words themselves. Adding or removing a word in a table
// means changing the count here, while swapping one word for another goes unnoticed by this test.
TEST (VoiceRulesTuneWords, TablesKeepTheirCounts)
{
    const auto& w = tuneWords();
    EXPECT_EQ (w.formant.size(), 10u);
    EXPECT_EQ (w.formantBlockers.size(), 3u);
    EXPECT_EQ (w.formantDown.size(), 6u);
    EXPECT_EQ (w.formantDirection.size(), 12u);
    EXPECT_EQ (w.octaveUp.size(), 5u);
    EXPECT_EQ (w.octaveDown.size(), 7u);
    EXPECT_EQ (w.removal.size(), 6u);
    EXPECT_EQ (w.noOctave.size(), 5u);
    EXPECT_EQ (w.hard.size(), 10u);
    EXPECT_EQ (w.natural.size(), 12u);
    EXPECT_EQ (w.robot.size(), 4u);
    EXPECT_EQ (w.naturalClauses.size(), 4u);
    EXPECT_EQ (w.softening.size(), 3u);
    EXPECT_EQ (w.lessRobotic.size(), 5u);
}

// Covers the clauses tuneClause takes as well as those it must leave alone. "Softer" by itself is
// declined because it names no tuning, while "tune softer" is taken.
TEST_F (SmallClauses, TuneClausesPickTheirAction)
{
    // In the formant rows a bare number is the target and "by" makes it a step. From +1, "down 3"
    // lands on -3, while "down by 2" gives 1 - 2 = -1. With no number the step is one semitone.
    // Results stop at 12, so "up 20" gives +12, and the reply names the value reached and not the
    // one asked for.
    const struct
    {
        const char* clause;
        // A 0 means the clause was not recognised and carries no action; a 1 means it was taken
        // and carries exactly one.
        int kind;
        // Starting values are chosen so that a write shows. The hard tune rows start at 100 ms and
        // must end at 0. "Less robotic" is a step, from 10 to 30 ms, while "natural" goes straight
        // to 70 ms.
        Values given;
        const char* reply;
        // An added octave raises its mix by 0.1 but to no less than 0.5: from 0 it becomes 0.5,
        // and from 0.5 it becomes 0.6. A Demon mix of 0 is lifted to 100, or the new octave would
        // not be heard. Removing one octave only sets that octave's mix to 0 and leaves the Demon
        // on, while "no octaves" switches the Demon off.
        Values expected;
    } cases[] {
        { "formant", 1, {}, "Formant up or down?", {} },
        { "formant up 3", 1, {}, "Formant at +3 semitones.", { { "pitch_formant_shift", 3.0f }, { "pitch_on", 1.0f } } },
        { "formant up by 3", 1, { { "pitch_formant_shift", 1.0f } }, "Formant at +4 semitones.", { { "pitch_formant_shift", 4.0f } } },
        { "formant down", 1, {}, "Formant at -1 semitones.", { { "pitch_formant_shift", -1.0f } } },
        { "formant down by 2", 1, { { "pitch_formant_shift", 1.0f } }, "Formant at -1 semitones.", { { "pitch_formant_shift", -1.0f } } },
        { "formant down 3", 1, { { "pitch_formant_shift", 1.0f } }, "Formant at -3 semitones.", { { "pitch_formant_shift", -3.0f } } },
        { "formant up 20", 1, {}, "Formant at +12 semitones.", { { "pitch_formant_shift", 12.0f } } },
        { "deeper voice", 1, {}, "Formant at -1 semitones.", { { "pitch_formant_shift", -1.0f } } },
        { "demon formant", 0, {}, "", {} },
        { "keep formants", 0, {}, "", {} },
        { "add an octave up", 1, { { "fx_demon_mix", 0.0f }, { "demon_upper_mix", 0.0f }, { "demon_upper_semis", 0.0f } },
          "Added an octave up on the Demon.",
          { { "demon_on", 1.0f }, { "fx_demon_mix", 100.0f }, { "demon_upper_semis", 12.0f }, { "demon_upper_mix", 0.5f } } },
        { "add an octave up", 1, { { "demon_upper_mix", 0.5f } }, "Added an octave up on the Demon.", { { "demon_upper_mix", 0.6f } } },
        { "octave down", 1, { { "demon_lower_semis", 0.0f } }, "Added an octave down on the Demon.",
          { { "demon_lower_semis", -12.0f }, { "demon_lower_mix", 0.9f } } },
        { "no octave down", 1, { { "demon_on", 1.0f } }, "Octave down off.", { { "demon_lower_mix", 0.0f }, { "demon_on", 1.0f } } },
        { "remove the octave up", 1, {}, "Octave up off.", { { "demon_upper_mix", 0.0f } } },
        { "no octaves", 1, { { "demon_on", 1.0f } }, "Demon off.", { { "demon_on", 0.0f } } },
        { "double octave up", 0, {}, "", {} },
        { "demon octave up", 1, {}, "Added an octave up on the Demon.", {} },
        { "robotic", 1, { { "pitch_retune_ms", 100.0f } }, "Hard tune, fastest retune.", { { "pitch_retune_ms", 0.0f }, { "pitch_on", 1.0f } } },
        { "zelvo", 1, { { "pitch_retune_ms", 100.0f } }, "Hard tune, fastest retune.", { { "pitch_retune_ms", 0.0f } } },
        { "less robotic", 1, { { "pitch_retune_ms", 10.0f } }, "Slower retune, more natural.", { { "pitch_retune_ms", 30.0f } } },
        { "more natural", 1, {}, "Slower retune, more natural.", { { "pitch_retune_ms", 20.0f } } },
        { "softer", 0, {}, "", {} },
        { "tune softer", 1, {}, "Natural tune, slower retune.", { { "pitch_retune_ms", 70.0f }, { "pitch_on", 1.0f } } },
        { "make it sound natural", 1, {}, "Natural tune, slower retune.", { { "pitch_retune_ms", 70.0f } } },
        { "natural tune", 1, {}, "Natural tune, slower retune.", { { "pitch_retune_ms", 70.0f } } },
        { "tune natural 50", 0, {}, "", {} },
        { "autotune hard", 1, {}, "Hard tune, fastest retune.", { { "pitch_retune_ms", 0.0f } } },
        { "brighter", 0, {}, "", {} },
    };
    for (const auto& c : cases)
    {
        reset (c.given);
        const auto result = tune (c.clause);
        ASSERT_EQ (result.kind, c.kind) << c.clause;
        // A declined clause has nothing to run, so its reply and expected values stay unused.
        if (c.kind == 0)
        {
            EXPECT_TRUE (result.actions.empty()) << c.clause;
            continue;
        }
        ASSERT_EQ (result.actions.size(), 1u) << c.clause;
        EXPECT_EQ (run (result.actions, c.clause).reply, c.reply) << c.clause;
        expectValues (c.expected, c.clause);
    }
}

// The bare word "formant" changes no sound, but it leaves the module and control behind that the
// answer needs. The second run then acts on that memory with a direction alone, which moves the
// shift from 0 to 1.
TEST_F (SmallClauses, AFormantQuestionIsAnsweredByTheNextStep)
{
    run (tune ("formant").actions);
    EXPECT_EQ (rules.lastModule, rowTune);
    EXPECT_EQ (rules.lastControl, 4);

    // The remembered module and control are read when the action runs, after the first run has
    // stored them.
    const auto outcome = run ({ [this] (VoiceRules::Exec& x)
                                { moduleClauseAction (x, rules.lastModule, directionUp, rules.lastControl, {}, false, 1.0f); } });
    EXPECT_EQ (outcome.reply, "Tune formant up.");
    EXPECT_NEAR (host.plain ("pitch_formant_shift"), 1.0f, 1.0e-3f);
}

// Roots are counted from 0 to 11 and wrap at both ends. B up one is 11 + 1 = 12, which becomes 0,
// and D down 11 is 2 - 11 = -9, which becomes 3. The relative minor of C is 9, and the relative
// major of A is 9 + 3 = 12, again 0. Transposing keeps the scale and its mask, while a relative
// key sets the plain major or minor scale and puts the mask back to -1.
TEST_F (SmallClauses, KeyActions)
{
    const struct
    {
        const char* name;
        Values given;
        // Decides how a black key is named: root 10 is "A sharp" without it and "B flat" with it.
        bool flats;
        // The braces passed to keyAction hold the root, then whether it was said as a flat, then
        // as a sharp. Empty braces keep the current root, and a scale of -1 keeps the current
        // scale. The other scale numbers are the rows that scaleIndex returns, for example 6 for
        // scale 2 with mask 1709.
        VoiceRules::Action action;
        const char* reply;
        Values expected;
        // A key said with a flat or a sharp changes the preference for later replies. A natural
        // note or a transposition leaves it as it was, so the E flat row still answers in flats.
        bool flatsAfter;
    } cases[] {
        { "B major up a half step", { { "pitch_root", 11.0f }, { "pitch_scale", 1.0f } }, false, transposeAction (1, 1),
          "Key's C major now.", { { "pitch_root", 0.0f }, { "pitch_on", 1.0f }, { "pitch_scale", 1.0f } }, false },
        { "C minor up a whole step", {}, false, transposeAction (1, 2), "Key's D minor now.", { { "pitch_root", 2.0f } }, false },
        { "C down 2 with sharps", {}, false, transposeAction (-1, 2), "Key's A sharp minor now.", { { "pitch_root", 10.0f } }, false },
        { "C down 2 with flats", {}, true, transposeAction (-1, 2), "Key's B flat minor now.", { { "pitch_root", 10.0f } }, true },
        { "D down 11", { { "pitch_root", 2.0f } }, false, transposeAction (-1, 11), "Key's D sharp minor now.", { { "pitch_root", 3.0f } }, false },
        { "lydian stays lydian", { { "pitch_scale", 1.0f }, { "pitch_scale_mask", 2773.0f } }, false, transposeAction (1, 7),
          "Key's G lydian now.", { { "pitch_scale_mask", 2773.0f } }, false },
        { "relative minor of C major", { { "pitch_scale", 1.0f } }, false, relativeKeyAction (true), "Key's A minor now.",
          { { "pitch_root", 9.0f }, { "pitch_scale", 2.0f }, { "pitch_scale_mask", -1.0f }, { "pitch_on", 1.0f } }, false },
        { "relative major of A minor", { { "pitch_root", 9.0f }, { "pitch_scale_mask", 1709.0f } }, false, relativeKeyAction (false),
          "Key's C major now.", { { "pitch_root", 0.0f }, { "pitch_scale", 1.0f }, { "pitch_scale_mask", -1.0f } }, false },
        { "key of b flat", { { "pitch_scale", 1.0f } }, false, keyAction ({ 10, true, false }, -1), "Key's B flat major.",
          { { "pitch_root", 10.0f }, { "pitch_scale", 1.0f }, { "pitch_on", 1.0f } }, true },
        { "key of c sharp", {}, true, keyAction ({ 1, false, true }, 4), "Key's C sharp minor.", { { "pitch_root", 1.0f } }, false },
        { "natural note keeps the spelling", {}, true, keyAction ({ 3, false, false }, 5), "Key's E flat major.",
          { { "pitch_root", 3.0f }, { "pitch_scale", 1.0f } }, true },
        { "scale only", { { "pitch_root", 2.0f } }, false, keyAction ({}, 6), "Key's D dorian.",
          { { "pitch_root", 2.0f }, { "pitch_scale", 2.0f }, { "pitch_scale_mask", 1709.0f } }, false },
        { "blues", {}, false, keyAction ({ 9, false, false }, 11), "Key's A blues.",
          { { "pitch_root", 9.0f }, { "pitch_scale", 3.0f }, { "pitch_scale_mask", 1257.0f } }, false },
    };
    for (const auto& c : cases)
    {
        reset (c.given);
        // The preference is kept on the rules object and not in a parameter, and a row can change
        // it, so each row sets it anew.
        rules.preferFlats = c.flats;
        rules.lastModule = -1;
        EXPECT_EQ (run ({ c.action }).reply, c.reply) << c.name;
        expectValues (c.expected, c.name);
        EXPECT_EQ (rules.preferFlats, c.flatsAfter) << c.name;
    }
}

// The second number given to these actions scales the step. The Demon's low octave moves by 0.1,
// so "a lot" (2.0) takes it from 0.5 to 0.7. The 1176 input moves by 2 dB, so an amount of 2
// downwards gives -4. Half an amount narrows the double by 0.05 and not by 0.1.
TEST_F (SmallClauses, AdjectiveLevelAndVibeActions)
{
    // Several rows test the limits. Adding 3 dB at 23 stops at 24, and the reply gives the real
    // move of 1 dB; a step with no room left says so in place of a number. Doubling lifts its mix
    // to at least 0.5 and its level only from 0, so a setting of 0.8 and 40 is kept. "Evil"
    // switches an idle Demon on, at 10 percent if its mix was 0, and adds 10 to one that is
    // already running.
    const ActionCase cases[] {
        { "demon deeper at the top", { { "demon_lower_mix", 1.0f } }, deeperAction (1, 1.0f), "Demon deeper, more low octave.",
          { { "demon_on", 1.0f }, { "demon_lower_mix", 1.0f } } },
        { "demon less deep", {}, deeperAction (-1, 1.0f), "Less low octave on the Demon.", { { "demon_lower_mix", 0.7f } } },
        { "demon a lot deeper", { { "demon_lower_mix", 0.5f } }, deeperAction (1, 2.0f), "Demon deeper, more low octave.",
          { { "demon_lower_mix", 0.7f } } },
        { "demon brighter", {}, lighterAction (1.0f), "Demon high octave up.", { { "demon_upper_mix", 0.9f }, { "demon_on", 1.0f } } },
        { "double wider", {}, widerAction (1, 1.0f), "Double wider.", { { "width_amount", 1.1f }, { "width_on", 1.0f } } },
        { "double less wide", {}, widerAction (-1, 0.5f), "Double narrower.", { { "width_amount", 0.95f } } },
        { "double narrower", {}, narrowerAction (1.0f), "Double narrower.", { { "width_amount", 0.9f } } },
        { "double tighter", {}, tighterAction (1.0f), "Double tighter, less detune.", { { "width_detune_cents", 10.0f } } },
        { "double a lot tighter", {}, tighterAction (2.0f), "Double tighter, less detune.", { { "width_detune_cents", 8.0f } } },
        { "double my vocal", { { "width_doubler_mix", 0.2f }, { "fx_width_mix", 0.0f } }, doubledVocalAction(), "Doubled your vocal.",
          { { "width_on", 1.0f }, { "width_doubler_mix", 0.5f }, { "fx_width_mix", 100.0f } } },
        { "double already thick", { { "width_doubler_mix", 0.8f }, { "fx_width_mix", 40.0f } }, doubledVocalAction(),
          "Doubled your vocal.", { { "width_doubler_mix", 0.8f }, { "fx_width_mix", 40.0f } } },
        { "1176 more aggressive", {}, aggressiveAction (1, 1.0f), "1176 more aggressive: more input, faster attack.",
          { { "comp_on", 1.0f }, { "comp_input_db", 2.0f }, { "comp_attack_ms", 3.5f } } },
        { "1176 a lot gentler", {}, aggressiveAction (-1, 2.0f), "1176 gentler: less input, slower attack.",
          { { "comp_input_db", -4.0f }, { "comp_attack_ms", 9.8f } } },
        { "clipping", {}, clippingAction(), "Pulled the output down 2 dB.", { { "out_gain_db", -2.0f } } },
        { "clipping at the floor", { { "out_gain_db", -23.0f } }, clippingAction(), "Pulled the output down 2 dB.",
          { { "out_gain_db", -24.0f } } },
        { "plus 3 db near the top", { { "out_gain_db", 23.0f } }, signedLevelAction (3.0f, 1), "Turned you up 1 dB.",
          { { "out_gain_db", 24.0f } } },
        { "minus 2.5 db", {}, signedLevelAction (2.5f, -1), "Turned you down 2.5 dB.", { { "out_gain_db", -2.5f } } },
        { "louder at the top", { { "out_gain_db", 24.0f } }, levelStepAction (2.0f, 1), "Output's maxed.", { { "out_gain_db", 24.0f } } },
        { "quieter at the floor", { { "out_gain_db", -24.0f } }, levelStepAction (2.0f, -1), "Output's at its minimum.",
          { { "out_gain_db", -24.0f } } },
        { "quieter", {}, levelStepAction (2.0f, -1), "Turned you down 2 dB.", { { "out_gain_db", -2.0f } } },
        { "evil with the demon off", {}, evilAction(), "Demon on.", { { "demon_on", 1.0f }, { "fx_demon_mix", 100.0f } } },
        { "evil from nothing", { { "fx_demon_mix", 0.0f } }, evilAction(), "Demon on at 10 percent.", { { "fx_demon_mix", 10.0f } } },
        { "evil with the demon on", { { "demon_on", 1.0f }, { "fx_demon_mix", 50.0f } }, evilAction(), "Demon up.",
          { { "fx_demon_mix", 60.0f } } },
        { "a lot grittier", { { "demon_on", 1.0f }, { "fx_demon_mix", 50.0f } }, gritAction (rowDemon, 1, 2.0f), "Demon up.",
          { { "fx_demon_mix", 70.0f } } },
        { "too gritty", { { "demon_on", 1.0f }, { "fx_demon_mix", 50.0f } }, gritAction (rowDemon, -1, 1.0f), "Demon down.",
          { { "fx_demon_mix", 40.0f } } },
    };
    for (const auto& c : cases)
    {
        reset (c.given);
        EXPECT_EQ (run ({ c.action }).reply, c.reply) << c.name;
        expectValues (c.expected, c.name);
    }
}

// A follow-up such as "more" has no module of its own and relies on what the last action left
// here. The table checks module and control for each action, and the blocks after it check
// direction and amount.
TEST_F (SmallClauses, ActionsLeaveTheirContextForFollowUps)
{
    const struct
    {
        const char* name;
        VoiceRules::Action action;
        int module;
        int control;
    } cases[] {
        { "key", keyAction ({ 2, false, false }, 4), rowTune, -7 },
        { "hard tune", hardOrNaturalAction (true), rowTune, -1 },
        { "deeper", deeperAction (1, 1.0f), rowDemon, 1 },
        { "lighter", lighterAction (1.0f), rowDemon, 2 },
        { "wider", widerAction (1, 1.0f), rowDouble, 1 },
        { "tighter", tighterAction (1.0f), rowDouble, 4 },
        { "aggressive", aggressiveAction (1, 1.0f), rowFet, -7 },
        { "clipping", clippingAction(), rowOutput, -7 },
        { "octave", octaveAction (true, false), rowDemon, -7 },
    };
    for (const auto& c : cases)
    {
        reset ({});
        // Both seeds are values that no action stores. An expected control of -7 therefore means
        // the action left it untouched, while -1 means the action cleared it.
        rules.lastModule = -5;
        rules.lastControl = -7;
        run ({ c.action });
        EXPECT_EQ (rules.lastModule, c.module) << c.name;
        EXPECT_EQ (rules.lastControl, c.control) << c.name;
    }

    // Starting at 3 dB leaves room below, so the step takes effect. The request flag is set
    // beforehand to show that a direct level step clears it, along with the remembered control.
    reset ({ { "out_gain_db", 3.0f } });
    rules.lastStepWasRequest = true;
    run ({ levelStepAction (1.0f, -1) });
    EXPECT_EQ (rules.lastModule, rowOutput);
    EXPECT_EQ (rules.lastControl, -1);
    EXPECT_EQ (rules.lastDirection, -1);
    EXPECT_FALSE (rules.lastStepWasRequest);

    // The amount is remembered with the direction, so a repeat can move by the same half step. The
    // Demon has to be on with some mix for the action to turn it down.
    reset ({ { "demon_on", 1.0f }, { "fx_demon_mix", 50.0f } });
    run ({ gritAction (rowDemon, -1, 0.5f) });
    EXPECT_EQ (rules.lastModule, rowDemon);
    EXPECT_EQ (rules.lastDirection, -1);
    EXPECT_FLOAT_EQ (rules.lastAmount, 0.5f);

    // The relative key leaves the remembered module alone.
    rules.lastModule = rowDouble;
    run ({ relativeKeyAction (true) });
    EXPECT_EQ (rules.lastModule, rowDouble);
}

} // namespace voice_rules_small_clauses_test
