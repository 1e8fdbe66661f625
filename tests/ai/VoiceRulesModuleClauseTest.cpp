/*
 * Checks how a spoken clause about a module becomes parameter changes and a reply. The word tests
 * call the table lookups directly, while the fixture tests pass a clause through findModules and
 * moduleClause, then run the returned actions against a test host. Reading and running are
 * separate steps, so a result can be inspected before anything changes. The last module, control,
 * direction and amount stay in rules between runs, and a follow-up test uses them to continue a
 * step. Many cases start from the host's starting values, so a change to those defaults also
 * changes the numbers expected here.
 */
#include "ai/VoiceRulesTestSupport.h"

#include <map>

namespace voice_rules_module_clause_test
{

using namespace zarvik;
using namespace zarvik::ai;

namespace
{
// GoogleTest builds a new fixture for each TEST_F, so the host, the context and the template start
// fresh in every test. Within one test they carry over from clause to clause unless they are
// reset.
struct ModuleClause : test::VoiceRulesFixture
{
    // Filled in by moduleClause with the clause's wording and a ~ where the module was named: "a
    // little more demon" leaves "a little more ~". After a clause with no direction, such as plain
    // "demon", it is still empty.
    juce::String runningTemplate;

    // Parses without running the actions, so a test can look at kind, text and actions while the
    // host is unchanged. findModules gets a space on both sides of the clause, which delimits the
    // first and last words like the others; moduleClause gets the clause as spoken.
    ClauseResult read (const juce::String& clause)
    {
        return moduleClause (clause, findModules (" " + clause + " "), runningTemplate);
    }

    /** Reads the clause, expects one action and runs it. */
    VoiceRules::Outcome say (const juce::String& clause)
    {
        auto result = read (clause);
        // An ASSERT cannot be used here because it needs a void function. With EXPECT a wrong kind
        // is reported along with the clause, and the run below still goes ahead.
        EXPECT_EQ (result.kind, 1) << clause;
        return run (result.actions, clause);
    }

