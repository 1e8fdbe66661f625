/*
 * Drives the operations that change the chain through the fixture's intent object, then checks the
 * result in the host, the undo history and the intent's own layers. A planned change is staged
 * first, which yields an outcome or a reason for refusal, and it takes effect when that outcome is
 * committed. Commits can be undone and redone, while direct writes go to the host and the base
 * together and add no history step. The tests in between pin down what happens to values that are
 * unknown, out of range or not finite.
 */
#include "ai/IntentTestSupport.h"

#include "params/ParamSpec.h"

#include <limits>

using namespace zarvik;
using namespace zarvik::ai;

using IntentSteps = test::IntentFixture;

TEST_F (IntentSteps, SettingParameters)
{
    // An empty batch is refused outright, so it must not leave an empty step in the history.
    const auto none = intent.setParameters ({}, 0, {});
    EXPECT_FALSE (none.applied);
    EXPECT_EQ (none.message, "No parameters");
    EXPECT_EQ (history.undoCount(), 0);

    // One unknown id does not fail the batch. The message counts what was requested, so it says 3
    // although "nope" is not recorded as explicit.
    const auto three = intent.setParameters ({ { "comp_ratio", 6.0f }, { "tape_input", 5.0f }, { "nope", 1.0f } }, 0, {});
    EXPECT_TRUE (three.applied);
    EXPECT_EQ (three.message, "3 parameters");
    EXPECT_NEAR (host.plain ("comp_ratio"), 6.0f, 0.05f);
    EXPECT_NEAR (host.plain ("tape_input"), 5.0f, 0.05f);
    EXPECT_EQ (intent.explicitParams.count ("comp_ratio"), 1u);
    EXPECT_EQ (intent.explicitParams.count ("nope"), 0u);

    // With a single parameter the caller's label becomes the message in place of a count.
    const auto one = intent.setParameter ("comp_knee_db", 0, "Knee", 12.0f);
    EXPECT_EQ (one.message, "Knee");
    EXPECT_NEAR (host.plain ("comp_knee_db"), 12.0f, 0.05f);
}

TEST_F (IntentSteps, DirectWritesLeaveNoUndoStep)
{
    // Seeded so the test can show a direct write removing it. An override left at 9 would outrank
    // the new base value of 5 at the next resolve.
    intent.overrides["comp_ratio"] = 9.0f;
    // Four fates in one call: 5 is written as given, infinity is dropped, 99 is clamped to 24, and
    // the unknown id is ignored.
    intent.applyParameterValues ({ { "comp_ratio", 5.0f },
                                   { "tape_input", std::numeric_limits<float>::infinity() },
                                   { "in_gain_db", 99.0f },
                                   { "nope", 1.0f } });
    EXPECT_NEAR (host.plain ("comp_ratio"), 5.0f, 0.05f);
    EXPECT_NEAR (host.plain ("tape_input"), 0.0f, 1.0e-4f);
    EXPECT_NEAR (host.plain ("in_gain_db"), 24.0f, 1.0e-3f);
    // The base takes the clamped 24 rather than the requested 99, so it agrees with the host and a
    // later resolve does not move the control.
    EXPECT_EQ (intent.base.values.at ("comp_ratio"), 5.0f);
    EXPECT_EQ (intent.base.values.at ("in_gain_db"), 24.0f);
    EXPECT_EQ (intent.overrides.count ("comp_ratio"), 0u);
    EXPECT_EQ (intent.explicitParams.count ("comp_ratio"), 1u);
    EXPECT_EQ (intent.explicitParams.count ("tape_input"), 0u);
    EXPECT_EQ (history.undoCount(), 0);
}

TEST_F (IntentSteps, UndoAndRedoRestoreParametersAndIntent)
{
    const int warmth = findConcept ("warmth")->index;
    const float inputBefore = host.plain ("tape_input");
    const auto committed = intent.commit (intent.stageMove (warmth, 80.0f), 1, "warmer");
    ASSERT_NE (committed.changeSet, nullptr);
    const float inputAfter = host.plain ("tape_input");
    // Guards the checks below: had the move left the tape input alone, restoring it would prove
    // nothing.
    ASSERT_GT (inputAfter, inputBefore);

    const auto undone = intent.undo();
    EXPECT_TRUE (undone.applied);
    EXPECT_EQ (undone.message, "Undid: warmer");
    // The concept amount has to go back along with the parameters. If it stayed at 80, the next
    // resolve would bring the warmth back.
    EXPECT_EQ (intent.amounts[(size_t) warmth], 0.0f);
    EXPECT_NEAR (host.plain ("tape_input"), inputBefore, 1.0e-4f);
    EXPECT_TRUE (undone.details.startsWith ("Undid: warmer\n"));

    // The history held one step, so a second undo reports failure through its message and changes
    // nothing.
    const auto twice = intent.undo();
    EXPECT_FALSE (twice.applied);
    EXPECT_EQ (twice.message, "Nothing to undo");

    const auto redone = intent.redo();
    EXPECT_TRUE (redone.applied);
    EXPECT_EQ (redone.message, "Redid: warmer");
    EXPECT_EQ (intent.amounts[(size_t) warmth], 80.0f);
    EXPECT_NEAR (host.plain ("tape_input"), inputAfter, 1.0e-4f);
    EXPECT_EQ (intent.redo().message, "Nothing to redo");
}

