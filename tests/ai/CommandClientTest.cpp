#include "ai/CommandClient.h"
#include "ai/CommandServerStandIn.h"
#include "support/MessageLoop.h"

#include <gtest/gtest.h>

#include <limits>
#include <thread>

namespace zarvik::test
{
namespace
{
using ai::CommandClient;

/** A client of the stand-in with short waits. */
struct CommandClientFixture : ::testing::Test
{
    CommandServerStandIn server;
    std::unique_ptr<CommandClient> client;

    void SetUp() override
    {
        ASSERT_EQ (server.error(), "");
        CommandClient::Config config;
        config.baseUrl = server.baseUrl();
        config.timeoutMs = 5000; // generous: a loaded machine may answer slowly
        client = std::make_unique<CommandClient> (config);
    }

    static juce::var contextObject()
    {
        auto* o = new juce::DynamicObject();
        o->setProperty ("preset", "Clean Pop");
        o->setProperty ("gain", 1.5);
        return juce::var (o);
    }

    CommandClient::Result ask (const juce::String& clause = "make it shine") { return client->command (clause, contextObject()); }

    /** Runs `n` sends that get no response. */
    void failSends (int n)
    {
        juce::Array<juce::var> drops;
        for (int i = 0; i < n; ++i)
            drops.add (juce::JSON::parse ("{\"drop\": true}"));
        ASSERT_TRUE (server.scriptSteps (juce::var (drops)));
        for (int i = 0; i < n; ++i)
        {
            const auto r = ask();
            ASSERT_EQ (r.kind, CommandClient::offlineKind);
            ASSERT_EQ (r.detail, "No response from " + server.baseUrl());
        }
    }
};

using CommandClientTest = CommandClientFixture;
} // namespace

//==============================================================================
TEST_F (CommandClientTest, TheRequestCarriesTheWireHeadersAndOneLineOfJson)
{
    struct Case
    {
        const char* model;
        const char* token;
    };
    const Case cases[] = { { "", "" }, { "tiny-voice", "t0ken-for-tests" } };
    for (const auto& c : cases)
    {
        client->config.model = c.model;
        client->config.token = c.token;
        const auto before = server.requests().size();
        ASSERT_TRUE (server.script (R"([{"json": {"request": {"op": "modify", "target": "brightness", "amount": "+10"}}}])"));
        const auto r = ask ("make it shine");
        EXPECT_EQ (r.kind, CommandClient::requestsKind) << r.detail;

        const auto requests = server.requests();
        ASSERT_EQ (requests.size(), before + 1);
        const auto& sent = requests.back();
        EXPECT_EQ (sent["method"].toString(), "POST");
        EXPECT_EQ (sent["path"].toString(), "/v1/ai/command");
        EXPECT_EQ (CommandServerStandIn::header (sent, "Content-Type").toString(), "application/json");
        EXPECT_EQ (CommandServerStandIn::header (sent, "Accept").toString(), "application/json");
        EXPECT_EQ (CommandServerStandIn::header (sent, "X-Plim-Wire-Version").toString(), "2");

        juce::StringArray ours;
        for (const auto& name : CommandServerStandIn::headerNames (sent))
            if (juce::StringArray { "content-type", "accept", "x-plim-wire-version", "authorization" }.contains (name.toLowerCase()))
                ours.add (name.toLowerCase());
        if (juce::String (c.token).isEmpty())
        {
            EXPECT_TRUE (CommandServerStandIn::header (sent, "Authorization").isVoid());
            EXPECT_EQ (ours.joinIntoString (","), "content-type,accept,x-plim-wire-version");
        }
        else
        {
            EXPECT_EQ (CommandServerStandIn::header (sent, "Authorization").toString(), "Bearer t0ken-for-tests");
            EXPECT_EQ (ours.joinIntoString (","), "content-type,accept,x-plim-wire-version,authorization");
        }

        const auto bodyText = sent["body"].toString();
        EXPECT_FALSE (bodyText.containsAnyOf ("\r\n")) << bodyText;
        const auto body = juce::JSON::parse (bodyText);
        auto* object = body.getDynamicObject();
        ASSERT_NE (object, nullptr) << bodyText;
        juce::StringArray keys;
        for (const auto& p : object->getProperties())
            keys.add (p.name.toString());
        EXPECT_EQ (body["schema_version"], juce::var (2));
        EXPECT_EQ (body["utterance"].toString(), "make it shine");
        EXPECT_EQ (body["context"]["preset"].toString(), "Clean Pop");
        EXPECT_DOUBLE_EQ ((double) body["context"]["gain"], 1.5);
        if (juce::String (c.model).isEmpty())
        {
            EXPECT_EQ (keys.joinIntoString (","), "schema_version,utterance,context");
        }
        else
        {
            EXPECT_EQ (keys.joinIntoString (","), "schema_version,utterance,context,model");
            EXPECT_EQ (body["model"].toString(), "tiny-voice");
        }
    }
}

TEST_F (CommandClientTest, EveryReplyGetsItsKindMessageAndDetail)
{
    struct Case
    {
        const char* name;
        const char* step;
        std::int32_t kind;
        const char* message;
        const char* detail;
        int requests;
    };
    const Case cases[] = {
        { "one request object", R"({"json": {"request": {"op": "modify", "target": "brightness", "amount": "+10"}}})", 0, "", "", 1 },
        { "four requests",
          R"({"json": {"requests": [{"op": "modify", "target": "brightness", "amount": "+10"}, {"op": "modify", "target": "warmth", "amount": "+5"},
                                    {"op": "bypass", "target": "gate", "on": false}, {"op": "undo"}]}})",
          0, "", "", 4 },
        { "five requests", R"({"json": {"requests": [{"op": "undo"}, {"op": "undo"}, {"op": "undo"}, {"op": "undo"}, {"op": "undo"}]}})", 4,
          "That's a lot at once.", "Reply carried 5 requests", 0 },
        { "clarify", R"({"json": {"status": "clarify", "question": "Which vocal, lead or backing?"}})", 2, "Which vocal, lead or backing?",
          "Which vocal, lead or backing?", 0 },
        { "unsupported", R"({"json": {"status": "unsupported", "reason": "No tape machine here."}})", 1, "No tape machine here.",
          "No tape machine here.", 0 },
        { "server error", R"({"status": 503, "json": {"error": "model loading"}})", 5, "AI unavailable.", "HTTP 503: model loading", 0 },
        { "client error without text", R"({"status": 404, "json": {"error": 7}})", 5, "AI unavailable.", "HTTP 404: ", 0 },
        { "error page", R"({"status": 500, "text": "<html>oops</html>"})", 4, "Didn't get that.", "Reply was not JSON (HTTP 500)", 0 },
        { "not json", R"({"text": "sure thing"})", 4, "Didn't get that.", "Reply was not JSON (HTTP 200)", 0 },
        { "json array", R"({"json": [{"op": "undo"}]})", 4, "Didn't get that.", "Reply was not JSON (HTTP 200)", 0 },
        { "json text", R"({"json": "undo"})", 4, "Didn't get that.", "Reply was not JSON (HTTP 200)", 0 },
        { "empty object", R"({"json": {}})", 4, "Didn't get that.", "Reply carried no request object", 0 },
        { "empty list", R"({"json": {"requests": [], "request": {"op": "undo"}}})", 4, "Didn't get that.", "Reply carried no request object", 0 },
        { "list of texts", R"({"json": {"requests": ["undo"]}})", 4, "Didn't get that.", "Reply carried no request object", 0 },
        { "requests not a list", R"({"json": {"requests": {"op": "undo"}}})", 4, "Didn't get that.", "Reply carried no request object", 0 },
        { "unknown operation", R"({"json": {"requests": [{"op": "teleport", "target": "moon"}]}})", 4, "Didn't get that.",
          "Unknown operation \"teleport\"", 0 },
        { "bad element after a good one", R"({"json": {"requests": [{"op": "undo"}, {"op": "levitate"}]}})", 4, "Didn't get that.",
          "Unknown operation \"levitate\"", 0 },
        { "element not an object", R"({"json": {"requests": [{"op": "undo"}, 12]}})", 4, "Didn't get that.", "Unknown operation \"\"", 0 },
        { "raw parameter id", R"({"json": {"request": {"op": "set", "target": "out_gain_db", "amount": "-3"}}})", 4, "Didn't get that.",
          "Reply named the parameter id \"out_gain_db\" directly", 0 },
        { "redirect not followed", R"({"redirect": true})", 4, "Didn't get that.", "Reply carried no request object", 0 },
    };
    for (const auto& c : cases)
    {
        // Any response closes the circuit, whatever it says.
        client->failures = 2;
        client->openedAt = 0;
        const auto before = server.requests().size();
        ASSERT_TRUE (server.script ("[" + juce::String (c.step) + "]")) << c.name;
        const auto r = ask ("shine it up");
        EXPECT_EQ (server.requests().size(), before + 1) << c.name;
        EXPECT_EQ (r.kind, c.kind) << c.name;
        EXPECT_EQ (r.message, c.message) << c.name;
        EXPECT_EQ (r.detail, c.detail) << c.name;
        EXPECT_EQ ((int) r.requests.size(), c.requests) << c.name;
        EXPECT_EQ (client->failures, 0) << c.name;
        EXPECT_EQ (client->openedAt, 0) << c.name;
        EXPECT_TRUE (r.rawReply.isNotEmpty()) << c.name;
        EXPECT_GE (r.elapsedMs, 0.0) << c.name;
        if (c.requests > 0)
        {
            EXPECT_EQ (r.request.op, r.requests.front().op) << c.name;
            for (const auto& request : r.requests)
                EXPECT_EQ (request.utterance, "shine it up") << c.name;
        }
        else
        {
            EXPECT_EQ (r.request.op, ai::RequestOp::unknown) << c.name;
        }
    }
}

