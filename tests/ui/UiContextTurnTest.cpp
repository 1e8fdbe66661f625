/*
 * Drives a conversation context over a real processor and watches how utterances become numbered
 * turns. submit splits the text into clauses and runs them in order: a clause handled locally
 * finishes before submit returns, while one answered later keeps the turn open and the rest queued
 * until the message loop delivers the completion. A completion counts only for the turn still open
 * under its id. Combined replies, history entries and the preset rule are checked on top of that.
 */
#include "processor/ZarvikProcessor.h"
#include "support/MessageLoop.h"
#include "support/TempHome.h"
#include "ui/UiContext.h"

#include <gtest/gtest.h>

namespace zarvik::test
{
namespace
{
// Time in milliseconds, kept at file level because turnTestClock is a plain function with no
// captures.
double turnTestNow = 1.0e6;

double turnTestClock() noexcept
{
    return turnTestNow;
}

/** A processor with a conversation context over it; the context goes first. */
struct UiContextTurnTest : ::testing::Test
{
    // Declared first, so it is built before the processor and torn down after it.
    TempHome home;
    ZarvikProcessor processor;
    std::unique_ptr<ui::UiContext> context = ui::UiContext::create (processor);

    ai::TextPipeline& pipeline() { return processor.getTextPipeline(); }
    size_t turns() { return pipeline().getHistory().size(); }

