/*
 * Checks PhraseParser::classifyNamedEffect, which turns a sentence naming one effect into a single
 * request to move or switch a parameter. One table lists sentences that must match with their
 * exact request, and another lists sentences that must be refused without leaving a partial
 * result. Both are run through the classifier directly, so parse and its clause splitting play no
 * part here. The remaining tests cover the output limiter's own word and the length limit.
 */
#include "ai/PhraseParserTestSupport.h"

using namespace zarvik;
using namespace zarvik::ai;
using test::describeExpected;
using test::describeMatch;
using test::ExpectedRequest;

namespace
{
// One row of the accepted table: the raw sentence as a user would type it, and the request it has
// to produce.
struct NamedCase
{
    const char* sentence;
    // Filled in the order operation, parameter id, value text, rule name. The value stays text, so
    // a signed step such as "+0.05" and a switch value such as "0" share one field.
    ExpectedRequest expected;
};

// Held as a juce::String so that "more " + brand joins text; two plain character pointers could
// not be added.
const juce::String brand (outputLimiterBrandWord);
} // namespace

// Rows cover three outcomes: a step on the effect's main parameter, a switch, and a step on a
// control named after the effect. Adding or renaming an alias should come with a row here.
TEST (NamedEffectRule, RowsSwitchesAndSteps)
{
    using Op = RequestOp;
    // The sign follows what the listener hears, not the parameter: "more limiter" lowers
    // tlim_threshold by 2, because a lower threshold limits more. Likewise "turn off the output
    // limiter" writes 1, since its switch is a bypass. "remove some reverb" is a step of -0.05,
    // while "remove the reverb" switches verb224_on to 0. Naming a control changes the target and
    // can change the step: "more tape" moves tape_input by 2, "less tape input" by 1.8. Switching
    // off a control writes 0 to that control, as with demon_upper_mix.
    const NamedCase cases[] {
        { "more reverb", { Op::modify, "verb224_mix", "+0.05", "named-effect" } },
        { "less reverb", { Op::modify, "verb224_mix", "-0.05", "named-effect" } },
        { "More Verb!", { Op::modify, "verb224_mix", "+0.05", "named-effect" } },
        { "more 224", { Op::modify, "verb224_mix", "+0.05", "named-effect" } },
        { "less echo", { Op::modify, "echo201_echo_vol", "-0.05", "named-effect" } },
        { "more 201", { Op::modify, "echo201_echo_vol", "+0.05", "named-effect" } },
        { "more chorus", { Op::modify, "ce1_intensity", "+0.1", "named-effect" } },
        { "turn off the ce1", { Op::set, "ce1_on", "0", "named-effect" } },
        { "more ghost", { Op::modify, "ghost_mix", "+0.05", "named-effect" } },
        { "more demon", { Op::modify, "fx_demon_mix", "+10", "named-effect" } },
        { "turn off the doubler", { Op::set, "width_on", "0", "named-effect" } },
        { "turn on the doubler", { Op::set, "width_on", "1", "named-effect" } },
        { "less doubling", { Op::modify, "fx_width_mix", "-10", "named-effect" } },
        { "add air", { Op::modify, "tair_high", "+0.1", "named-effect" } },
        { "more de-esser", { Op::modify, "tdeess_range", "+3", "named-effect" } },
        { "more limiter", { Op::modify, "tlim_threshold", "-2", "named-effect" } },
        { "less limiting", { Op::modify, "tlim_threshold", "+2", "named-effect" } },
        { "bypass the brickwall", { Op::set, "tlim_on", "0", "named-effect" } },
        { "turn off the output limiter", { Op::set, "fx_limiter_bypass", "1", "named-effect" } },
        { "turn on the output limiter", { Op::set, "fx_limiter_bypass", "0", "named-effect" } },
        { "more output limiter", { Op::modify, "lim_drive_db", "+2", "named-effect" } },
        { "less clipper", { Op::modify, "clip_amount", "-1", "named-effect" } },
        { "more four voice", { Op::modify, "voices_mix", "+10", "named-effect" } },
        { "more eq", { Op::modify, "curve_output", "+1", "named-effect" } },
        { "disable pro q", { Op::set, "curve_on", "0", "named-effect" } },
        { "more tape", { Op::modify, "tape_input", "+2", "named-effect" } },
        { "more spool", { Op::modify, "spool_mix", "+5", "named-effect" } },
        { "less neve", { Op::modify, "pre1073_gain", "-1", "named-effect" } },
        { "more 1073", { Op::modify, "pre1073_gain", "+1", "named-effect" } },
        { "more distressor", { Op::modify, "distress_input", "+0.5", "named-effect" } },
        { "less cl 1b", { Op::modify, "cl1b_threshold", "-0.1", "named-effect" } },
        { "more channel strip", { Op::modify, "e4000_fader", "+1", "named-effect" } },
        { "more pultec", { Op::modify, "eqp1a_output_db", "+1", "named-effect" } },
        { "enable the eqp1a", { Op::set, "eqp1a_on", "1", "named-effect" } },
        { "more tune", { Op::modify, "pitch_amount", "+10", "named-effect" } },
        { "less compression", { Op::modify, "comp_input_db", "-2", "named-effect" } },
        { "more 1176", { Op::modify, "comp_input_db", "+2", "named-effect" } },
        { "more 1176 compressor", { Op::modify, "comp_input_db", "+2", "named-effect" } },
        { "more la2a compressor", { Op::modify, "comp2_input_db", "+2", "named-effect" } },
        { "less la-2a", { Op::modify, "comp2_input_db", "-2", "named-effect" } },
        { "raise the reverb", { Op::modify, "verb224_mix", "+0.05", "named-effect" } },
        { "lower the reverb", { Op::modify, "verb224_mix", "-0.05", "named-effect" } },
        { "remove some reverb", { Op::modify, "verb224_mix", "-0.05", "named-effect" } },
        { "remove a bit of reverb", { Op::modify, "verb224_mix", "-0.05", "named-effect" } },
        { "remove the reverb", { Op::set, "verb224_on", "0", "named-effect" } },
        { "turn the delay off", { Op::set, "echo201_on", "0", "named-effect" } },

        // The rewrites.
        { "more tape echo", { Op::modify, "spool_mix", "+5", "named-effect" } },
        { "less ridu didid", { Op::modify, "spool_mix", "-5", "named-effect" } },
        { "kiv limiter off", { Op::set, "tlim_on", "0", "named-effect" } },
        { "more kiv clip", { Op::modify, "clip_amount", "+1", "named-effect" } },
        { "enable kiv voices", { Op::set, "voices_on", "1", "named-effect" } },
        { "more e4000", { Op::modify, "e4000_fader", "+1", "named-effect" } },
        { "more 4000 e", { Op::modify, "e4000_fader", "+1", "named-effect" } },
        { "less four thousand e", { Op::modify, "e4000_fader", "-1", "named-effect" } },
        { "turn off the four thousand", { Op::set, "e4000_on", "0", "named-effect" } },
        { "more ssl", { Op::modify, "e4000_fader", "+1", "named-effect" } },
        { "bypass the 4000", { Op::set, "e4000_on", "0", "named-effect" } },

        // Control targets.
        { "more demon lower octave", { Op::modify, "demon_lower_mix", "+0.1", "named-effect" } },
        { "less demon low end", { Op::modify, "demon_lower_mix", "-0.1", "named-effect" } },
        { "more demon upper part", { Op::modify, "demon_upper_mix", "+0.1", "named-effect" } },
        { "turn off the demon higher octave", { Op::set, "demon_upper_mix", "0", "named-effect" } },
        { "more reverb decay", { Op::modify, "verb224_treble", "+0.05", "named-effect" } },
        { "more chorus depth", { Op::modify, "ce1_vib_depth", "+0.05", "named-effect" } },
        { "less tape input", { Op::modify, "tape_input", "-1.8", "named-effect" } },
    };
    for (const auto& c : cases)
    {
        // The classifier gets the sentence untouched, so capitals and punctuation, as in "More
        // Verb!", are its own job to handle.
        const auto m = PhraseParser::classifyNamedEffect (c.sentence);
        // Comparing the described text checks operation, parameter, value and rule name at once,
        // and a failure prints both sides in readable form.
        EXPECT_EQ (describeMatch (m), describeExpected (c.expected)) << c.sentence;
        // The utterance is not part of the described text, so it needs its own check. It must be
        // the sentence as typed, not the cleaned or rewritten form: "More Verb!" keeps its
        // capitals and exclamation mark.
        EXPECT_EQ (m.request.utterance, c.sentence);
    }
}