TEST_F (CommandClientTest, TheRepliesOwnFieldsAreReadOnlyWithTheirTypes)
{
    struct Case
    {
        const char* reply;
        const char* provider;
        const char* model;
        double serverMs;
        std::int32_t promptTokens;
    };
    const Case cases[] = {
        { R"({"provider": "stand-in", "model": "m-1", "ms": 12.5, "prompt_tokens": 33.9, "request": {"op": "undo"}})", "stand-in", "m-1", 12.5, 33 },
        { R"({"provider": 5, "model": ["m"], "ms": "fast", "prompt_tokens": -7.8, "request": {"op": "undo"}})", "", "", 0.0, -7 },
        { R"({"prompt_tokens": 1e30, "ms": 1e400, "request": {"op": "undo"}})", "", "", 0.0, std::numeric_limits<std::int32_t>::max() },
        { R"({"status": 404, "request": {"op": "undo"}})", "", "", 0.0, 0 },
    };
    for (const auto& c : cases)
    {
        ASSERT_TRUE (server.script (juce::String ("[{\"text\": ") + juce::JSON::toString (juce::String (c.reply)) + "}]"));
        const auto r = ask();
        EXPECT_EQ (r.kind, CommandClient::requestsKind) << c.reply << " " << r.detail;
        EXPECT_EQ (r.provider, c.provider) << c.reply;
        EXPECT_EQ (r.model, c.model) << c.reply;
        EXPECT_EQ (r.serverMs, c.serverMs) << c.reply;
        EXPECT_EQ (r.promptTokens, c.promptTokens) << c.reply;
        EXPECT_EQ (r.rawReply, c.reply);
    }
}

