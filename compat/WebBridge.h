#pragma once

// The loopback bridge that carries JUCE 8's web view integration (resource provider, events,
// native functions, user scripts) on JUCE 7, whose web view has no bridge of its own. The page
// is served over HTTP from 127.0.0.1 and talks to native code over one WebSocket. Every request
// must carry the bridge's random token as its first path component, and the Host and Origin
// headers must name the bridge itself, so that neither another local program nor a web page
// in some browser can reach the editor.

#include <juce_core/juce_core.h>
#include <juce_events/juce_events.h>

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace zarvik::compat
{

//==============================================================================
/** The WebSocket and HTTP pieces of the bridge, kept free of sockets so that they can be
    checked with bytes alone. */
namespace webwire
{
/** The twenty bytes of the SHA-1 digest of `data` (the WebSocket handshake needs it). */
std::array<std::uint8_t, 20> sha1 (const void* data, std::size_t size);

/** The Sec-WebSocket-Accept answer to a client's Sec-WebSocket-Key. */
juce::String acceptKeyFor (const juce::String& clientKey);

enum class FrameStatus
{
    needMore,   // the bytes so far are the start of a frame
    complete,   // one frame was read
    refused     // the bytes break the rules; the connection closes with `closeCode`
};

struct ClientFrame
{
    int opcode = 0;     // opContinuation for the later fragments of a message
    bool fin = true;    // the last (or only) frame of its message
    std::string payload;
};

struct FrameRead
{
    FrameStatus status = FrameStatus::needMore;
    std::size_t consumed = 0;
    int closeCode = 0;
    ClientFrame frame;
};

/** Reads one frame a client sent. Clients must mask; reserved bits, unknown opcodes, fragmented
    control frames and payloads above `maxPayload` are refused before any payload is read. A
    fragment of a text message is read like any frame: the caller joins the fragments. */
FrameRead readClientFrame (const std::uint8_t* data, std::size_t size, std::size_t maxPayload);

/** One unmasked, unfragmented frame as the server sends it. */
std::string serverFrame (int opcode, const std::string& payload);

/** A close frame with its status code. */
std::string closeFrame (int code);

/** One HTTP request head. Header names are kept in lower case. */
struct HttpRequest
{
    juce::String method, target;
    juce::StringPairArray headers;

    juce::String header (const juce::String& lowerName) const { return headers[lowerName]; }
};

/** Parses a request head ending in an empty line; nothing when it is malformed. */
std::optional<HttpRequest> parseRequestHead (const std::string& head);

/** How deep arrays and objects nest in a JSON text (strings are skipped); the JSON parser
    recurses, so deep texts are refused before parsing. */
int jsonNestingDepth (const std::string& text);

inline constexpr int opContinuation = 0, opText = 1, opBinary = 2, opClose = 8, opPing = 9, opPong = 10;
inline constexpr int closeNormal = 1000, closeProtocol = 1002, closeUnsupported = 1003,
                     closeBadData = 1007, closeTooBig = 1009;
} // namespace webwire

//==============================================================================
class WebBridge
{
public:
    struct Resource
    {
        std::vector<std::byte> data;
        juce::String mimeType;
    };

    using ResourceProvider = std::function<std::optional<Resource> (const juce::String&)>;
    using Completion = std::function<void (juce::var)>;

    /** What the bridge serves and whom it calls. The two callbacks run on the message thread. */
    struct Settings
    {
        ResourceProvider provider;
        juce::StringArray eventIds;        // events the page may send; others are dropped
        juce::StringArray functionNames;   // native functions the page may call
        juce::StringArray userScripts;     // run before the page's own scripts
        juce::String backendPath = "/kit/backend.js";   // the page's window.__JUCE__, from the provider
        std::function<void (const juce::String& eventId, const juce::var& payload)> onEvent;
        std::function<void (const juce::String& name, const juce::Array<juce::var>& args, Completion)> onCall;

        std::size_t queueCap = 256;            // page messages waiting for the message thread
        int batchPerDispatch = 32;             // handled per message-thread turn
        std::size_t maxMessageBytes = 1 << 20; // one WebSocket message
        int maxJsonDepth = 64;
        int requestDeadlineMs = 3000;          // for a request head to arrive in full
        int maxConnections = 32;                // browsers open several at once, some idle
    };

    explicit WebBridge (Settings settings);
    ~WebBridge();

    /** Whether the bridge is listening (false when no loopback port could be had). */
    bool isListening() const noexcept;
    int getPort() const noexcept;
    juce::String getToken() const;

    /** The page's address: the token, then index.html. */
    juce::String getPageUrl() const;

    /** The origin the page runs under (what its requests name in their Origin header). */
    juce::String getOrigin() const;

    /** Sends an event to the connected page; false when no page is connected. */
    bool emitEvent (const juce::String& eventId, const juce::var& payload);

    /** Page messages waiting for the message thread, and how many the cap turned away. */
    std::size_t queuedMessages() const;
    std::size_t droppedMessages() const noexcept;

    /** Whether a page is connected over the WebSocket. */
    bool isPageConnected() const;

    struct Shared;

private:
    std::shared_ptr<Shared> shared;

    JUCE_DECLARE_NON_COPYABLE (WebBridge)
};

} // namespace zarvik::compat
