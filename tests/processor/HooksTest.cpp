/*
 * Exercises the callbacks that tie the processor's parts together: voice rules, request engine,
 * chain host, speech engine, history and intent. A test triggers one part and looks for the effect
 * in another, for example an agent turn made through the chain host and then undone through the
 * voice rules. Agent turns follow a fixed order of begin, tool call and end, while manual changes
 * go straight to the history. Several tests depend on which of these two came last.
 */
#include <gtest/gtest.h>

#include "ProcessorTestSupport.h"
#include "processor/ModelInstructions.h"
#include "support/Measure.h"
#include "support/MessageLoop.h"
#include "support/Signals.h"

#include <thread>
#include <vector>

namespace hooks_test
{

using namespace zarvik;

namespace
{
// The value makes a round trip through the normalised 0 to 1 form, which is why most comparisons
// with it allow 0.01.
float plainValue (ZarvikProcessor& p, const char* id)
{
    auto* param = dynamic_cast<juce::RangedAudioParameter*> (p.getState().getParameter (id));
    return param->convertFrom0to1 (param->getValue());
}

/** One agent turn through the chain host, as the agent's runner makes it. */
void agentTurn (ZarvikProcessor& p, const juce::String& request, const char* id, const juce::String& valueText)
{
    auto* host = p.getChainHost();
    host->beginTurn (request);
    // The var takes a counted reference to this object, so it is freed without a delete here.
    auto* args = new juce::DynamicObject();
    args->setProperty ("param", id);
    args->setProperty ("value", valueText);
    const auto result = host->callTool ("set_param", juce::var (args));
    // A failed assertion leaves only this helper: the turn then stays open and the calling test
    // runs on.
    ASSERT_FALSE (result.hasProperty ("error")) << result["error"].toString();
    host->endTurn ("Done.");
}

void manualChange (ZarvikProcessor& p, const char* id, float plain)
{
    // Commits straight to the history, outside any agent turn, which is how the tests stand in for
    // a change by hand.
    ASSERT_NE (p.getHistory().commit ({ ParamValue { id, plain } }, 0, "manual"), nullptr);
}
} // namespace

//==============================================================================
TEST (Hooks, ModelInstructionsUnpackToOneStableText)
{
    const auto& text = modelInstructions();
    EXPECT_TRUE (text.startsWith ("You turn a singer's request"));
    EXPECT_TRUE (text.contains ("NONE"));
    EXPECT_TRUE (text.contains ("command:"));
    // Comparing addresses, not contents, shows that both calls return the same object, so a
    // reference to the text can be kept.
    EXPECT_EQ (&text, &modelInstructions()); // built once, kept

    // Not lying in the program in the clear.
    const juce::String packed (reinterpret_cast<const char*> (detail::modelInstructionsPacked), (size_t) detail::modelInstructionsPackedSize);
    EXPECT_FALSE (packed.contains ("NONE"));

    // Damaged data never crashes and never gives the real text.
    std::vector<unsigned char> damaged (detail::modelInstructionsPacked, detail::modelInstructionsPacked + detail::modelInstructionsPackedSize);
    // XOR with a value other than zero changes every byte it touches, so each seventh byte is
    // certain to be wrong.
    for (size_t i = 0; i < damaged.size(); i += 7)
        damaged[i] ^= 0x5A;
    EXPECT_NE (detail::unpackModelInstructions (damaged.data(), (int) damaged.size(), detail::modelInstructionsSeed), text);
    // Here the bytes are intact and only the seed differs, which must be enough to spoil the text.
    EXPECT_NE (detail::unpackModelInstructions (detail::modelInstructionsPacked, detail::modelInstructionsPackedSize, 1234u), text);
    EXPECT_TRUE (detail::unpackModelInstructions (nullptr, 0, 1u).isEmpty());
}

TEST (Hooks, ModelCompletionWithoutAReadyModelIsEmptyAtOnce)
{
    ZarvikProcessor p;
    const auto t0 = juce::Time::getMillisecondCounterHiRes();
    EXPECT_EQ (p.modelCompletion ("make it warmer"), "");
    // The time limit shows that the call returns without waiting for a model to become ready.
    EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - t0, 100.0);
}

