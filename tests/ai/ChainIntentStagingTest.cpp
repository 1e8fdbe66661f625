/*
 * Checks the two steps by which a ChainIntent changes. A stage call works out a complete outcome,
 * with the state after it, the resolved parameter values and a label, or a reason for refusing,
 * and leaves the intent as it was. Passing that outcome to commit makes it the current state,
 * writes the parameters and records a change set with a snapshot. Tests that need an earlier state
 * either write the intent's fields directly or commit first, because an outcome that is only
 * staged has no effect on the next call.
 */
#include "ai/IntentTestSupport.h"

#include "params/ParamSpec.h"
#include "params/ValueText.h"

#include <limits>

using namespace zarvik;
using namespace zarvik::ai;

using IntentStaging = test::IntentFixture;

TEST_F (IntentStaging, MovesAndAmounts)
{
    const int punch = findConcept ("punch")->index;
    intent.amounts[(size_t) punch] = 80.0f;
    // 80 + 30 would be 110 and is held at 100. The label names the value reached, not the one
    // asked for.
    auto up = intent.stageMove (punch, 30.0f);
    EXPECT_TRUE (up.staged);
    EXPECT_EQ (up.after.amounts[(size_t) punch], 100.0f);
    EXPECT_EQ (up.label, "Punch +80 -> +100");
    EXPECT_EQ (intent.amounts[(size_t) punch], 80.0f); // staging changes nothing

    // Back to zero, so the next label starts from 0.
    intent.amounts.fill (0.0f);
    EXPECT_EQ (intent.stageMove (punch, -250.0f).after.amounts[(size_t) punch], -100.0f);
    EXPECT_EQ (intent.stageMove (punch, 12.5f).label, "Punch 0 -> +12.5");
    // NaN fails every comparison, so a simple range check could let it through; the staged amount
    // must still be a plain 0.
    EXPECT_EQ (intent.stageMove (punch, std::numeric_limits<float>::quiet_NaN()).after.amounts[(size_t) punch], 0.0f);

    // One array with three kinds of input: 250 is cut to 100, -5 is in range and kept, and the NaN
    // written over entry 2 becomes 0.
    auto amounts = amountsWith ({ { "air", 250.0f }, { "width", -5.0f } });
    amounts[2] = std::numeric_limits<float>::quiet_NaN();
    const auto staged = intent.stageAmounts (amounts);
    EXPECT_TRUE (staged.label.isEmpty());
    EXPECT_EQ (amountOf (staged.after.amounts, "air"), 100.0f);
    EXPECT_EQ (amountOf (staged.after.amounts, "width"), -5.0f);
    EXPECT_EQ (staged.after.amounts[2], 0.0f);

    intent.suppressed.insert ("comp");
    // Cleans the same array in the same way, but also names the style and lets reset modules
    // follow the concepts again.
    const auto styled = intent.stageStyleAmounts (amounts, "mine", "Mine");
    EXPECT_EQ (styled.label, "Style: Mine");
    EXPECT_EQ (styled.after.presetId, "mine");
    EXPECT_TRUE (styled.after.suppressed.empty());
    EXPECT_EQ (styled.after.amounts[2], 0.0f);
}

TEST_F (IntentStaging, Styles)
{
    const auto* trap = findStyle ("trap");
    // Full intensity shows no percentage, and 0.999 is labelled as full too. 0.125 is 12.5 % and
    // appears as 12.
    const struct
    {
        float intensity;
        const char* label;
    } labels[] { { 1.0f, "Style: Trap" }, { 0.999f, "Style: Trap" }, { 0.5f, "Style: Trap (50 %)" }, { 0.125f, "Style: Trap (12 %)" } };
    for (const auto& l : labels)
        EXPECT_EQ (intent.stageStyle (*trap, l.intensity).label, l.label);

    // Left over from before the style; a style starts afresh, so neither the pin nor the explicit
    // mark may survive it.
    intent.overrides["tape_on"] = 0.0f;
    intent.explicitParams.insert ("comp_ratio");
    const auto styled = intent.stageStyle (*trap, 0.5f);
    EXPECT_FLOAT_EQ (amountOf (styled.after.amounts, "aggression"), 20.0f);
    EXPECT_EQ (styled.after.presetId, "trap");
    EXPECT_TRUE (styled.after.overrides.empty());
    EXPECT_TRUE (styled.after.explicitParams.empty());
    EXPECT_EQ (styled.after.base.values.at ("pitch_scale"), 2.0f);
    EXPECT_EQ (styled.after.base.values.at ("comp_mix"), 1.0f);
    EXPECT_EQ (styled.after.base.values.at ("pitch_scale_mask"), -1.0f);

    // The default style must leave every switchable module off. The resolved values are checked
    // besides the base, since a module could be off in the base and still be switched on when the
    // chain is resolved. Modules without an enable parameter have no key to look up.
    const auto initial = intent.stageStyle (defaultStyle(), 1.0f);
    EXPECT_TRUE (conceptsNeutral (initial.after.amounts));
    for (const auto& info : moduleInfos())
        if (info.enableParam != nullptr)
        {
            EXPECT_EQ (initial.after.base.values.at (info.enableParam), 0.0f) << info.id;
            EXPECT_EQ (initial.resolved.values.at (info.enableParam), 0.0f) << info.id;
        }
}

