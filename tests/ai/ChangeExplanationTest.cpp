/*
 * Checks how a change is put into words, from short helper texts to the full explanation of a
 * request. Usually an outcome is staged, its parameter changes are previewed, and both go to the
 * explainer, which fills the title, concept moves, modules, reasons and limits and joins them into
 * one text. Undo and redo texts are built from a change set alone and therefore carry no reasons.
 * Many sentences are compared word for word, so rewording one means changing its test.
 */
#include "ai/IntentTestSupport.h"
#include "ai/RequestEngine.h"

using namespace zarvik;
using namespace zarvik::ai;

using Explaining = test::IntentFixture;

TEST (ExplanationText, Helpers)
{
    EXPECT_EQ (joinWithAnd ({}), "");
    EXPECT_EQ (joinWithAnd ({ "a" }), "a");
    EXPECT_EQ (joinWithAnd ({ "a", "b" }), "a and b");
    EXPECT_EQ (joinWithAnd ({ "a", "b", "c" }), "a, b and c");
    // The indices rely on the order of the concept table: 0 is brightness and 1 is warmth. Zero
    // has no sign but still takes the word for the positive direction, and decimals appear only
    // when the amount has them.
    EXPECT_EQ (conceptAmountText (0, 20.0f), "Brightness +20 (brighter)");
    EXPECT_EQ (conceptAmountText (1, -15.0f), "Warmth -15 (cooler)");
    EXPECT_EQ (conceptAmountText (0, 0.0f), "Brightness 0 (brighter)");
    EXPECT_EQ (conceptAmountText (0, 12.5f), "Brightness +12.5 (brighter)");

    ChangeSet empty;
    EXPECT_EQ (explainChangeSet ("Undid: x", empty).text, "Undid: x\n");
    ChangeSet one;
    // The fields are the id, the value before and the value after. The heading uses the module's
    // display name, not its id.
    one.changes.push_back ({ "comp_ratio", 3.0f, 6.0f });
    const auto e = explainChangeSet ("Redid: y", one);
    EXPECT_EQ (e.modules, juce::StringArray ("1176 Compression"));
    EXPECT_TRUE (e.text.startsWith ("Redid: y\n\n1176 Compression\n  - "));
    EXPECT_TRUE (e.why.isEmpty());
}

TEST_F (Explaining, NothingChanged)
{
    // A fresh fixture is already at its base, so the staged reset changes nothing. The text must
    // still give a reason instead of ending after the title.
    const auto outcome = intent.stageBackToBase();
    const auto e = RequestEngine::explain (Request (RequestOp::reset, {}), outcome, intent.previewChanges (outcome));
    EXPECT_TRUE (e.changes.isEmpty());
    EXPECT_TRUE (e.modules.isEmpty());
    EXPECT_EQ (e.text, "Back to the base chain\n\nWhy\n  - Nothing changed - the chain is already where this request would put it.\n");
}

TEST_F (Explaining, ConceptsModulesAndStyles)
{
    // Pinned on so that the tape machine is running and the warmth move can show up in its
    // parameters.
    intent.overrides["tape_on"] = 1.0f;
    const auto outcome = intent.stageMove (findConcept ("warmth")->index, 50.0f);
    const auto changes = intent.previewChanges (outcome);
    const auto e = RequestEngine::explain (Request::modify ("warmth", "+50"), outcome, changes);
    EXPECT_EQ (e.title, "Warmth 0 -> +50");
    ASSERT_EQ (e.conceptMoves.size(), 1u);
    EXPECT_EQ (e.conceptMoves[0].conceptId, "warmth");
    EXPECT_TRUE (e.modules.contains ("Tape Machine"));
    ASSERT_GE (e.why.size(), 2);
    // The description is read from the concept table, so editing it there does not break this
    // check.
    EXPECT_EQ (e.why[0], "Warmth +50 (warmer) - " + juce::String (findConcept ("warmth")->description));
    EXPECT_TRUE (e.why.contains ("Tape Machine moved because Warmth +50 (warmer) reaches it."));

    // Two concepts reaching one module.
    intent.amounts[(size_t) findConcept ("punch")->index] = 30.0f;
    intent.overrides["comp_on"] = 1.0f;
    auto both = intent.stageAmounts (amountsWith ({ { "punch", 60.0f }, { "aggression", 40.0f } }));
    const auto e2 = RequestEngine::explain (Request(), both, intent.previewChanges (both));
    EXPECT_TRUE (e2.why.contains ("1176 Compression moved because Aggression +40 (more aggressive) and Punch +60 (punchier) reach it.")) << e2.text;

    const auto styled = intent.stageStyle (*findStyle ("radio"), 1.0f);
    const auto e3 = RequestEngine::explain (Request::applyStyle ("radio", 1.0f), styled, intent.previewChanges (styled));
    // The style's own sentence comes first, before the lines about concepts and modules.
    EXPECT_EQ (e3.why[0], "Style \"Radio\" states its intent as macro targets; they resolve through the same mappings a spoken request uses.");
}