// Refusing matters as much as matching: a sentence with a second meaning has to be left alone
// rather than half carried out.
TEST (NamedEffectRule, Refusals)
{
    // Many of these differ from an accepted sentence by one word, so each pins a single blocking
    // condition. Digits block only outside an effect's name: "more 224" is accepted above, while
    // "more reverb 2" is refused. The last two rows cover empty text and text with no words in it.
    const char* refused[] {
        "more reverb and delay",    // "and"
        "don't add reverb",         // a negation
        "more reverb delay",        // two effects
        "more limiter tape",
        "reverb to 20",             // a digit is for other rules
        "more reverb 2",
        "quarter note delay",
        "more delay eighth",
        "more chorus wider",
        "reverb in the key of c",
        "turn the reverb on and off",
        "disable and turn on the reverb",
        "enable the reverb off",    // on and off
        "more reverb attack",       // a control word with no such control
        "less tape input output",   // two controls
        "more less reverb",         // both directions
        "reverb",                   // no direction
        "turn up the reverb",       // "turn" without "on" is no switch
        "more banana",              // no effect
        "turn more reverb off",     // off with more is neither a switch nor a move
        "more reverb predelay",     // the display name says "Pre-Delay"
        "",
        "!!!",
    };
    for (const auto* sentence : refused)
    {
        // The match is kept in a variable because three of its fields are checked, and its
        // description goes into the failure message to show what was wrongly accepted.
        const auto m = PhraseParser::classifyNamedEffect (sentence);
        EXPECT_FALSE (m.matched) << sentence << " gave " << describeMatch (m);
        // A refusal here gives no explanation; the reason has to stay empty even when the sentence
        // came close to matching.
        EXPECT_TRUE (m.reason.isEmpty()) << sentence;
        // The operation must stay unknown, so code that looks at the request without testing
        // matched first still finds nothing to carry out.
        EXPECT_EQ (m.request.op, RequestOp::unknown) << sentence;
    }
}

// The sentence is built from the shared constant, so this test follows the word if it is changed.
TEST (NamedEffectRule, BrandWordAnswersOnlyToTheOutputLimiter)
{
    // The result must be a +2 step on lim_drive_db, the same parameter that "more output limiter"
    // moves in the table above.
    const auto direct = PhraseParser::classifyNamedEffect ("more " + brand);
    EXPECT_EQ (describeMatch (direct), "modify lim_drive_db +2 (named-effect)");
    // The brickwall limiter keeps the plain word.
    EXPECT_EQ (describeMatch (PhraseParser::classifyNamedEffect ("more limiter")), "modify tlim_threshold -2 (named-effect)");
}

TEST (NamedEffectRule, LongInputIsNotRead)
{
    // "more reverb" alone would match, so only the padding can cause the refusal. The text is 11
    // characters over the limit, which shows that the length is measured before surplus spaces are
    // dropped.
    const auto sentence = "more reverb" + juce::String::repeatedString (" ", PhraseParser::maxSentenceLength);
    EXPECT_FALSE (PhraseParser::classifyNamedEffect (sentence).matched);
}
