/*
 * Feeds spoken-style clauses to the unit commands and compares what they do to the rack: which
 * parameters move, what is replied and whether one undo takes it back. Many tests are tables run
 * by runCases, which applies a setup, says the clause and undoes its edits, so rows of one table
 * share the processor's state and may lean on values set by earlier rows. The word tests at the
 * top need no processor and call the recognisers directly. Random choices go through a replaceable
 * draw source, which tests pin to fixed numbers.
 */
#include "UnitCommandsTestSupport.h"

#include "presets/SecondCurve.h"
#include "ui/PrefsStore.h"

#include <chrono>

namespace zarvik::test
{
namespace
{
/** A clause, the state it starts from, the parameters it must move (and only those) and the reply. */
struct UnitCase
{
    const char* clause;
    // Applied on top of the state left by the row before, so a row lists just what differs.
    // "harder tune" sets the retune speed alone because the first row of its table already
    // switched the unit on.
    std::vector<ParamRow> setup;
    // Final values, not steps. An empty list means that nothing may move and no turn is recorded,
    // though a reply is still expected.
    std::vector<ParamRow> changes;
    const char* reply;
};

// Adds two table runners to the shared fixture, one for clauses that must be handled and one for
// clauses that must be left alone.
struct UnitCommandsTest : UnitCommandFixture
{
    /** Runs each case from its own setup: the changes, the reply and one undo step back. */
    void runCases (const std::vector<UnitCase>& cases)
    {
        for (const auto& c : cases)
        {
            // Set before the clause is said, so these writes do not count among its changes.
            setAll (c.setup);
            const auto outcome = say (c.clause);
            EXPECT_TRUE (outcome.handled) << c.clause;
            EXPECT_EQ (outcome.reply, juce::String (c.reply)) << c.clause;
            expectChanges (outcome, c.changes, c.clause);
            // Undo is tried only where something moved; a clause that changed nothing has no turn
            // of its own to take back.
            if (! c.changes.empty())
                expectOneUndoStep (outcome, c.clause);
            else
                EXPECT_EQ (outcome.turnsAdded, 0) << c.clause;
        }
    }

