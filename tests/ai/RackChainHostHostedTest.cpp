/*
 * Checks how words, numbers and positions sent for a hosted plug-in's parameter become a
 * normalised value from 0 to 1, and what the caller is told back. The fixture loads scripted
 * plug-ins into slots 0 and 1; a test then sends text through set() or the set_param tool and
 * compares the returned object with the parameter itself. Changes are recorded in the open turn,
 * which supplies the summary lines and the undo. Text set on a continuous parameter glides on
 * timer steps that the tests run by hand. Built-in modules, bypass controls, note fractions and
 * installed Zam plug-ins use the same fixture.
 */
#include "ChainHostEnv.h"

#include "host/HostedTestPlugins.h"

#include <cmath>

using namespace zarvik;
using test::ScriptedParam;
using test::ShownParam;

namespace
{
/** Seconds on a square law, shown with two decimals: no sample of 96 shows most round values. */
juce::String squareSeconds (float v)
{
    // Runs from 0.10 at v = 0 to 4.00 at v = 1. The inverse is v = sqrt ((t - 0.1) / 3.9), which
    // is where the expected positions of the bisection test come from.
    return juce::String (0.1 + 3.9 * (double) v * (double) v, 2);
}


// Slot 0 holds parameters with plain numbers or option lists; slot 1 holds parameters whose text
// comes from a function, so a position can be found only by looking at what is shown.
class HostedParams : public test::ChainHostEnv
{
protected:
    void SetUp() override
    {
        ChainHostEnv::SetUp();
        // Options are spread evenly over 0 to 1: with seven of them, Plate at index 3 sits at 3 /
        // 6 = 0.5, and the two Power options sit at 0 and 1. Changing the number of options moves
        // the positions the tests expect.
        ASSERT_TRUE (load (0, plugin ("Test Verb", { { "mix", "Mix", "%", {}, 0.5f },
                                                     { "algo", "Algorithm", "", { "Off", "Small Hall", "Hall", "Plate", "1/8", "1/8D", "12.0 dB" }, 0.0f },
                                                     { "pow", "Power", "", { "Disabled", "Active" }, 0.0f },
                                                     { "dw", "Dry/Wet", "", {}, 0.5f } })));
        // Falling feeds 1 - v to the same law, so its text goes down as the position goes up and a
        // search can't assume a rising direction. The two Held entries pass false last: their text
        // is known only for the value they currently have, so they must be moved to be searched.
        ASSERT_TRUE (load (1, shownPlugin ("Shown Delay", { { "decay", "Decay", "s", squareSeconds, 0.0f },
                                                            { "fall", "Falling", "s", [] (float v) { return squareSeconds (1.0f - v); }, 0.0f },
                                                            { "held", "Held", "s", squareSeconds, 0.25f, 0x7fffffff, false },
                                                            { "heldstep", "Held Mode", "", [] (float v) { return v < 0.5f ? juce::String ("A") : "B"; }, 0.3f, 2, false } })));
    }

    // The answer carries "slot", "param" and "value" on success; on failure it carries the message
    // that errorOf reads.
    juce::var set (int slot, const juce::String& param, const juce::String& value) { return host->setHostedParam (slot, param, value); }
};
} // namespace

TEST_F (HostedParams, NormPositionsAreClampedAndTheirPrefixIsCaseSensitive)
{
    host->beginTurn ("norm");
    // Positions outside 0 to 1 are pulled to the nearer end, and text without a number counts as
    // 0. The last case, 0.25, shows that a position inside the range passes unchanged.
    const struct { const char* value; float position; } cases[] = { { "norm:2", 1.0f }, { "norm:-1", 0.0f }, { "norm:abc", 0.0f }, { "norm:0.25", 0.25f } };
    for (const auto& c : cases)
    {
        const auto result = set (0, "Mix", c.value);
        EXPECT_FLOAT_EQ (hostedParam (0, 0).getValue(), c.position) << c.value;
        EXPECT_EQ (result.getProperty ("value", {}).toString(), hostedParam (0, 0).getCurrentValueAsText() + " %") << c.value;
    }
    // Not a position: the text rules find no option showing it and land on the first.
    set (0, "Power", "norm:1");
    EXPECT_FLOAT_EQ (hostedParam (0, 2).getValue(), 1.0f);
    set (0, "Power", "NORM:1");
    EXPECT_FLOAT_EQ (hostedParam (0, 2).getValue(), 0.0f);
    // Positions add no summary line; the text form does.
    EXPECT_EQ (host->getTurns().back().changeLines.size(), 1);
}