TEST_F (CommandClientTest, AReplyNestedTooDeeplyIsUnusableNotACrash)
{
    const auto deep = juce::String::repeatedString ("[", 200000) + juce::String::repeatedString ("]", 200000);
    ASSERT_TRUE (server.script (juce::String ("[{\"text\": ") + juce::JSON::toString (deep) + "}]"));
    const auto r = ask();
    EXPECT_EQ (r.kind, CommandClient::unusableKind);
    EXPECT_EQ (r.detail, "Reply was not JSON (HTTP 200)");
}

TEST_F (CommandClientTest, TheReplyBodyIsCappedAtOneMebibyte)
{
    struct Case
    {
        int bytes;
        std::int32_t kind;
        const char* detail;
    };
    const Case cases[] = {
        { CommandClient::maxReplyBytes, 0, "" },
        { 2 * CommandClient::maxReplyBytes, 4, "Reply was longer than 1048576 bytes" },
    };
    for (const auto& c : cases)
    {
        client->failures = 1;
        ASSERT_TRUE (server.script ("[{\"bytes\": " + juce::String (c.bytes) + "}]"));
        const auto r = ask();
        EXPECT_EQ (r.kind, c.kind) << c.bytes;
        EXPECT_EQ (r.detail, c.detail) << c.bytes;
        EXPECT_EQ (client->failures, 0) << "the server did answer";
    }
}

