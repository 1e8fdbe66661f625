/*
 * These tests follow a submitted utterance to whichever part answers it: the context itself, the
 * chain agent, the preset loader or the text pipeline. The fixture swaps in a fake agent and a
 * recording loader, so the route shows in their request lists, in the newest pipeline turn and, in
 * one test, in the log file. A turn of kind 1 was answered on the context's side, while other
 * kinds mean the pipeline took the clause. Most tests use say(), which runs the message loop until
 * the turn is over; those that need a turn still in flight call submit() and pump the loop
 * themselves. Offers and proposals are kept in public fields of the context, which the tests set
 * or read directly.
 */
#include "ai/RackChainHost.h"
#include "host/HostEventLog.h"
#include "processor/ZarvikProcessor.h"
#include "support/MessageLoop.h"
#include "support/TempHome.h"
#include "ui/PrefsStore.h"
#include "ui/UiContext.h"

#include <gtest/gtest.h>

#include <memory>

namespace zarvik::test
{
namespace
{
/** A chain agent that runs one request at a time and answers it from the message loop with the
    result set up beforehand. */
struct FakeChainAgent
{
    juce::StringArray requests;
    bool running = false;
    juce::var nextResult;
    int answered = 0;

    // Returns false while a request is running, and then neither records the request nor calls
    // onDone. An accepted request is answered later from the message loop, so onDone does not run
    // before ask() has returned.
    bool ask (const juce::String& request, std::function<void (juce::var)> onDone)
    {
        if (running)
            return false;
        running = true;
        requests.add (request);
        // The result is captured now, so changing nextResult after the request does not alter an
        // answer already posted.
        juce::MessageManager::callAsync ([this, onDone = std::move (onDone), result = nextResult]
        {
            // Cleared before onDone runs, so a callback that asks again at once, as for a queued
            // request, is accepted.
            running = false;
            ++answered;
            if (onDone)
                onDone (result);
        });
        return true;
    }
};

// Builds the object an agent hands back. Without an entry that property is a void var, which
// together with ok being false makes the context pass the clause to the pipeline.
juce::var agentResult (bool ok, const juce::String& reply, const juce::String& error, bool withEntry)
{
    auto* o = new juce::DynamicObject();
    o->setProperty ("ok", ok);
    o->setProperty ("reply", reply);
    o->setProperty ("error", error);
    o->setProperty ("entry", withEntry ? juce::var (new juce::DynamicObject()) : juce::var());
    return juce::var (o);
}

const juce::String unsavedQuestion ("You have unsaved changes. Say yes to replace them, or no to keep them.");

/** A processor with a conversation context over it, a fake chain agent and a preset loader that
    records what it was asked to load. */
struct UiContextSayTest : ::testing::Test
{
    TempHome home;
    ZarvikProcessor processor;
    // Shared with the posted answers, which may outlive a test that failed early.
    std::shared_ptr<FakeChainAgent> agent = std::make_shared<FakeChainAgent>();
    juce::StringArray loads;
    bool loaderAnswer = true;
    // When set, the loader stores the id in pendingPresetReplace and returns false, like a load
    // that waits for the user's answer.
    bool loaderParks = false;
    // Declared last and so destroyed first, while the processor and the loader's flags still
    // exist.
    std::unique_ptr<ui::UiContext> context = ui::UiContext::create (processor);

    void SetUp() override
    {
        // The lambda holds its own share of the agent instead of the fixture pointer.
        context->chainAgentCall = [fake = agent] (const juce::String& request, std::function<void (juce::var)> onDone)
        {
            return fake->ask (request, std::move (onDone));
        };
        // No pause before the rest of a clause runs; the one test about that pause sets its own
        // value.
        context->followUpDelayMs = 0;
        agent->nextResult = agentResult (true, "Added it.", "", true);
        host().presetLoader = [this] (const juce::String& id)
        {
            loads.add (id);
            if (loaderParks)
                processor.pendingPresetReplace = id;
            // A parked load and a failed one both return false. The id left in
            // pendingPresetReplace is what tells them apart.
            return loaderAnswer && ! loaderParks;
        };
    }

