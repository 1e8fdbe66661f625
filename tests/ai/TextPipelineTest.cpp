/*
 * Feeds clauses to a text pipeline and checks the turn handed back, the recorded history and the
 * parameter values left behind. Most tests go through say(), which submits a clause and pumps the
 * message loop; others call execute() with a hand-built route, which skips phrase reading and
 * gives exact control over the requests. Engine, intent and pipeline last for a whole test, so
 * clauses build on one another: the remembered change, the current preset and the history length
 * carry over from one say() to the next.
 */
#include "ai/IntentTestSupport.h"
#include "ai/TextPipeline.h"
#include "support/MessageLoop.h"

#include <cmath>

namespace zarvik::test
{
namespace
{
using PipelineTurn = ai::TextPipeline::Turn;

/** A text pipeline over a real parameter tree, chain intent and request engine. */
struct TextPipelineFixture : IntentFixture
{
    // Declaration order matters: engine and client exist before the pipeline receives their
    // addresses, and they are destroyed after it.
    ai::RequestEngine engine { intent };
    ai::CommandClient client { ai::CommandClient::Config {} };
    // Held by pointer so that a test can destroy the pipeline early while the engine and client it
    // was given stay alive.
    std::unique_ptr<ai::TextPipeline> pipeline = std::make_unique<ai::TextPipeline> (&engine, &intent, &client);

    /** What one submission handed back. */
    struct Said
    {
        int calls = 0;
        bool synchronous = false;
        PipelineTurn turn;
    };

    /** Submits a clause and pumps the message loop until its callback ran, then once more so
        that a second call would show. */
    Said say (const juce::String& clause)
    {
        // Both values are on the heap and captured by value because the callback may run after
        // this function has returned, for instance when the wait below times out. Captured stack
        // variables would be gone by then.
        auto said = std::make_shared<Said>();
        auto inside = std::make_shared<bool> (true);
        pipeline->submit (clause, [said, inside] (const PipelineTurn& t)
        {
            ++said->calls;
            // The flag is still true while submit() is on the stack, so a callback that comes
            // later from the message loop records false here.
            said->synchronous = *inside;
            said->turn = t;
        });
        *inside = false;
        // The condition already holds when the callback ran inside submit(). On a timeout calls
        // stays 0 and turn keeps its defaults, which is why tests check calls before they read the
        // turn.
        runMessageLoopUntil ([said] { return said->calls > 0; }, 5000);
        // EXPECT rather than ASSERT, since the ASSERT macros return without a value and do not
        // compile in a function that returns one.
        EXPECT_TRUE (drainMessages());
        return *said;
    }

    // Values come in paramSpecs() order, so two snapshots compare element by element. The
    // comparison is exact: an untouched parameter must be equal, not merely close.
    std::vector<float> values() const
    {
        std::vector<float> v;
        for (const auto& spec : paramSpecs())
            v.push_back (host.plain (spec.id));
        return v;
    }

    /** A route as a route finder leaves it for the given requests. */
    static ai::TextPipeline::Route routeOf (const std::vector<ai::Request>& requests)
    {
        // The list must not be empty, because front() on an empty vector is undefined. The single
        // request repeats the first of the list, as it does in the turns checked below.
        ai::TextPipeline::Route route;
        route.kind = 0;
        route.handled = true;
        route.requests = requests;
        route.request = requests.front();
        return route;
    }

    static ai::Request bypassOf (const char* target)
    {
        ai::Request r (ai::RequestOp::bypass, target);
        r.on = false;
        return r;
    }

