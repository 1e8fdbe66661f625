/*
 * Says spoken clauses about the channel strip and checks, for each, whether it was handled, the
 * exact reply and which parameters moved. The fixture brings all four instances to a known state
 * with only the first one on, and tables of StripCase rows then run through runCases. Rows share
 * one processor: a row's setup stays in force for later rows, while the change made by the clause
 * is taken back by the undo check. The other tests follow the rack itself, where the on switch,
 * the removed list and the undo step have to agree.
 */
#include "UnitCommandsTestSupport.h"

namespace zarvik::test
{
namespace
{
// One clause with the state to write before it and the result expected after it. An empty setup
// keeps what the fixture or an earlier row left, and empty changes also turn off the undo check.
struct StripCase
{
    const char* clause;
    std::vector<ParamRow> setup;
    // Expected values in each parameter's own scale: the fader holds decibels (-6.0), while the
    // compressor threshold holds a knob position, where 1.0 reads as -20 dB.
    std::vector<ParamRow> changes;
    // Compared as a whole, so it also pins the unit and rounding of the displayed value.
    const char* reply;
};

/** The first strip on with its factory settings, the other three off. */
struct ChannelStripUnitTest : UnitCommandFixture
{
    ChannelStripUnitTest()
    {
        for (const char* key : { "e4000", "e4000x2", "e4000x3", "e4000x4" })
        {
            const juce::String k (key);
            for (const auto& spec : paramSpecs())
                if (juce::String (spec.id).startsWith (k + "_"))
                    set (spec.id, spec.defaultValue);
            // Has to follow the loop above, because the on switch carries the same prefix and a
            // default written there would otherwise win.
            set (k + "_on", k == "e4000" ? 1.0f : 0.0f);
        }
    }