// Each rule is tried only when the ones before it found nothing, so the order decides the result
// whenever an option text fits several rules.
TEST_F (HostedParams, TheOptionLadderTriesExactThenFractionPrefixContainsSwitchAndNumber)
{
    host->beginTurn ("options");
    // The cases run one after another on the same parameters. Power starts at Disabled, so
    // "enable" has to come before "0"; otherwise the last case would pass without anything having
    // moved.
    const struct { const char* param; const char* value; int index; const char* shown; } cases[] = {
        { "Algorithm", "hall", 1, "Hall" },         // exact beats the earlier "Small Hall" that contains it
        { "Algorithm", "pla", 1, "Plate" },         // prefix
        { "Algorithm", "mall", 1, "Small Hall" },   // contains, four letters or more
        { "Algorithm", "1/8 dotted", 1, "1/8D" },   // note fraction 0.75
        { "Algorithm", "1/8", 1, "1/8" },           // exact before the fraction
        { "Algorithm", "12 dB", 1, "12.0 dB" },     // 12db is not 120db: nearest number
        { "Power", "enable", 2, "Active" },         // switch word
        { "Power", "0", 2, "Disabled" },
    };
    for (const auto& c : cases)
    {
        const auto result = set (0, c.param, c.value);
        EXPECT_EQ (result.getProperty ("value", {}).toString(), c.shown) << c.param << " " << c.value;
        // The fallback of -1 makes a missing "slot" fail here, where a fallback of 0 would look
        // like the right slot.
        EXPECT_EQ (result.getProperty ("slot", -1), juce::var (0));
        EXPECT_EQ (result.getProperty ("param", {}).toString(), c.param);
    }
    // "xyz" matches no option text and holds no fraction, switch word or number, so every rule
    // fails and the caller gets an error instead of a nearest guess.
    EXPECT_EQ (errorOf (set (0, "Algorithm", "xyz")), "Can't set 'Algorithm' to 'xyz'");
}

TEST_F (HostedParams, NumbersLandOnTheAskedTextByBisection)
{
    host->beginTurn ("numbers");
    // With glides on, the parameter would still hold its old value when it is read below.
    host->glidesEnabled = false;
    // Positions are the inverse of the square law: for "1 s", (1 - 0.1) / 3.9 = 0.2308 and its
    // root is 0.4804; Falling mirrors that to 0.5196. For "2.5" the root of 2.4 / 3.9 is 0.7845. A
    // missing unit is accepted.
    const struct { const char* param; int index; const char* value; double position; const char* shown; } cases[] = {
        { "Decay", 0, "1 s", std::sqrt (0.9 / 3.9), "1.00 s" },
        { "Decay", 0, "2.5", std::sqrt (2.4 / 3.9), "2.50 s" },
        { "Falling", 1, "1 s", 1.0 - std::sqrt (0.9 / 3.9), "1.00 s" },
        { "Held", 2, "1 s", std::sqrt (0.9 / 3.9), "1.00 s" }, // shows only its own value: the moving search
        { "Decay", 0, "99 s", 1.0, "4.00 s" },                 // beyond the range: the nearest sample
    };
    for (const auto& c : cases)
    {
        // The tolerance follows from the slope of the law, 7.8 * v. At 0.48 that is about 3.75 s
        // per unit, so a text step of 0.01 s spans about 0.0027, or 0.0013 to each side of the
        // exact position.
        const auto result = set (1, c.param, c.value);
        // Two decimals hide a band of positions around each value; the text is what must match.
        EXPECT_NEAR (hostedParam (1, c.index).getValue(), c.position, 2.0e-3) << c.param << " " << c.value;
        EXPECT_EQ (result.getProperty ("value", {}).toString(), c.shown) << c.param << " " << c.value;
    }
}

// Held Mode can be searched only by really setting it, so a search that finds nothing has to leave
// the plug-in as it was before.
TEST_F (HostedParams, ProbingPutsALiveValueBackExactly)
{
    host->beginTurn ("probe");
    auto& held = shown (1, 3);
    const float before = held.getValue();
    EXPECT_EQ (errorOf (set (1, "Held Mode", "zzz")), "Can't set 'Held Mode' to 'zzz'");
    // The count of sets proves that the live parameter was moved. Without it, the equality below
    // would also pass for a search that never ran.
    EXPECT_GT (held.sets, 2);
    // Plain equality is meant: the saved 0.3 has to come back as the same float, not as a nearby
    // position.
    EXPECT_EQ (held.getValue(), before);
    // A failed set leaves no parameter change and no summary line in the turn, so an undo has
    // nothing to restore for it.
    EXPECT_TRUE (host->getTurns().back().hostedParamChanges.empty());
    EXPECT_TRUE (host->getTurns().back().changeLines.isEmpty());
}