TEST_F (IntentStaging, RefusalsAndLabels)
{
    // All outcomes are staged while the table is built, against the same untouched intent, so the
    // order of the rows does not matter. An empty reason means the row must be staged. That is why
    // following the concepts is refused for "comp" here: nothing has been reset yet.
    const struct
    {
        IntentOutcome outcome;
        const char* reason;
        const char* label;
    } cases[] {
        { intent.stageBypass ("limiter", false), "Limiter is always in circuit and cannot be bypassed", "" },
        { intent.stageBypass ("input", true), "Input is always in circuit and cannot be bypassed", "" },
        { intent.stageBypass ("output", true), "Output is always in circuit and cannot be bypassed", "" },
        { intent.stageBypass ("nope", true), "Unknown module: nope", "" },
        { intent.stageBypass ("width", true), "", "Width enabled" },
        { intent.stageBypass ("tape", false), "", "Tape Machine disabled" },
        { intent.stageModuleReset ("nope"), "Unknown module: nope", "" },
        { intent.stageModuleReset ("comp"), "", "1176 Compression reset to defaults" },
        { intent.stageFollowConcepts ("nope"), "Unknown module: nope", "" },
        { intent.stageFollowConcepts ("comp"), "1176 Compression is already following the concepts", "" },
        { intent.stageSet ("nope", 1.0f), "Unknown parameter: nope", "" },
        { intent.stageSet ("comp_ratio", 99.0f), "", "Comp Ratio -> " },
        { intent.stageSetMany ({ { "nope", 1.0f }, { "comp_ratio", std::numeric_limits<float>::quiet_NaN() } }, "x"), "Nothing to change", "" },
        { intent.stageKey ("h", "dorian"), "Unrecognised key: \"h dorian\"", "" },
        { intent.stageKey ("a", "minor"), "", "Key: A Minor" },
        { intent.stageKey ("g", "lydian"), "", "Key: G Minor" },
        { intent.stageLoadPreset ({}, "x"), "Preset carries no chain data", "" },
        { intent.stageBackToBase(), "", "Back to the base chain" },
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ (c.outcome.staged, juce::String (c.reason).isEmpty()) << c.reason << c.label;
        EXPECT_EQ (c.outcome.reason, c.reason);
        // Compares only the start, so a row may leave out a formatted value, and an empty label
        // matches anything. The full "Comp Ratio" label is checked after the loop.
        EXPECT_TRUE (c.outcome.label.startsWith (c.label)) << c.outcome.label;
        if (! c.outcome.staged)
        {
            // A refused outcome still carries a usable state: its base is the intent's own, and it
            // has no notes.
            EXPECT_TRUE (c.outcome.notesAfter.lines.isEmpty());
            EXPECT_EQ (c.outcome.after.base.values, intent.base.values);
        }
    }
    // 99 is brought down to 20 before it is stored, and the label formats that 20.
    EXPECT_EQ (intent.stageSet ("comp_ratio", 99.0f).after.base.values.at ("comp_ratio"), 20.0f);
    EXPECT_EQ (intent.stageSet ("comp_ratio", 99.0f).label, "Comp Ratio -> " + formatParamValue (*findParamSpec ("comp_ratio"), 20.0f));

    // A lies nine semitones above C, hence root 9. Choosing a key also switches the pitch module
    // on.
    const auto key = intent.stageKey ("a", "minor");
    EXPECT_EQ (key.after.base.values.at ("pitch_root"), 9.0f);
    EXPECT_EQ (key.after.base.values.at ("pitch_scale"), 2.0f);
    EXPECT_EQ (key.after.base.values.at ("pitch_on"), 1.0f);
}