    host::RackChainHost& host() { return *processor.getChainHost(); }
    ai::TextPipeline& pipeline() { return processor.getTextPipeline(); }
    // Needs at least one turn in the history, since back() on an empty container is undefined.
    const ai::TextPipeline::Turn& newest() { return pipeline().getHistory().back(); }

    /** Submits an utterance and runs the message loop until its turn has ended. */
    void say (const juce::String& text)
    {
        // Waits for isBusy() to turn false and then drains what is still posted, so checks after
        // the call see the settled state. A fatal assertion here leaves only this helper; the
        // calling test carries on.
        context->submit (text);
        ASSERT_TRUE (runMessageLoopUntil ([this] { return ! context->isBusy(); }, 5000)) << text;
        ASSERT_TRUE (drainMessages());
    }

    // Reads the file afresh on each call, so counts taken before and after a clause show what it
    // logged. Trimming keeps a final line break from counting as a line.
    juce::StringArray logLines() { return juce::StringArray::fromLines (host::hostEventLogFile().loadFileAsString().trim()); }
};
} // namespace

//==============================================================================
TEST_F (UiContextSayTest, EachClauseGoesToTheFirstStepThatTakesIt)
{
    ui::PrefsStore::set ("hostEventLog", true);
    ui::PrefsStore::set ("builtinOnly", true);

    struct Case
    {
        const char* clause;
        const char* reply; // empty: not answered by the context itself
        const char* logged; // start of the robot line, empty for none
        bool toAgent;
        const char* loaded;
    };
    // The rows run in order against one rack, so whatever a row adds is still there for the rows
    // after it.
    const Case cases[] {
        // Identity and settings come before the agent, which these words would reach.
        { "what are you?", "I'm Zuri.", "", false, "" },
        { "turn on the auto apply setting", "Apply AI changes automatically on. Locked in. Say undo if you hate it.", "", false, "" },
        { "turn the delay up", "There's no delay in the rack yet. Say \"add a delay\" and I'll put one on a send.", "robot send level: ", false, "" },
        { "add a reverb bus", "I made a Reverb bus, at half volume.", "robot bus: ", false, "" },
        { "add a chorus", "Added KIV CE-1.", "robot fx/add: ", false, "" },
        { "load the zelvo rage mode preset", "Loaded Zelvo Rage Mode. Let's go.", "robot preset: ", false, "store.zelvo-rage-mode" },
        { "how loud is the vocal?", "Added it.", "", true, "" },
        { "make it brighter", "", "", false, "" },
    };
    for (const auto& c : cases)
    {
        // Counts are taken per row and compared as differences, because the agent, the loader and
        // the log keep growing through the table.
        const auto agentCalls = agent->requests.size();
        const auto loadCount = loads.size();
        const auto linesBefore = logLines().size();
        const auto turnsBefore = context->getTurnId();

        say (c.clause);
        EXPECT_EQ (context->getTurnId(), turnsBefore + 1) << c.clause;
        EXPECT_FALSE (context->isTurnOpen()) << c.clause;
        EXPECT_EQ (agent->requests.size(), agentCalls + (c.toAgent ? 1 : 0)) << c.clause;
        EXPECT_EQ (newest().text, c.clause);
        // An empty reply column leaves the wording open and checks only that the turn is not of
        // kind 1.
        if (juce::String (c.reply).isNotEmpty())
        {
            EXPECT_EQ (newest().reply, c.reply) << c.clause;
            EXPECT_EQ (newest().kind, 1u) << c.clause;
        }
        else
        {
            EXPECT_NE (newest().kind, 1u) << c.clause; // the pipeline's own turn
        }

        const auto lines = logLines();
        if (juce::String (c.logged).isNotEmpty())
        {
            ASSERT_EQ (lines.size(), linesBefore + 1) << c.clause;
            // The clause is logged in quotes after its prefix, as in: robot bus: "add a reverb
            // bus" -> followed by the result. Searching with contains allows for other text ahead
            // of the prefix.
            EXPECT_TRUE (lines[lines.size() - 1].contains (juce::String (c.logged) + "\"" + c.clause + "\" -> ")) << lines[lines.size() - 1];
        }
        else
        {
            EXPECT_EQ (lines.size(), linesBefore) << c.clause;
        }

        if (juce::String (c.loaded).isNotEmpty())
        {
            ASSERT_EQ (loads.size(), loadCount + 1) << c.clause;
            EXPECT_EQ (loads[loadCount], c.loaded);
            // The host must remember the preset as well, beyond the loader being called.
            EXPECT_EQ (host().lastPresetId, c.loaded);
        }
        else
        {
            EXPECT_EQ (loads.size(), loadCount) << c.clause;
        }
    }

    // The unit commands come first of all: this clause names a reverb, which the agent would take.
    const auto agentCalls = agent->requests.size();
    // The reply's wording is not pinned, only that there is one and that the agent was not asked.
    say ("make the reverb darker");
    EXPECT_EQ (agent->requests.size(), agentCalls);
    EXPECT_EQ (newest().text, "make the reverb darker");
    EXPECT_EQ (newest().kind, 1u);
    EXPECT_TRUE (newest().reply.isNotEmpty());

    // The chain host results are logged on one line, as JSON.
    const auto busLine = logLines().joinIntoString ("\n").fromFirstOccurrenceOf ("robot bus: ", true, false).upToFirstOccurrenceOf ("\n", false, false);
    // The match stops at the opening quote of the unit value, which is left open; the check on the
    // line's end covers what follows.
    EXPECT_TRUE (busLine.contains ("-> {\"reply\": \"I made a Reverb bus, at half volume.\", \"buses\": [{\"send\": 1, \"name\": \"Reverb\", \"unit\": \""))
        << busLine;
    EXPECT_TRUE (busLine.endsWith ("\"level_db\": -27}]}")) << busLine;
    EXPECT_TRUE (logLines().joinIntoString ("\n").contains ("robot preset: \"load the zelvo rage mode preset\" -> store.zelvo-rage-mode (named preset, 1 candidates) via the browser loader"));
}

TEST_F (UiContextSayTest, WakePhrasesGreetOrHandTheRestOn)
{
    // The greeting may be any of these three, so the test accepts each of them.
    const juce::StringArray greetings { "Yo! What are we making today? Try \"make me a preset like Zelvo.\"",
                                        "What's good? Tell me who you want to sound like.",
                                        "I'm here. Name an artist and I'll get you that sound." };
    // Plain submit() is enough here: a greeting is recorded at once and leaves nothing to wait
    // for.
    context->submit ("hey rack");
    EXPECT_EQ (context->getTurnId(), 0u); // a greeting opens no turn
    EXPECT_FALSE (context->isBusy());
    EXPECT_EQ (newest().text, "hey rack");
    EXPECT_TRUE (greetings.contains (newest().reply)) << newest().reply;

    say ("yo rack, what are you");
    // The id is 1 because the greeting before it used none. The wake phrase and its comma are gone
    // from the recorded text.
    EXPECT_EQ (context->getTurnId(), 1u);
    EXPECT_EQ (newest().text, "what are you");
    EXPECT_EQ (newest().reply, "I'm Zuri.");
}

TEST_F (UiContextSayTest, TheNamedExampleArtistLoads)
{
    say ("make me a preset like Zelvo");
    ASSERT_EQ (loads.size(), 1);
    EXPECT_EQ (newest().reply, "You now sound like Zelvo.");
    EXPECT_FALSE (newest().success); // a preset load that worked is not followed by a reply of its own
    EXPECT_TRUE (processor.replaceConfirmed);
}

TEST_F (UiContextSayTest, AnotherOneRepeatsTheLastPresetRequest)
{
    say ("load the zelvo rage mode preset");
    // The clause names no preset, so the id has to come from the previous request. The turn still
    // records the words as spoken.
    say ("another one");
    ASSERT_EQ (loads.size(), 2);
    EXPECT_EQ (loads[1], "store.zelvo-rage-mode");
    EXPECT_EQ (newest().text, "another one");
}

TEST_F (UiContextSayTest, AParkedLoadAsksAboutUnsavedChanges)
{
    // The loader returns false here, yet the turn counts as a success because its reply is a
    // question about the parked preset.
    loaderParks = true;
    say ("load the zelvo rage mode preset");
    EXPECT_EQ (newest().reply, unsavedQuestion);
    EXPECT_EQ (processor.pendingPresetReplace, "store.zelvo-rage-mode");
    EXPECT_TRUE (newest().success);

    loaderParks = false;
    loaderAnswer = false;
    // The parked id must be gone before the second try; with nothing pending, the same false
    // answer now reads as a failed load.
    processor.pendingPresetReplace.clear();
    say ("load the zelvo rage mode preset");
    EXPECT_EQ (newest().reply, "Couldn't load Zelvo Rage Mode.");
}

TEST_F (UiContextSayTest, TheRestOfAPresetClauseRunsAfterTheLoad)
{
    say ("load the zelvo rage mode preset and more air");
    // The remainder runs as a turn of its own after the first has ended, so the loop is pumped
    // until that turn shows up.
    ASSERT_TRUE (runMessageLoopUntil ([this] { return newest().text == "more air"; }, 5000));
    ASSERT_EQ (loads.size(), 1);
    EXPECT_EQ (context->getTurnId(), 2u);
    const auto& history = pipeline().getHistory();
    ASSERT_GE (history.size(), 2u);
    // The first turn keeps the whole clause as its text, although only the preset part was handled
    // in it.
    EXPECT_EQ (history[history.size() - 2].text, "load the zelvo rage mode preset and more air");
    EXPECT_EQ (history[history.size() - 2].reply, "Loaded Zelvo Rage Mode. Let's go.");

    // The rest of a clause whose turn was followed by another is dropped.
    context->followUpDelayMs = 20;
    context->submit ("load the zelvo rage mode preset and more air");
    say ("what are you");
    bool pastTheDelay = false;
    // That something does not happen can only be checked after its time has passed: at 60 ms the
    // 20 ms follow-up would already have run.
    juce::Timer::callAfterDelay (60, [&pastTheDelay] { pastTheDelay = true; });
    ASSERT_TRUE (runMessageLoopUntil ([&pastTheDelay] { return pastTheDelay; }, 5000));
    EXPECT_EQ (newest().text, "what are you");
}

//==============================================================================
TEST_F (UiContextSayTest, OffersAreTakenWithYesAndLeftWithNo)
{
    // Each row plants one kind of offer and answers it. A yes loads the preset, runs the deferred
    // utterance or applies the fix; a no gets the same short reply for all three.
    struct Case
    {
        const char* offer; // "preset", "deferred" or "fix"
        const char* answer;
        const char* reply;
        int loadsAfter;
    };
    const Case cases[] {
        { "preset", "yes please", "Loaded Zelvo Rage Mode. Let's go.", 1 },
        { "preset", "nah", "All good, leaving it as is.", 0 },
        { "deferred", "sure", "I'm Zuri.", 0 },
        { "deferred", "no thanks", "All good, leaving it as is.", 0 },
        { "fix", "yeah do it", "Fixed. The distortion should be gone now, give it a listen.", 0 },
        { "fix", "nope", "All good, leaving it as is.", 0 },
        // Anything else drops the offer and is handled as a clause of its own.
        { "preset", "what are you", "I'm Zuri.", 0 },
        { "fix", "what are you", "I'm Zuri.", 0 },
    };
    for (const auto& c : cases)
    {
        // Cleared so that loadsAfter counts this row's loads alone.
        loads.clear();
        const juce::String offer (c.offer);
        if (offer == "preset")
        {
            context->offeredPresetId = "store.zelvo-rage-mode";
            context->offeredPresetName = "Zelvo Rage Mode";
        }
        else if (offer == "deferred")
        {
            context->deferredUtterance = "who are you";
        }
        else
        {
            // The name goes into the reply, and the settings are pairs of parameter id and value,
            // both as text.
            context->fixName = "distortion";
            context->fixSettings = { { "clip_amount", "2" } };
        }

        say (c.answer);
        EXPECT_EQ (newest().reply, c.reply) << c.offer << " / " << c.answer;
        EXPECT_EQ (loads.size(), c.loadsAfter) << c.offer << " / " << c.answer;
        // Whatever the answer was, no offer may remain, or a later yes would accept something the
        // user has moved on from.
        EXPECT_TRUE (context->offeredPresetId.isEmpty() && context->deferredUtterance.isEmpty() && context->fixName.isEmpty()
                     && context->fixSettings.empty())
            << c.offer << " / " << c.answer;
        EXPECT_FALSE (context->isTurnOpen());
    }
}

TEST_F (UiContextSayTest, AnOfferedPresetWithoutALoaderIsNotTaken)
{
    // Without a loader the yes cannot be honoured: the offer is still dropped, and the bare word
    // falls through to the pipeline.
    host().presetLoader = nullptr;
    context->offeredPresetId = "store.zelvo-rage-mode";
    context->offeredPresetName = "Zelvo Rage Mode";
    say ("yes");
    EXPECT_NE (newest().reply, "Loaded Zelvo Rage Mode. Let's go.");
    EXPECT_TRUE (context->offeredPresetId.isEmpty());
    EXPECT_NE (newest().kind, 1u); // the pipeline answered the bare yes
}

TEST_F (UiContextSayTest, AnAcceptedFixIsOneUndoableTurn)
{
    auto& tree = processor.getState();
    // Reads a parameter in real units; getValue() alone gives the normalised 0 to 1 position.
    auto plain = [&tree] (const char* id)
    {
        auto* p = tree.getParameter (id);
        return p->convertFrom0to1 (p->getValue());
    };
    auto setPlain = [&tree] (const char* id, float value)
    {
        auto* p = tree.getParameter (id);
        p->setValueNotifyingHost (p->convertTo0to1 (value));
    };
    // Both start well away from the values the fix sets, 9 against 2 and -12 against -3, so the
    // change and its undo are both visible.
    setPlain ("clip_amount", 9.0f);
    setPlain ("tlim_threshold", -12.0f);
    const auto hostTurns = host().getTurns().size();

    context->fixName = "noise";
    context->fixSettings = { { "clip_amount", "2" }, { "tlim_threshold", "-3" } };
    say ("yes");

    EXPECT_EQ (newest().reply, "Fixed. The noise should be gone now, give it a listen.");
    EXPECT_NEAR (plain ("clip_amount"), 2.0f, 1.0e-3f);
    EXPECT_NEAR (plain ("tlim_threshold"), -3.0f, 1.0e-3f);
    // Two settings make one host turn holding two parameter changes, with a request text built
    // from the fix name.
    ASSERT_EQ (host().getTurns().size(), hostTurns + 1);
    EXPECT_EQ (host().getTurns().back().request, "Fix the noise");
    EXPECT_EQ (host().getTurns().back().paramChanges.size(), 2u);

    // One undo must restore both parameters, which holds only if they were recorded in the same
    // turn.
    host().undoLastTurn();
    EXPECT_NEAR (plain ("clip_amount"), 9.0f, 1.0e-3f);
    EXPECT_NEAR (plain ("tlim_threshold"), -12.0f, 1.0e-3f);
}

//==============================================================================
TEST_F (UiContextSayTest, ProposalsFollowAutoApplyAndConfidence)
{
    struct Case
    {
        bool autoApply;
        const char* confidence; // empty: not stored
        const char* clause;
        bool proposed;
    };
    // With auto apply on, an unset or low confidence sends clauses straight to the agent, medium
    // holds back only some of them, and high holds back both clauses tried. With auto apply off,
    // even low leads to a proposal. At medium, "sadder" is held back because it contains "add",
    // while "darker" goes through.
    const Case cases[] {
        { true, "", "swap the limiter for something softer", false },
        { true, "low", "swap the limiter for something softer", false },
        { true, "medium", "swap the limiter for something softer", true },
        { true, "medium", "make the ghost darker", false },
        { true, "medium", "make the ghost sadder", true }, // "add" inside a word counts
        { true, "high", "make the ghost darker", true },
        { true, "high", "swap the limiter for something softer", true },
        { false, "low", "make the ghost darker", true },
    };
    for (const auto& c : cases)
    {
        ui::PrefsStore::set ("aiAutoApply", c.autoApply);
        ui::PrefsStore::set ("aiConfidence", juce::String (c.confidence).isEmpty() ? juce::var() : juce::var (c.confidence));
        const auto agentCalls = agent->requests.size();

        say (c.clause);
        // A proposal must not reach the agent yet; a clause that is not held back reaches it
        // exactly once.
        EXPECT_EQ (agent->requests.size(), agentCalls + (c.proposed ? 0 : 1)) << c.confidence << " / " << c.clause;
        if (c.proposed)
        {
            EXPECT_EQ (newest().reply, "Want me to do that: \"" + juce::String (c.clause) + "\"? Say yes (or tap Yes) and I'll apply it.");
            EXPECT_EQ (context->pendingProposal, c.clause);
            // Dropped by hand so that the next row's clause does not meet a proposal that is still
            // open.
            context->pendingProposal.clear();
        }
        else
        {
            EXPECT_EQ (newest().reply, "Added it.");
            EXPECT_TRUE (context->pendingProposal.isEmpty());
        }
    }
}

TEST_F (UiContextSayTest, AYesRunsTheProposalOnTheAgentAndANoDropsIt)
{
    ui::PrefsStore::set ("aiConfidence", "high");

    // Either word accepts. The agent and the recorded turn both get the proposed clause, not the
    // word that accepted it.
    for (const char* accept : { "yes", "apply" })
    {
        say ("make the ghost darker");
        ASSERT_EQ (context->pendingProposal, "make the ghost darker");
        say (accept);
        ASSERT_FALSE (agent->requests.isEmpty());
        EXPECT_EQ (agent->requests[agent->requests.size() - 1], "make the ghost darker") << accept;
        EXPECT_EQ (newest().text, "make the ghost darker");
        EXPECT_EQ (newest().reply, "Added it.");
        EXPECT_TRUE (context->pendingProposal.isEmpty());
    }

    const auto agentCalls = agent->requests.size();
    say ("make the ghost darker");
    say ("no");
    EXPECT_TRUE (context->pendingProposal.isEmpty());
    // Neither the proposal nor its refusal may have asked the agent.
    EXPECT_EQ (agent->requests.size(), agentCalls);
    EXPECT_EQ (newest().text, "no"); // handled as a clause of its own
}

TEST_F (UiContextSayTest, WithTheAssistantOffEveryClauseGoesToThePipeline)
{
    // The same clause reaches the agent when this setting is left alone, so the empty request list
    // shows the effect of the switch.
    ui::PrefsStore::set ("aiEnabled", false);
    say ("how loud is the vocal?");
    EXPECT_TRUE (agent->requests.isEmpty());
    EXPECT_NE (newest().kind, 1u);
    EXPECT_EQ (newest().text, "how loud is the vocal?");
}

//==============================================================================
TEST_F (UiContextSayTest, AgentResultsBecomeOneLineReplies)
{
    struct Case
    {
        juce::var result;
        const char* reply; // empty: the pipeline answers instead
    };
    auto noReply = new juce::DynamicObject();
    noReply->setProperty ("ok", true);
    // Line breaks become single spaces, a CR LF pair counting as one, and the ends are trimmed. A
    // blank or absent reply turns into "Done." when ok is true, even with no entry. On failure the
    // error text is used, or a stock sentence if it is empty. A failure without an entry, or a
    // result that is not an object, goes to the pipeline, and the error text is not shown.
    const Case cases[] {
        { agentResult (true, "  Added a plate.\nTook the mix down.\r\nDone  ", "", true), "Added a plate. Took the mix down. Done" },
        { agentResult (true, " \n ", "", true), "Done." },
        { juce::var (noReply), "Done." },
        { agentResult (false, "", "No plug-in called that.", true), "No plug-in called that." },
        { agentResult (false, "", "", true), "That didn't work. Try it once more." },
        { agentResult (false, "", "Local AI isn't set up yet.", false), "" },
        { juce::var ("not an object"), "" },
        { juce::var(), "" },
    };
    for (const auto& c : cases)
    {
        // Must be set before say(), because the fake agent captures the result when it is asked.
        agent->nextResult = c.result;
        const auto turnsBefore = pipeline().getTurnsRecorded();
        say ("how loud is the vocal?");
        EXPECT_EQ (newest().text, "how loud is the vocal?");
        // One clause gives one recorded turn, also when the agent was asked first and the pipeline
        // answered in its place.
        EXPECT_EQ (pipeline().getTurnsRecorded(), turnsBefore + 1) << c.reply;
        if (juce::String (c.reply).isNotEmpty())
        {
            EXPECT_EQ (newest().reply, c.reply);
            EXPECT_EQ (newest().kind, 1u);
        }
        else
        {
            // The reply column is empty for these rows, so a failure prints the result itself to
            // tell them apart.
            EXPECT_NE (newest().kind, 1u) << juce::JSON::toString (c.result, true);
        }
        EXPECT_FALSE (context->isTurnOpen());
    }
}

TEST_F (UiContextSayTest, WithoutAReadyModelTheRealAgentHandsTheClauseToThePipeline)
{
    context->chainAgentCall = nullptr; // the processor's own, whose local model is not set up
    say ("how loud is the vocal?");
    EXPECT_EQ (newest().text, "how loud is the vocal?");
    EXPECT_NE (newest().kind, 1u);
    EXPECT_FALSE (context->isTurnOpen());
}

TEST_F (UiContextSayTest, ARequestWhileTheAgentIsBusyRunsAfterTheFirst)
{
    context->submit ("how loud is the vocal?");
    EXPECT_TRUE (context->isTurnOpen());
    // The message loop has not run since the first submit, so the agent is still busy and the
    // second request is held in queuedAgentRequest.
    context->submit ("swap the limiter for something softer");
    EXPECT_EQ (context->queuedAgentRequest, "swap the limiter for something softer");
    EXPECT_EQ (agent->requests.size(), 1);

    // Waiting for two answers makes sure the queued request was really sent on, not merely that
    // the first one ended.
    ASSERT_TRUE (runMessageLoopUntil ([this] { return agent->answered == 2 && ! context->isBusy(); }, 5000));
    ASSERT_TRUE (drainMessages());
    EXPECT_EQ (agent->requests, juce::StringArray ({ "how loud is the vocal?", "swap the limiter for something softer" }));
    EXPECT_TRUE (context->queuedAgentRequest.isEmpty());
    EXPECT_EQ (newest().text, "swap the limiter for something softer");
    EXPECT_EQ (newest().reply, "Added it.");
}

TEST_F (UiContextSayTest, LateAgentResultsChangeNothing)
{
    // A cancelled turn.
    context->submit ("how loud is the vocal?");
    // Cancelled before the loop runs, so the agent's answer is already posted and arrives for a
    // turn that is gone.
    context->cancelTurn();
    const auto turnsBefore = pipeline().getTurnsRecorded();
    // Waits on the agent's own counter, which shows that the late callback has run before anything
    // is checked.
    ASSERT_TRUE (runMessageLoopUntil ([this] { return agent->answered == 1; }, 5000));
    ASSERT_TRUE (drainMessages());
    EXPECT_EQ (pipeline().getTurnsRecorded(), turnsBefore);
    EXPECT_FALSE (context->isTurnOpen());

    // A context destroyed while the agent runs.
    context->submit ("how loud is the vocal?");
    // The answer is still posted when the context goes away. The fixture keeps the agent alive,
    // and the callback must cope with its context being gone.
    context.reset();
    ASSERT_TRUE (runMessageLoopUntil ([this] { return agent->answered == 2; }, 5000));
    ASSERT_TRUE (drainMessages());
    // The pipeline belongs to the processor, so its count can still be read and compared after the
    // context is destroyed.
    EXPECT_EQ (pipeline().getTurnsRecorded(), turnsBefore);
}

} // namespace zarvik::test