TEST_F (HostedParams, ContinuousTextsGlideSteppedOnesSetAtOnceAndBothUndo)
{
    host->beginTurn ("glide");
    const auto glided = set (0, "Mix", "0.8");
    // The set only queues a glide. The parameter stays at 0.5 until timer steps run, while the
    // returned text already names the target.
    EXPECT_EQ (host->getGlides().size(), 1u);
    EXPECT_FLOAT_EQ (hostedParam (0, 0).getValue(), 0.5f);
    EXPECT_EQ (glided.getProperty ("value", {}).toString(), "0.800 %");
    set (0, "Algorithm", "plate");
    // Plate is at 3 / 6 = 0.5 straight away, and the glide count stays at the one queued for Mix.
    // Gliding an option list would pass through the options in between.
    EXPECT_FLOAT_EQ (hostedParam (0, 1).getValue(), 0.5f);
    EXPECT_EQ (host->getGlides().size(), 1u);
    // Calling the timer by hand for a full glide brings Mix to its target without waiting for real
    // time.
    for (int i = 0; i < host::RackChainHost::glideSteps; ++i)
        host->timerCallback();
    EXPECT_EQ (hostedParam (0, 0).getCurrentValueAsText(), "0.800");
    host->endTurn ("done");

    const auto lines = host->getTurns().back().changeLines;
    ASSERT_EQ (lines.size(), 2);
    // Summary lines count slots from 1, so slot 0 reads "Slot 1" here, while error messages and
    // tool targets use the number counted from 0.
    EXPECT_EQ (lines[0], "Slot 1 Test Verb - Mix: 0.500 % -> 0.800 %");
    EXPECT_EQ (lines[1], "Slot 1 Test Verb - Algorithm: Off -> Plate");

    host->undoLastTurn();
    // The undo gets a full glide's worth of timer steps before Mix is read, and its end value is
    // compared with a small tolerance.
    for (int i = 0; i < host::RackChainHost::glideSteps; ++i)
        host->timerCallback();
    EXPECT_NEAR (hostedParam (0, 0).getValue(), 0.5f, 1.0e-4f);
    EXPECT_FLOAT_EQ (hostedParam (0, 1).getValue(), 0.0f);
}

TEST_F (HostedParams, ParametersAreFoundByIdNameAndLooseName)
{
    host->beginTurn ("find");
    EXPECT_EQ (host->findHostedParam (0, "mix"), &hostedParam (0, 0));
    EXPECT_EQ (host->findHostedParam (0, "ALGO"), &hostedParam (0, 1));
    EXPECT_EQ (host->findHostedParam (0, "Dry/Wet"), &hostedParam (0, 3));
    // A slash is not treated as a space, so "Dry Wet" does not find "Dry/Wet". The caller gets the
    // list of real names instead, as checked below.
    EXPECT_EQ (host->findHostedParam (0, "Dry Wet"), nullptr);
    // A name of punctuation only has to find nothing; if it were reduced to empty text, it could
    // match any parameter.
    EXPECT_EQ (host->findHostedParam (0, "--"), nullptr);
    EXPECT_EQ (host->findHostedParam (5, "Mix"), nullptr);
    // The parameter is asked for by its id, but the answer gives the display name.
    EXPECT_EQ (set (0, "dw", "0.3").getProperty ("param", {}).toString(), "Dry/Wet");

    EXPECT_EQ (errorOf (set (0, "Dry Wet", "50")),
               "Slot 0 holds Test Verb, which has no parameter 'Dry Wet'. Its parameters: Mix, Algorithm, Power, Dry/Wet");
    // The list of parameters follows the first full stop, so cutting there leaves only the part
    // being compared.
    EXPECT_EQ (errorOf (set (0, "?!", "50")).upToFirstOccurrenceOf (".", false, false), "Slot 0 holds Test Verb, which has no parameter '?!'");
    // Slot 5 is inside the rack but empty, while 16 and -1 are outside its 16 slots. They share
    // one message, so the caller needs no separate range check.
    for (const int empty : { 5, 16, -1 })
        EXPECT_EQ (errorOf (set (empty, "Mix", "1")), "Slot " + juce::String (empty) + " is empty (call list_chain for slot numbers)");
    EXPECT_EQ (errorOf (host->callTool ("set_param", args ({ { "target", "slot:3" }, { "param", "Mix" }, { "value", "1" } }))),
               "Slot 3 is empty (call list_chain for slot numbers)");
}