TEST_F (IntentSteps, UndoKeepsLaterDirectWrites)
{
    // The knee write comes after the commit and has no step of its own, so undo must reverse the
    // warmth move without returning the whole chain to an older snapshot.
    intent.commit (intent.stageMove (findConcept ("warmth")->index, 50.0f), 1, "warmer");
    intent.applyParameterValues ({ { "comp_knee_db", 15.0f } }); // a dragged control
    intent.undo();
    EXPECT_NEAR (host.plain ("comp_knee_db"), 15.0f, 0.05f);
    // A new commit resolves the chain from the base again. The knee stays at 15 because the direct
    // write stored it there as well as in the host.
    intent.commit (intent.stageMove (findConcept ("air")->index, 20.0f), 1, "air");
    EXPECT_NEAR (host.plain ("comp_knee_db"), 15.0f, 0.05f);
}

TEST_F (IntentSteps, StagingIntents)
{
    const auto intentOf = [] (IntentKind kind, const char* target, const char* amount)
    {
        Intent i;
        i.kind = kind;
        i.target = target;
        i.amount = amount;
        return i;
    };
    // The same unknown word gives a different reason for each kind, since move looks for a target,
    // bypass for a module and style for a style. "tape" is known, but a module has no amount that
    // +10 could change.
    const struct
    {
        Intent step;
        const char* reason;
    } refusals[] {
        { intentOf (IntentKind::undo, "", ""), "Undo is a history move, not a planned change" },
        { intentOf (IntentKind::redo, "", ""), "Redo is a history move, not a planned change" },
        { intentOf (IntentKind::other, "", ""), "Unrecognised intent" },
        { intentOf (IntentKind::move, "glockenspiel", "+3"), "Don't know what \"glockenspiel\" refers to" },
        { intentOf (IntentKind::move, "warmth", "bright"), "Don't understand the amount \"bright\"" },
        { intentOf (IntentKind::move, "tape", "+10"), "\"tape\" is a module - say what to change" },
        { intentOf (IntentKind::bypass, "glockenspiel", ""), "No module matches \"glockenspiel\"" },
        { intentOf (IntentKind::style, "glockenspiel", ""), "No style matches \"glockenspiel\"" },
        { intentOf (IntentKind::key, "", "x"), "Unrecognised key: \" \"" },
    };
    for (const auto& r : refusals)
    {
        const auto o = intent.stageIntent (r.step);
        EXPECT_FALSE (o.staged);
        EXPECT_EQ (o.reason, r.reason);
    }

    // "max" and "min" stand for the ends of the parameter's range, here 20 and 1, and a plain
    // number is taken as absolute. The value lands in the base, not in the overrides.
    EXPECT_NEAR (intent.stageIntent (intentOf (IntentKind::set, "ratio", "max")).resolved.values.at ("comp_ratio"), 20.0f, 1.0e-4f);
    EXPECT_EQ (intent.stageIntent (intentOf (IntentKind::set, "ratio", "min")).after.base.values.at ("comp_ratio"), 1.0f);
    EXPECT_EQ (intent.stageIntent (intentOf (IntentKind::set, "ratio", "4")).after.base.values.at ("comp_ratio"), 4.0f);

    const auto move = intent.stageIntent (intentOf (IntentKind::move, "warmth", "+10"));
    EXPECT_EQ (amountOf (move.after.amounts, "warmth"), 10.0f);
    // A move adds to the current amount and a set replaces it. The label still starts from 0
    // because the +10 above was staged but not committed.
    const auto set = intent.stageIntent (intentOf (IntentKind::set, "warmth", "30"));
    EXPECT_EQ (amountOf (set.after.amounts, "warmth"), 30.0f);
    EXPECT_EQ (set.label, "Warmth 0 -> +30");

    // Both kinds accept "off" for a module and turn it into an override of its switch, although a
    // numeric amount for the same word is refused above.
    for (const auto kind : { IntentKind::set, IntentKind::move })
    {
        const auto off = intent.stageIntent (intentOf (kind, "tape", "off"));
        EXPECT_TRUE (off.staged);
        EXPECT_EQ (off.after.overrides.at ("tape_on"), 0.0f);
    }

    auto bypass = intentOf (IntentKind::bypass, "reverb", "");
    bypass.on = false;
    EXPECT_EQ (intent.stageIntent (bypass).label, "224 Digital Reverb disabled");
    // The style is found inside a longer phrase, and the intensity of 0.5 is shown as a percentage
    // in the label.
    auto style = intentOf (IntentKind::style, "make it sound like telephone", "");
    style.intensity = 0.5f;
    EXPECT_EQ (intent.stageIntent (style).label, "Style: Telephone (50 %)");
    EXPECT_EQ (intent.stageIntent (intentOf (IntentKind::reset, "", "")).label, "Back to the base chain");
}

TEST_F (IntentSteps, ApplyingAStyle)
{
    // The 2 travels into the change set as its origin. At full intensity the style's energy target
    // arrives unscaled as 35.
    const auto result = intent.applyStyle (*findStyle ("radio"), 2, 1.0f);
    EXPECT_TRUE (result.applied);
    EXPECT_EQ (result.message, "Style: Radio");
    ASSERT_NE (result.changeSet, nullptr);
    EXPECT_EQ (result.changeSet->origin, 2);
    EXPECT_EQ (intent.presetId, "radio");
    EXPECT_FLOAT_EQ (amountOf (intent.amounts, "energy"), 35.0f);
}