TEST_F (Explaining, SmallMovesResetsAndDirectSets)
{
    // A move of 0.005 is too small to mention and 0.01 is reported. The change list can be empty
    // because these checks look at the concept moves alone.
    auto tiny = intent.stageMove (0, 0.005f);
    EXPECT_TRUE (RequestEngine::explain (Request(), tiny, {}).conceptMoves.empty());
    auto small = intent.stageMove (0, 0.01f);
    EXPECT_EQ (RequestEngine::explain (Request(), small, {}).conceptMoves.size(), 1u);

    intent.amounts[(size_t) findConcept ("punch")->index] = 40.0f;
    const auto reset = intent.stageModuleReset ("comp");
    const auto e = RequestEngine::explain (Request (RequestOp::reset_module, "comp"), reset, intent.previewChanges (reset));
    EXPECT_TRUE (e.why.contains ("1176 Compression no longer follows the concept layer, so it stays where this reset put it - Punch still reach the rest of the chain.")) << e.text;
    // The reset has to be committed first: staging alone leaves the module following its concepts,
    // and there would be nothing to resume.
    intent.commit (reset, 1, {});
    const auto follow = intent.stageFollowConcepts ("comp");
    const auto e2 = RequestEngine::explain (Request(), follow, intent.previewChanges (follow));
    // This line must be last unless the "Nothing changed" line follows it. With four reasons the
    // expected index is 3, or 2 when that extra line is present.
    EXPECT_EQ (e2.why.indexOf ("1176 Compression follows the concept layer again."), e2.why.size() - 1 - (e2.why.contains ("Nothing changed - the chain is already where this request would put it.") ? 1 : 0));

    // A set value goes into the base and a switched module becomes an override, so the two get
    // different sentences.
    const auto set = intent.stageSet ("tape_input", 6.0f);
    const auto e3 = RequestEngine::explain (Request(), set, intent.previewChanges (set));
    EXPECT_TRUE (e3.why.contains ("Tape Machine: Tape Input set directly on the base chain.")) << e3.text;
    const auto pin = intent.stageBypass ("width", true);
    const auto e4 = RequestEngine::explain (Request(), pin, intent.previewChanges (pin));
    EXPECT_TRUE (e4.why.contains ("Width: Width pinned by an explicit instruction, which outranks the macro layer.")) << e4.text;
}

TEST_F (Explaining, LimitLines)
{
    // Built by hand so that the notes before and after can be chosen freely. Both states are
    // equal, which keeps concept moves out of the explanation.
    IntentOutcome outcome;
    outcome.staged = true;
    outcome.label = "Budget";
    outcome.after = intent.captureState();
    outcome.before = outcome.after;
    outcome.notesAfter.entries.push_back ({ "added-gain budget", "Added-gain budget: 12.0 dB trimmed to 9.0 dB", { "out_gain_db" } });
    // The budget used to hold back the makeup and now holds back the output gain. The makeup's
    // rise from 2 to 4 is therefore explained as a release, and the output's drop from 9 to 8 as
    // newly held back.
    outcome.notesBefore.entries.push_back ({ "added-gain budget", "Added-gain budget: 10.0 dB trimmed to 9.0 dB", { "comp_makeup_db" } });
    const std::vector<ParamChange> changes { { "comp_makeup_db", 2.0f, 4.0f }, { "out_gain_db", 9.0f, 8.0f } };
    const auto e = RequestEngine::explain (Request(), outcome, changes);
    ASSERT_EQ (e.limits.size(), 2);
    EXPECT_EQ (e.limits[0], "Added-gain budget: 12.0 dB trimmed to 9.0 dB (Output Gain held back)");
    EXPECT_EQ (e.limits[1], "The added-gain budget no longer applies, so Comp Makeup rose - that movement is the guard letting go, not the request asking for it.");
    EXPECT_TRUE (e.text.contains ("\nEngineering limits applied\n  ! Added-gain budget: 12.0 dB trimmed to 9.0 dB (Output Gain held back)\n"));

    // The output gain is now held both before and after, so nothing is newly limited and nothing
    // is released. The bare budget line remains, without the name in brackets.
    outcome.notesBefore.entries[0].ids = { "out_gain_db" };
    EXPECT_EQ (RequestEngine::explain (Request(), outcome, changes).limits, juce::StringArray ("Added-gain budget: 12.0 dB trimmed to 9.0 dB"));
}
