/*
 * Runs plans made of small actions against an engine and a test host, and checks what a run leaves
 * behind. An action buffers parameter writes in its Exec, can read them back, and can pass
 * requests to the engine; the run then applies the writes, composes the reply and closes its undo
 * group. The tests look in at different points: inside the action, at the returned outcome, and at
 * the host values, undo history and engine log afterwards. The rules object keeps flags from one
 * run to the next, so the order of runs within a test matters.
 */
#include "ai/VoiceRulesTestSupport.h"

#include <cmath>

using namespace zarvik;
using namespace zarvik::ai;

namespace
{
using Rules = test::VoiceRulesFixture;
} // namespace

// Builds its own object because the fixture's rules already carry a hook that counts chain marks.
TEST_F (Rules, StartsWithEveryMemberAtItsInitialValue)
{
    const VoiceRules fresh { engine, intent };
    // Hooks are optional, and an empty one tests false. They share one expectation, so a failure
    // says that some hook is set but not which.
    EXPECT_FALSE (fresh.getChainOrder || fresh.setChainOrder || fresh.listPresetIds || fresh.onHelpShown
                  || fresh.stopTalking || fresh.onPresetLoaded || fresh.loadPresetById || fresh.savePresetAs
                  || fresh.resetRack || fresh.moveModule || fresh.moveSlot || fresh.undoAgentTurn
                  || fresh.hasUnsavedChanges || fresh.selectedEffectId || fresh.fallbackEffectId
                  || fresh.markChainChanged);
    // Here -1 means that no module or control is remembered, and direction 0 is neither up (1) nor
    // down (-1). An amount of 1 is the plain step, which other clauses scale, for example by 2 for
    // "a lot".
    EXPECT_EQ (fresh.lastModule, -1);
    EXPECT_EQ (fresh.lastControl, -1);
    EXPECT_EQ (fresh.lastDirection, 0);
    EXPECT_FLOAT_EQ (fresh.lastAmount, 1.0f);
    EXPECT_TRUE (fresh.lastRequests.empty() && fresh.switchSnapshot.empty() && fresh.previousOrder.isEmpty());
    EXPECT_FALSE (fresh.lastStepWasRequest || fresh.awaitingSaveName || fresh.awaitingKey || fresh.preferFlats
                  || fresh.orderUndoPending || fresh.presetReplaceConfirmed);
    EXPECT_EQ (fresh.helpIndex, 0);
    EXPECT_TRUE (fresh.snapshotKind.isEmpty() && fresh.lastTemplate.isEmpty() && fresh.pendingPresetId.isEmpty());
    // Grouping is the default, so a plan that wants separate undo steps has to switch it off
    // itself.
    EXPECT_TRUE (VoiceRules::Plan().undoGroup);
}

TEST_F (Rules, WritesAreClampedRoundedAndCollapsed)
{
    const struct
    {
        const char* id;
        float value;
        float pending;
    } cases[] {
        { "comp_on", 0.6f, 1.0f },
        { "comp_on", 0.5f, 0.0f },
        { "comp_on", 1.5f, 1.0f },
        { "pitch_scale", 2.5f, 2.0f },
        { "pitch_scale", 2.6f, 3.0f },
        { "out_gain_db", 100.0f, 24.0f },
        { "out_gain_db", -100.0f, -24.0f },
        { "out_gain_db", 1.25f, 1.25f },
    };
    for (const auto& c : cases)
    {
        // The pending writes are copied while the action runs, since the Exec can't be reached
        // from outside and its buffer is applied by the end of the run.
        std::vector<ParamValue> seen;
        run ({ [&] (VoiceRules::Exec& x)
               {
                   x.set (c.id, c.value);
                   seen = x.pendingWrites;
               } });
        // Stops the test here if the write was dropped or doubled, since the next line reads the
        // first element.
        ASSERT_EQ (seen.size(), 1u) << c.id << " " << c.value;
        EXPECT_FLOAT_EQ (seen[0].value, c.pending) << c.id << " " << c.value;
    }

    std::vector<ParamValue> seen;
    float read = 0.0f;
    // Three writes to two parameters leave two entries. The second gain write replaces the value
    // in the first entry and keeps its place in the order. Reading returns the pending -3 before
    // the host has received it.
    run ({ [&] (VoiceRules::Exec& x)
           {
               x.set ("out_gain_db", 2.0f);
               x.set ("comp_ratio", 4.0f);
               x.set ("out_gain_db", -3.0f);
               read = x.get ("out_gain_db");
               seen = x.pendingWrites;
           } });
    ASSERT_EQ (seen.size(), 2u);
    EXPECT_EQ (seen[0].id, "out_gain_db");
    EXPECT_FLOAT_EQ (seen[0].value, -3.0f);
    EXPECT_FLOAT_EQ (read, -3.0f);
    EXPECT_NEAR (host.plain ("out_gain_db"), -3.0f, 1.0e-3f);
}