    /** Clauses that belong to no family: nothing moves, nothing is said, no turn is recorded. */
    void expectFallThrough (const std::vector<const char*>& clauses)
    {
        for (const auto* clause : clauses)
        {
            const auto outcome = say (clause);
            EXPECT_FALSE (outcome.handled) << clause;
            EXPECT_TRUE (outcome.reply.isEmpty()) << clause << ": " << outcome.reply;
            // begin() is reached only when the check fails, and then the map has an entry to show.
            EXPECT_TRUE (outcome.changes.empty()) << clause << ": " << outcome.changes.begin()->first;
            EXPECT_EQ (outcome.turnsAdded, 0) << clause;
        }
    }
};

// A made-up guide whose sections hold traps for the reader: text before the marker, bracketed
// notes, a section whose one sentence leans on a parameter id, and a section without its Words
// line. The string is static, so the returned reference stays valid after the call.
const juce::String& editedGuide()
{
    static const juce::String guide ("Rack guide, first part.\n"
                                     "## unit: Decoy\nWords: reverb\nNot read: this section is before the marker.\n"
                                     "<!--KIV-RACK-V3-GUIDE-->\n"
                                     "## unit: Lumen\n"
                                     "Words: reverb, tail, space, wet\n"
                                     "The Lumen is a vintage reverb (lumen). It keeps a long tail (a very long one).  Set lumen_decay for length.\n"
                                     "## unit: Plate Verb\n"
                                     "Words: plate reverb, gate\n"
                                     "A bright plate (notes; more) for shimmer! It sits behind the voice (plate_mix) . Third sentence.\n"
                                     "## unit: Ids Only\n"
                                     "Words: idsonly\n"
                                     "Use ids_only_mix to blend.\n"
                                     "## unit: No Words Line\n"
                                     "orphan\n"
                                     "A description nobody can reach.\n");
    return guide;
}

// An ordinary section with no marker line ahead of it, so nothing in it may be used for an answer.
const juce::String& guideWithoutMarker()
{
    static const juce::String guide ("## unit: Lumen\nWords: reverb\nThe Lumen is a reverb.\n");
    return guide;
}
} // namespace

//==============================================================================
TEST (UnitCommandWords, NormalizeWordsFoldsMarksAndPadsWithBlanks)
{
    // Each mark turns into its own blank and runs are kept, so "pre-delay, please!" has two blanks
    // after delay and two at the end, one of them padding. Apostrophes are dropped instead, which
    // keeps dont one word. The minus of -6dB becomes a blank as well, so a sign can't be read from
    // the result. Empty text leaves just the two padding blanks.
    const std::pair<const char*, const char*> cases[] {
        { "Don't STOP", " dont stop " },
        { "pre-delay, please!", " pre delay  please  " },
        { "a.b?c;d:e\"f", " a b c d e f " },
        { "", "  " },
        { "4:1 at -6dB", " 4 1 at  6db " },
    };
    for (const auto& [in, out] : cases)
        EXPECT_EQ (ui::normalizeWords (in), juce::String (out)) << in;
    // The curly apostrophe takes three bytes in UTF-8 and is dropped like the straight one.
    EXPECT_EQ (ui::normalizeWords (juce::String::fromUTF8 ("it\xe2\x80\x99s")), " its ");
}

TEST (UnitCommandWords, RandomPresetRecognisers)
{
    struct Case
    {
        const char* clause;
        // The flags answer separate questions and may overlap: "surprise me" is both a random
        // request and a something-else request, and "try again" is both another-one and
        // something-else. Extra words can undo a match: "another one with more reverb" is none of
        // them.
        bool random, adlib, another, somethingElse;
    };
    const Case cases[] {
        { "surprise me", true, false, false, true },
        { "give me a new preset", true, false, false, false },
        { "cook up a random vocal chain for me please", true, false, false, false },
        { "give me a random adlib preset", true, true, false, false },
        { "give me a preset like zelvo", false, false, false, false },
        { "make the reverb a preset", false, false, false, false },
        { "a preset", false, false, false, false },
        { "another one", false, false, true, false },
        { "another one with more reverb", false, false, false, false },
        { "something different", false, false, false, true },
        { "something different on the 4000", false, false, false, false },
        { "try again", false, false, true, true },
    };
    for (const auto& c : cases)
    {
        // The opposite of what is expected, which shows that the flag is written even when the
        // function returns false.
        bool adlib = ! c.adlib;
        EXPECT_EQ (ui::isRandomPresetRequest (c.clause, adlib), c.random) << c.clause;
        EXPECT_EQ (adlib, c.adlib) << c.clause;
        EXPECT_EQ (ui::isAnotherOneRequest (c.clause), c.another) << c.clause;
        EXPECT_EQ (ui::isSomethingElseRequest (c.clause), c.somethingElse) << c.clause;
    }
}

TEST (UnitCommandWords, PickPhraseNeverRepeatsTheLastIndexAcrossLists)
{
    // The draw state is shared beyond this test, so it is reset here and again at the end to keep
    // other tests independent of it.
    ui::resetConversationDraws();
    ui::setConversationDrawSource ([] (int) { return 1; });
    const juce::StringArray three { "a", "b", "c" }, two { "x", "y" };
    // The index is remembered without the list it came from. Draw 1 gives b; the shorter list may
    // not use 1 again and wraps to 0, which is x; now 1 is free and gives b; then 1 repeats and
    // moves on to 2, which is c.
    EXPECT_EQ (ui::pickPhrase (three), "b");
    EXPECT_EQ (ui::pickPhrase (two), "x"); // index 1 again moves on to 0
    EXPECT_EQ (ui::pickPhrase (three), "b");
    EXPECT_EQ (ui::pickPhrase (three), "c");
    ui::setConversationDrawSource ([] (int) { return 99; }); // out-of-range draws are clamped
    // 99 is clamped to 1, the last index of this list. That differs from the remembered 2, so y
    // comes out; the same draw then repeats 1 and wraps to x.
    EXPECT_EQ (ui::pickPhrase (two), "y");
    EXPECT_EQ (ui::pickPhrase (two), "x");
    // A list of one has nowhere to move on to, so its entry is returned although index 0 was also
    // the last one used.
    EXPECT_EQ (ui::pickPhrase ({ "only" }), "only");
    ui::resetConversationDraws();
}

TEST (UnitCommandWords, TheTuneArtistFormsComeFromTheArtistRegister)
{
    // Read from the source tree, so this test fails if the first catalog entry or its respellings
    // drift away from the name that the tune clauses below rely on.
    const auto registerJson = juce::JSON::parse (juce::File (ZURI_SOURCE_DIR).getChildFile ("tools/artist_register.json"));
    const auto hardTune = registerJson["catalog"][0];
    ASSERT_TRUE (hardTune["mix"].toString().contains ("hard tune"));
    const auto name = hardTune["name"].toString().toLowerCase();
    EXPECT_EQ (name, "zelvo");
    EXPECT_TRUE (registerJson["spelling"]["respellings"][0]["misheard"].getArray()->contains ("zel vo"));
}

//==============================================================================
TEST_F (UnitCommandsTest, PitchCorrectionRetuneSpeedAtItsEnds)
{
    // Above 0, a harder tune stops at 0 first: 10 and 20 both end there. From 0 it goes down to
    // -40, or to -70 with "even harder", and the floor is -100. Softer adds 40 up to the top of
    // 400, so 390 ends at 400, and coming from -60 a smoother tune halts at 0. Going below 0 also
    // takes humanize from 20 to 0.
    runCases ({
        { "make the tune harder", { { "pitch_on", 1 }, { "pitch_retune_ms", 0 }, { "pitch_humanize", 20 } },
          { { "pitch_retune_ms", -40 }, { "pitch_humanize", 0 } }, "KIV Tune: Retune Speed -40 ms (below 0: even harder)." },
        { "tune even harder", { { "pitch_retune_ms", 0 }, { "pitch_humanize", 0 } }, { { "pitch_retune_ms", -70 } }, "KIV Tune: Retune Speed -70 ms (below 0: even harder)." },
        { "harder tune", { { "pitch_retune_ms", -90 } }, { { "pitch_retune_ms", -100 } }, "KIV Tune: Retune Speed -100 ms (below 0: even harder)." },
        { "harder tune", { { "pitch_retune_ms", -100 } }, {}, "KIV Tune: Retune Speed -100 ms (below 0: even harder)." },
        { "snappier tuning", { { "pitch_retune_ms", 10 } }, { { "pitch_retune_ms", 0 } }, "KIV Tune: Retune Speed 0 ms (hard tune)." },
        { "softer tune", { { "pitch_retune_ms", 30 } }, { { "pitch_retune_ms", 70 } }, "KIV Tune: Retune Speed 70 ms." },
        { "softer tune", { { "pitch_retune_ms", 390 } }, { { "pitch_retune_ms", 400 } }, "KIV Tune: Retune Speed 400 ms." },
        { "make the tuning more natural", { { "pitch_retune_ms", 5 } }, { { "pitch_retune_ms", 50 } }, "KIV Tune: Retune Speed 50 ms." },
        { "smoother tune", { { "pitch_retune_ms", -60 } }, { { "pitch_retune_ms", 0 } }, "KIV Tune: Retune Speed 0 ms (hard tune)." },
        { "give me that zelvo tune", { { "pitch_retune_ms", 0 } }, { { "pitch_retune_ms", -40 } }, "KIV Tune: Retune Speed -40 ms (below 0: even harder)." },
        // The unit is switched on (and put back into the rack) first.
        { "make the autotune harder", { { "pitch_on", 0 }, { "pitch_retune_ms", 20 } }, { { "pitch_on", 1 }, { "pitch_retune_ms", 0 } },
          "KIV Tune: Retune Speed 0 ms (hard tune)." },
    });
}

TEST_F (UnitCommandsTest, PitchCorrectionDoublerAndStabilise)
{
    // More doubler adds 15 to a mix of 50, but low starts are lifted further: 10 and 0 both become
    // 45. Width is raised to 70 when it is lower and left alone at 80 or 90. Less goes straight
    // from 50 to 0. Stabilize moves up one step from 1 and stays at 0 when lowered there; the row
    // that starts at 3 keeps it and still names it in the reply.
    runCases ({
        { "more doubler on the tune", { { "pitch_on", 1 }, { "pitch_doubler_mix", 50 }, { "pitch_doubler_width", 30 } },
          { { "pitch_doubler_mix", 65 }, { "pitch_doubler_width", 70 } }, "KIV Tune: doubler 65 %." },
        { "double the tune", { { "pitch_doubler_mix", 10 }, { "pitch_doubler_width", 90 } }, { { "pitch_doubler_mix", 45 } }, "KIV Tune: doubler 45 %." },
        { "less doubler on the tune", { { "pitch_doubler_mix", 50 } }, { { "pitch_doubler_mix", 0 } }, "KIV Tune: doubler off." },
        // The doubler takes the clause; harder does not reach the retune speed then.
        { "harder tune with the doubler", { { "pitch_doubler_mix", 0 }, { "pitch_doubler_width", 80 }, { "pitch_retune_ms", 0 } },
          { { "pitch_doubler_mix", 45 } }, "KIV Tune: doubler 45 %." },
        { "stabilize the tune", { { "pitch_stabilize", 1 } }, { { "pitch_stabilize", 2 } }, "KIV Tune: Stabilize 2." },
        { "less steady tune", { { "pitch_stabilize", 0 } }, {}, "KIV Tune: Stabilize 0." },
        { "tune steady and harder", { { "pitch_stabilize", 3 }, { "pitch_retune_ms", 0 } }, { { "pitch_retune_ms", -40 } },
          "KIV Tune: Stabilize 3, Retune Speed -40 ms (below 0: even harder)." },
    });
}

TEST_F (UnitCommandsTest, WhyQuestionsAndRefusalsFallThrough)
{
    // The clauses are left alone for different reasons: a why question is not an order, opposite
    // wishes such as harder and softer contradict each other, and a request for a preset is not an
    // edit of a unit even when it names one. A unit's word in the clause is therefore not enough
    // to claim it.
    expectFallThrough ({
        "why is there so much reverb",
        "why is the tune so robotic",
        "why is the 4000 so loud",
        "why is it panned left",
        "how come the delay is bouncing left and right",
        "why does it sound like a phone",
        "why is it too loud",
        "why is there distortion on my vocal so i want to add some grit",
        "fix the distortion",
        "make the tune harder and softer",
        "autotune preset in a minor",
        "reverb and delay longer",
        "make it radio ready with a phone",
        "pan the reverb left",
        "turn the beat down",
        "turn the vocal down and louder",
        "less distortion",
        "remove the distortion and add grit",
        "distortion preset",
        "surprise me",
        "hello there",
    });
}

TEST_F (UnitCommandsTest, ReverbLengthAndTone)
{
    // The reverb that is switched on takes the clause, and once a row has switched to the 224 the
    // next rows stay with it. Longer brings the Lumen's decay to 0.45 from 0.2 as well as from
    // 0.3, while size gains 0.15 from either start. Darker scales the high cut by 0.55, 16000 to
    // 8800. Limits hold at both ends: size 0.1 falls to 0 and bass 0.95 rises to 1.
    runCases ({
        { "make the reverb really long", { { "lumen_on", 1 }, { "lumen_decay", 0.3f }, { "lumen_size", 0.3f } },
          { { "lumen_decay", 0.6f }, { "lumen_size", 0.45f } }, "The Lumen reverb: a really long tail." },
        { "make the reverb longer and darker", { { "lumen_decay", 0.3f }, { "lumen_size", 0.3f }, { "lumen_hi_cut", 16000 } },
          { { "lumen_decay", 0.45f }, { "lumen_size", 0.45f }, { "lumen_hi_cut", 8800 } }, "The Lumen reverb: a longer tail, darker." },
        { "tighter reverb", { { "lumen_decay", 0.5f }, { "lumen_size", 0.1f } }, { { "lumen_decay", 0.22f }, { "lumen_size", 0.0f } },
          "The Lumen reverb: a shorter, tighter tail." },
        { "brighter reverb", { { "lumen_hi_cut", 16000 } }, { { "lumen_hi_cut", 20000 } }, "The Lumen reverb: brighter." },
        { "shorter reverb", { { "lumen_on", 0 }, { "verb224_on", 1 }, { "verb224_mid", 0.5f }, { "verb224_bass", 0.5f } },
          { { "verb224_mid", 0.3f }, { "verb224_bass", 0.35f } }, "The 224 reverb: a shorter, tighter tail." },
        { "huge reverb tail", { { "verb224_mid", 0.5f }, { "verb224_bass", 0.95f } }, { { "verb224_mid", 0.9f }, { "verb224_bass", 1.0f } },
          "The 224 reverb: a really long tail." },
        { "darker reverb", { { "verb224_treble", 0.5f } }, { { "verb224_treble", 0.25f } }, "The 224 reverb: darker." },
        // No reverb switched on: the Lumen comes in.
        { "longer reverb", { { "verb224_on", 0 }, { "lumen_on", 0 }, { "lumen_decay", 0.2f }, { "lumen_size", 0.2f } },
          { { "lumen_on", 1 }, { "lumen_decay", 0.45f }, { "lumen_size", 0.35f } }, "The Lumen reverb: a longer tail." },
    });
}

TEST_F (UnitCommandsTest, AddingAReverbWithOnlyBuiltInUnitsMakesABusFirst)
{
    // Without the preference the edit goes ahead on its own.
    setAll ({ { "lumen_on", 0 }, { "verb224_on", 0 }, { "lumen_decay", 0.2f }, { "lumen_size", 0.2f } });
    const auto plain = say ("add a long reverb");
    EXPECT_EQ (plain.reply, "The Lumen reverb: a longer tail.");
    expectChanges (plain, { { "lumen_on", 1 }, { "lumen_decay", 0.45f }, { "lumen_size", 0.35f } }, "plain");
    // Switches the reverb back off, so the second request starts from the same state as the first.
    host.undoLastTurn();

    ui::PrefsStore::set ("builtinOnly", true);
    const auto outcome = say ("add a long reverb");
    EXPECT_TRUE (outcome.handled);
    // Only the start and the end are compared, which leaves open the reverb named between them.
    EXPECT_TRUE (outcome.reply.startsWith ("Added a reverb bus. The ")) << outcome.reply;
    EXPECT_TRUE (outcome.reply.endsWith (" reverb: a longer tail.")) << outcome.reply;
}

TEST_F (UnitCommandsTest, DelayTimingAcrossTheNoteValues)
{
    // Turns a note label into its index in the choice list, which is what the parameter stores, so
    // the rows do not depend on the order of that list. An unknown label fails the test but
    // returns 0, so the table still runs.
    const auto division = [] (const char* name)
    {
        const auto* spec = findParamSpec ("spool_division");
        for (int i = 0; i < spec->numChoices; ++i)
            if (juce::String (spec->choices[i]) == name)
                return (float) i;
        ADD_FAILURE() << name;
        return 0.0f;
    };
    // When synced, the delay steps along the note values and stays put at the ends: 1/32 gets no
    // faster and 1/2 no slower. 1/64 is outside those steps and goes to 1/8T. In free time the
    // time itself is scaled, 300 to 198, and a slower 3000 stops at 3500. The dotted eighth row
    // expects sync to change because an earlier row left it at 0. Repeats move by 15, so 60 gives
    // 75 and 10 ends at 0.
    runCases ({
        { "faster delay", { { "spool_on", 1 }, { "echo201_on", 0 }, { "spool_sync", 2 }, { "spool_division", division ("1/8") } },
          { { "spool_division", division ("1/8T") } }, "The Ridu Didid: 1/8T notes." },
        { "make the delay faster", { { "spool_division", division ("1/16") } }, { { "spool_division", division ("1/16T") } }, "The Ridu Didid: 1/16T notes." },
        { "faster delay", { { "spool_division", division ("1/32") } }, {}, "The Ridu Didid: 1/32 notes." },
        { "faster delay", { { "spool_division", division ("1/64") } }, { { "spool_division", division ("1/8T") } }, "The Ridu Didid: 1/8T notes." },
        { "slower delay", { { "spool_division", division ("1/8") } }, { { "spool_division", division ("1/8D") } }, "The Ridu Didid: 1/8D notes." },
        { "slow down the delay", { { "spool_division", division ("1/4D") } }, { { "spool_division", division ("1/2") } }, "The Ridu Didid: 1/2 notes." },
        { "slower delay", { { "spool_division", division ("1/2") } }, {}, "The Ridu Didid: 1/2 notes." },
        // Free time: the time itself, kept inside the range.
        { "faster delay", { { "spool_sync", 0 }, { "spool_time", 300 } }, { { "spool_time", 198 } }, "The Ridu Didid: faster." },
        { "slower delay", { { "spool_time", 3000 } }, { { "spool_time", 3500 } }, "The Ridu Didid: slower." },
        { "dotted eighth delay", { { "spool_division", division ("1/4") } }, { { "spool_sync", 2 }, { "spool_division", division ("1/8D") } },
          "The Ridu Didid: 1/8D notes, synced to the song." },
        { "more repeats on the delay", { { "spool_feedback", 60 } }, { { "spool_feedback", 75 } }, "The Ridu Didid: more repeats." },
        { "fewer repeats on the delay", { { "spool_feedback", 10 } }, { { "spool_feedback", 0 } }, "The Ridu Didid: fewer repeats." },
        { "bouncy delay", { { "spool_pingpong", 0 }, { "spool_pp_width", 40 } }, { { "spool_pingpong", 1 }, { "spool_pp_width", 100 } },
          "The Ridu Didid: ping-pong." },
        { "mono delay", { { "spool_pingpong", 1 } }, { { "spool_pingpong", 0 } }, "The Ridu Didid: ping-pong off." },
        // The 201 answers the timing words with its own controls.
        { "faster delay", { { "spool_on", 0 }, { "echo201_on", 1 }, { "echo201_rate", 0.5f } }, { { "echo201_rate", 0.62f } }, "The 201: faster." },
        { "delay with fewer repeats", { { "echo201_intensity", 0.05f } }, { { "echo201_intensity", 0.0f } }, "The 201: fewer repeats." },
    });
}

TEST_F (UnitCommandsTest, PingPongReplacesThe201OnItsSend)
{
    setAll ({ { "spool_on", 0 }, { "echo201_on", 1 }, { "spool_pingpong", 0 }, { "spool_pp_width", 50 } });
    // Puts the 201 on send group 2, so the test can see whether its replacement takes over that
    // place.
    ASSERT_TRUE (processor.setSendGroup ("echo201", 2));
    const auto outcome = say ("ping pong delay");
    EXPECT_TRUE (outcome.handled);
    EXPECT_EQ (outcome.reply, "The Ridu Didid: the Ridu Didid in place of the 201, ping-pong.");
    expectChanges (outcome, { { "spool_on", 1 }, { "echo201_on", 0 }, { "spool_pingpong", 1 }, { "spool_pp_width", 100 } }, "ping pong delay");
    // The send group is not among the parameter changes listed above, so it is checked on its own,
    // here and again after the undo, which must bring it back to 0.
    EXPECT_EQ ((int) processor.getSendGroups().getProperty ("spool", 0), 2);
    expectOneUndoStep (outcome, "ping pong delay");
    EXPECT_EQ ((int) processor.getSendGroups().getProperty ("spool", 0), 0);
}

TEST_F (UnitCommandsTest, NoteValuesMoveThe201sSendToTheRiduDididButMonoLeavesThe201On)
{
    setAll ({ { "spool_on", 0 }, { "echo201_on", 1 }, { "spool_sync", 0 }, { "spool_pingpong", 1 } });
    ASSERT_TRUE (processor.setSendGroup ("echo201", 1));
    // Turning ping-pong off switches the Ridu Didid on but leaves the 201 running, so no send is
    // handed over and the group stays 0.
    const auto mono = say ("mono delay");
    EXPECT_EQ (mono.reply, "The Ridu Didid: ping-pong off.");
    expectChanges (mono, { { "spool_on", 1 }, { "spool_pingpong", 0 } }, "mono");
    EXPECT_EQ ((int) processor.getSendGroups().getProperty ("spool", 0), 0);
    // Undone before the next clause, which must again start with the 201 alone.
    expectOneUndoStep (mono, "mono");

    const auto synced = say ("quarter note delay");
    EXPECT_EQ (synced.reply, "The Ridu Didid: the Ridu Didid in place of the 201, 1/4 notes, synced to the song.");
    // A note value does replace the 201: its group 1 moves over and the 201 goes off.
    EXPECT_EQ ((int) processor.getSendGroups().getProperty ("spool", 0), 1);
    EXPECT_LT (get ("echo201_on"), 0.5f);
    expectOneUndoStep (synced, "synced");
}

TEST_F (UnitCommandsTest, PhoneEffectWithAndWithoutAFreeEqualiser)
{
    // Switches three equaliser instances off, because the phone effect needs one that is not in
    // use.
    for (const char* key : { "curvex2", "curvex3", "curvex4" })
        set (juce::String (key) + "_on", 0);
    const auto orderBefore = processor.getEffectOrder();

    const auto added = say ("make it sound like a phone");
    EXPECT_TRUE (added.handled);
    EXPECT_TRUE (juce::StringArray ({ "Phone effect on.", "You're on the phone now.", "Radio EQ added." }).contains (added.reply)) << added.reply;
    // The expected changes are worked out from the variant's settings. Those that already had the
    // wanted value, within 0.00001, are left out, because a clause's change list holds just what
    // moved.
    std::vector<ParamRow> phone;
    for (const auto& pair : curveVariantSettings ("curvex2"))
        if (std::abs (pair.value - added.before.at (pair.id)) > 1.0e-5f)
            phone.push_back ({ pair.id, pair.value });
    expectChanges (added, phone, "phone", 0.5f);
    EXPECT_GE (get ("curvex2_on"), 0.5f);
    // Adding the phone effect also alters the effect order, which the parameter changes do not
    // show.
    EXPECT_NE (processor.getEffectOrder(), orderBefore);

    const auto again = say ("put the telephone effect on it");
    EXPECT_EQ (again.reply, "The phone effect is already on.");
    EXPECT_TRUE (again.changes.empty());
    EXPECT_EQ (again.turnsAdded, 0);

    // Taking the effect off moves just the switch among the parameters and puts the unit on the
    // removed list; one undo has to reverse both.
    const auto off = say ("take the phone effect off");
    EXPECT_EQ (off.reply, "Took the phone effect off.");
    expectChanges (off, { { "curvex2_on", 0 } }, "phone off");
    EXPECT_TRUE (processor.getRemovedModules().contains ("curvex2"));
    expectOneUndoStep (off, "phone off");
    EXPECT_FALSE (processor.getRemovedModules().contains ("curvex2"));

    // Undo goes newest first. The removal was undone above and the repeated request recorded no
    // turn, so the next step back is the first phone clause.
    expectOneUndoStep (added, "phone");
    EXPECT_EQ (processor.getEffectOrder(), orderBefore);

    const auto none = say ("remove the phone effect");
    EXPECT_EQ (none.reply, "There's no phone EQ on it right now.");
    EXPECT_TRUE (none.changes.empty());

    // Every instance busy with something else: refused, nothing changes.
    for (const char* key : { "curvex2", "curvex3", "curvex4" })
    {
        set (juce::String (key) + "_on", 1);
        // Switched on and present in the rack, so the instance counts as taken. With all three
        // taken, the clause is answered with a refusal and records no turn.
        processor.setModuleRemoved (key, false);
    }
    const auto full = say ("give me a walkie talkie filter");
    EXPECT_EQ (full.reply, "No free Pro Q for the phone EQ. Remove one first.");
    EXPECT_TRUE (full.changes.empty());
    EXPECT_EQ (full.turnsAdded, 0);
}

TEST_F (UnitCommandsTest, PanningAndItsQuestionBack)
{
    // The side sets the sign, left being negative, and the wording sets the size: a little is 0.3,
    // halfway 0.6, and no amount at all means the full 1. "Left right now" pans left, because
    // "right now" is not a side. With no side, or with both, the reply is a question and no turn
    // is recorded. Rows with an empty setup count on the undo having put the pan back.
    runCases ({
        { "pan me left a little", { { "out_pan", 0 } }, { { "out_pan", -0.3f } }, "Panned a little to the left." },
        { "pan it hard right", {}, { { "out_pan", 1.0f } }, "Panned all the way right." },
        { "pan the vocal halfway to the left", {}, { { "out_pan", -0.6f } }, "Panned halfway to the left." },
        { "pan it back to the middle", { { "out_pan", 0.5f } }, { { "out_pan", 0.0f } }, "Panned back to the center." },
        { "pan it", {}, {}, "Left or right?" },
        { "pan it left and right", {}, {}, "Left or right?" },
        { "pan me left right now", { { "out_pan", 0 } }, { { "out_pan", -1.0f } }, "Panned all the way left." },
    });
}

TEST_F (UnitCommandsTest, TurningTheVocalDownAgainstTheCeiling)
{
    // Turning down lowers the out ceiling by 2 but not below -30, so -29 ends at -30, and at -30
    // nothing moves. If the limiter is off it is switched on in the same turn, with its threshold
    // going from -6 to 0 and the ceiling from 0 to -2.
    runCases ({
        { "turn it down", { { "tlim_on", 1 }, { "tlim_ceiling", -29 } }, { { "tlim_ceiling", -30 } }, "Turned the vocal down 2 dB (out ceiling -30.0 dB)." },
        { "turn it down", { { "tlim_ceiling", -30 } }, {}, "It's as quiet as it goes." },
        { "its too loud", { { "tlim_on", 0 }, { "tlim_ceiling", 0 }, { "tlim_threshold", -6 } },
          { { "tlim_on", 1 }, { "tlim_threshold", 0 }, { "tlim_ceiling", -2 } }, "Turned the vocal down 2 dB (out ceiling -2.0 dB)." },
    });
}

TEST_F (UnitCommandsTest, DistortionNeverRepeatsTheRecipeAndWritesItsSettings)
{
    // Draw 0 picks recipe 0 for the first row. The second row draws 0 again, which equals the last
    // recipe, so it moves one place on to recipe 1.
    ui::setConversationDrawSource ([] (int) { return 0; });
    runCases ({
        { "add some distortion", { { "clip_on", 0 }, { "clip_drive", 0 }, { "clip_amount", 1.5f }, { "clip_mode", 1 }, { "clip_softness", 0.5f },
                                   { "clip_ceiling", -0.1f }, { "clip_mix", 50 } },
          { { "clip_on", 1 }, { "clip_drive", 9 }, { "clip_amount", 6 }, { "clip_mode", 0 }, { "clip_softness", 0.7f }, { "clip_ceiling", -3 }, { "clip_mix", 100 } },
          "Added distortion (KIV Clip's drive)." },
        // The same draw again moves on to the next recipe.
        { "give it some grit", { { "distress_on", 0 }, { "distress_audio", 0 }, { "distress_input", 5 }, { "distress_output", 6.2f }, { "distress_mix", 0.5f } },
          { { "distress_on", 1 }, { "distress_audio", 2 }, { "distress_input", 7.5f }, { "distress_output", 5 }, { "distress_mix", 1 } },
          "Added distortion (the Distress on Dist 3, driven)." },
    });
    EXPECT_EQ (context->lastDistortionRecipe, 1);

    ui::setConversationDrawSource ([] (int) { return 2; });
    // Set to something other than 2, so the draw of 2 stands as it is.
    context->lastDistortionRecipe = 4;
    setAll ({ { "tape_on", 0 }, { "tape_input", 0 }, { "tape_output", 0 } });
    const auto outcome = say ("i want some tape saturation");
    EXPECT_EQ (outcome.reply, "Added distortion (KIV Tape pushed hard).");
    expectChanges (outcome, { { "tape_on", 1 }, { "tape_input", 12 }, { "tape_output", -12 } }, "tape");
    EXPECT_EQ (context->lastDistortionRecipe, 2);

    // The last recipe drawn again: one to four places on, never itself.
    ui::setConversationDrawSource ([] (int count) { return count - 1; });
    // With five recipes the highest draw is 4, which is the last one used. A second draw then
    // gives the distance to move, here four places: (4 + 4) % 5 is 3.
    context->lastDistortionRecipe = 4;
    EXPECT_EQ (say ("lets get some crunch").reply, "Added distortion (the Distress on Dist 2).");
    EXPECT_EQ (context->lastDistortionRecipe, 3);
}

TEST_F (UnitCommandsTest, ExplanationsComeFromTheGuidesUnitSections)
{
    context->unitGuideText = &editedGuide;
    // A reply takes at most two sentences of a section. Brackets such as (lumen), (notes; more)
    // and (plate_mix) are taken out and the gap before the full stop is closed, while (a very long
    // one) stays. "Plate reverb" wins over the Lumen's plain "reverb". "Explain the lumen" has to
    // match the title, since the Words line lacks that name. The Decoy section lists reverb too
    // but stands before the marker.
    const std::pair<const char*, const char*> answered[] {
        { "what does the reverb do", "The Lumen is a vintage reverb. It keeps a long tail (a very long one)." },
        { "tell me about the plate reverb", "A bright plate for shimmer! It sits behind the voice." },
        { "explain the lumen", "The Lumen is a vintage reverb. It keeps a long tail (a very long one)." },
    };
    for (const auto& [clause, reply] : answered)
    {
        const auto outcome = say (clause);
        EXPECT_TRUE (outcome.handled) << clause;
        EXPECT_EQ (outcome.reply, juce::String (reply)) << clause;
        EXPECT_TRUE (outcome.changes.empty()) << clause;
        EXPECT_EQ (outcome.turnsAdded, 0) << clause;
    }

    // Skipped words, sections without a usable sentence, other questions: nothing said.
    expectFallThrough ({ "what does the gate do", "what does the idsonly do", "what does the orphan do", "what is the reverb preset",
                         "what does the wet knob do", "whats the key" });

    context->unitGuideText = &guideWithoutMarker;
    expectFallThrough ({ "what does the reverb do" });
}

TEST_F (UnitCommandsTest, ExplanationsFromTheShippedGuide)
{
    // Just the opening of the reply is compared, so the guide can be reworded without breaking
    // this. The check for an underscore catches a parameter id that slipped into the reply.
    const auto outcome = say ("what does the 1176 do");
    EXPECT_TRUE (outcome.handled);
    EXPECT_TRUE (outcome.reply.startsWith ("KIV 1176")) << outcome.reply;
    EXPECT_FALSE (outcome.reply.containsChar ('_')) << outcome.reply;
}

TEST_F (UnitCommandsTest, HugeClausesStayFastAndNothingNonFiniteIsWritten)
{
    // Makes 48000 characters of filler. The command is put at the very end, so a correct answer
    // proves that the whole text was taken in.
    juce::String huge;
    for (int i = 0; i < 8000; ++i)
        huge << "la la ";
    set ("out_pan", 0);
    // A steady clock is not disturbed by changes to the system time. The limit of one second
    // catches work that grows much faster than the length of the text.
    const auto start = std::chrono::steady_clock::now();
    const auto outcome = say (huge + "pan me left");
    const auto seconds = std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();
    EXPECT_EQ (outcome.reply, "Panned all the way left.");
    EXPECT_LT (seconds, 1.0);

    const auto nothing = say (huge);
    EXPECT_FALSE (nothing.handled);

    // 1e999 and 1e400 are too large for a double, and number parsers may accept nan and inf as
    // values. Replies are not looked at here; what counts is that each parameter in the snapshot
    // is still finite after each clause.
    for (const char* clause : { "set the 4000 fader to 1e999 db", "4000 high pass to 99999 hertz", "set the 4000 threshold to minus 1000000 decibels",
                                "4000 trim to -inf", "4000 line to nan", "pan me left by 1e400" })
    {
        say (clause);
        for (const auto& [id, value] : snapshot())
            ASSERT_TRUE (std::isfinite (value)) << clause << ": " << id;
    }
}

} // namespace zarvik::test