    // Runs the rows in order. The checks are EXPECTs, so a failing row does not stop the ones
    // after it, and the clause is streamed to tell which row failed.
    void runCases (const std::vector<StripCase>& cases)
    {
        for (const auto& c : cases)
        {
            // Written before the clause is said, so that the expected changes are measured from
            // these values.
            setAll (c.setup);
            const auto outcome = say (c.clause);
            EXPECT_TRUE (outcome.handled) << c.clause;
            EXPECT_EQ (outcome.reply, juce::String (c.reply)) << c.clause;
            expectChanges (outcome, c.changes, c.clause);
            // A clause without changes has no step of its own, so undoing here would take back
            // something else.
            if (! c.changes.empty())
                expectOneUndoStep (outcome, c.clause);
        }
    }
};
} // namespace

// Spoken values become control positions, and the reply reads the position back. The threshold
// pairs in these tables fit 10 - 30 x position: 0.3 gives +1.0 dB and 1.0 gives -20.0 dB. The
// ratios fit 1 / (1 - position), so 0.75 gives 4.0:1.
TEST_F (ChannelStripUnitTest, ValuesWithUnitsReachTheirControls)
{
    // Setting the gate threshold also switches the gate in, hence two expected changes in that
    // row. The clamping rows first move the control away from its end, so that arriving at 1.0
    // counts as a change.
    runCases ({
        // Threshold words go to the compressor threshold; -20 dB is the knob's end.
        { "set the 4000 threshold to minus 20 decibels", {}, { { "e4000_comp_thresh", 1.0f } },
          "More compression on the KIV 4000E: comp threshold -20.0 dB." },
        { "set the 4000 ratio to 4 to 1", {}, { { "e4000_comp_ratio", 0.75f } }, "KIV 4000E: comp ratio 4.0:1." },
        { "4000 ratio 4:1", { { "e4000_comp_ratio", 0.5f } }, { { "e4000_comp_ratio", 0.75f } }, "KIV 4000E: comp ratio 4.0:1." },
        { "set the 4000 fader to minus 6 decibels", {}, { { "e4000_fader", -6.0f } }, "KIV 4000E: fader -6.0 dB." },
        { "4000 trim to 3", {}, { { "e4000_trim", 3.0f } }, "KIV 4000E: output trim 3.0 dB." },
        { "4000 gate threshold to minus 10 decibels", {}, { { "e4000_gate_in", 1 }, { "e4000_gate_thresh", 0.5f } },
          "Gate on the KIV 4000E: gate threshold -10.0 dB." },
        { "4000 high pass at 350 hertz", {}, { { "e4000_hpf", 1.0f } }, "KIV 4000E: high-pass 350 Hz." },
        { "ssl low pass at 12 kilohertz", {}, { { "e4000_lpf", 0.03f } }, "KIV 4000E: low-pass 12.0 kHz." },
        { "4000 release to 4 seconds", {}, { { "e4000_comp_release", 1.0f } }, "KIV 4000E: comp release 4.00 s." },
        // Far outside the range: clamped by the control.
        { "4000 high pass to 99999 hertz", { { "e4000_hpf", 0 } }, { { "e4000_hpf", 1.0f } }, "KIV 4000E: high-pass 350 Hz." },
        { "set the 4000 threshold to minus 1000000 decibels", { { "e4000_comp_thresh", 0.3f } }, { { "e4000_comp_thresh", 1.0f } },
          "More compression on the KIV 4000E: comp threshold -20.0 dB." },
        // A value the control cannot read changes nothing and says the value it keeps.
        { "set the 4000 threshold to minus a million decibels", { { "e4000_comp_thresh", 0.3f } }, {},
          "More compression on the KIV 4000E: comp threshold +1.0 dB." },
    });
}

// Clauses without a value move a control by a step from where the setup put it: EQ gains by 2 dB,
// the fader by 1.5 dB. A gain of 14 stops at the 15 dB limit, and one already at 15 changes
// nothing but is still reported.
TEST_F (ChannelStripUnitTest, StepsAndSwitches)
{
    // The EQ rows show when a band's frequency moves too. With the gain at 0 the band is also
    // tuned, as in air going to 12.6 kHz; with a gain of 14 or 1 the frequency is left alone. Gate
    // range and expander rows expect gate_in to turn on, since the gate is still off from the
    // setup of the "gate the 4000" row.
    runCases ({
        { "4000 high pass", { { "e4000_hpf", 0 } }, { { "e4000_hpf", 0.47f } }, "KIV 4000E: high-pass 73 Hz." },
        { "4000 less high pass", { { "e4000_hpf", 0.47f } }, { { "e4000_hpf", 0.37f } }, "KIV 4000E: high-pass 55 Hz." },
        { "4000 low pass", { { "e4000_lpf", 0 } }, { { "e4000_lpf", 0.2f } }, "KIV 4000E: low-pass 9.41 kHz." },
        { "turn off the 4000 high pass", { { "e4000_hpf", 0.6f } }, { { "e4000_hpf", 0.0f } }, "KIV 4000E: high-pass OUT." },
        { "more air on the 4000", { { "e4000_hf_gain", 14 } }, { { "e4000_hf_gain", 15 } }, "KIV 4000E: hf gain 15.0 dB." },
        { "more air on the 4000", { { "e4000_hf_gain", 0 } }, { { "e4000_hf_freq", 0.9f }, { "e4000_hf_gain", 2 } },
          "KIV 4000E: hf freq 12.6 kHz, hf gain 2.0 dB." },
        { "the 4000 is too harsh", { { "e4000_hf_gain", 1 } }, { { "e4000_hf_gain", -1 } }, "KIV 4000E: hf gain -1.0 dB." },
        { "less mud on the 4000", { { "e4000_lmf_gain", 0 } }, { { "e4000_lmf_freq", 0.16f }, { "e4000_lmf_gain", -2 } },
          "Less mud on the KIV 4000E: lmf freq 300 Hz, lmf gain -2.0 dB." },
        { "more low mids on the 4000", { { "e4000_lmf_gain", 15 } }, {}, "More low mids on the KIV 4000E: lmf gain 15.0 dB." },
        { "more presence on the 4000", { { "e4000_hmf_gain", 0 } }, { { "e4000_hmf_freq", 0.72f }, { "e4000_hmf_gain", 2 } },
          "KIV 4000E: hmf freq 3.52 kHz, hmf gain 2.0 dB." },
        { "more bass on the 4000", { { "e4000_lf_gain", 0 }, { "e4000_eq_in", 0 } }, { { "e4000_eq_in", 1 }, { "e4000_lf_freq", 0.45f }, { "e4000_lf_gain", 2 } },
          "KIV 4000E: lf freq 101 Hz, lf gain 2.0 dB." },
        { "more drive on the 4000", { { "e4000_drive", 0 } }, { { "e4000_drive", 0.15f } }, "KIV 4000E: drive 4.5 dB." },
        { "kill the drive on the 4000", { { "e4000_drive", 0.3f } }, { { "e4000_drive", 0 } }, "Drive off on the KIV 4000E: drive 0.0 dB." },
        { "4000 input up", { { "e4000_line", 0.5f } }, { { "e4000_line", 0.55f } }, "KIV 4000E: line +2.0 dB." },
        { "lower the 4000 threshold", { { "e4000_comp_thresh", 0.3f } }, { { "e4000_comp_thresh", 0.2f } },
          "Less compression on the KIV 4000E: comp threshold +4.0 dB." },
        { "compress the 4000 harder", { { "e4000_comp_in", 0 }, { "e4000_comp_thresh", 0.3f } }, { { "e4000_comp_in", 1 }, { "e4000_comp_thresh", 0.4f } },
          "More compression on the KIV 4000E: comp threshold -2.0 dB." },
        { "turn off the 4000 compressor", { { "e4000_comp_in", 1 } }, { { "e4000_comp_in", 0 } }, "Compressor off on the KIV 4000E." },
        { "faster attack on the 4000", { { "e4000_comp_fast", 0 } }, { { "e4000_comp_fast", 1 } }, "KIV 4000E: fast attack on." },
        { "gate the 4000", { { "e4000_gate_in", 0 } }, { { "e4000_gate_in", 1 } }, "Gate on the KIV 4000E." },
        { "4000 gate range deeper", { { "e4000_gate_range", 0.5f } }, { { "e4000_gate_in", 1 }, { "e4000_gate_range", 0.62f } }, "Gate on the KIV 4000E: gate range 24.8 dB." },
        { "4000 expander", { { "e4000_gate_mode", 1 } }, { { "e4000_gate_in", 1 }, { "e4000_gate_mode", 0 } }, "Gate on the KIV 4000E: mode Exp." },
        { "turn off the 4000 gate", { { "e4000_gate_in", 1 } }, { { "e4000_gate_in", 0 } }, "Gate off on the KIV 4000E." },
        { "4000 listen", { { "e4000_listen", 0 } }, { { "e4000_listen", 1 } }, "KIV 4000E: listen on." },
        { "brown eq on the 4000", { { "e4000_eq_type", 0 } }, { { "e4000_eq_type", 1 } }, "KIV 4000E: EQ type Brown." },
        { "turn off the 4000 eq", { { "e4000_eq_in", 1 } }, { { "e4000_eq_in", 0 } }, "KIV 4000E: EQ out." },
        { "flip the phase on the 4000", { { "e4000_phase", 0 } }, { { "e4000_phase", 1 } }, "KIV 4000E: polarity flipped." },
        { "turn off the 4000 polarity", { { "e4000_phase", 1 } }, { { "e4000_phase", 0 } }, "KIV 4000E: polarity normal." },
        { "turn the 4000 up", { { "e4000_fader", 0 } }, { { "e4000_fader", 1.5f } }, "KIV 4000E up: fader 1.5 dB." },
        { "4000 louder", { { "e4000_fader", 0 } }, { { "e4000_fader", 1.5f } }, "KIV 4000E: fader 1.5 dB." },
        { "4000 quieter", { { "e4000_fader", 0 } }, { { "e4000_fader", -1.5f } }, "KIV 4000E: fader -1.5 dB." },
        // Glued words are no value: the ratio steps instead.
        { "4000 ratio 4to1", { { "e4000_comp_ratio", 0.5f } }, { { "e4000_comp_ratio", 0.58f } }, "KIV 4000E: comp ratio 2.4:1." },
    });
}

TEST_F (ChannelStripUnitTest, AddingBypassingRemovingAndShowing)
{
    // The last row has no setup and relies on the second one having left the strip on.
    runCases ({
        { "add a 4000", { { "e4000_on", 0 } }, { { "e4000_on", 1 } }, "Added the KIV 4000E, right after the 1176." },
        { "add the channel strip", { { "e4000_on", 1 } }, {}, "The KIV 4000E is already on, right after the 1176." },
        { "bypass the 4000e", {}, { { "e4000_on", 0 } }, "KIV 4000E bypassed." },
    });
    // Bypassing and taking out both write 0 to the on switch; the removed list is what tells them
    // apart.
    EXPECT_FALSE (processor.getRemovedModules().contains ("e4000"));

    // Starts the removal from a strip that is on, whatever the rows above left behind.
    set ("e4000_on", 1);
    const auto out = say ("take the 4000 out");
    EXPECT_EQ (out.reply, "Took the KIV 4000E out.");
    expectChanges (out, { { "e4000_on", 0 } }, "take out");
    // Has to be checked before expectOneUndoStep, which undoes the removal.
    EXPECT_TRUE (processor.getRemovedModules().contains ("e4000"));
    expectOneUndoStep (out, "take out");
    // The undo clears the removed mark together with the switch, so both belong to one step.
    EXPECT_FALSE (processor.getRemovedModules().contains ("e4000"));

    // A removed strip comes back into the rack with its first edit.
    say ("take the 4000 out");
    // The strip is out and switched off here, so this one clause has to put it back, switch it on
    // and change the EQ.
    const auto back = say ("more air on the 4000");
    EXPECT_FALSE (processor.getRemovedModules().contains ("e4000"));
    EXPECT_GE (get ("e4000_on"), 0.5f);
    expectOneUndoStep (back, "back");
    // Undoing the edit takes the strip out again: its return to the rack is part of the edit's
    // step.
    EXPECT_TRUE (processor.getRemovedModules().contains ("e4000"));

    // The undo above left the strip out of the rack, and it can still be opened.
    const auto shown = say ("open the 4000");
    EXPECT_EQ (shown.reply, "Here's the KIV 4000E.");
    EXPECT_EQ (context->getViewCode(), 6);
    EXPECT_EQ (context->getViewUnit(), "e4000");
}

TEST_F (ChannelStripUnitTest, AnotherUpToTheFourthInstanceAndRefusedAfterIt)
{
    // Free instances are filled in order. The "second" in the middle clause is no instance number:
    // by then two are on, so the third is added.
    const std::pair<const char*, const char*> added[] { { "add another 4000e", "e4000x2_on" }, { "put a second ssl on it", "e4000x3_on" },
                                                        { "one more channel strip", "e4000x4_on" } };
    // Nothing is undone between these clauses, so each one finds one instance fewer free.
    for (const auto& [clause, id] : added)
    {
        const auto outcome = say (clause);
        EXPECT_EQ (outcome.reply, "Added another KIV 4000E.") << clause;
        expectChanges (outcome, { { id, 1 } }, clause);
        EXPECT_EQ (outcome.turnsAdded, 1) << clause;
    }

    // A refusal still counts as handled and has a reply, but it changes no parameter and adds no
    // turn.
    const auto refused = say ("add another 4000e");
    EXPECT_TRUE (refused.handled);
    EXPECT_EQ (refused.reply, "All four KIV 4000Es are already in use.");
    EXPECT_TRUE (refused.changes.empty());
    EXPECT_EQ (refused.turnsAdded, 0);

    // An instance taken out of the rack counts as free again.
    ASSERT_EQ (say ("take the 4000 out").reply, "Took the KIV 4000E out.");
    // Only the first instance is free now, so it is the one reused, and its removed mark has to
    // go.
    const auto again = say ("extra 4000 please");
    EXPECT_EQ (again.reply, "Added another KIV 4000E.");
    EXPECT_FALSE (processor.getRemovedModules().contains ("e4000"));
}

TEST_F (ChannelStripUnitTest, EditsGoToTheActiveInstanceWithItsLabel)
{
    // Only the third instance is on. Its gain starts at 4 dB, so one 2 dB step ends at 6 and, as
    // the band is not flat, its frequency stays.
    setAll ({ { "e4000_on", 0 }, { "e4000x3_on", 1 }, { "e4000x3_hf_gain", 4 } });
    processor.setModuleRemoved ("e4000x3", false);
    const auto outcome = say ("more air on the console eq");
    // The instance number appears twice, after the unit name and after the control name.
    EXPECT_EQ (outcome.reply, "KIV 4000E (3): hf gain (3) 6.0 dB.");
    expectChanges (outcome, { { "e4000x3_hf_gain", 6 } }, "third");
}

// Flipping works from the current state instead of writing 1. No undo runs between the two
// clauses, so the second sees the result of the first.
TEST_F (ChannelStripUnitTest, FlippingThePhaseTwiceReturnsToNormal)
{
    set ("e4000_phase", 0);
    EXPECT_EQ (say ("flip the phase on the 4000").reply, "KIV 4000E: polarity flipped.");
    EXPECT_EQ (say ("flip the phase on the 4000").reply, "KIV 4000E: polarity normal.");
    EXPECT_LT (get ("e4000_phase"), 0.5f);
}

// With "hz" or "cycles" behind it, 4000 is a frequency and not the strip's name. The question and
// the preset request do name it, yet they have to stay unhandled as well.
TEST_F (ChannelStripUnitTest, FrequenciesAndOtherFamiliesStayOutOfTheStrip)
{
    for (const char* clause : { "boost at 4000 hz", "cut around 4000 cycles", "why is the 4000 so loud", "load the 4000 preset" })
    {
        const auto outcome = say (clause);
        EXPECT_FALSE (outcome.handled) << clause;
        EXPECT_TRUE (outcome.changes.empty()) << clause;
    }
}

} // namespace zarvik::test