// A value that is not finite is dropped and not clamped: infinity doesn't become 24 dB the way 100
// does in the test above. Reading an unknown parameter gives 0 and is no error.
TEST_F (Rules, UnknownAndNonFiniteWritesAreDropped)
{
    const auto before = host.plain ("out_gain_db");
    const auto outcome = run ({ [] (VoiceRules::Exec& x)
                                {
                                    x.set ("no_such_param", 1.0f);
                                    x.set ("out_gain_db", std::nanf (""));
                                    x.set ("out_gain_db", std::numeric_limits<float>::infinity());
                                    EXPECT_TRUE (x.pendingWrites.empty());
                                    EXPECT_FLOAT_EQ (x.get ("no_such_param"), 0.0f);
                                } });
    // Dropped writes must leave no trace at all: no change in the outcome, no chain mark and no
    // undo step for the user to trip over.
    EXPECT_EQ (outcome.reply, "No change.");
    EXPECT_FALSE (outcome.changed || outcome.applied);
    EXPECT_EQ (host.plain ("out_gain_db"), before);
    EXPECT_EQ (marks, 0);
    EXPECT_EQ (history.undoCount(), 0);
}

// Fragments are joined with commas, but a single one gives way to its full sentence if it has one.
// Fixed text follows the fragments as a sentence of its own. If nothing was said, the reply
// depends on whether a value changed, and the quiet flag empties it even then.
TEST_F (Rules, RepliesAreComposedFromWhatTheActionsSaid)
{
    // The returned action runs long after this call has ended, so it captures copies of the
    // pointers. The literals they point to last for the whole program.
    auto say = [] (const char* fragment, const char* sentence = "")
    { return [=] (VoiceRules::Exec& x) { x.say (fragment, sentence); }; };
    // Each use assigns the same field, which is why the later of two fixed texts wins.
    auto fixed = [] (const char* text) { return [=] (VoiceRules::Exec& x) { x.fixedReply = text; }; };
    auto write = [] (VoiceRules::Exec& x) { x.set ("out_gain_db", 3.0f); };
    auto quiet = [] (VoiceRules::Exec& x) { x.outcome->quiet = true; };

    const struct
    {
        const char* name;
        std::vector<VoiceRules::Action> actions;
        const char* reply;
    } cases[] {
        { "two fragments", { say ("retune slower"), say ("double tighter") }, "Retune slower, double tighter." },
        { "one sentence", { say ("retune slower", "Slower retune, more natural.") }, "Slower retune, more natural." },
        { "fragment only", { say ("formant up or down?") }, "Formant up or down?" },
        { "fragment and fixed", { say ("retune slower"), fixed ("Tell me which plugin you mean.") },
          "Retune slower. Tell me which plugin you mean." },
        { "fixed only, later wins", { fixed ("First."), fixed ("  Second.  ") }, "Second." },
        { "nothing", {}, "No change." },
        { "writes only", { write }, "Done." },
        { "quiet", { quiet, write }, "" },
    };
    for (const auto& c : cases)
    {
        // Every row starts with no history and a gain of 0. Without the reset, a row that writes 3
        // dB after another row did so would change nothing, and "Done." would turn into "No
        // change."
        history.clear();
        host.setPlain ("out_gain_db", 0.0f);
        EXPECT_EQ (run (c.actions).reply, c.reply) << c.name;
    }
}