    float value (const char* id) const { return host.plain (id); }
};

using Values = test::ParamValues;

struct StepCase
{
    const char* name;
    // Parameters set before the clause is spoken. An empty list means the case depends on the
    // host's starting values.
    Values given;
    const char* clause;
    // Compared as a whole string, so punctuation, number format and capitals all matter.
    const char* reply;
    // Names only the parameters the case cares about, in plain units. When it is empty, the reply
    // is the case's only check.
    Values expected;
};

void expectValues (const test::ParameterTreeHost& host, const Values& expected, const juce::String& name)
{
    test::expectParams (host, expected, name);
}
} // namespace

// Pins the size of each word list, so adding or dropping a word fails here until the count is
// updated on purpose. The lists are read in a fixed precedence, so a new word can also change how
// existing clauses are understood.
TEST (VoiceRulesModuleWords, TablesKeepTheirCounts)
{
    const auto& w = directionWords();
    EXPECT_EQ (w.unwanted.size(), 6u);
    EXPECT_EQ (w.keep.size(), 8u);
    EXPECT_EQ (w.down.size(), 19u);
    EXPECT_EQ (w.off.size(), 20u);
    EXPECT_EQ (w.maximum.size(), 8u);
    EXPECT_EQ (w.minimum.size(), 3u);
    EXPECT_EQ (w.half.size(), 3u);
    EXPECT_EQ (w.halfStep.size(), 4u);
    EXPECT_EQ (w.up.size(), 13u);
    EXPECT_EQ (w.on.size(), 11u);
    EXPECT_EQ (w.add.size(), 4u);
    EXPECT_EQ (w.set.size(), 5u);
    EXPECT_EQ (fasterWords().size(), 4u);
    EXPECT_EQ (slowerWords().size(), 3u);
    EXPECT_EQ (residueWords().size(), 98u);
    // Checks the end of the list as well as its size, which catches a swap or a move that leaves
    // the count at 98.
    EXPECT_STREQ (residueWords().back(), "milliseconds");
}

// Puts every word of every list between two ~ marks, the placeholder for a module name, and checks
// the direction it yields. Fixed phrases after that check the word's position and the amount.
TEST (VoiceRulesModuleWords, EveryDirectionWordGivesItsDirection)
{
    const auto& w = directionWords();
    // Pairs each list with the direction its words should give. Two lists share directionOff, and
    // the half-step words give directionNone because they change the size of a step and not its
    // direction.
    const struct
    {
        const std::vector<const char*>* list;
        int direction;
    } lists[] {
        { &w.unwanted, directionOff }, { &w.keep, directionLeave }, { &w.down, directionDown },
        { &w.off, directionOff },      { &w.maximum, directionMax }, { &w.minimum, directionMin },
        { &w.half, directionHalf },    { &w.halfStep, directionNone }, { &w.up, directionUp },
        { &w.on, directionOn },        { &w.add, directionAdd },       { &w.set, directionSet },
    };
    // Words that an earlier list or an end word takes first.
    const std::map<juce::String, int> earlier { { "all the way down", directionMax } };

    for (const auto& l : lists)
    {
        for (const auto* word : *l.list)
        {
            const auto it = earlier.find (word);
            // The exception map wins over the list's own direction. "all the way down" therefore
            // expects directionMax whichever list holds it, because the match is made before the
            // plain "down" words are tried.
            const int expected = it != earlier.end() ? it->second : l.direction;
            EXPECT_EQ (parseDirection (" ~ " + juce::String (word) + " ~ ").direction, expected) << word;
        }
    }

    // The amount scales a step: "a bit more" gives 0.5, a plain "up" 1 and "a lot less" 2. A
    // spoken number suppresses the direction, so "~ up 3 db" reads as directionNone, and the sign
    // of the change is worked out elsewhere in the clause handling.
    const struct
    {
        const char* text;
        int direction;
        float amount;
    } cases[] {
        { "~ on", directionOn, 1.0f },          { "on ~", directionOn, 1.0f },
        { "~ off", directionOff, 1.0f },        { "~ up", directionUp, 1.0f },
        { "~ down", directionDown, 1.0f },      { "way too much ~", directionDown, 2.0f },
        { "a bit more ~", directionUp, 0.5f },  { "a lot less ~", directionDown, 2.0f },
        { "~ 3 db", directionNone, 1.0f },      { "~ up 3 db", directionNone, 1.0f },
    };
    for (const auto& c : cases)
    {
        const auto read = parseDirection (" " + juce::String (c.text) + " ");
        EXPECT_EQ (read.direction, c.direction) << c.text;
        EXPECT_FLOAT_EQ (read.amount, c.amount) << c.text;
    }
}

// Walks the whole module table, so a new control or alias is covered without editing the test.
TEST (VoiceRulesModuleWords, EveryControlAliasFindsItsControl)
{
    for (int row = 0; row < (int) moduleTable().size(); ++row)
    {
        const auto& controls = moduleTable()[(size_t) row].controls;
        for (int i = 0; i < (int) controls.size(); ++i)
        {
            for (const auto& alias : controlAliasList (row, i))
            {
                // Two controls of one row may share an alias. The inner loop stops at the first
                // control that has it, so the lowest index is the expected owner, not necessarily
                // the control i being visited.
                int owner = -1;
                for (int j = 0; j < (int) controls.size() && owner < 0; ++j)
                    if (controlAliasList (row, j).contains (alias))
                        owner = j;
                EXPECT_EQ (findControl (row, " more " + alias + " please "), owner) << row << " " << alias;
            }
        }
    }
    // The longest alias wins over one inside it.
    EXPECT_EQ (findControl (rowTune, " formant preserve on "), 7);
    EXPECT_EQ (findControl (rowFet, " sidechain filter "), 11);
    // -1 means that no control was named. The row's own name is not a control alias, so "output"
    // alone speaks of the module as a whole.
    EXPECT_EQ (findControl (rowOutput, " output "), -1);
    EXPECT_EQ (findControl (rowDemon, " nothing here "), -1);
}

TEST (VoiceRulesModuleWords, SpokenValuesTakeTheParametersUnit)
{
    // A percentage is kept at 50 where the unit is "%" or the range ends at 100, and becomes 0.5
    // on 0..1. It is also 0.5 on 0..2, where half the range would be 1. For decibels it goes
    // through the range: 25 percent of -24..24 is -24 + 0.25 x 48 = -12. Seconds are multiplied by
    // 1000 only for a millisecond parameter, and a bare 30 on a 0..1 parameter becomes 0.3.
    const struct
    {
        const char* param;
        float value;
        const char* unit;
        float expected;
    } cases[] {
        { "fx_demon_mix", 50.0f, "%", 50.0f },      // unit "%"
        { "fx_comp_la2a_hifreq", 50.0f, "%", 50.0f }, // range to 100
        { "comp_mix", 50.0f, "%", 0.5f },           // 0..1
        { "width_amount", 50.0f, "%", 0.5f },       // 0..2
        { "out_gain_db", 25.0f, "%", -12.0f },      // through the range
        { "comp_attack_ms", 0.5f, "s", 500.0f },
        { "out_gain_db", 2.0f, "s", 2.0f },
        { "fx_mix", 30.0f, "", 30.0f },
        { "fx_comp_la2a_hifreq", 30.0f, "", 30.0f },
        { "comp_mix", 30.0f, "", 0.3f },
        { "out_gain_db", 3.0f, "db", 3.0f },
        { "pitch_ref_hz", 442.0f, "hz", 442.0f },
        { "demon_lower_semis", -5.0f, "st", -5.0f },
    };
    for (const auto& c : cases)
    {
        const auto* spec = findParamSpec (c.param);
        // Ends the test on an unknown id, because the next line dereferences the pointer.
        ASSERT_NE (spec, nullptr) << c.param;
        EXPECT_FLOAT_EQ (spokenValueFor (*spec, c.value, c.unit), c.expected) << c.param << " " << c.unit;
    }
}

// Runs one clause per row and checks the reply and the parameters together, since the wording
// depends on what changed: at a limit, when already on or off, or when a step also had to switch
// the module on.
TEST_F (ModuleClause, StepsSwitchesValuesAndTheirReplies)
{
    // Steps scale with the amount: from 50, "demon up" gives 60, "a bit more" 55 and "a lot less"
    // 30. For tune, more means a lower retune time, 100 ms to 80 ms. The 1176 raises its input by
    // 2 dB once compress is at 100, and reports being maxed when the input is at 24 dB too. An up
    // or down word makes a decibel value relative even after "to", so "raise the output to 3 db"
    // from 1 gives 4. Values outside the range are clamped and the reply says so.
    const StepCase cases[] {
        { "already off", {}, "demon off", "Demon's already off.", { { "demon_on", 0.0f } } },
        { "limiter off", {}, "limiter off", "Limiter off. Watch your levels.", { { "fx_limiter_bypass", 1.0f } } },
        { "limiter already on", {}, "limiter on", "Limiter's already on.", { { "fx_limiter_bypass", 0.0f } } },
        { "limiter back on", { { "fx_limiter_bypass", 1.0f } }, "limiter on", "Limiter on.", { { "fx_limiter_bypass", 0.0f } } },
        { "demon already on", { { "demon_on", 1.0f } }, "demon on", "Demon's already on.", {} },
        { "both compressors on", {}, "compression on", "Both compressors on.", { { "comp_on", 1.0f }, { "comp2_on", 1.0f } } },
        { "both already on", { { "comp_on", 1.0f }, { "comp2_on", 1.0f } }, "compression on", "Both compressors are already on.", {} },
        { "add compression", { { "comp_on", 1.0f }, { "comp2_on", 1.0f } }, "add compression", "Compression up.",
          { { "fx_comp_compress", 50.0f }, { "fx_comp2_compress", 50.0f } } },
        { "compression off", { { "comp_on", 1.0f } }, "compression off", "Both compressors off.", { { "comp_on", 0.0f }, { "comp2_on", 0.0f } } },
        { "doubler on", {}, "doubler on", "Double on.", { { "width_on", 1.0f }, { "fx_width_mix", 100.0f } } },
        { "doubler on from nothing", { { "fx_width_mix", 0.0f } }, "doubler on", "Double on at 10 percent.",
          { { "width_on", 1.0f }, { "fx_width_mix", 10.0f } } },
        { "add a lot of doubler", { { "fx_width_mix", 0.0f } }, "add a lot of doubler", "Double on at 20 percent.",
          { { "fx_width_mix", 20.0f } } },
        { "demon up", { { "demon_on", 1.0f }, { "fx_demon_mix", 50.0f } }, "turn the demon up", "Demon up.", { { "fx_demon_mix", 60.0f } } },
        { "a bit more demon", { { "demon_on", 1.0f }, { "fx_demon_mix", 50.0f } }, "a bit more demon", "Demon up.", { { "fx_demon_mix", 55.0f } } },
        { "a lot less demon", { { "demon_on", 1.0f }, { "fx_demon_mix", 50.0f } }, "a lot less demon", "Demon down.", { { "fx_demon_mix", 30.0f } } },
        { "demon down at minimum", { { "demon_on", 1.0f }, { "fx_demon_mix", 0.0f } }, "demon down", "Demon off.", { { "demon_on", 0.0f } } },
        { "demon down when off", {}, "demon down", "Demon's already off.", {} },
        { "demon up when off", { { "fx_demon_mix", 0.0f } }, "demon up", "Demon was off. Turned it on at 10 percent.",
          { { "demon_on", 1.0f }, { "fx_demon_mix", 10.0f } } },
        { "1176 up when off", {}, "1176 up", "1176 was off. Turned it on.", { { "comp_on", 1.0f }, { "fx_comp_compress", 40.0f } } },
        { "1176 down at minimum", { { "comp_on", 1.0f }, { "fx_comp_compress", 0.0f } }, "1176 down", "1176's at its minimum.", {} },
        { "1176 pushes its input", { { "comp_on", 1.0f }, { "fx_comp_compress", 100.0f } }, "more 1176",
          "1176's maxed, so I pushed the input.", { { "comp_input_db", 2.0f } } },
        { "1176 all maxed", { { "comp_on", 1.0f }, { "fx_comp_compress", 100.0f }, { "comp_input_db", 24.0f } }, "more 1176",
          "1176's maxed.", {} },
        { "tune maxed", { { "pitch_on", 1.0f }, { "pitch_retune_ms", -100.0f }, { "pitch_amount", 100.0f } }, "more tune",
          "Tune's maxed.", {} },
        { "more tune", { { "pitch_on", 1.0f }, { "pitch_retune_ms", 100.0f } }, "more tune", "Tune up.", { { "pitch_retune_ms", 80.0f } } },
        { "tune faster", {}, "tune faster", "Tune retune speed up.", { { "pitch_retune_ms", -20.0f }, { "pitch_on", 1.0f } } },
        { "tune slower", {}, "tune slower", "Tune retune speed down.", { { "pitch_retune_ms", 20.0f } } },
        { "tune at its fastest", { { "pitch_on", 1.0f }, { "pitch_retune_ms", -100.0f } }, "tune faster", "Tune's at its fastest.",
          { { "pitch_retune_ms", -100.0f } } },
        { "tune at its slowest", { { "pitch_on", 1.0f }, { "pitch_retune_ms", 400.0f } }, "tune slower", "Tune's at its slowest.", {} },
        { "1176 attack faster", {}, "1176 attack faster", "1176 attack down.", { { "comp_attack_ms", 3.5f }, { "comp_on", 1.0f } } },
        { "1176 attack slower", {}, "1176 attack slower", "1176 attack up.", { { "comp_attack_ms", 7.0f } } },
        { "small time up", { { "comp_attack_ms", 1.0f } }, "1176 attack up", "1176 attack up.", { { "comp_attack_ms", 2.0f } } },
        { "1176 ratio maxed", { { "comp_on", 1.0f }, { "comp_ratio", 20.0f } }, "1176 ratio up", "1176 ratio's maxed.", {} },
        { "limiter release down", {}, "limiter release down", "Limiter release down.", { { "lim_release_ms", 105.0f } } },
        { "limiter release minimum", { { "lim_release_ms", 50.0f } }, "limiter release down", "Limiter release's at its minimum.", {} },
        { "1176 attack 20 ms", {}, "1176 attack 20 ms", "1176 attack at 20 ms.", { { "comp_attack_ms", 20.0f }, { "comp_on", 1.0f } } },
        { "unit picks the control", {}, "1176 20 ms", "1176 attack at 20 ms.", { { "comp_attack_ms", 20.0f } } },
        { "seconds to ms", {}, "1176 release 0.5 seconds", "1176 release at 500 ms.", { { "comp_release_ms", 500.0f } } },
        { "negative time", {}, "1176 attack -5 ms", "1176 attack at 0 ms, that's the minimum.", { { "comp_attack_ms", 0.02f } } },
        { "low octave 50 percent", {}, "demon low octave 50 percent", "Demon low octave at 50 percent.",
          { { "demon_lower_mix", 0.5f }, { "demon_on", 1.0f } } },
        { "tune mix 50 percent", {}, "tune mix 50 percent", "Tune tune mix at 50 percent.", { { "pitch_mix", 50.0f } } },
        { "output to 3 db", {}, "output to 3 db", "Output at 3 dB.", { { "out_gain_db", 3.0f } } },
        { "output up 3 db", {}, "output up 3 db", "Output at 3 dB.", { { "out_gain_db", 3.0f } } },
        { "raise the output 3 db", { { "out_gain_db", 1.0f } }, "raise the output 3 db", "Output at 4 dB.", { { "out_gain_db", 4.0f } } },
        { "raise the output to 3 db", { { "out_gain_db", 1.0f } }, "raise the output to 3 db", "Output at 4 dB.", { { "out_gain_db", 4.0f } } },
        { "output up by 3 db", { { "out_gain_db", 1.0f } }, "output up by 3 db", "Output at 4 dB.", { { "out_gain_db", 4.0f } } },
        { "output down by 3 db", { { "out_gain_db", 1.0f } }, "output down by 3 db", "Output at -2 dB.", { { "out_gain_db", -2.0f } } },
        { "output down 3 db", { { "out_gain_db", 1.0f } }, "output down 3 db", "Output at -2 dB.", { { "out_gain_db", -2.0f } } },
        { "output far too high", {}, "output to 300 db", "Output at 24 dB, that's the max.", { { "out_gain_db", 24.0f } } },
        { "output far too low", {}, "output to -300 db", "Output at -24 dB, that's the minimum.", { { "out_gain_db", -24.0f } } },
        { "compress 150 percent", { { "comp_on", 1.0f } }, "1176 compress 150 percent", "1176 compress at 100 percent, that's the max.",
          { { "fx_comp_compress", 100.0f } } },
        { "la2a 50 percent", {}, "la2a 50 percent", "LA-2A at 50 percent.", { { "fx_comp2_compress", 50.0f }, { "comp2_on", 1.0f } } },
        { "compression 60", {}, "compression 60", "Compression at 60 percent.",
          { { "fx_comp_compress", 60.0f }, { "fx_comp2_compress", 60.0f } } },
        { "double to zero", { { "width_on", 1.0f } }, "double 0 percent", "Double off.", { { "width_on", 0.0f }, { "fx_width_mix", 0.0f } } },
        { "tune max", {}, "tune max", "Tune at -100 ms.", { { "pitch_retune_ms", -100.0f }, { "pitch_on", 1.0f } } },
        { "demon min", { { "demon_on", 1.0f } }, "demon minimum", "Demon off.", { { "demon_on", 0.0f } } },
        { "demon half", {}, "demon half", "Demon at 50 percent.", { { "fx_demon_mix", 50.0f } } },
        { "compression max", {}, "compression max", "Compression at 100 percent.", { { "fx_comp_compress", 100.0f } } },
        { "retune speed max", {}, "tune retune speed max", "Tune retune speed at -100 ms.", { { "pitch_retune_ms", -100.0f } } },
        { "output off", { { "out_gain_db", 5.0f } }, "output off", "Output at 0 dB.", { { "out_gain_db", 0.0f } } },
        { "rack mix off", {}, "rack mix off", "Rack mix at 0 percent.", { { "fx_mix", 0.0f } } },
        { "input up", {}, "input up", "Input up.", { { "in_gain_db", 1.0f } } },
        { "auto release on", {}, "1176 auto release on", "1176 auto release on.", { { "comp_auto_release", 1.0f }, { "comp_on", 1.0f } } },
        { "auto release off", { { "comp_auto_release", 1.0f } }, "1176 auto release off", "1176 auto release off.",
          { { "comp_auto_release", 0.0f }, { "comp_on", 0.0f } } },
        { "true peak up", {}, "limiter true peak up", "Limiter true peak on.", { { "lim_true_peak", 1.0f } } },
        { "limiter mode up", {}, "limiter mode up", "Limiter mode Loud.", { { "lim_mode", 2.0f } } },
        { "double mode down", { { "width_mode", 2.0f } }, "double mode down", "Double mode Wide.", { { "width_mode", 1.0f } } },
        { "leave it alone", { { "demon_on", 1.0f } }, "leave the demon", "Leaving the demon alone.", { { "demon_on", 1.0f } } },
    };
    for (const auto& c : cases)
    {
        // All cases share one host, so each must reset it first. Otherwise a row with no given
        // values would start from what the row before left behind.
        resetAll (c.given);
        EXPECT_EQ (say (c.clause).reply, c.reply) << c.name;
        expectValues (host, c.expected, c.name);
    }
}

TEST_F (ModuleClause, AClauseWithNothingToDoAsks)
{
    // "tune slower" works without a control, but the 1176 needs one named, as in "1176 attack
    // slower". The clause still reads as kind 1; the question comes from running the action, and
    // nothing is applied.
    auto outcome = say ("1176 slower");
    EXPECT_EQ (outcome.reply, "What do you want to do with the 1176?");
    EXPECT_FALSE (outcome.applied);

    outcome = say ("demon");
    EXPECT_EQ (outcome.reply, "What do you want to do with the demon?");
    EXPECT_EQ (runningTemplate, ""); // no direction, no template

    // A follow-up that finds nothing to do gives the row's help instead.
    outcome = run ({ [] (VoiceRules::Exec& x) { moduleClauseAction (x, rowDemon, directionNone, -1, {}, false, 1.0f); } });
    EXPECT_EQ (outcome.reply, moduleTable()[rowDemon].helpText);
    // Asking for help still leaves the demon as the current module, so the next follow-up has
    // something to refer to.
    EXPECT_EQ (rules.lastModule, rowDemon);
}

// "demon" is recognised but "reverb" is left over. The result then has kind 2, with a question in
// text and no actions, so a caller has nothing to run.
TEST_F (ModuleClause, WordsItCannotPlaceBecomeTheHelpQuestion)
{
    const auto result = read ("demon reverb");
    EXPECT_EQ (result.kind, 2);
    EXPECT_TRUE (result.actions.empty());
    EXPECT_EQ (result.text, "I can change the Demon's mix, low octave, high octave, width or tone.");

    // Two modules stepped together never ask.
    EXPECT_EQ (read ("1176 and la2a up with reverb").kind, 1);
}

TEST_F (ModuleClause, KeepsTheTemplateAndTheContext)
{
    given ({ { "demon_on", 1.0f }, { "fx_demon_mix", 50.0f } });
    say ("a little more demon");
    // Only the module's name is replaced, so the same wording can be applied to another module.
    EXPECT_EQ (runningTemplate, "a little more ~");
    EXPECT_EQ (rules.lastModule, rowDemon);
    EXPECT_EQ (rules.lastControl, -1);
    // Direction and size are kept apart: up is stored as 1, and "a little" as an amount of 0.5.
    EXPECT_EQ (rules.lastDirection, 1);
    EXPECT_FLOAT_EQ (rules.lastAmount, 0.5f);

    // Sets up the context as if a request had come last. The module clause below has to clear both
    // the flag and the list, or a later follow-up could repeat the old request.
    rules.lastStepWasRequest = true;
    rules.lastRequests.push_back (Request::modify ("warmth", "+5"));
    say ("1176 attack 20 ms");
    EXPECT_EQ (rules.lastModule, rowFet);
    // Index 4 is the attack in the 1176's control list, so reordering that list changes this
    // number.
    EXPECT_EQ (rules.lastControl, 4);
    // Setting an exact value is not a step, so the remembered direction goes back to 0.
    EXPECT_EQ (rules.lastDirection, 0);
    EXPECT_FALSE (rules.lastStepWasRequest);
    EXPECT_TRUE (rules.lastRequests.empty());

    // The follow-up continues the last step with from-clause false.
    const auto outcome = run ({ [this] (VoiceRules::Exec& x)
                                { moduleClauseAction (x, rules.lastModule, directionUp, rules.lastControl, {}, false, 1.0f); } });
    EXPECT_EQ (outcome.reply, "1176 attack up.");
    // Attack moves by a factor rather than a fixed amount: 20 ms x 1.4 = 28 ms. This also shows
    // that the follow-up starts from the value the clause above wrote.
    EXPECT_NEAR (host.plain ("comp_attack_ms"), 28.0f, 1.0e-3f);
}

// Covers the three kinds of switch: the limiter's, which is a bypass and so inverted; the one
// shared by both compressors; and the output's, which does not exist.
TEST_F (ModuleClause, SwitchesInvertedAndShared)
{
    given ({ { "comp_on", 0.0f }, { "comp2_on", 0.0f } });
    run ({ [] (VoiceRules::Exec& x)
           {
               // No value was given for the bypass, so this also pins the limiter as on by
               // default.
               EXPECT_TRUE (isModuleOn (x, rowLimiter));
               setModuleOn (x, rowLimiter, false);
               EXPECT_FLOAT_EQ (x.get ("fx_limiter_bypass"), 1.0f);
               EXPECT_FALSE (isModuleOn (x, rowLimiter));
               setModuleOn (x, rowLimiter, true);
               EXPECT_FLOAT_EQ (x.get ("fx_limiter_bypass"), 0.0f);

               EXPECT_FALSE (isModuleOn (x, rowCompression));
               // One running compressor is enough for the shared row to count as on, yet switching
               // the row writes both parameters.
               x.set ("comp2_on", 1.0f);
               EXPECT_TRUE (isModuleOn (x, rowCompression));
               setModuleOn (x, rowCompression, false);
               EXPECT_FLOAT_EQ (x.get ("comp_on"), 0.0f);
               EXPECT_FLOAT_EQ (x.get ("comp2_on"), 0.0f);
               setModuleOn (x, rowCompression, true);
               EXPECT_FLOAT_EQ (x.get ("comp_on"), 1.0f);
               EXPECT_FLOAT_EQ (x.get ("comp2_on"), 1.0f);

               EXPECT_TRUE (isModuleOn (x, rowOutput)); // no switch: always in
               // Has no effect and raises no error, so callers need not check whether a row has a
               // switch.
               setModuleOn (x, rowOutput, false);
               EXPECT_TRUE (isModuleOn (x, rowOutput));
           } });
}

// Changing the compress amount shifts other parameters by the difference between the old and new
// amounts, so what the user had set stays the base. For the 1176 that means threshold, output,
// ratio, attack and release; the other compressor moves only threshold and output.
TEST_F (ModuleClause, CompressAmountMovesItsCoupledParameters)
{
    // Each case starts from threshold t, output 0 dB, ratio 3, attack 10 ms and release 500 ms.
    const struct
    {
        int row;
        float from;
        float to;
        // The threshold falls 0.45 dB per point up to 40 and 0.7 dB above. From 20 to 60 that is
        // 20 x 0.45 + 20 x 0.7 = 23, so -30 becomes -53. Output rises 0.045 dB per point
        // throughout.
        float threshold;
        // The 1176's ratio gains 0.2 per point above 20 and does not go below 1, so 20 to 60 adds
        // 8 and 3 becomes 11. Attack and release scale with 1 - 0.0095 x amount, which is 0.62 at
        // 40 and 0.05 at 100. A target of -30 is treated as 0.
        Values expected;
    } cases[] {
        // 40 -> 100: threshold -42 dB, output +2.7 dB, ratio +12, attack and release x 0.05 / 0.62.
        { rowFet, 40.0f, 100.0f, 0.0f,
          { { "fx_comp_compress", 100.0f }, { "comp_threshold_db", -42.0f }, { "comp_output_db", 2.7f }, { "comp_ratio", 15.0f },
            { "comp_attack_ms", 10.0f * 0.05f / 0.62f }, { "comp_release_ms", 500.0f * 50.0f / 620.0f } } },
        { rowFet, 40.0f, 0.0f, -30.0f,
          { { "fx_comp_compress", 0.0f }, { "comp_threshold_db", -12.0f }, { "comp_output_db", -1.8f }, { "comp_ratio", 1.0f },
            { "comp_attack_ms", 10.0f / 0.62f }, { "comp_release_ms", 500.0f * 1000.0f / 620.0f } } },
        { rowFet, 40.0f, -30.0f, -30.0f, { { "fx_comp_compress", 0.0f }, { "comp_output_db", -1.8f } } },
        { rowFet, 0.0f, 20.0f, -30.0f,
          { { "comp_threshold_db", -39.0f }, { "comp_ratio", 3.0f }, { "comp_attack_ms", 8.1f }, { "comp_release_ms", 405.0f },
            { "comp_output_db", 0.9f } } },
        { rowFet, 20.0f, 60.0f, -30.0f, { { "comp_threshold_db", -53.0f }, { "comp_ratio", 11.0f }, { "comp_output_db", 1.8f } } },
        { rowOpto, 40.0f, 100.0f, 0.0f,
          { { "fx_comp2_compress", 100.0f }, { "comp2_threshold_db", -42.0f }, { "comp2_output_db", 2.7f }, { "comp2_ratio", 3.0f },
            { "comp2_attack_ms", 10.0f }, { "comp2_release_ms", 500.0f } } },
    };
    for (const auto& c : cases)
    {
        const bool fet = c.row == rowFet;
        // Writes the starting amount and the coupled values directly, without any coupling. The
        // run below then applies exactly one change, from c.from to c.to.
        resetAll ({ { fet ? "fx_comp_compress" : "fx_comp2_compress", c.from },
                    { fet ? "comp_threshold_db" : "comp2_threshold_db", c.threshold },
                    { fet ? "comp_output_db" : "comp2_output_db", 0.0f },
                    { fet ? "comp_ratio" : "comp2_ratio", 3.0f },
                    { fet ? "comp_attack_ms" : "comp2_attack_ms", 10.0f },
                    { fet ? "comp_release_ms" : "comp2_release_ms", 500.0f },
                    { fet ? "comp_on" : "comp2_on", 1.0f } });
        const juce::String prefix = fet ? "comp_" : "comp2_";
        run ({ [&c] (VoiceRules::Exec& x) { setCompressAmount (x, c.row, c.to); } });
        expectValues (host, c.expected, prefix + juce::String (c.from) + " to " + juce::String (c.to));
    }

    // A compress control step goes through the same coupling.
    resetAll ({ { "fx_comp_compress", 40.0f }, { "comp_threshold_db", 0.0f }, { "comp_on", 1.0f } });
    // Writing the compress parameter by its id must not bypass the coupling, so the threshold has
    // to move here just as it does with setCompressAmount.
    run ({ [] (VoiceRules::Exec& x) { writeModuleParam (x, rowFet, "fx_comp_compress", 100.0f); } });
    EXPECT_NEAR (host.plain ("comp_threshold_db"), -42.0f, 1.0e-3f);
}

TEST_F (ModuleClause, ReplaceLastReply)
{
    const auto outcome = run ({ [] (VoiceRules::Exec& x)
                                {
                                    // With no reply to replace yet, the call simply adds one.
                                    replaceLastReply (x, "first", "First one.");
                                    x.say ("second");
                                    replaceLastReply (x, "demon deeper", "Demon deeper, more low octave.");
                                    // Only "second" was replaced; the earlier entry is kept. The
                                    // fragments hold the short forms, not the full sentences.
                                    EXPECT_EQ (x.fragments.joinIntoString ("|"), "first|demon deeper");
                                } });
    // With two replies the short forms are joined with a comma, given a capital and closed with a
    // full stop, and the full sentences are not used.
    EXPECT_EQ (outcome.reply, "First, demon deeper.");
}

} // namespace voice_rules_module_clause_test
