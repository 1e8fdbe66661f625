/*
 * Drives agent->post() against a scripted local HTTP server and checks the returned value, the
 * error text and the requests that arrived. A test sets the server's steps with script(), posts,
 * and can then read what came in through requestsOf(). Together the tests cover a good answer, bad
 * bodies and statuses, endpoints that must not be contacted, time limits and cancelling.
 */
#include "ai/ChainAgentRunTestSupport.h"

#include <thread>

namespace zarvik::test
{
namespace
{
const juce::String notSetUp ("Local AI isn't set up yet. Set it up in Settings.");

using ChainAgentPost = ChainAgentRunFixture;
} // namespace

TEST_F (ChainAgentPost, SendsTheBodyAndReturnsTheAnswer)
{
    script (R"([{"message": {"role": "assistant", "content": "Done."}}])");
    const auto body = parse (R"({"model": "m", "messages": [{"role": "user", "content": "add air"}], "stream": false})");
    // Starts non-empty so that the check below proves a success clears the text left by an earlier
    // call.
    juce::String error = "stale";
    const auto answer = agent->post (body, error);
    EXPECT_EQ (error, "");
    EXPECT_EQ (answer["message"]["content"].toString(), "Done.");

    const auto requests = requestsOf ("runtime");
    ASSERT_EQ (requests.size(), 1u);
    EXPECT_EQ (requests[0]["method"].toString(), "POST");
    EXPECT_EQ (requests[0]["path"].toString(), "/api/chat");
    EXPECT_EQ (juce::JSON::toString (parse (requests[0]["body"].toString()), true), juce::JSON::toString (body, true));
}

TEST_F (ChainAgentPost, ClassifiesEveryFailure)
{
    struct Case
    {
        const char* steps;
        juce::String error;
    };
    // The bare word context is the result for an over-long prompt, found by its wording in any
    // letter case and under status 400 or 500 alike; a 500 that says out of memory gets the
    // general text.
    const Case cases[] = {
        { R"([{"raw": "not json"}])", "Local AI returned non-JSON" },
        { R"([{"raw": "[1, 2]"}])", "Local AI returned non-JSON" },
        { R"([{"raw": ""}])", "Local AI returned non-JSON" },
        { R"([{"huge": 1100000}])", "Local AI returned non-JSON" },
        { R"([{"status": 500, "raw": "{\"error\": \"input length EXCEEDS the Context length\"}"}])", "context" },
        { R"([{"status": 400, "raw": "prompt is Too Long"}])", "context" },
        { R"([{"status": 404, "raw": "{\"error\": \"model not found\"}"}])", "The local AI couldn't answer that (error 404)." },
        { R"([{"status": 500, "raw": "out of memory"}])", "The local AI couldn't answer that (error 500)." },
        { R"([{"status": 302, "location": "http://127.0.0.1:1/api/chat", "raw": ""}])",
          "The local AI couldn't answer that (error 302)." },
    };
    for (const auto& c : cases)
    {
        script (c.steps);
        juce::String error;
        agent->post (parse ("{}"), error);
        EXPECT_EQ (error, c.error) << c.steps;
        EXPECT_EQ (requestsOf ("runtime").size(), 1u) << c.steps; // a redirect is not followed
    }

    juce::String error;
    script (R"([{"raw": "[1, 2]"}])");
    EXPECT_TRUE (agent->post (parse ("{}"), error).isArray()); // the parsed value still comes back
}

TEST_F (ChainAgentPost, OnlyTheLoopbackRuntimeIsAsked)
{
    // The literal loopback address over plain http is required, so even localhost is refused. In
    // the @ entry the part before the sign is user info and the real host follows it; the line
    // break would add a header, and 99999 exceeds the port limit of 65535.
    const juce::String endpoints[] = {
        "http://127.0.0.1:" + juce::String (freePort()) + "/api/chat", // nothing listens
        "http://localhost:" + juce::String (port) + "/api/chat",
        "https://127.0.0.1:" + juce::String (port) + "/api/chat",
        "http://127.0.0.1:" + juce::String (port) + "@example.com/api/chat",
        "http://127.0.0.1:" + juce::String (port) + "/api/chat HTTP/1.1\r\nX: y",
        "http://127.0.0.1:99999/api/chat",
        "",
    };
    script (R"([{"message": {"role": "assistant", "content": "Done."}}])");
    for (const auto& e : endpoints)
    {
        agent->endpoint = e;
        juce::String error;
        EXPECT_TRUE (agent->post (parse ("{}"), error).isVoid()) << e;
        EXPECT_EQ (error, notSetUp) << e;
    }
    EXPECT_TRUE (requestsOf ("runtime").empty());
}

TEST_F (ChainAgentPost, ASlowOrEndlessAnswerEndsByTheTimeOut)
{
    agent->timeoutMs = 300;
    // The first script stays silent for 4000 ms and the second keeps sending, so the 300 ms limit
    // has to bound the whole exchange, not just the gap between bytes.
    for (const auto* steps : { R"([{"delay_ms": 4000}])", R"([{"trickle": true}])" })
    {
        script (steps);
        juce::String error;
        const auto started = juce::Time::getMillisecondCounterHiRes();
        EXPECT_TRUE (agent->post (parse ("{}"), error).isVoid()) << steps;
        EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - started, 1500.0) << steps;
        EXPECT_EQ (error, notSetUp) << steps;
    }
}

TEST_F (ChainAgentPost, TheCancelFlagEndsTheWait)
{
    script (R"([{"delay_ms": 4000}])");
    // The poll gives up after 400 rounds of 5 ms, about 2 s, and sets the flag anyway; the 2500 ms
    // bound allows for that wait yet stays below the 4000 ms answer.
    std::thread canceller ([&]
    {
        // Cancel once the stand-in holds the request.
        for (int i = 0; i < 400 && requestsOf ("runtime").empty(); ++i)
            juce::Thread::sleep (5);
        agent->cancelFlag.store (true);
    });
    juce::String error;
    const auto started = juce::Time::getMillisecondCounterHiRes();
    agent->post (parse ("{}"), error);
    const auto took = juce::Time::getMillisecondCounterHiRes() - started;
    // Joined before the locals it captures go away; destroying a joinable std::thread would end
    // the process.
    canceller.join();
    EXPECT_LT (took, 2500.0);
    EXPECT_FALSE (error.isEmpty());
}

} // namespace zarvik::test