TEST_F (IntentStaging, SetsAndSwitches)
{
    // A switch takes only 0 or 1, so 0.7 becomes 1. It is stored as an override and, unlike the
    // ratio below, gets no explicit mark.
    const auto on = intent.stageSet ("width_on", 0.7f);
    EXPECT_EQ (on.after.overrides.at ("width_on"), 1.0f);
    EXPECT_TRUE (on.label.endsWith (formatParamValue (*findParamSpec ("width_on"), 1.0f)));
    EXPECT_EQ (on.after.explicitParams.count ("width_on"), 0u);

    // A set lands even where a loaded document had pinned the parameter.
    intent.overrides["comp_ratio"] = 4.0f;
    intent.suppressed.insert ("comp");
    intent.amounts[(size_t) findConcept ("aggression")->index] = 50.0f;
    // Setting an ordinary control drops its pin, ends the reset of its module and marks the
    // parameter as explicit.
    const auto set = intent.stageSet ("comp_ratio", 8.0f);
    EXPECT_EQ (set.after.overrides.count ("comp_ratio"), 0u);
    EXPECT_EQ (set.after.suppressed.count ("comp"), 0u);
    EXPECT_EQ (set.after.explicitParams.count ("comp_ratio"), 1u);
    intent.overrides["comp_on"] = 1.0f;
    // The first set was never committed, so the pin at 4, the reset and the aggression of 50 are
    // all still on the intent. The resolved 8 shows that none of them displaces the requested
    // value.
    const auto landed = intent.stageSet ("comp_ratio", 8.0f);
    EXPECT_NEAR (landed.resolved.values.at ("comp_ratio"), 8.0f, 1.0e-4f);
    intent.commit (landed, 0, {});
    EXPECT_NEAR (host.plain ("comp_ratio"), 8.0f, 0.05f);

    // comp_on is already pinned at 1, so there is nothing left to stage.
    EXPECT_EQ (intent.stageSetMany ({ { "comp_on", 1.0f } }, "same").reason, "Nothing to change");
    // The unknown id is passed over without refusing the others. Each known one goes where a
    // single set would put it: the switch into the overrides, the tape input among the explicit
    // parameters. The 30 asked for resolves to 24.
    const auto many = intent.stageSetMany ({ { "comp_on", 0.0f }, { "tape_input", 30.0f }, { "nope", 1.0f } }, "Two");
    EXPECT_TRUE (many.staged);
    EXPECT_EQ (many.label, "Two");
    EXPECT_EQ (many.after.overrides.at ("comp_on"), 0.0f);
    EXPECT_EQ (many.after.explicitParams.count ("tape_input"), 1u);
    EXPECT_NEAR (many.resolved.values.at ("tape_input"), 24.0f, 1.0e-4f);
}

TEST_F (IntentStaging, ResetsAndPresets)
{
    intent.overrides["comp_ratio"] = 5.0f;
    intent.explicitParams.insert ("comp_attack_ms");
    // A reset returns the module's base values to their defaults, removes its pins and explicit
    // marks, and records it as suppressed.
    const auto reset = intent.stageModuleReset ("comp");
    EXPECT_EQ (reset.after.suppressed.count ("comp"), 1u);
    EXPECT_EQ (reset.after.overrides.count ("comp_ratio"), 0u);
    EXPECT_EQ (reset.after.explicitParams.count ("comp_attack_ms"), 0u);
    EXPECT_EQ (reset.after.base.values.at ("comp_ratio"), findParamSpec ("comp_ratio")->defaultValue);
    // The commit is needed because stageFollowConcepts refuses a module that is not suppressed in
    // the intent itself.
    intent.commit (reset, 0, {});
    const auto follow = intent.stageFollowConcepts ("comp");
    EXPECT_EQ (follow.label, "1176 Compression follows the concepts again");
    EXPECT_TRUE (follow.after.suppressed.empty());

    // A document with values alone. Loading it must clear the amounts, the style name and the
    // suppression; "comp" is still suppressed, since the follow outcome above was not committed.
    // The unknown parameter is dropped.
    PresetDocument plain;
    plain.values["comp_ratio"] = 6.0f;
    plain.values["nope"] = 1.0f;
    intent.amounts[4] = 30.0f;
    intent.setCurrentPreset ("trap", "Trap");
    const auto loaded = intent.stageLoadPreset (plain, "Load");
    EXPECT_EQ (loaded.after.base.values.at ("comp_ratio"), 6.0f);
    EXPECT_EQ (loaded.after.base.values.count ("nope"), 0u);
    EXPECT_TRUE (conceptsNeutral (loaded.after.amounts));
    EXPECT_TRUE (loaded.after.presetId.isEmpty());
    EXPECT_TRUE (loaded.after.suppressed.empty());
    EXPECT_TRUE (loaded.after.overrides.empty());

    // A document that carries its own intent, which is restored along with the base. Macro amounts
    // are cleaned as in staging: 300 becomes 100 and NaN becomes 0, and a macro name that matches
    // no concept does not stop the load.
    PresetDocument withIntent;
    withIntent.base["comp_ratio"] = 2.0f;
    withIntent.macros["warmth"] = 300.0f;
    withIntent.macros["nonsense"] = 10.0f;
    withIntent.macros["air"] = std::numeric_limits<float>::quiet_NaN();
    withIntent.overrides["tape_on"] = 0.0f;
    withIntent.styleId = "radio";
    withIntent.styleName = "Radio";
    withIntent.suppressed = { "width" };
    const auto full = intent.stageLoadPreset (withIntent, "Load");
    EXPECT_EQ (full.after.base.values.at ("comp_ratio"), 2.0f);
    EXPECT_EQ (amountOf (full.after.amounts, "warmth"), 100.0f);
    EXPECT_EQ (amountOf (full.after.amounts, "air"), 0.0f);
    EXPECT_EQ (full.after.presetName, "Radio");
    EXPECT_EQ (full.after.suppressed.count ("width"), 1u);
    EXPECT_EQ (full.after.overrides.at ("tape_on"), 0.0f);
}

