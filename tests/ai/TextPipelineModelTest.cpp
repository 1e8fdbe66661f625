#include "ai/CommandServerStandIn.h"
#include "ai/IntentTestSupport.h"
#include "ai/TextPipeline.h"
#include "support/MessageLoop.h"

#include <juce_events/juce_events.h>

namespace zarvik::test
{
namespace
{
using ModelPathTurn = ai::TextPipeline::Turn;

// The order matters as well as the text, since the rotation tests step through these arrays by
// index.
const char* const expectedGreetings[] = { "Yo. Let's cook.", "What artist you want?", "Session's live.", "Ready to record.",
                                          "Name an artist.",  "We in the booth.",      "What's good?",    "Talk to me." };
const char* const expectedFallbacks[] = { "I don't understand.",         "I don't know what you mean.", "Sorry, I don't understand that.",
                                          "I'm not sure what you mean.", "I didn't understand that.",   "Sorry, I don't know what you mean." };

// The array length is deduced from the argument, so the tables above can grow without a separate
// count. Returns -1 when the line is not listed.
template <size_t n>
int indexAmong (const char* const (&lines)[n], const juce::String& line)
{
    for (size_t i = 0; i < n; ++i)
        if (line == lines[i])
            return (int) i;
    return -1;
}

/** A text pipeline over a real parameter tree and request engine whose command client talks to
    the stand-in. */
struct ModelPathFixture : IntentFixture
{
    // Declared ahead of the client and the pipeline, so the server outlives both when members are
    // destroyed in reverse order.
    CommandServerStandIn server;
    ai::RequestEngine engine { intent };
    std::unique_ptr<ai::CommandClient> client;
    // Holds raw pointers to the engine, the intent object and the client, so it has to be
    // destroyed before them.
    std::unique_ptr<ai::TextPipeline> pipeline;

    void SetUp() override
    {
        // A fatal failure here makes gtest skip the test body, so no test runs against a server
        // that did not start.
        ASSERT_EQ (server.error(), "");
        ai::CommandClient::Config config;
        config.baseUrl = server.baseUrl();
        config.timeoutMs = 5000; // generous: a loaded machine may answer slowly
        client = std::make_unique<ai::CommandClient> (config);
        pipeline = std::make_unique<ai::TextPipeline> (&engine, &intent, client.get());
    }

    // Ends the pipeline while the objects it points to are still alive. Resetting it again after a
    // test has already done so is harmless.
    void TearDown() override { pipeline.reset(); }

    struct Said
    {
        int calls = 0;
        bool onMessageThread = false;
        ModelPathTurn turn;
    };

    // Submits one clause and blocks, pumping messages, until its turn arrives. The result is a
    // copy, so callers can keep it across later calls.
    Said say (const juce::String& clause)
    {
        // Shared with the callback, so one that fires after the wait has given up still writes to
        // live memory and not to a finished stack frame.
        auto said = std::make_shared<Said>();
        pipeline->submit (clause, [said] (const ModelPathTurn& t)
        {
            ++said->calls;
            // Has to be asked inside the callback, the one place where the delivering thread is
            // the current one.
            said->onMessageThread = juce::MessageManager::existsAndIsCurrentThread();
            said->turn = t;
        });
        runMessageLoopUntil ([said] { return said->calls > 0; }, 10000);
        // Handles what is still queued before returning, so a second callback for the same clause
        // would show up in calls.
        EXPECT_TRUE (drainMessages());
        return *said;
    }