TEST (Hooks, SpeakingMutesTheInputUntilTheLastEndThenFadesIn)
{
    ZarvikProcessor p;
    p.millisecondClock = &test::fakeClock;
    p.prepareToPlay (48000.0, 480);
    auto& speak = p.getSpeechEngine().onSpeakingChange;
    auto& guard = p.getSpeakingGuard();
    const auto sine = test::makeSine (48000.0, 1000.0, 480 * 2);

    // Starts and ends are counted. Two starts and one end leave one hold, so the input must still
    // be muted in the render below.
    speak (true);
    speak (true);
    speak (false);
    const auto muted = test::render (p, sine, 480);
    EXPECT_LT (juce::jmax (test::peak (muted, 0), test::peak (muted, 1)), 1.0e-4f);
    EXPECT_EQ (guard.getFadeGain(), 0.0f);

    speak (false);
    EXPECT_FALSE (guard.isActive());
    // One block of 480 samples at 48 kHz is 10 ms, so the gain should have climbed to 10 / 32 =
    // 0.3125.
    test::render (p, test::makeSine (48000.0, 1000.0, 480), 480);
    // 10 ms of a 32 ms fade.
    EXPECT_NEAR (guard.getFadeGain(), 10.0f / 32.0f, 0.01f);
    // Another 30 ms brings the total to 40 ms, past the end of the 32 ms fade, and the gain must
    // stop at exactly 1.
    test::render (p, test::makeSine (48000.0, 1000.0, 480 * 3), 480);
    EXPECT_EQ (guard.getFadeGain(), 1.0f);
    const auto open = test::render (p, sine, 480);
    EXPECT_GT (test::peak (open, 0), 0.05f); // the same input is heard once the guard is down

    // An end without a start changes nothing.
    speak (false);
    EXPECT_FALSE (guard.isActive());
    // The count must not fall below zero, or the next start would only bring it back to zero and
    // mute nothing.
    EXPECT_EQ (guard.getHoldCount(), 0);
}

TEST (Hooks, UndoTakesTheAgentTurnOnlyWhenNothingWasChangedAfterIt)
{
    ZarvikProcessor p;
    auto& rules = p.getTextPipeline().getVoiceRules();
    EXPECT_EQ (rules.undoAgentTurn(), ""); // no turn at all

    // A manual change, then the agent's turn: the turn is newer, so undo takes it whole.
    manualChange (p, "comp_ratio", 2.0f);
    // The pause keeps the two changes out of the same millisecond, so which one is newer is not in
    // doubt.
    juce::Thread::sleep (3);
    agentTurn (p, "make it punchier...", "comp_ratio", "8");
    EXPECT_NEAR (plainValue (p, "comp_ratio"), 8.0f, 0.01f);
    // The reply drops the request's trailing dots before adding its own full stop, while the
    // history label checked below keeps them.
    EXPECT_EQ (rules.undoAgentTurn(), "Undid make it punchier.");
    EXPECT_NEAR (plainValue (p, "comp_ratio"), 2.0f, 0.01f);
    // The manual change is still there to undo, under the turn's own set and its undo.
    ASSERT_EQ (p.getHistory().undoCount(), 3);
    EXPECT_EQ (p.getHistory().undoSets()[0].label, "manual");
    EXPECT_EQ (p.getHistory().newest()->label, "Undo AI: make it punchier...");
    // An undo adds a set instead of removing one, so the history is not empty here. The empty
    // reply shows that an undone turn is not offered again.
    EXPECT_EQ (rules.undoAgentTurn(), "");      // nothing of the agent's is left

    // The agent's turn, then a manual change: undo belongs to the manual change.
    agentTurn (p, "more reverb", "comp_ratio", "6");
    juce::Thread::sleep (3);
    manualChange (p, "comp_ratio", 3.0f);
    EXPECT_EQ (rules.undoAgentTurn(), "");
    // The history still has something to undo. The empty reply only means that the voice rules
    // leave this undo to others, and the ratio stays at 3.
    EXPECT_TRUE (p.getChainHost()->canUndo());
    EXPECT_NEAR (plainValue (p, "comp_ratio"), 3.0f, 0.01f);
}

TEST (Hooks, AnUndoneAgentValueIsWhatTheNextRequestStartsFrom)
{
    ZarvikProcessor p;
    const float before = plainValue (p, "comp_ratio");
    agentTurn (p, "squash it", "comp_ratio", "9");
    // The non-empty text is the sign that a turn was undone. Without it the checks below would
    // prove nothing.
    ASSERT_FALSE (p.getChainHost()->undoLastTurnText().isEmpty());
    ASSERT_NEAR (plainValue (p, "comp_ratio"), before, 0.01f);

    // The intent resolves what a request builds on: it must hold the restored value, not the turn's.
    const auto resolved = p.getIntent().resolveCurrent();
    ASSERT_EQ (resolved.values.count ("comp_ratio"), 1u);
    EXPECT_NEAR (resolved.values.at ("comp_ratio"), before, 0.01f);
}