TEST_F (IntentStaging, CommitPreviewAndSnapshots)
{
    const auto outcome = intent.stageMove (findConcept ("warmth")->index, 60.0f);
    // The preview lists the changes without making them, so the commit below still finds them all
    // to do. It must not be empty, or the loop that compares it with the change set would check
    // nothing.
    const auto preview = intent.previewChanges (outcome);
    ASSERT_FALSE (preview.empty());
    EXPECT_TRUE (intent.previewChanges (intent.stageBypass ("limiter", false)).empty());

    const auto result = intent.commit (outcome, 1, {});
    EXPECT_TRUE (result.applied);
    ASSERT_NE (result.changeSet, nullptr);
    EXPECT_EQ (result.message, outcome.label);
    EXPECT_EQ (result.changeSet->origin, 1);
    EXPECT_EQ (result.changeSet->changes.size(), preview.size());
    for (size_t i = 0; i < preview.size(); ++i)
    {
        EXPECT_EQ (result.changeSet->changes[i].id, preview[i].id);
        EXPECT_NEAR (result.changeSet->changes[i].after, preview[i].after, 1.0e-5f);
    }
    EXPECT_TRUE (result.details.startsWith (outcome.label + "\n"));
    EXPECT_EQ (intent.getSnapshots().size(), 1u);
    EXPECT_EQ (amountOf (intent.amounts, "warmth"), 60.0f);

    // A move by 0 is staged and counts as applied, but changes no parameter. So there is no change
    // set, no second snapshot and no undo step, and a fixed message stands in for the label.
    const auto again = intent.commit (intent.stageMove (findConcept ("warmth")->index, 0.0f), 1, "same");
    EXPECT_TRUE (again.applied);
    EXPECT_EQ (again.changeSet, nullptr);
    EXPECT_EQ (again.message, "Already there - no parameter change");
    EXPECT_EQ (intent.getSnapshots().size(), 1u);
    EXPECT_EQ (history.undoCount(), 1);

    // For a refused outcome, commit passes the reason on as its message.
    const auto refused = intent.commit (intent.stageBypass ("limiter", false), 1, "x");
    EXPECT_FALSE (refused.applied);
    EXPECT_EQ (refused.message, "Limiter is always in circuit and cannot be bypassed");
    EXPECT_TRUE (refused.details.isEmpty());

    // A null change set is allowed and reads as no change. An empty heading leaves out its line,
    // and each note follows with a "  ! " prefix.
    EXPECT_EQ (describeChanges ("Heading", nullptr, {}), "Heading\n(no parameter change)\n");
    ResolveNotes notes;
    notes.lines.add ("Added-gain budget: 12.0 dB trimmed to 9.0 dB");
    EXPECT_EQ (describeChanges ({}, nullptr, notes), "(no parameter change)\n  ! Added-gain budget: 12.0 dB trimmed to 9.0 dB\n");
}

TEST_F (IntentStaging, SnapshotCap)
{
    const int tape = paramSpecIndex ("tape_input");
    ASSERT_GE (tape, 0);
    // The values run 1, -2, 3, -4 and so on. The sign flips each time, so no value equals the one
    // before it and every call yields a change set and thus a snapshot.
    for (int i = 0; i < ChainIntent::maxSnapshots + 1; ++i)
        ASSERT_NE (intent.setParameter ("in_gain_db", 0, {}, (float) (i % 2 == 0 ? 1 + i % 7 : -1 - i % 5)).changeSet, nullptr) << i;
    EXPECT_EQ ((int) intent.getSnapshots().size(), ChainIntent::maxSnapshots);
    // One change more than the cap pushes out the oldest snapshot only. With a cap of 128, the ids
    // run from cs_1 to cs_129 and cs_2 to cs_129 remain. The ids are written out here, so a lower
    // cap needs other numbers.
    EXPECT_EQ (intent.getSnapshots().count ("cs_1"), 0u);
    EXPECT_EQ (intent.getSnapshots().count ("cs_2"), 1u);
    EXPECT_EQ (intent.getSnapshots().count ("cs_129"), 1u);
}