    // Plain values in spec order, so two snapshots can be compared as whole vectors and any
    // changed parameter shows.
    std::vector<float> values() const
    {
        std::vector<float> v;
        for (const auto& spec : paramSpecs())
            v.push_back (host.plain (spec.id));
        return v;
    }
};

using TextPipelineModelTest = ModelPathFixture;
} // namespace

//==============================================================================
TEST_F (TextPipelineModelTest, WithTheModelPathOffGreetingsRotate)
{
    // Nine greetings against eight lines, so the last one must wrap round to the first reply. The
    // variants also show that case and punctuation are ignored.
    const juce::String clauses[] = { "Hey, PLIM!", "hello", "YO", "hi", "hey", "Hello plim.", "hey plim", "hello?", "Hey Plim" };
    // The starting line is not fixed; the first reply sets it, and later replies are checked
    // relative to it.
    int first = -1;
    for (int i = 0; i < (int) std::size (clauses); ++i)
    {
        const auto said = say (clauses[i]);
        ASSERT_EQ (said.calls, 1) << clauses[i];
        EXPECT_EQ (said.turn.kind, 2u) << clauses[i];
        EXPECT_EQ (said.turn.detail, "Model disabled; no fast-path rule matched") << clauses[i];
        // One combined check: the turn passes only when none of the three flags is set.
        EXPECT_FALSE (said.turn.ok || said.turn.changed || said.turn.handled) << clauses[i];
        if (i == 0)
        {
            first = indexAmong (expectedGreetings, said.turn.reply);
            ASSERT_GE (first, 0) << said.turn.reply;
        }
        EXPECT_EQ (said.turn.reply, expectedGreetings[(size_t) (first + i) % std::size (expectedGreetings)]) << clauses[i];
    }
    // The path is off without the test having set it, and even nine unmatched clauses must not
    // reach the server.
    EXPECT_TRUE (server.requests().empty());
}

TEST_F (TextPipelineModelTest, WithTheModelPathOffSmallTalkAnswersFixedLines)
{
    struct Case
    {
        const char* clause;
        const char* reply;
    };
    const Case cases[] = {
        { "Thanks!", "Bet. We still cooking." },
        { "ok thank you so much", "Bet. We still cooking." },
        { "Can you hear me?", "Got you. Name an artist or a fix." },
        { "check, check", "Got you. Name an artist or a fix." },
        { "Testing...", "Got you. Name an artist or a fix." },
    };
    for (const auto& c : cases)
    {
        const auto said = say (c.clause);
        EXPECT_EQ (said.turn.kind, 2u) << c.clause;
        EXPECT_EQ (said.turn.reply, c.reply) << c.clause;
        EXPECT_EQ (said.turn.detail, "Model disabled; no fast-path rule matched") << c.clause;
    }

    // "testing" and "check check" must be the whole clause: with more words they fall through.
    const auto said = say ("testing the zorbly thing");
    // Which line comes up depends on where the rotation stands, so any listed fallback passes.
    EXPECT_GE (indexAmong (expectedFallbacks, said.turn.reply), 0) << said.turn.reply;
}

TEST_F (TextPipelineModelTest, WithTheModelPathOffFallbackLinesRotate)
{
    // Seven meaningless clauses over six lines: the seventh expects index (first + 6) % 6, the
    // first line again.
    const char* const clauses[] = { "blorp", "zorbly wumpus", "qwerty uiop", "frobnicate the gizmo", "xyzzy", "plugh plover", "blorp again" };
    int first = -1;
    for (int i = 0; i < (int) std::size (clauses); ++i)
    {
        const auto said = say (clauses[i]);
        EXPECT_EQ (said.turn.kind, 2u) << clauses[i];
        if (i == 0)
        {
            first = indexAmong (expectedFallbacks, said.turn.reply);
            ASSERT_GE (first, 0) << said.turn.reply;
        }
        EXPECT_EQ (said.turn.reply, expectedFallbacks[(size_t) (first + i) % std::size (expectedFallbacks)]) << clauses[i];
    }
}

TEST_F (TextPipelineModelTest, TheServersRequestsRunOnTheMessageThreadAsOneTurn)
{
    pipeline->modelPathOn = true;
    const auto before = values();
    // The answer has to be scripted before the clause is submitted, or the request could arrive
    // with nothing prepared for it.
    ASSERT_TRUE (server.script (R"([{"json": {"provider": "stand-in", "model": "m-1", "requests": [
        {"op": "modify", "target": "brightness", "amount": "+10"}, {"op": "modify", "target": "warmth", "amount": "+10"}]}}])"));
    const auto said = say ("zorbly the wumpus");
    ASSERT_EQ (said.calls, 1);
    EXPECT_TRUE (said.onMessageThread);
    const auto& t = said.turn;
    EXPECT_EQ (t.kind, 1u);
    EXPECT_TRUE (t.handled && t.ok && t.changed);
    EXPECT_EQ (t.requests.size(), 2u);
    EXPECT_EQ (t.reply, "Brighter, warmer.");
    EXPECT_EQ (t.provider, "stand-in");
    EXPECT_EQ (t.model, "m-1");
    EXPECT_TRUE (t.rawReply.contains ("brightness"));
    EXPECT_EQ (t.detail, "");
    EXPECT_EQ (pipeline->getHistory().size(), 1u);

    // The body is recorded as text, so it is parsed again to check that the clause went out
    // unaltered together with a context object.
    const auto sent = server.requests();
    ASSERT_EQ (sent.size(), 1u);
    const auto body = juce::JSON::parse (sent[0]["body"].toString());
    EXPECT_EQ (body["utterance"].toString(), "zorbly the wumpus");
    EXPECT_TRUE (body["context"].getDynamicObject() != nullptr);

    // Proves that the turn really changed something; without it the undo check below could pass on
    // a turn that did nothing.
    EXPECT_NE (values(), before);
    engine.undo();
    EXPECT_EQ (values(), before) << "one undo takes the whole turn back";
}