// Both writes come from one action and reach the engine together. That gives a change count of 2
// but only one log entry, one undo step and one chain mark.
TEST_F (Rules, ChangesAreAppliedAsOneLoggedRequestAndMarkTheChain)
{
    const auto outcome = run ({ [] (VoiceRules::Exec& x)
                                {
                                    x.set ("out_gain_db", 4.0f);
                                    x.set ("comp_ratio", 6.0f);
                                } },
                              "louder and squashier");
    EXPECT_TRUE (outcome.applied);
    EXPECT_TRUE (outcome.changed);
    EXPECT_EQ (outcome.changeCount, 2);
    EXPECT_TRUE (outcome.changeSetId.startsWith ("cs_"));
    EXPECT_FALSE (outcome.notes.isEmpty());
    EXPECT_EQ (marks, 1);
    EXPECT_NEAR (host.plain ("out_gain_db"), 4.0f, 1.0e-3f);
    EXPECT_NEAR (host.plain ("comp_ratio"), 6.0f, 1.0e-3f);
    EXPECT_EQ (history.undoCount(), 1);
    EXPECT_EQ ((int) engine.getLog().entries().size(), 1);

    // Without the hook the run still finishes.
    rules.markChainChanged = nullptr;
    EXPECT_EQ (run ({ [] (VoiceRules::Exec& x) { x.set ("out_gain_db", 1.0f); } }).reply, "Done.");
}

// Mixes a buffered write with two engine requests. They become separate entries in the history,
// but one undo has to take all of them back, because the user spoke a single sentence.
TEST_F (Rules, WritesAndRequestsFormOneUndoGroup)
{
    // Both values are read before the run, so the check after the undo doesn't depend on the
    // parameters' defaults.
    const auto ratioBefore = host.plain ("comp_ratio");
    const auto gainBefore = host.plain ("out_gain_db");
    const auto outcome = run ({ [] (VoiceRules::Exec& x) { x.set ("comp_ratio", 8.0f); },
                                [] (VoiceRules::Exec& x)
                                {
                                    // This request carries no amount and its success is not
                                    // asserted; the run only has to carry on after it.
                                    const auto result = x.executeRequest (Request (RequestOp::set, "out_gain_db"));
                                    juce::ignoreUnused (result);
                                },
                                [] (VoiceRules::Exec& x)
                                {
                                    auto r = Request (RequestOp::set, "out_gain_db");
                                    r.amount = "5";
                                    EXPECT_TRUE (x.executeRequest (r).ok);
                                    // Has to be checked inside the action, because the group is
                                    // closed again by the end of the run.
                                    EXPECT_TRUE (x.groupOpen);
                                } },
                              "squash it and lift it");
    EXPECT_TRUE (outcome.changed);
    ASSERT_EQ (outcome.requests.size(), 2u);
    // The request was built without an utterance, so this text can only have come from the run.
    EXPECT_EQ (outcome.requests[1].utterance, "squash it and lift it");
    EXPECT_NEAR (host.plain ("comp_ratio"), 8.0f, 1.0e-3f);
    EXPECT_NEAR (host.plain ("out_gain_db"), 5.0f, 1.0e-3f);
    EXPECT_EQ (history.currentGroupId(), ""); // the run closed its group
    ASSERT_GE (history.undoCount(), 2);

    // At least two entries were on the stack, yet a single undo empties it. That shows they share
    // a group.
    engine.undo();
    EXPECT_NEAR (host.plain ("comp_ratio"), ratioBefore, 1.0e-3f);
    EXPECT_NEAR (host.plain ("out_gain_db"), gainBefore, 1.0e-3f);
    EXPECT_EQ (history.undoCount(), 0);
}