TEST (Hooks, ChangesMarkTheChainEditedUnlessAPresetIsBeingApplied)
{
    struct Source
    {
        const char* name;
        std::function<void (ZarvikProcessor&)> change;
    };
    // Each change runs twice on the same processor. The agent turn therefore adds 1 to the present
    // ratio, since a fixed value would change nothing the second time.
    const std::vector<Source> sources {
        { "voice-rule plan", [] (ZarvikProcessor& p) { p.getTextPipeline().getVoiceRules().markChainChanged(); } },
        { "request commit", [] (ZarvikProcessor& p) { p.getRequestEngine().changeListener(); } },
        { "agent turn", [] (ZarvikProcessor& p) { agentTurn (p, "brighter", "comp_ratio", juce::String (plainValue (p, "comp_ratio") + 1.0f)); } },
    };
    for (const auto& s : sources)
    {
        ZarvikProcessor p;
        auto& unsaved = p.getTextPipeline().getVoiceRules().hasUnsavedChanges;
        EXPECT_FALSE (unsaved()) << s.name;
        // The same change goes first with a preset being applied, then without, so the flag alone
        // decides whether the chain counts as edited.
        p.presetLoading = true;
        s.change (p);
        EXPECT_FALSE (unsaved()) << s.name;
        p.presetLoading = false;
        s.change (p);
        EXPECT_TRUE (unsaved()) << s.name;
        EXPECT_TRUE (p.unsavedChanges) << s.name;
    }

    // A turn that changed nothing marks nothing.
    ZarvikProcessor p;
    p.getChainHost()->beginTurn ("hello");
    p.getChainHost()->endTurn ("Hi.");
    EXPECT_FALSE (p.unsavedChanges);
}

TEST (Hooks, EffectIdsForAMixClause)
{
    ZarvikProcessor p;
    auto& rules = p.getTextPipeline().getVoiceRules();
    EXPECT_EQ (rules.selectedEffectId(), "pitch");
    EXPECT_EQ (rules.fallbackEffectId(), "");
    // The two ids have separate sources: the selection gives the first, and the module last
    // targeted by a request gives the fallback, which is empty until there is one.
    p.selectedEffect = "ghost";
    p.getRequestEngine().lastTargetModule = "comp";
    EXPECT_EQ (rules.selectedEffectId(), "ghost");
    EXPECT_EQ (rules.fallbackEffectId(), "comp");
}

TEST (Hooks, MovesAnswerWithTheChainHostsReply)
{
    ZarvikProcessor p;
    auto& rules = p.getTextPipeline().getVoiceRules();
    // Nothing hosted: no plug-in answers to "reverb", so the rules fall through with no reply.
    EXPECT_EQ (rules.moveModule ("reverb", "after delay"), "");
    // Unlike the unknown name above, an empty slot is answered with a sentence, so the rules treat
    // the request as handled.
    EXPECT_EQ (rules.moveSlot (2, 5), "Slot 2 is empty.");
}

TEST (Hooks, ResetRackReturnsToTheDefaultRack)
{
    ZarvikProcessor p;
    auto& rules = p.getTextPipeline().getVoiceRules();
    // Read before the change, so the test does not depend on what the default ratio is.
    const float defaultRatio = plainValue (p, "comp_ratio");
    manualChange (p, "comp_ratio", defaultRatio + 3.0f);
    p.selectedEffect = "ghost";
    p.getChainHost()->setSendName (1, "Verb");
    ASSERT_TRUE (p.getChainHost()->setModuleSend ("ghost", 1));

    int resets = 0;
    p.onRackReset = [&] { ++resets; };
    rules.resetRack();
    EXPECT_EQ (resets, 1);
    EXPECT_NEAR (plainValue (p, "comp_ratio"), defaultRatio, 0.01f);
    EXPECT_EQ (rules.selectedEffectId(), "pitch");
    EXPECT_EQ (p.getChainHost()->sendNames()[0], "SEND A");
    EXPECT_FALSE (p.getChainHost()->sendAssignments().hasProperty ("ghost"));
    // The reset also empties the history, so the manual change made above can no longer be undone.
    EXPECT_EQ (p.getHistory().undoCount(), 0);
}

} // namespace hooks_test