    // The amount stays text, so a caller can pass "nan" or "-inf" and leave the reading of it to
    // the code under test.
    static ai::Request setOf (const char* target, const char* amount)
    {
        ai::Request r (ai::RequestOp::set, target);
        r.amount = amount;
        return r;
    }
};

using TextPipelineTest = TextPipelineFixture;

// Keeps the order of the requests, so one comparison checks both the signs and the place of each
// amount in the plan.
juce::StringArray turnAmounts (const PipelineTurn& turn)
{
    juce::StringArray a;
    for (const auto& r : turn.requests)
        a.add (r.amount);
    return a;
}
} // namespace

//==============================================================================
TEST_F (TextPipelineTest, AVoiceRulesClauseIsOneLocalTurnHandedBackAtOnce)
{
    const auto said = say ("brighter and warmer");
    // ASSERT, because without a callback the turn holds defaults and every check below would fail
    // for the same reason.
    ASSERT_EQ (said.calls, 1);
    EXPECT_TRUE (said.synchronous);
    const auto& t = said.turn;
    EXPECT_EQ (t.text, "brighter and warmer");
    EXPECT_EQ (t.kind, 0u);
    EXPECT_TRUE (t.ruleId.startsWith ("voice:")) << t.ruleId;
    EXPECT_TRUE (t.ok);
    EXPECT_TRUE (t.changed);
    EXPECT_EQ (t.changeCount, 2);
    EXPECT_TRUE (t.changeSetId.startsWith ("cs_")) << t.changeSetId;
    EXPECT_EQ (t.reply, "Brighter, warmer.");
    EXPECT_TRUE (t.handled);
    EXPECT_EQ (t.requests.size(), 2u);
    ASSERT_GE (t.notes.size(), 1);
    EXPECT_EQ (t.notes[0], "Handled locally by the 2.0.8 voice rules (" + t.ruleId + ").");
    EXPECT_TRUE (t.success);
    EXPECT_GE (t.totalMs, t.routeMs);
    // The total is the sum of the two phases and not a separate measurement; the tolerance allows
    // for floating-point rounding alone.
    EXPECT_NEAR (t.totalMs, t.routeMs + t.executeMs, 1e-9);

    ASSERT_EQ (pipeline->getHistory().size(), 1u);
    EXPECT_EQ (pipeline->getHistory().back().reply, t.reply);
}

TEST_F (TextPipelineTest, APhraseLayerClauseIsOneLocalTurnWithTheEnginesTexts)
{
    struct Case
    {
        const char* clause;
        const char* ruleId;
        const char* reply;
        size_t requests;
    };
    // A rule id names one rule per request, joined by plus signs: "make it cold" yields three
    // requests and so "mix-map" three times.
    const Case cases[] = {
        { "brighter", "more-concept", "Brighter.", 1 },
        { "turn off the delay", "named-effect", "201 off.", 1 },
        { "make it cold", "mix-map+mix-map+mix-map", "Darker, harder tuned, more space.", 3 },
    };
    // The cases share one pipeline, so each clause must find something to change in the state left
    // by those before it, and the history ends with three entries.
    for (const auto& c : cases)
    {
        const auto said = say (c.clause);
        ASSERT_EQ (said.calls, 1) << c.clause;
        EXPECT_TRUE (said.synchronous) << c.clause;
        const auto& t = said.turn;
        EXPECT_EQ (t.kind, 0u) << c.clause;
        EXPECT_EQ (t.ruleId, c.ruleId) << c.clause;
        EXPECT_EQ (t.reply, c.reply) << c.clause;
        EXPECT_EQ (t.requests.size(), c.requests) << c.clause;
        EXPECT_TRUE (t.handled && t.ok && t.changed) << c.clause;
        EXPECT_GT (t.changeCount, 0) << c.clause;
        EXPECT_TRUE (t.changeSetId.startsWith ("cs_")) << c.clause;
        EXPECT_TRUE (t.validationText.startsWith ("valid")) << t.validationText;
        EXPECT_TRUE (t.resolutionText.isNotEmpty()) << c.clause;
        EXPECT_TRUE (t.summary.isNotEmpty()) << c.clause;
        EXPECT_EQ (t.request.op, t.requests.front().op) << c.clause;
    }
    EXPECT_EQ (pipeline->getHistory().size(), 3u);
}

TEST_F (TextPipelineTest, LessRepeatsTheRememberedChangeReversedAndAgainRepeatsIt)
{
    // The voice rules answer follow-up words themselves; these are the pipeline's own.
    pipeline->voiceRulesOn = false;

    EXPECT_EQ (turnAmounts (say ("make it cold").turn), (juce::StringArray { "-8", "-10", "+8" }));

    // Reversing flips each sign and keeps the order: -8, -10, +8 becomes +8, +10, -8.
    auto less = say ("less").turn;
    EXPECT_EQ (less.ruleId, "context-followup");
    EXPECT_EQ (turnAmounts (less), (juce::StringArray { "+8", "+10", "-8" }));
    EXPECT_EQ (less.request.utterance, "less");
    EXPECT_TRUE (less.ok && less.changed);

    // The reversed change has become the remembered one, so repeating it gives the same signs as
    // "less" did and does not return to the first plan.
    const auto again = say ("again").turn;
    EXPECT_EQ (again.ruleId, "context-followup");
    EXPECT_EQ (turnAmounts (again), (juce::StringArray { "+8", "+10", "-8" }));

    say ("brighter");
    // An amount given as a word is reversed as a word. This follow-up yields "less" and is itself
    // remembered, so the next "less of that" turns it round again to "more".
    less = say ("a little less").turn;
    EXPECT_EQ (turnAmounts (less), juce::StringArray { "less" });
    EXPECT_EQ (less.reply, "Darker.");
    EXPECT_EQ (turnAmounts (say ("less of that").turn), juce::StringArray { "more" });

    // A low cut is remembered as a step of its frequency.
    say ("remove low end");
    // The repeat has to be relative. Setting the same frequency a second time would change
    // nothing, while a step of +40 moves on from wherever the cut now stands.
    const auto step = say ("do that again").turn;
    ASSERT_EQ (step.requests.size(), 1u);
    EXPECT_EQ (step.request.op, ai::RequestOp::modify);
    EXPECT_EQ (step.request.target, "curve_b1_freq");
    EXPECT_EQ (step.request.amount, "+40");
}

TEST_F (TextPipelineTest, AFollowUpWithNothingToRepeatAsksWhichEffect)
{
    pipeline->voiceRulesOn = false;
    const auto before = values();
    // An ASSERT inside the lambda leaves just the lambda, so one failed case does not keep the
    // later ones from running.
    auto expectQuestion = [&] (const char* clause, const char* why)
    {
        const auto said = say (clause);
        ASSERT_EQ (said.calls, 1) << why;
        EXPECT_EQ (said.turn.kind, 0u) << why;
        EXPECT_EQ (said.turn.reply, "Which effect would you like to change?") << why;
        EXPECT_FALSE (said.turn.ok || said.turn.changed || said.turn.handled) << why;
    };
    expectQuestion ("again", "nothing remembered");
    EXPECT_EQ (values(), before);

    say ("brighter");
    // A change is remembered at this point. It goes stale because the preset is switched directly
    // on the engine, which the pipeline can notice only by comparing presets at the next
    // follow-up.
    engine.handle (ai::Request::applyStyle ("trap", 1.0f)); // another preset, outside the pipeline
    expectQuestion ("more", "the preset changed since");

    // Remembers a fresh change under the current preset, so that clearFollowUps() is the one
    // possible cause of the question.
    say ("warmer");
    pipeline->clearFollowUps();
    expectQuestion ("less", "cleared after a preset load");

    // A voice-rules plan leaves nothing for the pipeline's follow-ups: the rules keep their own.
    say ("warmer");
    // "warmer" was remembered just before, so the closing question proves that the voice-rules
    // turn dropped it, not that there was nothing to drop.
    pipeline->voiceRulesOn = true;
    EXPECT_TRUE (say ("brighter and warmer").turn.ruleId.startsWith ("voice:"));
    pipeline->voiceRulesOn = false;
    expectQuestion ("more", "after a voice-rules plan");
}

TEST_F (TextPipelineTest, SeveralRequestsApplyAllOrNothing)
{
    const auto before = values();
    // The failing part stands between two good ones, so a part applied before it or after it would
    // show up in values().
    auto t = pipeline->execute ("three parts", routeOf ({ ai::Request::modify ("brightness", "+10"), bypassOf ("nomodule"), ai::Request::modify ("warmth", "+10") }));
    EXPECT_FALSE (t.ok);
    EXPECT_FALSE (t.changed);
    EXPECT_EQ (t.changeCount, 0);
    EXPECT_EQ (t.reply, "No module matches \"nomodule\".");
    EXPECT_EQ (t.summary, "Nothing was applied: one part of the request could not be honoured.");
    // Texts produced for the first part must go too, or the turn would describe a change that was
    // not kept.
    EXPECT_TRUE (t.explanation.isEmpty());
    EXPECT_TRUE (t.notes.isEmpty());
    EXPECT_EQ (values(), before);

    // A part that asks a question stops the rest the same way.
    t = pipeline->execute ("two parts", routeOf ({ ai::Request::modify ("brightness", "+10"), ai::Request (ai::RequestOp::set, "out_gain_db") }));
    EXPECT_FALSE (t.ok);
    // The second request sets a value but carries no amount, and that is what raises the question.
    EXPECT_EQ (t.reply, "How much?");
    EXPECT_EQ (t.questions.size(), 1);
    EXPECT_EQ (values(), before);

    // When every part runs, one undo takes the whole clause back.
    t = pipeline->execute ("two parts", routeOf ({ ai::Request::modify ("brightness", "+10"), ai::Request::modify ("warmth", "+10") }));
    EXPECT_TRUE (t.ok && t.changed);
    // Shows that the values really moved; without this the comparison after the undo could hold
    // trivially.
    EXPECT_NE (values(), before);
    engine.undo();
    EXPECT_EQ (values(), before);
}

TEST_F (TextPipelineTest, SeveralRepliesBecomeOneLine)
{
    struct Case
    {
        std::vector<ai::Request> requests;
        const char* reply;
    };
    // A part that moves nothing adds no words: +0 with +10 leaves "Warmer." alone, and two +0
    // parts leave nothing, so "Done." stands in. Two parts with the same word say it once.
    const Case cases[] = {
        { { ai::Request::modify ("brightness", "+10"), ai::Request::modify ("warmth", "+10") }, "Brighter, warmer." },
        { { ai::Request::modify ("brightness", "+0"), ai::Request::modify ("warmth", "+10") }, "Warmer." },
        { { ai::Request::modify ("brightness", "+0"), ai::Request::modify ("warmth", "+0") }, "Done." },
        { { ai::Request::modify ("brightness", "+5"), ai::Request::modify ("brightness", "+5") }, "Brighter." },
    };
    for (const auto& c : cases)
    {
        const auto t = pipeline->execute ("clause", routeOf (c.requests));
        EXPECT_TRUE (t.ok);
        EXPECT_EQ (t.reply, c.reply);
    }
}

TEST_F (TextPipelineTest, APresetLoadOverUnsavedChangesAsksFirst)
{
    auto& rules = pipeline->getVoiceRules();
    bool unsaved = true;
    juce::StringArray loaded;
    // Both hooks refer to locals of this test, so no clause may be submitted once the body has
    // ended.
    rules.hasUnsavedChanges = [&unsaved] { return unsaved; };
    rules.onPresetLoaded = [&loaded] (const juce::String& id) { loaded.add (id); };

    const auto before = values();
    const auto asked = say ("make it sound like a phone").turn;
    EXPECT_EQ (asked.reply, "You have unsaved changes. Say yes to replace them, or no to keep them.");
    EXPECT_FALSE (asked.ok || asked.changed);
    // The preset is parked here while the question is open. The answer "yes" names no preset, so
    // the load depends on this id.
    EXPECT_EQ (rules.pendingPresetId, "telephone");
    EXPECT_EQ (values(), before);
    EXPECT_TRUE (loaded.isEmpty());

    // unsaved is still true here, so the confirmed load has to go through without asking a second
    // time.
    const auto yes = say ("yes").turn;
    EXPECT_TRUE (yes.ruleId.startsWith ("voice:")) << yes.ruleId;
    EXPECT_EQ (intent.presetId, "telephone");

    unsaved = false;
    const auto direct = say ("trap vocal").turn;
    EXPECT_TRUE (direct.ok && direct.changed);
    EXPECT_EQ (intent.presetId, "trap");
    // The hook ran once per actual load and in order; the clause that merely asked added nothing.
    EXPECT_EQ (loaded, (juce::StringArray { "telephone", "trap" }));
}

TEST_F (TextPipelineTest, APresetRequestWithAKeyRunsAsTwoSubmissionsAndOneReply)
{
    // Capitals and the exclamation mark are there on purpose: the rewritten half appears in lower
    // case without punctuation, while the final turn must keep the caller's exact words.
    const juce::String clause ("Load mainstream in the key of A minor!");
    const auto said = say (clause);
    ASSERT_EQ (said.calls, 1);
    EXPECT_EQ (said.turn.text, clause);
    // The literal holds UTF-8 bytes outside ASCII, so it is wrapped explicitly; a juce::String
    // built from a plain char pointer expects ASCII.
    EXPECT_EQ (said.turn.reply, juce::CharPointer_UTF8 ("Zelvo \xe2\x80\x94 Mainstream. Key's A minor."));
    EXPECT_EQ (intent.presetId, "store.the-mainstream-preset");

    const auto& history = pipeline->getHistory();
    // The first entry is the preset half under its rewritten text. The second is the turn the
    // callback received, with the caller's text and the joined reply.
    ASSERT_EQ (history.size(), 2u);
    EXPECT_EQ (history[0].text, "load mainstream");
    EXPECT_EQ (history[1].text, clause);
    EXPECT_EQ (history[1].reply, said.turn.reply);

    // Without a key the one turn carries the caller's words.
    const auto plain = say ("give me a preset");
    ASSERT_EQ (plain.calls, 1);
    EXPECT_EQ (plain.turn.text, "give me a preset");
    EXPECT_EQ (pipeline->getHistory().back().text, "give me a preset");
    EXPECT_EQ (pipeline->getHistory().size(), 3u);
}

TEST_F (TextPipelineTest, RewriteReadsPresetLoadsAndKeys)
{
    struct Case
    {
        const char* clause;
        bool present;
        const char* first;
        const char* second;
    };
    // A clause that asks for a preset without naming one falls back to "load Mainstream". "load
    // trap" alone needs no rewrite, but the same words with a key do, because they must be split
    // in two.
    const Case cases[] = {
        { "load the mainstream preset in the key of a minor", true, "load the mainstream preset", "set the key to a minor" },
        { "Load Mainstream, in key of C# major.", true, "load mainstream", "set the key to c# major" },
        { "load trap in c major", true, "load trap", "set the key to c major" },
        { "give me a preset", true, "load Mainstream", "" },
        { "hook me up with a preset", true, "load Mainstream", "" },
        { "load trap", false, "", "" },                                   // the phrase layer reads it as it is
        { "load trap in the key of a minor?", false, "", "" },            // a question
        { "what preset is in the key of a minor", false, "", "" },
        { "help me load trap in a minor", false, "", "" },
        { "play it in the key of a minor", false, "", "" },               // no load word
        { "reset and load trap in a minor", false, "", "" },
        { "load the preset from scratch", false, "", "" },
        { "", false, "", "" },
        { "   ", false, "", "" },
    };
    for (const auto& c : cases)
    {
        const auto r = ai::TextPipeline::rewrite (c.clause);
        EXPECT_EQ (r.present, c.present) << c.clause;
        // The halves are compared when both sides agree that there is a rewrite; the empty strings
        // in the other rows are placeholders and go unchecked.
        if (r.present && c.present)
        {
            EXPECT_EQ (r.first, c.first) << c.clause;
            EXPECT_EQ (r.second, c.second) << c.clause;
        }
    }

    // A key of more than 24 characters, or without major or minor, is no key command.
    for (const auto* clause : { "load trap in the key of a minor with a longer tail", "load the trap preset in the key of c" })
        EXPECT_TRUE (ai::TextPipeline::rewrite (clause).second.isEmpty()) << clause;
}

TEST_F (TextPipelineTest, ARewrittenClauseIsRewrittenOnce)
{
    // Each half is submitted as it is: a half that would itself read as a rewrite is not
    // rewritten again, so every rewritten clause ends in at most two turns and one callback.
    const char* clauses[] = { "load trap in c major", "give me a preset", "load the mainstream preset in the key of a minor",
                              "hook me up with a preset in the key of e major" };
    // Length of the history before the next clause. All clauses share one pipeline, so the
    // expected size is this number plus what the clause adds.
    size_t entries = 0;
    for (const auto* clause : clauses)
    {
        const auto rewritten = ai::TextPipeline::rewrite (clause);
        ASSERT_TRUE (rewritten.present) << clause;
        const auto said = say (clause);
        EXPECT_EQ (said.calls, 1) << clause;
        const auto& history = pipeline->getHistory();
        // Taken from the rewrite itself: "load trap in c major" has a key half and adds two turns,
        // "give me a preset" has none and adds one.
        const size_t added = rewritten.second.isEmpty() ? 1u : 2u;
        ASSERT_EQ (history.size(), entries + added) << clause;
        // With a single turn the entry carries the caller's words and not the rewritten text, so
        // there is no first half to look for.
        if (added == 2)
        {
            EXPECT_EQ (history[entries].text, rewritten.first) << clause;
        }
        EXPECT_EQ (history.back().text, clause);
        entries = history.size();
    }
}

TEST_F (TextPipelineTest, TheHistoryKeepsTheNewest200Turns)
{
    PipelineTurn marker;
    marker.text = "oldest";
    pipeline->appendTurn (marker);
    // The marker and these turns make 201, one more than the history keeps, so the marker must be
    // the entry that drops out.
    for (int i = 0; i < 200; ++i)
        say ("bypass the gate");
    const auto& history = pipeline->getHistory();
    ASSERT_EQ (history.size(), 200u);
    EXPECT_EQ (history.front().text, "bypass the gate");
    // One more turn on a full history must push out one entry and leave the size as it was.
    say ("bypass the gate");
    EXPECT_EQ (pipeline->getHistory().size(), 200u);
}

TEST_F (TextPipelineTest, AClauseNoLocalRouteTakesIsAnsweredLaterFromThePool)
{
    const auto said = say ("hello there");
    ASSERT_EQ (said.calls, 1);
    EXPECT_FALSE (said.synchronous);
    EXPECT_NE (said.turn.kind, 0u);
    // Nothing was done, yet the reply must not be empty: the user gets an answer to every clause,
    // also one that cannot be carried out.
    EXPECT_FALSE (said.turn.ok || said.turn.changed);
    EXPECT_TRUE (said.turn.reply.isNotEmpty());
    EXPECT_EQ (pipeline->getHistory().size(), 1u);
}

TEST_F (TextPipelineTest, NoCallbackRunsAfterTearDown)
{
    // Shared ownership keeps the counter valid for a callback that would run late, so a failure
    // shows as a count and not as a bad write.
    auto calls = std::make_shared<int> (0);
    for (const auto* clause : { "hello there", "what is this", "one more thing" })
        pipeline->submit (clause, [calls] (const PipelineTurn&) { ++*calls; });
    // The loop has not been pumped since the submissions, so answers that depend on it are still
    // outstanding when the pipeline goes.
    pipeline.reset();
    // Pumped twice, so that a message posted while the first round was handled is delivered as
    // well.
    EXPECT_TRUE (drainMessages());
    EXPECT_TRUE (drainMessages());
    EXPECT_EQ (*calls, 0);
}

TEST_F (TextPipelineTest, BadInputGivesOneClearTurnAndChangesNothing)
{
    const auto before = values();
    // The third clause repeats words that have an effect in short clauses, such as "load", "key"
    // and "brighter", 800 times over; it must not lead to a partial change. The last two hold
    // UTF-8 text outside ASCII.
    const juce::String clauses[] = {
        "",
        "   \t\n ",
        juce::String::repeatedString ("load the preset in the key of a minor and make it brighter ", 800),
        juce::String::repeatedString ("x", 60000),
        juce::CharPointer_UTF8 ("\xd1\x81\xd0\xb4\xd0\xb5\xd0\xbb\xd0\xb0\xd0\xb9 \xd0\xbc\xd1\x8f\xd0\xb3\xd1\x87\xd0\xb5"),
        juce::CharPointer_UTF8 ("\xf0\x9f\x8e\xa4\xf0\x9f\x8e\xa4 \xe2\x80\x94 \xe2\x80\x99"),
    };
    for (const auto& clause : clauses)
    {
        const auto said = say (clause);
        EXPECT_EQ (said.calls, 1) << clause.substring (0, 40);
        EXPECT_TRUE (said.turn.reply.isNotEmpty()) << clause.substring (0, 40);
        EXPECT_FALSE (said.turn.changed) << clause.substring (0, 40);
        // Compares the values themselves as well, since the changed flag is no more than the
        // turn's own account.
        EXPECT_EQ (values(), before) << clause.substring (0, 40);
    }
}

TEST_F (TextPipelineTest, NonFiniteAmountsNeverReachAParameter)
{
    const auto before = values();
    // The last case puts a valid +10 before the bad amount. The values must still match, so the
    // valid part may not stay applied.
    const std::vector<std::vector<ai::Request>> cases = {
        { ai::Request::modify ("brightness", "nan") },
        { ai::Request::modify ("warmth", "inf") },
        { setOf ("out_gain_db", "-inf") },
        { setOf ("out_gain_db", "inf") },
        { ai::Request::modify ("brightness", "+10"), setOf ("comp_ratio", "nan") },
    };
    for (const auto& requests : cases)
    {
        const auto t = pipeline->execute ("clause", routeOf (requests));
        EXPECT_FALSE (t.ok) << requests.back().amount;
        EXPECT_EQ (values(), before) << requests.back().amount;
    }
    // Names the parameter that went wrong, which a failed comparison of whole vectors does not do.
    for (const auto& spec : paramSpecs())
        EXPECT_TRUE (std::isfinite (host.plain (spec.id))) << spec.id;
}

} // namespace zarvik::test