// The first flush applies gain and ratio together as one step and the second applies the ratio
// alone. With no group around them these stay two steps, so one undo takes the ratio from 5 back
// to 3 and not to its starting value. The test calls rules.run directly because it has to change
// the plan first.
TEST_F (Rules, APlanWithoutUndoGroupOpensNone)
{
    auto p = plan ("help", { [] (VoiceRules::Exec& x)
                             {
                                 x.set ("out_gain_db", 2.0f);
                                 x.set ("comp_ratio", 3.0f);
                                 x.flush();
                                 x.set ("comp_ratio", 5.0f);
                                 x.flush();
                                 EXPECT_FALSE (x.groupOpen);
                             } });
    p.undoGroup = false;
    rules.run (p, "no group");
    ASSERT_EQ (history.undoCount(), 2);
    engine.undo();
    EXPECT_NEAR (host.plain ("comp_ratio"), 3.0f, 1.0e-3f); // one step, not both
}

// Goes through three stages on the same rules object: a style that is held, the same style once
// confirmed, and a preset handed to the loader. The hook reports unsaved changes throughout, so
// the confirmation flag alone makes the difference between the first two.
TEST_F (Rules, UnsavedChangesHoldAStyleButNeverAPreset)
{
    rules.hasUnsavedChanges = [] { return true; };
    int hookCalls = 0;
    // Takes a snapshot of the whole parameter set, so a held style that writes even one value is
    // noticed.
    const auto before = PresetDocument::fromParameters (host.tree, {}).values;

    RequestOutcome held;
    auto outcome = run ({ [&] (VoiceRules::Exec& x) { held = x.executeRequest (Request::applyStyle ("trap", 1.0f)); } });
    EXPECT_FALSE (held.ok);
    EXPECT_EQ (held.message, "You have unsaved changes. Say yes to replace them, or no to keep them.");
    EXPECT_EQ (outcome.reply, "You have unsaved changes. Say yes to replace them, or no to keep them.");
    EXPECT_FALSE (outcome.applied || outcome.changed);
    EXPECT_TRUE (outcome.requests.empty());
    // The id of the held style is kept so that a later yes can pick it up. A held request is
    // neither logged nor listed among the run's requests.
    EXPECT_EQ (rules.pendingPresetId, "trap");
    EXPECT_EQ ((int) engine.getLog().entries().size(), 0);
    EXPECT_EQ (PresetDocument::fromParameters (host.tree, {}).values, before);

    // A confirmed replace goes through once and is used up.
    rules.presetReplaceConfirmed = true;
    outcome = run ({ [&] (VoiceRules::Exec& x) { held = x.executeRequest (Request::applyStyle ("trap", 1.0f)); } });
    EXPECT_TRUE (held.ok);
    EXPECT_TRUE (outcome.applied && outcome.changed);
    EXPECT_FALSE (rules.presetReplaceConfirmed);
    EXPECT_EQ ((int) engine.getLog().entries().size(), 1);

    // A preset load is never held; the conversation's loader takes it and the engine is not asked.
    rules.loadPresetById = [&] (const juce::String& id)
    {
        ++hookCalls;
        return id.startsWith ("store.");
    };
    outcome = run ({ [&] (VoiceRules::Exec& x) { held = x.executeRequest (Request (RequestOp::load_preset, "store.any")); } });
    EXPECT_TRUE (held.ok);
    // The load counts as applied because the hook took it, but not as changed, because this run
    // wrote no parameter. The reply is therefore "No change." and the log stays at the one entry
    // from the style.
    EXPECT_TRUE (outcome.applied);
    EXPECT_FALSE (outcome.changed);
    ASSERT_EQ (outcome.requests.size(), 1u);
    EXPECT_EQ (outcome.requests[0].target, "store.any");
    EXPECT_EQ (hookCalls, 1);
    EXPECT_EQ ((int) engine.getLog().entries().size(), 1);
    EXPECT_EQ (outcome.reply, "No change.");
}