    /** Pumps the message loop until the pipeline holds `count` turns. */
    bool waitForTurns (size_t count)
    {
        return runMessageLoopUntil ([this, count] { return turns() >= count; }, 5000);
    }
};
} // namespace

TEST_F (UiContextTurnTest, BlankUtterancesOpenNoTurn)
{
    for (const char* text : { "", "   ", "\n\t" })
        context->submit (text);
    EXPECT_EQ (context->getTurnId(), 0u);
    EXPECT_EQ (turns(), 0u);
    EXPECT_FALSE (context->isBusy());
}

TEST_F (UiContextTurnTest, EachClauseRunsInItsOwnTurnAndLocalClausesRunAtOnce)
{
    context->submit ("turn on the gate and then add reverb");
    // Both ids are used up by the time submit returns, with no message loop run in between.
    EXPECT_EQ (context->getTurnId(), 2u);
    EXPECT_FALSE (context->isTurnOpen());
    EXPECT_TRUE (context->getClauseQueue().isEmpty());
    ASSERT_EQ (turns(), 2u);
    EXPECT_EQ (pipeline().getHistory()[0].text, "turn on the gate");
    EXPECT_EQ (pipeline().getHistory()[1].text, "add reverb");
    EXPECT_TRUE (drainMessages());
    EXPECT_EQ (context->getTurnId(), 2u);

    context->submit ("bypass the gate");
    EXPECT_EQ (context->getTurnId(), 3u);
}

TEST_F (UiContextTurnTest, AClauseAnsweredLaterHoldsTheQueueUntilItsCompletion)
{
    context->submit ("hello there and make it brighter");
    EXPECT_TRUE (context->isTurnOpen());
    EXPECT_TRUE (context->isBusy());
    EXPECT_EQ (context->getClauseQueue().size(), 1);
    // The queued clause gets its own id only after the first turn completes, so id 2 and idle
    // together mean that both clauses are done.
    ASSERT_TRUE (runMessageLoopUntil ([this] { return context->getTurnId() == 2u && ! context->isBusy(); }, 5000));
    EXPECT_TRUE (context->getClauseQueue().isEmpty());
    EXPECT_EQ (turns(), 2u);
}

TEST_F (UiContextTurnTest, CompletionsOfAbandonedTurnsChangeNothing)
{
    context->submit ("hello there");
    const auto first = context->getTurnId();
    // Cancelling takes an id of its own: first is 1, the cancel makes it 2 and the next submit
    // below gets 3. The pipeline still answers the cancelled request, so its history grows while
    // the id stays put.
    context->cancelTurn();
    EXPECT_FALSE (context->isTurnOpen() || context->isBusy());
    EXPECT_EQ (context->getTurnId(), first + 1);
    ASSERT_TRUE (waitForTurns (1));
    EXPECT_TRUE (drainMessages());
    EXPECT_EQ (context->getTurnId(), first + 1);
    EXPECT_TRUE (context->takeChanged());
    EXPECT_FALSE (context->takeChanged());

    // An older id never ends a newer turn.
    context->submit ("what is this");
    const auto second = context->getTurnId();
    EXPECT_EQ (second, first + 2);
    // The result tells whether a turn was ended; neither an older id nor 0 does that.
    EXPECT_FALSE (context->finishAssistant (first));
    EXPECT_FALSE (context->finishAssistant (0));
    EXPECT_TRUE (context->isTurnOpen());
    ASSERT_TRUE (waitForTurns (2));
    EXPECT_FALSE (context->isTurnOpen());
    EXPECT_FALSE (context->finishAssistant (second));
}

TEST_F (UiContextTurnTest, ATurnOpenForNinetySecondsIsAbandoned)
{
    // Set before submit, so the turn's start is stamped with the test's time and the limit can be
    // met to the millisecond.
    context->clock = &turnTestClock;
    turnTestNow = 1.0e6;
    context->submit ("hello there");
    const auto id = context->getTurnId();
    ASSERT_TRUE (context->isTurnOpen());

    EXPECT_FALSE (context->expireStaleTurn (turnTestNow + 89999.0));
    EXPECT_TRUE (context->isTurnOpen());
    EXPECT_TRUE (context->expireStaleTurn (turnTestNow + 90000.0));
    EXPECT_FALSE (context->isTurnOpen() || context->isBusy());
    EXPECT_EQ (context->getTurnId(), id + 1);
    EXPECT_TRUE (context->takeChanged());
    EXPECT_FALSE (context->expireStaleTurn (turnTestNow + 200000.0));

    // The late answer ends nothing.
    ASSERT_TRUE (waitForTurns (1));
    EXPECT_EQ (context->getTurnId(), id + 1);
    EXPECT_FALSE (context->isTurnOpen());
}

TEST_F (UiContextTurnTest, AKeyPhraseAddsItsSentenceToTheCombinedReply)
{
    juce::StringArray loaded;
    processor.getChainHost()->presetLoader = [&loaded] (const juce::String& id)
    {
        loaded.add (id);
        return true;
    };
    const auto keyTurnsBefore = processor.getChainHost()->getTurnCounter();

    context->submit ("load the trap preset in the key of F sharp minor");
    ASSERT_TRUE (drainMessages());
    ASSERT_GE (turns(), 1u);
    // The key phrase is cut off before the text reaches the pipeline; its sentence is added to the
    // reply afterwards.
    EXPECT_EQ (pipeline().getHistory()[0].text, "load the trap preset");
    EXPECT_TRUE (context->lastReply().endsWith ("In F# minor.")) << context->lastReply();
    // Longer than the key sentence alone, so the preset's own reply is in there too.
    EXPECT_GT (context->lastReply().length(), juce::String ("In F# minor.").length()) << context->lastReply();
    EXPECT_GT (processor.getChainHost()->getTurnCounter(), keyTurnsBefore);
}

TEST_F (UiContextTurnTest, EqualRepliesAppearOnceInTheCombinedReply)
{
    context->submit ("bypass the gate and bypass the gate");
    ASSERT_TRUE (drainMessages());
    const auto& history = pipeline().getHistory();
    ASSERT_EQ (history.size(), 2u);
    const auto single = history[0].reply.trim();
    ASSERT_TRUE (single.isNotEmpty());
    EXPECT_EQ (context->lastReply(), single);
}

TEST_F (UiContextTurnTest, TheVoiceRulesLoadOnlyCatalogueFamiliesAndOnlyWhileTheContextLives)
{
    // A reference to the slot itself, because the end of the test looks at it again after the
    // context is destroyed and expects it empty.
    auto& load = pipeline().getVoiceRules().loadPresetById;
    ASSERT_TRUE (load != nullptr);
    EXPECT_FALSE (load ("store.vantablu-blue-hour")); // no loader installed

    juce::StringArray asked;
    processor.getChainHost()->presetLoader = [&asked] (const juce::String& id)
    {
        asked.add (id);
        return id != "basics.broken";
    };
    EXPECT_TRUE (load ("store.vantablu-blue-hour"));
    EXPECT_EQ (processor.getChainHost()->lastPresetId, "store.vantablu-blue-hour");
    EXPECT_FALSE (load ("user.my song"));
    EXPECT_FALSE (load ("basics.broken"));
    EXPECT_EQ (processor.getChainHost()->lastPresetId, "store.vantablu-blue-hour");
    // The user id is missing here: it was turned down before the loader was asked. The broken id
    // did reach the loader, and its failure left lastPresetId alone.
    EXPECT_EQ (asked, (juce::StringArray { "store.vantablu-blue-hour", "basics.broken" }));

    context->submit ("hello there");
    // Destroyed with a turn still open; the pipeline must finish that request with no context left
    // to report to.
    context.reset();
    EXPECT_TRUE (load == nullptr);
    EXPECT_TRUE (waitForTurns (1));
    EXPECT_TRUE (drainMessages());
}

TEST_F (UiContextTurnTest, EditsOfALocalTurnBecomeOneAssistantHistoryEntry)
{
    auto* host = processor.getChainHost();
    const auto before = host->historyJson().size();
    context->submit ("turn on the gate");
    ASSERT_FALSE (context->isTurnOpen());
    const auto after = host->historyJson();
    // An assertion, since the lines below read the new entry, which sits at index 0.
    ASSERT_EQ (after.size(), before + 1);
    EXPECT_EQ (after[0].getProperty ("request", {}).toString(), "turn on the gate");
    EXPECT_EQ (after[0].getProperty ("reply", {}).toString(), context->lastReply());

    // A turn that changed nothing records nothing.
    context->submit ("turn on the gate");
    EXPECT_EQ (host->historyJson().size(), before + 1);

    context->showUnit ("comp");
    EXPECT_EQ (context->getViewCode(), 5);
    context->showUnit ("");
    // An empty name changes the view code but keeps the unit shown before.
    EXPECT_EQ (context->getViewCode(), 6);
    EXPECT_EQ (context->getViewUnit(), "comp");
}

} // namespace zarvik::test