TEST_F (HostedParams, ErrorsListAtMostTwentyFourControls)
{
    std::vector<ScriptedParam> many;
    // Thirty controls numbered from 0 go past the limit. The message must end at Control 23, the
    // twenty-fourth, with nothing after it.
    for (int i = 0; i < 30; ++i)
        many.push_back ({ "c" + juce::String (i), "Control " + juce::String (i), "", {}, 0.0f });
    ASSERT_TRUE (load (2, plugin ("Many", many)));
    const auto error = errorOf (set (2, "Nothing", "1"));
    EXPECT_TRUE (error.endsWith ("Control 22, Control 23")) << error;
}

TEST_F (HostedParams, SetParamReachesHostedSlotsAndBuiltinsByIdOrDisplayName)
{
    host->beginTurn ("set");
    EXPECT_EQ (host->callTool ("set_param", args ({ { "target", "Test Verb" }, { "param", "Algorithm" }, { "value", "hall" } })).getProperty ("value", {}).toString(),
               "Hall");
    EXPECT_EQ (host->callTool ("set_param", args ({ { "target", "slot:1" }, { "param", "decay" }, { "value", "1 s" } })).getProperty ("slot", {}), juce::var (1));

    const auto byId = host->callTool ("set_param", args ({ { "target", "builtin:comp" }, { "param", "comp_on" }, { "value", "on" } }));
    EXPECT_EQ (byId.getProperty ("param", {}).toString(), "comp_on");
    EXPECT_EQ (params.plain ("comp_on"), 1.0f);

    // A display name, searched only among the filter's module.
    const auto* spec = findParamSpec ("tlim_threshold");
    // This has to stop the test, because spec->name is read next.
    ASSERT_NE (spec, nullptr);
    // The display name comes from the spec, so renaming the parameter does not break this check;
    // only the id in the answer is fixed.
    const auto byName = host->callTool ("set_param", args ({ { "target", "builtin:tlim" }, { "param", spec->name }, { "value", "-6" } }));
    EXPECT_EQ (byName.getProperty ("param", {}).toString(), "tlim_threshold") << errorOf (byName);

    // "!!" and the empty text contain no letters to compare, and must be refused rather than match
    // the first parameter of the module.
    for (const char* unknown : { "zzz nothing", "!!", "" })
        EXPECT_EQ (errorOf (host->callTool ("set_param", args ({ { "target", "builtin:comp" }, { "param", unknown }, { "value", "1" } }))),
                   "Unknown parameter '" + juce::String (unknown) + "' (use list_params)");
}

TEST_F (HostedParams, ADelayMixAsksTheHostedDelayBusToMoveItsSend)
{
    ASSERT_TRUE (load (4, plugin ("Test Echo Delay", { { "fb", "Feedback", "%", {}, 0.2f } })));
    rack.setBus (4, 2);
    rack.busName[2] = "Delay";
    rack.setBusSendDb (2, -12.0f);
    const char* delayOn = host::moduleEnableParam ("delay");
    ASSERT_NE (delayOn, nullptr);
    // The built-in delay is off, so the hosted bus is the one doing the delay's job.
    params.setPlain (delayOn, 0.0f);

    host->beginTurn ("less delay please");
    const auto result = host->callTool ("set_param", args ({ { "target", "builtin:delay" }, { "param", "mix" }, { "value", "30%" } }));
    EXPECT_EQ (result.getProperty ("note", {}).toString(), "The delay is the Delay Bus: its send went down 3 dB") << errorOf (result);
    // The send moves by one step from where it was, -12 - 3 = -15 dB. The asked 30% is not turned
    // into a level, which as a gain would be about -10.5 dB.
    EXPECT_FLOAT_EQ ((float) result.getProperty ("send_db", {}), -15.0f);
    EXPECT_FLOAT_EQ (rack.busSendDb (2), -15.0f);

    // With Third Party Plugins off the hosted bus is never touched.
    ui::PrefsStore::set ("builtinOnly", true);
    // A second step would have given -18 dB, so an unchanged -15 shows that the request left the
    // bus alone.
    host->callTool ("set_param", args ({ { "target", "builtin:delay" }, { "param", "mix" }, { "value", "30%" } }));
    EXPECT_FLOAT_EQ (rack.busSendDb (2), -15.0f);
    // The preference is set through a static call and outlives this test's fixture, so it is put
    // back by hand.
    ui::PrefsStore::set ("builtinOnly", false);
}