TEST_F (Rules, EmptyHooksFallBackToTheEngine)
{
    // No unsaved-changes hook counts as no unsaved changes; no loader means the engine loads.
    const auto outcome = run ({ [] (VoiceRules::Exec& x) { EXPECT_TRUE (x.executeRequest (Request::applyStyle ("trap", 1.0f)).ok); } });
    EXPECT_TRUE (outcome.applied && outcome.changed);
    EXPECT_TRUE (rules.pendingPresetId.isEmpty());
    EXPECT_EQ ((int) engine.getLog().entries().size(), 1);

    // A loader that refuses hands the request on to the engine.
    int calls = 0;
    rules.loadPresetById = [&] (const juce::String&)
    {
        ++calls;
        return false;
    };
    // Styles go through the loader as well as presets. It returns false here, so the engine does
    // the work and the log grows from 1 entry to 2.
    const auto refused = run ({ [] (VoiceRules::Exec& x) { x.executeRequest (Request::applyStyle ("modern_pop", 1.0f)); } });
    EXPECT_EQ (calls, 1);
    EXPECT_EQ ((int) engine.getLog().entries().size(), 2);
    EXPECT_TRUE (refused.applied);
}

// The plans hold no actions, so it is the run itself that keeps or clears the flag, going by the
// plan's id. The flag is set again for each row because a row may have cleared it.
TEST_F (Rules, OrderUndoSurvivesOnlyOrderAndUndoPlans)
{
    const struct
    {
        const char* id;
        bool keeps;
    } cases[] { { "undo", true }, { "order", true }, { "order-reset", true }, { "help", false }, { "voice", false } };
    for (const auto& c : cases)
    {
        rules.orderUndoPending = true;
        auto p = plan (c.id, {});
        rules.run (p, c.id);
        EXPECT_EQ (rules.orderUndoPending, c.keeps) << c.id;
    }
}

// A known mask decides the row: scale 1 with 2773 gives 8, where scale 1 alone gives 5. A mask of
// -1, or one that matches no row such as 5, falls back to the scale's own row, so scale 2 gives 4
// in both cases.
TEST_F (Rules, ScaleIndexReadsTheScaleParameters)
{
    const struct
    {
        float scale;
        float mask;
        int row;
    } cases[] {
        { 1.0f, 2773.0f, 8 }, { 1.0f, -1.0f, 5 }, { 2.0f, 1709.0f, 6 }, { 2.0f, -1.0f, 4 },
        { 3.0f, -1.0f, 1 },   { 0.0f, -1.0f, 12 }, { 3.0f, 1257.0f, 11 }, { 1.0f, 661.0f, 0 },
        { 2.0f, 5.0f, 4 },
    };
    for (const auto& c : cases)
    {
        // Starts at a value that no row expects, so an action that didn't run can't pass. The
        // index is read before the writes are applied and must therefore see the pending values.
        int row = -2;
        run ({ [&] (VoiceRules::Exec& x)
               {
                   x.set ("pitch_scale", c.scale);
                   x.set ("pitch_scale_mask", c.mask);
                   row = x.scaleIndex();
               } });
        EXPECT_EQ (row, c.row) << c.scale << " " << c.mask;
    }
}

// Capitalise only raises the first letter, while sentenceCase also trims and adds the closing
// stop. A loaded sentence uses the style's own phrase, then its name, and for an unknown id the id
// itself, unchanged.
TEST (VoiceRulesReplies, SentenceCaseAndLoadedSentences)
{
    EXPECT_EQ (sentenceCase ("retune slower"), "Retune slower.");
    EXPECT_EQ (sentenceCase ("  formant up or down? "), "Formant up or down?");
    EXPECT_EQ (sentenceCase ("wow!"), "Wow!");
    EXPECT_EQ (sentenceCase (""), "");
    EXPECT_EQ (capitalise ("la2a"), "La2a");
    EXPECT_EQ (capitalise (""), "");

    EXPECT_EQ (loadedSentence ("artist.zelvo.modern_aggressive"), "Zelvo loaded. Hard, bright and up front.");
    EXPECT_EQ (loadedSentence ("trap"), "Trap loaded.");
    EXPECT_EQ (loadedSentence ("nobody.at.all"), "nobody.at.all loaded.");
}