TEST_F (TextPipelineModelTest, EveryServerOutcomeEndsAsAReplyAndRunsNothingElse)
{
    pipeline->modelPathOn = true;
    // The detail holds the diagnostic text and the reply is what the user is told. A null detail
    // stands for the no-response message, which contains an address known only at run time. In
    // these rows kind is 1 where the server answered, even with a 503, and 2 where the connection
    // was dropped.
    struct Case
    {
        const char* step;
        std::uint32_t kind;
        const char* detail;
        const char* reply;
    };
    const Case cases[] = {
        { R"({"json": {"status": "unsupported", "reason": "No tape here."}})", 1, "unsupported: No tape here.",
          "I don't know how to do that yet. Try saying, add a little reverb." },
        { R"({"json": {"status": "clarify", "question": "lead or backing vocal?"}})", 1, "clarify: lead or backing vocal?", "Lead or backing vocal?" },
        { R"({"json": {"status": "clarify"}})", 1, "clarify: ", "Didn't get that." },
        { R"({"json": {"requests": [{"op": "undo"}, {"op": "undo"}, {"op": "undo"}, {"op": "undo"}, {"op": "undo"}]}})", 1,
          "Reply carried 5 requests", "That's a lot at once." },
        { R"({"json": {"request": {"op": "set", "target": "out_gain_db", "amount": "6"}}})", 1,
          "Reply named the parameter id \"out_gain_db\" directly", "Didn't get that." },
        { R"({"status": 503, "json": {"error": "warming up"}})", 1, "HTTP 503: warming up", "AI unavailable." },
        { R"({"text": "not json at all"})", 1, "Reply was not JSON (HTTP 200)", "Didn't get that." },
        { R"({"drop": true})", 2, nullptr, "AI is offline. Direct commands still work." },
    };
    // Taken once before the loop, so a change leaking from any case also fails the cases after it.
    const auto before = values();
    for (const auto& c : cases)
    {
        // One step is scripted per clause, so every case gets its own answer. A question from the
        // server comes back with its first letter capitalised, and one that is missing falls back
        // to the general reply.
        ASSERT_TRUE (server.script ("[" + juce::String (c.step) + "]"));
        const auto said = say ("zorbly the wumpus");
        ASSERT_EQ (said.calls, 1) << c.step;
        const auto& t = said.turn;
        EXPECT_EQ (t.kind, c.kind) << c.step;
        EXPECT_EQ (t.detail, c.detail != nullptr ? juce::String (c.detail) : "No response from " + server.baseUrl()) << c.step;
        EXPECT_EQ (t.reply, c.reply) << c.step;
        EXPECT_FALSE (t.ok || t.changed || t.handled) << c.step;
        EXPECT_EQ (values(), before) << c.step;
    }
}

TEST_F (TextPipelineModelTest, AnUnreachableServerIsOffline)
{
    pipeline->modelPathOn = true;
    // Changing the config after construction works because the client uses its current value when
    // it sends, and the detail text quotes the same address.
    client->config.baseUrl = "http://127.0.0.1:" + juce::String (CommandServerStandIn::closedPort());
    const auto said = say ("zorbly the wumpus");
    EXPECT_EQ (said.turn.kind, 2u);
    EXPECT_EQ (said.turn.reply, "AI is offline. Direct commands still work.");
    EXPECT_EQ (said.turn.detail, "No response from " + client->config.baseUrl);
}

TEST_F (TextPipelineModelTest, TearDownDuringAStalledRequestEndsItAndCallsNothing)
{
    pipeline->modelPathOn = true;
    // Far longer than the test may take, so a quick finish must come from the teardown and not
    // from the request timing out.
    client->config.timeoutMs = 60000;
    ASSERT_TRUE (server.script (R"([{"stall": true}])"));
    // Owned jointly with the callback, so the count stays valid however long the pipeline keeps
    // the callback.
    auto calls = std::make_shared<int> (0);
    pipeline->submit ("zorbly the wumpus", [calls] (const ModelPathTurn&) { ++*calls; });
    // Waits until the server has received the request, so that the reset below hits one that is in
    // flight and not one still queued.
    ASSERT_TRUE (runMessageLoopUntil ([this] { return ! server.requests().empty(); }, 10000));

    const auto start = juce::Time::getMillisecondCounterHiRes();
    // Destroys the pipeline during the request, and the time measured around it is how long the
    // destructor blocks.
    pipeline.reset();
    const auto took = juce::Time::getMillisecondCounterHiRes() - start;
    EXPECT_LT (took, 1000.0) << "well inside the pool's " << ai::TextPipeline::stopWaitMs << " ms";
    // A callback posted before or during the teardown would run here and be counted, so the zero
    // is checked only after the queue is empty.
    EXPECT_TRUE (drainMessages());
    EXPECT_EQ (*calls, 0);
}

} // namespace zarvik::test
