/*
 * Tests a local web server that serves a page and then exchanges messages with it over a
 * WebSocket, first through its pure byte functions and then over real loopback connections. The
 * wire tests hand literal bytes to the digest, frame and request-head functions. The bridge tests
 * build a WebBridge from the fixture's settings, connect a BridgeClient, send hand-made requests
 * or masked frames, and compare the raw replies with what the fixture's callbacks recorded. Events
 * and calls wait in a queue until the test runs the message loop, so a test must pump it before it
 * reads the recorded lists.
 */
#include "compat/WebBridge.h"
#include "support/MessageLoop.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

namespace zarvik::test
{
namespace
{
using compat::WebBridge;
namespace wire = compat::webwire;

std::string hexOf (const std::array<std::uint8_t, 20>& digest)
{
    // The last argument is the group size; 0 leaves out the spaces between bytes, so 20 bytes
    // become 40 hex digits that can be compared with a plain literal.
    return juce::String::toHexString (digest.data(), 20, 0).toStdString();
}

/** A client frame as a browser sends it: masked with a fixed key. */
std::string maskedFrame (int firstByte, const std::string& payload, std::optional<std::uint64_t> claimedLength = std::nullopt)
{
    // Each payload byte is XORed with mask[i % 4], and the receiver undoes this with the key
    // carried in the frame. 'h' (0x68) goes out as 0x68 ^ 0x12 = 0x7a.
    const std::uint8_t mask[4] = { 0x12, 0x34, 0x56, 0x78 };
    std::string frame;
    frame.push_back (static_cast<char> (firstByte));
    // A claimed length makes the header announce a size the payload does not have. With an empty
    // payload and a claim of 5000 the header says 5000 and no body follows, so a test can show
    // that the header alone decides the refusal.
    const auto length = claimedLength.value_or (payload.size());
    // Lengths up to 125 sit in the second byte itself, next to the mask bit 0x80. The values 126
    // and 127 there say that a 16-bit or 64-bit big-endian length follows. A 300-byte text frame
    // therefore begins 0x81, 0xFE, 0x01, 0x2C.
    if (length < 126)
    {
        frame.push_back (static_cast<char> (0x80 | length));
    }
    else if (length <= 0xffff)
    {
        frame.push_back (static_cast<char> (0x80 | 126));
        frame.push_back (static_cast<char> (length >> 8));
        frame.push_back (static_cast<char> (length & 0xff));
    }
    else
    {
        frame.push_back (static_cast<char> (0x80 | 127));
        for (int i = 7; i >= 0; --i)
            frame.push_back (static_cast<char> ((length >> (i * 8)) & 0xff));
    }
    frame.append (reinterpret_cast<const char*> (mask), 4);
    for (std::size_t i = 0; i < payload.size(); ++i)
        frame.push_back (static_cast<char> (static_cast<std::uint8_t> (payload[i]) ^ mask[i % 4]));
    return frame;
}

//==============================================================================
TEST (WebWire, DigestAndHandshakeAnswerMatchPublishedExamples)
{
    EXPECT_EQ (hexOf (wire::sha1 ("abc", 3)), "a9993e364706816aba3e25717850c26c9cd0d89d");
    EXPECT_EQ (hexOf (wire::sha1 ("", 0)), "da39a3ee5e6b4b0d3255bfef95601890afd80709");
    // A million bytes are exactly 15625 blocks of 64, so this input runs the digest over many
    // blocks and leaves the padding to fill a block of its own, neither of which a three-byte
    // input does.
    const std::string million (1000000, 'a');
    EXPECT_EQ (hexOf (wire::sha1 (million.data(), million.size())), "34aa973cd4c4daa4f61eeb2bdbad27316534016f");
    // upgradeHeaders() sends this same key, and openSocket() expects this same answer from a live
    // bridge.
    EXPECT_EQ (wire::acceptKeyFor ("dGhlIHNhbXBsZSBub25jZQ=="), "s3pPLMBiTxaQ9kYGzzhZRbK+xOo=");
}

TEST (WebWire, ClientFramesAreReadOrRefused)
{
    struct Case
    {
        const char* name;
        std::string bytes;
        wire::FrameStatus status;
        // Stays 0 unless the frame is refused; a complete or unfinished frame carries no close
        // code.
        int closeCode;
    };
    const std::string unmasked = std::string ("\x81\x02hi", 4);
    // In the first byte 0x80 marks the final fragment, 0x40 is a reserved bit and the low four
    // bits are the opcode, so 0xC1 is a text frame with a reserved bit set and 0x01 a text frame
    // to be continued. The entries cut to 4 or 10 bytes end right after the length field, before
    // the mask key: a claim of 5000 is over the 4096 limit passed below and must be refused there,
    // not reported as needMore. Control frames may hold at most 125 bytes, so a ping of 126 is
    // refused.
    const std::vector<Case> cases {
        { "masked text", maskedFrame (0x81, "hello"), wire::FrameStatus::complete, 0 },
        { "medium length", maskedFrame (0x81, std::string (300, 'x')), wire::FrameStatus::complete, 0 },
        { "half a frame", maskedFrame (0x81, "hello").substr (0, 5), wire::FrameStatus::needMore, 0 },
        { "unmasked", unmasked, wire::FrameStatus::refused, wire::closeProtocol },
        { "fragment start", maskedFrame (0x01, "hel"), wire::FrameStatus::complete, 0 },
        { "last fragment", maskedFrame (0x80, "lo"), wire::FrameStatus::complete, 0 },
        { "fragmented ping", maskedFrame (0x09, "p"), wire::FrameStatus::refused, wire::closeProtocol },
        { "reserved bit", maskedFrame (0xC1, "hi"), wire::FrameStatus::refused, wire::closeProtocol },
        { "reserved opcode", maskedFrame (0x83, "hi"), wire::FrameStatus::refused, wire::closeProtocol },
        { "binary", maskedFrame (0x82, "hi"), wire::FrameStatus::refused, wire::closeUnsupported },
        { "oversized header only", maskedFrame (0x81, "", 5000).substr (0, 4), wire::FrameStatus::refused, wire::closeTooBig },
        { "huge 64-bit length", maskedFrame (0x81, "", 1ull << 40).substr (0, 10), wire::FrameStatus::refused, wire::closeTooBig },
        { "length with top bit", maskedFrame (0x81, "", 1ull << 63).substr (0, 10), wire::FrameStatus::refused, wire::closeProtocol },
        { "long ping", maskedFrame (0x89, std::string (126, 'p')), wire::FrameStatus::refused, wire::closeProtocol },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto read = wire::readClientFrame (reinterpret_cast<const std::uint8_t*> (c.bytes.data()), c.bytes.size(), 4096);
        EXPECT_EQ (read.status, c.status);
        EXPECT_EQ (read.closeCode, c.closeCode);
    }

    // Two frames in one buffer, as a single socket read can deliver them. The first call must stop
    // at the end of its own frame, and its consumed count is what lets the caller find the second.
    const auto bytes = maskedFrame (0x81, std::string (300, 'x')) + maskedFrame (0x89, "ping");
    const auto first = wire::readClientFrame (reinterpret_cast<const std::uint8_t*> (bytes.data()), bytes.size(), 4096);
    ASSERT_EQ (first.status, wire::FrameStatus::complete);
    EXPECT_EQ (first.frame.payload, std::string (300, 'x'));
    // Two fixed header bytes, two of extended length, four of mask key and 300 of payload make
    // 308. A wrong count here would make the next read start in the middle of a frame.
    EXPECT_EQ (first.consumed, 2u + 2u + 4u + 300u);
    const auto second = wire::readClientFrame (reinterpret_cast<const std::uint8_t*> (bytes.data()) + first.consumed,
                                               bytes.size() - first.consumed, 4096);
    EXPECT_EQ (second.frame.opcode, wire::opPing);
    EXPECT_EQ (second.frame.payload, "ping");
}

TEST (WebWire, ServerFramesCarryTheirLength)
{
    EXPECT_EQ (wire::serverFrame (wire::opText, "hi"), std::string ("\x81\x02hi", 4));
    const auto medium = wire::serverFrame (wire::opText, std::string (200, 'a'));
    // 200 is 0xC8 and no longer fits the short form, so 0x7E and two length bytes follow. The
    // explicit size of the literal is needed because it holds a zero byte, at which a plain C
    // string would end.
    EXPECT_EQ (medium.substr (0, 4), std::string ("\x81\x7e\x00\xc8", 4));
    const auto large = wire::serverFrame (wire::opText, std::string (70000, 'a'));
    // 70000 is 0x11170, more than 16 bits can hold, so the length takes eight bytes. The second
    // byte is 0x7F and not 0xFF because frames from a server are not masked.
    EXPECT_EQ (large.substr (0, 10), std::string ("\x81\x7f\x00\x00\x00\x00\x00\x01\x11\x70", 10));
    // The payload of a close frame is the code in big-endian order: 1009 is 0x03F1.
    EXPECT_EQ (wire::closeFrame (1009), std::string ("\x88\x02\x03\xf1", 4));
}

TEST (WebWire, RequestHeadsAndNestingDepth)
{
    const auto good = wire::parseRequestHead ("GET /t/index.html HTTP/1.1\r\nHost: 127.0.0.1:5\r\nOrigin: x\r\n\r\n");
    ASSERT_TRUE (good.has_value());
    EXPECT_EQ (good->target, "/t/index.html");
    // The request spells the name "Host", so this lookup also shows that header names are matched
    // without regard to case.
    EXPECT_EQ (good->header ("host"), "127.0.0.1:5");

    // In turn: a repeated Host, a target without a leading slash, a line that is no request, a
    // header line without a colon, and a header name with bytes outside ASCII. Each one must fail
    // the whole parse rather than be skipped.
    for (const auto* bad : { "GET /t HTTP/1.1\r\nHost: a\r\nHost: b\r\n\r\n", "GET t HTTP/1.1\r\n\r\n",
                             "GARBAGE\r\n\r\n", "GET /t HTTP/1.1\r\nno colon\r\n\r\n", "GET /t HTTP/1.1\r\n\xff\xfe: x\r\n\r\n" })
    {
        SCOPED_TRACE (bad);
        EXPECT_FALSE (wire::parseRequestHead (bad).has_value());
    }

    // Only brackets outside strings count. Here the outer object, the array and the inner object
    // give 3, and the four brackets in the string add nothing.
    EXPECT_EQ (wire::jsonNestingDepth (R"({"a":[1,{"b":"[[[["}]})"), 3);
    // The escaped quote does not end the string, so both brackets are still inside it.
    EXPECT_EQ (wire::jsonNestingDepth (R"("\"[[")"), 0);
    // The brackets are never closed: the depth is counted by scanning and does not need valid
    // JSON, so it can be checked before a parser sees the text.
    EXPECT_EQ (wire::jsonNestingDepth (std::string (1000, '[')), 1000);
}

//==============================================================================
/** A raw loopback client that speaks HTTP and WebSocket to a bridge. Every wait is a deadline poll. */
struct BridgeClient
{
    juce::StreamingSocket socket;
    // Holds everything read and not yet taken. It lives across calls, so bytes that arrive
    // together with an awaited reply are kept for the next takeFrame().
    std::string received;

    bool connect (int port) { return socket.connect ("127.0.0.1", port, 1000); }

    /** Sends all of `bytes`, waiting for room in the socket as a large message needs. */
    void send (const std::string& bytes)
    {
        std::size_t sent = 0;
        // The tries bound the wait: 2000 waits of 20 ms are at most about 40 seconds. A write may
        // take only part of the data, so sent moves on by what was accepted and the next round
        // starts there.
        for (int tries = 0; sent < bytes.size() && tries < 2000; ++tries)
        {
            if (socket.waitUntilReady (false, 20) <= 0)
                continue;
            const auto n = socket.write (bytes.data() + sent, static_cast<int> (bytes.size() - sent));
            // A bridge that refuses a request may close while the rest is still being sent. The
            // helper then returns quietly and leaves the verdict to the reply the test reads next.
            if (n < 0)
                return;
            sent += static_cast<std::size_t> (n);
        }
    }

    /** Reads until `done` holds, the peer closes, or the deadline passes; whether the peer closed. */
    bool readUntil (const std::function<bool()>& done, int timeoutMs = 3000)
    {
        const auto end = juce::Time::getMillisecondCounterHiRes() + timeoutMs;
        // The condition is tested before the clock and again after each read, so data already in
        // received can satisfy it without touching the socket. An empty function means there is no
        // condition, which is how readToClose() waits for the peer alone.
        while (! (done && done()) && juce::Time::getMillisecondCounterHiRes() < end)
        {
            const auto ready = socket.waitUntilReady (true, 20);
            if (ready < 0)
                return true;
            if (ready == 0)
                continue;
            char buffer[4096];
            const auto got = socket.read (buffer, sizeof (buffer), false);
            // A read of nothing after the socket reported itself ready means that the peer has
            // closed.
            if (got <= 0)
                return true;
            received.append (buffer, static_cast<std::size_t> (got));
        }
        // Reached both when the condition held and when time ran out, so a caller that must tell
        // these apart has to look at received itself.
        return false;
    }

    bool readToClose (int timeoutMs = 3000) { return readUntil ({}, timeoutMs); }

    int status() const
    {
        // Tests for a prefix. Until a status line has arrived the result is 0, which matches no
        // expected status; otherwise the three digits start at offset 9, right after "HTTP/1.1 ".
        if (received.rfind ("HTTP/1.1 ", 0) != 0)
            return 0;
        return std::atoi (received.substr (9, 3).c_str());
    }

    std::string body() const
    {
        const auto at = received.find ("\r\n\r\n");
        return at == std::string::npos ? std::string() : received.substr (at + 4);
    }

    /** Takes the next whole server frame off what was received. */
    std::optional<std::pair<int, std::string>> takeFrame()
    {
        if (received.size() < 2)
            return std::nullopt;
        const auto* d = reinterpret_cast<const std::uint8_t*> (received.data());
        // The mask bit is dropped and four key bytes are not expected, as server frames come
        // unmasked.
        std::uint64_t length = d[1] & 0x7f;
        std::size_t header = 2;
        if (length == 126)
        {
            if (received.size() < 4)
                return std::nullopt;
            length = (std::uint64_t { d[2] } << 8) | d[3];
            header = 4;
        }
        else if (length == 127)
        {
            if (received.size() < 10)
                return std::nullopt;
            length = 0;
            for (int i = 0; i < 8; ++i)
                length = (length << 8) | d[2 + i];
            header = 10;
        }
        // Nothing is erased until the whole frame is there, so after a partial read the same bytes
        // are simply looked at again on the next call.
        if (received.size() < header + length)
            return std::nullopt;
        std::pair<int, std::string> frame { d[0] & 0x0f, received.substr (header, static_cast<std::size_t> (length)) };
        received.erase (0, header + static_cast<std::size_t> (length));
        return frame;
    }

    std::optional<std::pair<int, std::string>> nextFrame (int timeoutMs = 3000)
    {
        std::optional<std::pair<int, std::string>> frame;
        // The condition itself takes the frame off the buffer. That is sound because readUntil()
        // stops at the first true result, so a single call removes no more than one frame.
        readUntil ([&] { return (frame = takeFrame()).has_value(); }, timeoutMs);
        if (! frame)
            frame = takeFrame();
        return frame;
    }
};

std::string requestHead (const juce::String& target, const juce::String& host, const juce::String& origin,
                         const juce::String& extra = {})
{
    juce::String head;
    head << "GET " << target << " HTTP/1.1\r\n";
    // An empty host or origin leaves the header out altogether, which differs from sending it with
    // an empty value. The refusal cases rely on this for "no host" and "no origin".
    if (host.isNotEmpty())
        head << "Host: " << host << "\r\n";
    if (origin.isNotEmpty())
        head << "Origin: " << origin << "\r\n";
    // The extra lines must bring their own line ends; the CRLF added here is the blank line that
    // closes the head.
    head << extra << "\r\n";
    return head.toStdString();
}

juce::String upgradeHeaders()
{
    return "Upgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Version: 13\r\n"
           "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n";
}

WebBridge::Resource textResource (const std::string& text, const juce::String& mime)
{
    WebBridge::Resource r;
    r.mimeType = mime;
    for (const auto c : text)
        r.data.push_back (static_cast<std::byte> (c));
    return r;
}

// Records what the bridge passes to its callbacks. The settings capture this fixture, so a bridge
// must not outlive it; the tests keep theirs as locals, which are gone before the fixture is
// destroyed.
struct WebBridgeTest : ::testing::Test
{
    juce::StringArray eventsSeen;
    std::vector<juce::var> payloadsSeen;
    // Completions are kept here unanswered, so a test chooses when a call is completed, how often,
    // and even whether that happens after the bridge is gone.
    std::vector<WebBridge::Completion> pendingCalls;
    juce::StringArray callsSeen;
    juce::StringArray assetsAsked;
    bool servesBackend = true;

    WebBridge::Settings settings()
    {
        WebBridge::Settings s;
        // The provider is asked with the token already removed from the path. It notes each path
        // before it looks for a resource, so assetsAsked also lists those that end as 404.
        s.provider = [this] (const juce::String& path) -> std::optional<WebBridge::Resource>
        {
            assetsAsked.add (path);
            // The upper-case tag with an attribute is deliberate: the bridge has to find the head
            // for its own script tag even when it is not written as a plain "<head>".
            if (path == "/" || path == "/index.html")
                return textResource ("<!doctype html><html><HEAD lang=en><script type=module src=app.js></script></head></html>", "text/html");
            if (path == "/app.js")
                return textResource ("export {};", "text/javascript");
            if (path == "/kit/backend.js" && servesBackend)
                return textResource ("window.__JUCE__ = {};", "text/javascript");
            return std::nullopt;
        };
        // Only ids and function names listed here get through to the callbacks. Other events are
        // dropped, and calls to other functions are answered with an error.
        s.eventIds = { "plimFxAction" };
        s.functionNames = { "kivHost" };
        s.userScripts = { "window.skipOnboarding = true;" };
        s.onEvent = [this] (const juce::String& id, const juce::var& payload)
        {
            eventsSeen.add (id);
            payloadsSeen.push_back (payload);
        };
        s.onCall = [this] (const juce::String& name, const juce::Array<juce::var>&, WebBridge::Completion done)
        {
            callsSeen.add (name);
            pendingCalls.push_back (std::move (done));
        };
        // Short, so that tests with silent clients finish quickly.
        s.requestDeadlineMs = 200;
        return s;
    }

    juce::String host (const WebBridge& b) const { return "127.0.0.1:" + juce::String (b.getPort()); }

    /** An open WebSocket to the bridge, as the page's backend holds it. */
    void openSocket (BridgeClient& client, const WebBridge& bridge)
    {
        ASSERT_TRUE (client.connect (bridge.getPort()));
        client.send (requestHead ("/" + bridge.getToken() + "/__juce__/socket", host (bridge), bridge.getOrigin(), upgradeHeaders()));
        client.readUntil ([&] { return client.received.find ("\r\n\r\n") != std::string::npos; });
        ASSERT_EQ (client.status(), 101) << client.received;
        EXPECT_NE (client.received.find ("Sec-WebSocket-Accept: s3pPLMBiTxaQ9kYGzzhZRbK+xOo="), std::string::npos);
        // Removes just the response head. A frame that arrived in the same read stays in the
        // buffer for nextFrame().
        client.received.erase (0, client.received.find ("\r\n\r\n") + 4);
        // The client can see the 101 before the bridge counts the page as connected, so waiting
        // here keeps a later emitEvent() from running too early.
        ASSERT_TRUE (runMessageLoopUntil ([&] { return bridge.isPageConnected(); }, 3000));
    }
};

TEST_F (WebBridgeTest, RequestsWithoutTheTokenOrFromElsewhereAreRefused)
{
    WebBridge bridge (settings());
    ASSERT_TRUE (bridge.isListening());
    const auto token = bridge.getToken();
    EXPECT_GE (token.length(), 32);

    struct Case
    {
        const char* name;
        juce::String target, hostHeader, origin;
        int status;
    };
    // A plain request may come without an Origin, but one that is sent must be the bridge's own.
    // The Host must be the numeric address with the port, so "localhost" is refused although it
    // reaches the same machine. The wrong token differs in its first character alone, swapped for
    // "a" or, if it already was "a", for "b", so its length stays right.
    const std::vector<Case> cases {
        { "page", "/" + token + "/", host (bridge), {}, 200 },
        { "script with own origin", "/" + token + "/app.js?v=2", host (bridge), bridge.getOrigin(), 200 },
        { "no token", "/index.html", host (bridge), {}, 403 },
        { "wrong token", "/" + token.replaceSection (0, 1, token[0] == 'a' ? "b" : "a") + "/", host (bridge), {}, 403 },
        { "token as query", "/index.html?t=" + token, host (bridge), {}, 403 },
        { "foreign origin", "/" + token + "/app.js", host (bridge), "http://example.com", 403 },
        { "null origin", "/" + token + "/app.js", host (bridge), "null", 403 },
        { "other host name", "/" + token + "/", "localhost:" + juce::String (bridge.getPort()), {}, 403 },
        { "no host", "/" + token + "/", {}, {}, 403 },
        { "missing asset", "/" + token + "/nothing.css", host (bridge), {}, 404 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        BridgeClient client;
        ASSERT_TRUE (client.connect (bridge.getPort()));
        client.send (requestHead (c.target, c.hostHeader, c.origin));
        EXPECT_TRUE (client.readToClose());
        EXPECT_EQ (client.status(), c.status) << client.received;
    }
    // Only the three accepted requests reached the provider: refusal comes before any asset
    // lookup. The query "?v=2" was cut off before the path was passed on.
    EXPECT_EQ (assetsAsked, juce::StringArray ({ "/", "/app.js", "/nothing.css" }));
}

TEST_F (WebBridgeTest, PageGetsTheBackendAndUserScriptsBeforeItsOwnScripts)
{
    WebBridge bridge (settings());
    BridgeClient page;
    ASSERT_TRUE (page.connect (bridge.getPort()));
    page.send (requestHead ("/" + bridge.getToken() + "/index.html", host (bridge), {}));
    page.readToClose();
    ASSERT_EQ (page.status(), 200);
    const auto html = page.body();
    const auto backendTag = ("<script src=\"/" + bridge.getToken() + "/__juce__/backend.js\"></script>").toStdString();
    const auto headWithTag = ("<HEAD lang=en>" + juce::String (backendTag)).toStdString();
    // Equal positions mean that the tag follows directly on the opening head tag, with nothing in
    // between.
    EXPECT_EQ (html.find (headWithTag), html.find ("<HEAD")) << html;
    EXPECT_LT (html.find (backendTag), html.find ("app.js"));
    EXPECT_NE (page.received.find ("Content-Type: text/html"), std::string::npos);

    BridgeClient script;
    ASSERT_TRUE (script.connect (bridge.getPort()));
    script.send (requestHead ("/" + bridge.getToken() + "/__juce__/backend.js", host (bridge), {}));
    script.readToClose();
    ASSERT_EQ (script.status(), 200);
    const auto js = script.body();
    const auto shimAt = js.find ("window.__JUCE__ =");
    const auto userAt = js.find ("window.skipOnboarding = true;");
    ASSERT_NE (shimAt, std::string::npos);
    ASSERT_NE (userAt, std::string::npos);
    // User scripts may use the backend object, so it has to be defined before they run.
    EXPECT_LT (shimAt, userAt);
    EXPECT_NE (js.find ("\"__juce__functions\": [\"kivHost\"]"), std::string::npos) << js;
    const auto socketPath = ("/" + bridge.getToken() + "/__juce__/socket").toStdString();
    EXPECT_NE (js.find (socketPath), std::string::npos);

    // Without the page's own backend there is no script to run.
    servesBackend = false;
    // The same bridge served this script a moment ago. The 404 shows that the provider is asked
    // again for each request and that an earlier result is not reused.
    BridgeClient missing;
    ASSERT_TRUE (missing.connect (bridge.getPort()));
    missing.send (requestHead ("/" + bridge.getToken() + "/__juce__/backend.js", host (bridge), {}));
    missing.readToClose();
    EXPECT_EQ (missing.status(), 404);
}

TEST_F (WebBridgeTest, SilentAndOverlongRequestsAreClosed)
{
    WebBridge bridge (settings());
    BridgeClient silent;
    ASSERT_TRUE (silent.connect (bridge.getPort()));
    const auto start = juce::Time::getMillisecondCounterHiRes();
    EXPECT_TRUE (silent.readToClose (3000));
    // The deadline in the settings is 200 ms; the limit of 2000 leaves room for a slow machine and
    // still fails if only the client's own 3000 ms wait ended the read.
    EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - start, 2000.0);
    EXPECT_TRUE (silent.received.empty());

    BridgeClient flood;
    ASSERT_TRUE (flood.connect (bridge.getPort()));
    // The head never ends, so the answer must come from its size alone and not from parsing it.
    flood.send (("GET /" + bridge.getToken() + "/ HTTP/1.1\r\nX: " + juce::String::repeatedString ("a", 20000)).toStdString());
    EXPECT_TRUE (flood.readToClose());
    EXPECT_EQ (flood.status(), 431);

    BridgeClient garbage;
    ASSERT_TRUE (garbage.connect (bridge.getPort()));
    // This one does end with a blank line, so it counts as a complete head that cannot be parsed
    // and gets 400, unlike the silent client, which is closed without a byte.
    garbage.send ("\x16\x03\x01 not http\r\n\r\n");
    EXPECT_TRUE (garbage.readToClose());
    EXPECT_EQ (garbage.status(), 400);
}

TEST_F (WebBridgeTest, ConnectionsOverTheCapWaitForAFreeOneInsteadOfBeingDropped)
{
    auto s = settings();
    s.maxConnections = 2;
    s.requestDeadlineMs = 300;
    WebBridge bridge (s);

    // Two clients that never send a request hold both connections until their deadline.
    BridgeClient silent[2];
    for (auto& c : silent)
        ASSERT_TRUE (c.connect (bridge.getPort()));

    BridgeClient page;
    ASSERT_TRUE (page.connect (bridge.getPort()));
    page.send (requestHead ("/" + bridge.getToken() + "/app.js", host (bridge), {}));
    // The page is the third connection where two are allowed. It is served once the silent clients
    // reach their 300 ms deadline, well inside the 3000 ms allowed here.
    EXPECT_TRUE (page.readToClose (3000));
    EXPECT_EQ (page.status(), 200);
    EXPECT_EQ (page.body(), "export {};");
}

TEST_F (WebBridgeTest, SocketUpgradeNeedsTokenAndOwnOrigin)
{
    WebBridge bridge (settings());
    struct Case
    {
        const char* name;
        juce::String target, origin, extra;
        int status;
    };
    const auto socketPath = "/" + bridge.getToken() + "/__juce__/socket";
    // Unlike a page request, an upgrade without an Origin is refused, and the same address with
    // another port counts as foreign. With token and origin in order, a malformed key or another
    // protocol version gets 426 instead of 403.
    const std::vector<Case> cases {
        { "no origin", socketPath, {}, upgradeHeaders(), 403 },
        { "foreign origin", socketPath, "http://127.0.0.1:1", upgradeHeaders(), 403 },
        { "no token", "/__juce__/socket", bridge.getOrigin(), upgradeHeaders(), 403 },
        { "bad key", socketPath, bridge.getOrigin(), "Upgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Version: 13\r\nSec-WebSocket-Key: short\r\n", 426 },
        { "old version", socketPath, bridge.getOrigin(), "Upgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Version: 8\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n", 426 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        BridgeClient client;
        ASSERT_TRUE (client.connect (bridge.getPort()));
        client.send (requestHead (c.target, host (bridge), c.origin, c.extra));
        EXPECT_TRUE (client.readToClose());
        EXPECT_EQ (client.status(), c.status);
    }
    EXPECT_FALSE (bridge.isPageConnected());
}

TEST_F (WebBridgeTest, EventsAndCallsTravelBothWaysAndEachCallCompletesOnce)
{
    WebBridge bridge (settings());
    BridgeClient page;
    openSocket (page, bridge);

    // Four messages for four outcomes: a listed event is delivered, an unlisted one is ignored, a
    // listed call is handed over with its completion, and an unknown function is answered at once.
    page.send (maskedFrame (0x81, R"({"eventId":"plimFxAction","payload":{"action":"ready"}})"));
    page.send (maskedFrame (0x81, R"({"eventId":"somethingElse","payload":1})"));
    page.send (maskedFrame (0x81, R"({"eventId":"__juce__invoke","payload":{"name":"kivHost","params":["ping"],"resultId":7}})"));
    page.send (maskedFrame (0x81, R"({"eventId":"__juce__invoke","payload":{"name":"nope","params":[],"resultId":8}})"));

    ASSERT_TRUE (runMessageLoopUntil ([&] { return eventsSeen.size() == 1 && callsSeen.size() == 1; }, 3000));
    EXPECT_EQ (payloadsSeen[0]["action"], juce::var ("ready"));
    EXPECT_EQ (callsSeen[0], "kivHost");

    // The reply to call 8 comes first although call 7 was sent earlier, because the completion of
    // call 7 is still held in pendingCalls.
    const auto unknown = page.nextFrame();
    ASSERT_TRUE (unknown.has_value());
    const auto unknownJson = juce::JSON::parse (unknown->second);
    EXPECT_EQ (unknownJson["eventId"], juce::var ("__juce__complete"));
    EXPECT_EQ (static_cast<int> (unknownJson["payload"]["promiseId"]), 8);
    EXPECT_EQ (unknownJson["payload"]["result"]["ok"], juce::var (false));

    pendingCalls[0] (juce::var ("pong"));
    // A second use of the same completion must have no effect. The event emitted after it would
    // arrive behind any extra reply, so the next two frames and then silence prove that none was
    // sent.
    pendingCalls[0] (juce::var ("again"));
    EXPECT_TRUE (bridge.emitEvent ("plimFxState", juce::var (42)));

    const auto completion = page.nextFrame();
    ASSERT_TRUE (completion.has_value());
    const auto completionJson = juce::JSON::parse (completion->second);
    EXPECT_EQ (static_cast<int> (completionJson["payload"]["promiseId"]), 7);
    EXPECT_EQ (completionJson["payload"]["result"], juce::var ("pong"));

    const auto event = page.nextFrame();
    ASSERT_TRUE (event.has_value());
    const auto eventJson = juce::JSON::parse (event->second);
    EXPECT_EQ (eventJson["eventId"], juce::var ("plimFxState"));
    EXPECT_EQ (static_cast<int> (eventJson["payload"]), 42);
    EXPECT_FALSE (page.nextFrame (100).has_value());   // the second completion was not sent

    page.send (maskedFrame (0x89, "hb"));
    const auto pong = page.nextFrame();
    ASSERT_TRUE (pong.has_value());
    EXPECT_EQ (pong->first, wire::opPong);
    EXPECT_EQ (pong->second, "hb");
    EXPECT_EQ (eventsSeen.size(), 1);
}

TEST_F (WebBridgeTest, AMessageInFragmentsArrivesWholeWithAPingBetweenThem)
{
    WebBridge bridge (settings());
    BridgeClient page;
    openSocket (page, bridge);

    // As a browser sends a large message: a text frame without its final bit, continuations,
    // and a control frame in between that is answered at once.
    const std::string big (300000, 'z');
    const auto text = R"({"eventId":"plimFxAction","payload":{"action":"preset","id":")" + big + R"("}})";
    // The text is 300064 bytes, so the first two parts have 100021 bytes and the last takes the
    // remaining 100022. All three need the 64-bit length form.
    const auto third = text.size() / 3;
    page.send (maskedFrame (0x01, text.substr (0, third)) + maskedFrame (0x00, text.substr (third, third))
               + maskedFrame (0x89, "hb") + maskedFrame (0x80, text.substr (2 * third)));

    const auto pong = page.nextFrame();
    ASSERT_TRUE (pong.has_value());
    EXPECT_EQ (pong->first, wire::opPong);
    ASSERT_TRUE (runMessageLoopUntil ([&] { return eventsSeen.size() == 1; }, 3000));
    EXPECT_EQ (payloadsSeen[0]["id"].toString().length(), (int) big.size());

    // A normal message afterwards shows that the assembled fragments were cleared and do not run
    // into the next text.
    page.send (maskedFrame (0x81, R"({"eventId":"plimFxAction","payload":{"action":"ready"}})"));
    ASSERT_TRUE (runMessageLoopUntil ([&] { return eventsSeen.size() == 2; }, 3000));
    EXPECT_EQ (payloadsSeen[1]["action"], juce::var ("ready"));
}

TEST_F (WebBridgeTest, BadFramesAndMessagesCloseTheSocketWithTheirCode)
{
    struct Case
    {
        const char* name;
        std::string bytes;
        int closeCode;
    };
    // The two halves of 1 << 19 bytes add up to 1048576, and the final fragment brings one byte
    // more, so the limit has to cover the assembled message and not just each frame. The single
    // oversized frame claims 1048577 and is cut after its 10 header bytes. The deep payload uses a
    // listed event id, so it is not the id that keeps it from being delivered.
    const std::vector<Case> cases {
        { "unmasked", std::string ("\x81\x02hi", 4), wire::closeProtocol },
        { "fragment without a start", maskedFrame (0x80, R"({"eventId")"), wire::closeProtocol },
        { "new message inside a fragmented one", maskedFrame (0x01, "{") + maskedFrame (0x81, "{}"), wire::closeProtocol },
        { "fragments over the size limit", maskedFrame (0x01, std::string (1u << 19, ' ')) + maskedFrame (0x00, std::string (1u << 19, ' '))
                                               + maskedFrame (0x80, " "), wire::closeTooBig },
        { "oversized", maskedFrame (0x81, "", (1u << 20) + 1).substr (0, 10), wire::closeTooBig },
        { "binary", maskedFrame (0x82, "xx"), wire::closeUnsupported },
        { "not json", maskedFrame (0x81, "{eventId"), wire::closeBadData },
        { "not an object", maskedFrame (0x81, "[1,2]"), wire::closeBadData },
        { "deep json", maskedFrame (0x81, R"({"eventId":"plimFxAction","payload":)" + std::string (5000, '[')), wire::closeBadData },
        { "bad utf-8", maskedFrame (0x81, "{\"eventId\":\"\xff\"}"), wire::closeBadData },
        { "call without id", maskedFrame (0x81, R"({"eventId":"__juce__invoke","payload":{"name":"kivHost"}})"), wire::closeBadData },
        { "close", maskedFrame (0x88, std::string ("\x03\xe8", 2)), wire::closeNormal },
    };

    // One bridge serves all cases, so a connection closed for bad input must not keep the next
    // page from connecting.
    WebBridge bridge (settings());
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        BridgeClient page;
        openSocket (page, bridge);
        page.send (c.bytes);
        const auto frame = page.nextFrame();
        ASSERT_TRUE (frame.has_value());
        EXPECT_EQ (frame->first, wire::opClose);
        ASSERT_EQ (frame->second.size(), 2u);
        // The casts to unsigned matter where char is signed: a low byte of 0x80 or more would
        // otherwise turn negative and spoil the combined code.
        EXPECT_EQ ((static_cast<std::uint8_t> (frame->second[0]) << 8) | static_cast<std::uint8_t> (frame->second[1]), c.closeCode);
        EXPECT_TRUE (page.readToClose());
    }
    // Gives any message that was wrongly queued the chance to be delivered before the lists are
    // checked.
    runMessageLoopFor (20);
    EXPECT_TRUE (eventsSeen.isEmpty());
    EXPECT_TRUE (callsSeen.isEmpty());
}

TEST_F (WebBridgeTest, FloodIsHeldAtTheCapWhileTheMessageThreadKeepsRunning)
{
    auto s = settings();
    s.queueCap = 64;
    s.batchPerDispatch = 8;
    WebBridge bridge (s);
    BridgeClient page;
    openSocket (page, bridge);

    std::string flood;
    for (int i = 0; i < 200; ++i)
        flood += maskedFrame (0x81, R"({"eventId":"plimFxAction","payload":{"n":)" + std::to_string (i) + "}}");
    // The call goes last. When its "busy" answer arrives, the 200 events before it have been
    // handled too, and the two counters can be compared with exact numbers.
    flood += maskedFrame (0x81, R"({"eventId":"__juce__invoke","payload":{"name":"kivHost","params":[],"resultId":1}})");
    page.send (flood);

    // The message thread is not running yet: the socket thread queues up to the cap and turns
    // the rest away, answering the call that did not fit.
    const auto busy = page.nextFrame();
    ASSERT_TRUE (busy.has_value());
    EXPECT_EQ (juce::JSON::parse (busy->second)["payload"]["result"]["error"], juce::var ("busy"));
    EXPECT_EQ (bridge.queuedMessages(), 64u);
    // 201 messages were sent and 64 fitted, so 137 were turned away: 136 events and the call.
    EXPECT_EQ (bridge.droppedMessages(), 200u - 64u + 1u);

    bool otherWorkRan = false;
    std::size_t seenWhenOtherWorkRan = 0;
    // Posted while the queue is full. With 8 messages per dispatch the 64 need at least eight
    // turns, and this callback must get its turn before the last of them.
    juce::MessageManager::callAsync ([&] {
        otherWorkRan = true;
        seenWhenOtherWorkRan = static_cast<std::size_t> (eventsSeen.size());
    });
    ASSERT_TRUE (runMessageLoopUntil ([&] { return eventsSeen.size() == 64 && otherWorkRan; }, 3000));
    EXPECT_LT (seenWhenOtherWorkRan, 64u);   // the queue was worked off in turns, not in one go
    EXPECT_EQ (static_cast<int> (payloadsSeen.front()["n"]), 0);
    // The numbers run from 0 to 63: a full queue keeps its oldest messages in order and turns away
    // new ones.
    EXPECT_EQ (static_cast<int> (payloadsSeen.back()["n"]), 63);
    EXPECT_TRUE (callsSeen.isEmpty());
}

TEST_F (WebBridgeTest, ClosingBridgesLeavesNothingListeningAndDropsLateCompletions)
{
    std::vector<int> ports;
    WebBridge::Completion late;
    for (int round = 0; round < 3; ++round)
    {
        auto bridge = std::make_unique<WebBridge> (settings());
        ports.push_back (bridge->getPort());
        BridgeClient page;
        openSocket (page, *bridge);
        page.send (maskedFrame (0x81, R"({"eventId":"__juce__invoke","payload":{"name":"kivHost","params":[],"resultId":3}})"));
        ASSERT_TRUE (runMessageLoopUntil ([&] { return ! pendingCalls.empty(); }, 3000));
        // A copy that outlives the bridge. Clearing the list afterwards makes the next round wait
        // for its own call and not find this one.
        late = pendingCalls.back();
        pendingCalls.clear();

        BridgeClient idle;
        ASSERT_TRUE (idle.connect (bridge->getPort()));
        // Destroying the bridge must end both kinds of connection, the open socket and the one
        // that has not sent a request yet; both clients check that they see the close.
        bridge.reset();
        EXPECT_TRUE (page.readToClose());
        EXPECT_TRUE (idle.readToClose());
        late (juce::var (1));   // its page and bridge are gone: nothing happens
    }

    for (const auto port : ports)
    {
        juce::StreamingSocket probe;
        EXPECT_FALSE (probe.connect ("127.0.0.1", port, 200)) << port;
    }
}

TEST_F (WebBridgeTest, EmittingWithoutAPageSendsNothing)
{
    WebBridge bridge (settings());
    EXPECT_FALSE (bridge.emitEvent ("plimFxState", juce::var (1)));
    EXPECT_FALSE (bridge.isPageConnected());
}

} // namespace
} // namespace zarvik::test