TEST_F (CommandClientTest, NoResponseIsOfflineAndTheAddressShownHasNoCredentials)
{
    const auto port = juce::String (CommandServerStandIn::closedPort());
    struct Case
    {
        juce::String baseUrl;
        juce::String shown;
    };
    const Case cases[] = {
        { "http://127.0.0.1:" + port, "http://127.0.0.1:" + port },
        { "http://alice:s3cret-pass@127.0.0.1:" + port + "/api", "http://127.0.0.1:" + port + "/api" },
        { "https://bob@127.0.0.1:" + port, "https://127.0.0.1:" + port },
    };
    for (const auto& c : cases)
    {
        client->config.baseUrl = c.baseUrl;
        client->config.token = "t0ken-for-tests";
        client->failures = 0;
        const auto r = ask();
        EXPECT_EQ (r.kind, CommandClient::offlineKind) << c.baseUrl;
        EXPECT_EQ (r.message, "Offline.");
        EXPECT_EQ (r.detail, "No response from " + c.shown);
        EXPECT_EQ (client->failures, 1);
        for (const auto& text : { r.message, r.detail, r.rawReply })
        {
            EXPECT_FALSE (text.contains ("s3cret")) << text;
            EXPECT_FALSE (text.contains ("t0ken")) << text;
        }
    }
}

TEST_F (CommandClientTest, OnlyHttpAndHttpsAddressesAreAsked)
{
    const auto port = juce::String (juce::URL (server.baseUrl()).getPort());
    const juce::StringArray urls { "file:///etc/passwd", "ftp://127.0.0.1:" + port, "gopher://127.0.0.1:" + port, "127.0.0.1:" + port, "http://", "" };
    for (const auto& url : urls)
    {
        client->config.baseUrl = url;
        client->failures = 1;
        const auto r = ask();
        EXPECT_EQ (r.kind, CommandClient::unavailableKind) << url;
        EXPECT_EQ (r.message, "AI unavailable.");
        EXPECT_EQ (r.detail, "The command server address is not an http or https URL");
        EXPECT_EQ (client->failures, 1) << "the breaker is left alone";
        EXPECT_TRUE (CommandClient::defaultTransport (url + "/v1/ai/command", "{}", {}, 1000).status == 0) << url;
    }
    EXPECT_TRUE (server.requests().empty());
}

TEST_F (CommandClientTest, AStalledOrEndlessReplyEndsByTheDeadline)
{
    client->config.timeoutMs = 300;
    for (const auto* step : { R"({"stall": true})", R"({"endless": true})" })
    {
        ASSERT_TRUE (server.script ("[" + juce::String (step) + "]"));
        const auto start = juce::Time::getMillisecondCounterHiRes();
        const auto r = ask();
        const auto took = juce::Time::getMillisecondCounterHiRes() - start;
        EXPECT_EQ (r.kind, CommandClient::offlineKind) << step;
        EXPECT_LT (took, 300 + 1500) << step;
        EXPECT_LT (r.elapsedMs, 300 + 1500) << step;
        EXPECT_GE (r.elapsedMs, 250) << step << ": the reply was waited for";
    }
    EXPECT_EQ (server.requests().size(), 2u);
}