TEST_F (HostedParams, BypassSetsThePluginsOwnBypassControl)
{
    // MIDI Bypass comes first on purpose: taking the first name that contains "bypass" would
    // switch the wrong control.
    ASSERT_TRUE (load (5, plugin ("Two Bypasses", { { "mb", "MIDI Bypass", "", { "Off", "On" } }, { "b", "Bypass", "", { "Off", "On" } } })));
    ASSERT_TRUE (load (6, plugin ("Midi Only", { { "mb", "MIDI Bypass", "", { "Off", "On" } } })));
    ASSERT_TRUE (load (7, plugin ("Soft Bypass", { { "x", "Soft bypass", "", { "Off", "On" } } })));

    host->setSlotBypassed (5, true);
    // With only a MIDI Bypass present, the rack still bypasses the slot and the plug-in's own
    // control is left untouched.
    host->setSlotBypassed (6, true);
    host->setSlotBypassed (7, true);
    EXPECT_TRUE (rack.slotBypassed (5));
    EXPECT_EQ (hostedParam (5, 1).getValue(), 1.0f);
    EXPECT_EQ (hostedParam (5, 0).getValue(), 0.0f);
    EXPECT_TRUE (rack.slotBypassed (6));
    EXPECT_EQ (hostedParam (6, 0).getValue(), 0.0f);
    EXPECT_EQ (hostedParam (7, 0).getValue(), 1.0f);
    host->setSlotBypassed (5, false);
    EXPECT_FALSE (rack.slotBypassed (5));
    EXPECT_EQ (hostedParam (5, 1).getValue(), 0.0f);
    // Bypassing works without a turn being opened first, and must not leave one open behind it.
    EXPECT_FALSE (host->isTurnOpen());
}

TEST_F (HostedParams, NoteFractionsAreBeats)
{
    // A quarter note is one beat, so 1/8 is 0.5. Dotted multiplies by 1.5 to give 0.75, and a
    // triplet by 2/3 to give 0.3333.
    const struct { const char* text; float beats; } cases[] = { { "1/4", 1.0f }, { "1/8.", 0.75f }, { "1/8 d", 0.75f }, { "1/8 t", 0.3333333f }, { "1/16", 0.25f } };
    for (const auto& c : cases)
        EXPECT_NEAR (*host::noteFractionBeats (c.text), c.beats, 1.0e-5f) << c.text;
    // A missing, zero or non-numeric lower part gives no value, and so does "2/4", although it is
    // a proper fraction.
    for (const char* none : { "1/", "1/0", "1/x", "quarter", "2/4" })
        EXPECT_FALSE (host::noteFractionBeats (none).has_value()) << none;
}

TEST_F (HostedParams, ZamPluginsAreSetByIdNameLooseNameAndText)
{
    // These are real VST3 plug-ins, so the test stops here when they are not installed on the
    // machine.
    ASSERT_TRUE (test::zamPluginsInstalled ({ test::zamPlugin ("ZamVerb"), test::zamPlugin ("ZamDelay") }));
    ASSERT_TRUE (test::installVst3 (rack, 8, test::zamPlugin ("ZamVerb")));
    ASSERT_TRUE (test::installVst3 (rack, 9, test::zamPlugin ("ZamDelay")));
    host->beginTurn ("zam");
    host->glidesEnabled = false;

    // Only the start of the text is compared, since the rest, such as the unit, is worded by the
    // plug-in. "Sync BPM" shows a number, yet the word "on" still has to reach 1.0.
    const struct { int slot; const char* param; const char* value; const char* shownStart; } cases[] = {
        { 8, "Wet / Dry", "25 %", "25.0" },
        { 8, "master", "-6 dB", "-6.0" },
        { 8, "5", "4", "4" },            // the Room control by its id
        { 9, "Time", "250 ms", "250.0" },
        { 9, "Feedback", "0.35", "0.35" },
        { 9, "Sync BPM", "on", "1.0" },
        { 9, "Divisor", "2", "2" },
    };
    for (const auto& c : cases)
    {
        const auto result = set (c.slot, c.param, c.value);
        EXPECT_TRUE (result.getProperty ("value", {}).toString().startsWith (c.shownStart)) << c.param << " " << c.value << ": " << juce::JSON::toString (result);
    }
    EXPECT_TRUE (errorOf (set (9, "Dry Wet", "0.5")).startsWith ("Slot 9 holds ZamDelay, which has no parameter 'Dry Wet'. Its parameters: "));
}