TEST_F (CommandClientTest, CancelEndsAnExchangeInFlightAndEveryLaterOne)
{
    client->config.timeoutMs = 60000;
    ASSERT_TRUE (server.script (R"([{"stall": true}])"));
    CommandClient::Result r;
    std::thread asking ([&] { r = ask(); });
    const bool arrived = runMessageLoopUntil ([&] { return ! server.requests().empty(); }, 5000);
    const auto start = juce::Time::getMillisecondCounterHiRes();
    client->cancel();
    asking.join();
    EXPECT_TRUE (arrived);
    EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - start, 1000.0);
    EXPECT_EQ (r.kind, CommandClient::offlineKind);

    ASSERT_TRUE (server.script (R"([{"json": {"request": {"op": "undo"}}}])"));
    EXPECT_EQ (ask().kind, CommandClient::offlineKind);
    EXPECT_EQ (server.requests().size(), 1u);
}

TEST_F (CommandClientTest, TheBreakerOpensRefusesWithoutSendingAndTriesOnceAfterTheCoolDown)
{
    failSends (3);
    EXPECT_EQ (client->failures, 3);
    EXPECT_GT (client->openedAt, 0);

    auto r = ask();
    EXPECT_EQ (r.kind, CommandClient::offlineKind);
    EXPECT_EQ (r.message, "Offline.");
    EXPECT_EQ (r.detail, "Circuit open after 3 failures");
    EXPECT_EQ (server.requests().size(), 3u) << "an open circuit sends nothing";

    // The cool-down has passed: one trial, which gets no response and opens the circuit again.
    client->openedAt -= client->config.cooldownMs;
    failSends (1);
    EXPECT_EQ (client->failures, 4);
    EXPECT_EQ (ask().detail, "Circuit open after 4 failures");
    EXPECT_EQ (server.requests().size(), 4u);

    // A trial that gets an answer closes it.
    client->openedAt -= client->config.cooldownMs;
    ASSERT_TRUE (server.script (R"([{"json": {"request": {"op": "undo"}}}])"));
    EXPECT_EQ (ask().kind, CommandClient::requestsKind);
    EXPECT_EQ (client->failures, 0);
    EXPECT_EQ (client->openedAt, 0);
    EXPECT_EQ (server.requests().size(), 5u);
}

TEST_F (CommandClientTest, AServerErrorResetsTheBreaker)
{
    failSends (2);
    ASSERT_TRUE (server.script (R"([{"status": 500, "json": {"error": "boom"}}])"));
    const auto r = ask();
    EXPECT_EQ (r.kind, CommandClient::unavailableKind);
    EXPECT_EQ (r.detail, "HTTP 500: boom");
    EXPECT_EQ (client->failures, 0);

    failSends (2);
    ASSERT_TRUE (server.script (R"([{"json": {"request": {"op": "undo"}}}])"));
    EXPECT_EQ (ask().kind, CommandClient::requestsKind) << "two failures after the reset leave the circuit closed";
}

TEST_F (CommandClientTest, AnInjectedTransportGetsTheWholeExchange)
{
    juce::String seenUrl, seenBody;
    juce::StringPairArray seenHeaders;
    int seenTimeout = 0;
    client->config.baseUrl = "http://127.0.0.1:9/prefix";
    client->config.timeoutMs = 1234;
    client->transport = [&] (const juce::String& url, const juce::String& body, const juce::StringPairArray& headers, int timeoutMs)
    {
        seenUrl = url;
        seenBody = body;
        seenHeaders = headers;
        seenTimeout = timeoutMs;
        return CommandClient::Response { 200, R"({"status": "clarify", "question": "Louder where?"})", false };
    };
    const auto r = ask ("louder");
    EXPECT_EQ (seenUrl, "http://127.0.0.1:9/prefix/v1/ai/command");
    EXPECT_EQ (seenTimeout, 1234);
    EXPECT_EQ (seenHeaders["x-plim-wire-version"], "2");
    EXPECT_EQ (juce::JSON::parse (seenBody)["utterance"].toString(), "louder");
    EXPECT_EQ (r.kind, CommandClient::clarifyKind);
    EXPECT_EQ (r.message, "Louder where?");
    EXPECT_TRUE (server.requests().empty());
}

} // namespace zarvik::test
