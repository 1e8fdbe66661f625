/*
 * Runs a small loopback HTTP and WebSocket server that gives a web page its files and a message
 * channel to native code. An accept thread starts one thread per connection; each reads a single
 * request, which ends as a refusal, a served file or the page's socket. Messages from the socket
 * are checked on the connection's thread, queued under a lock and handed out in batches on JUCE's
 * message thread. Answers and events travel back through the connection's locked send. The shared
 * state outlives neither the accept thread nor the connection threads: stopping joins them before
 * the state goes.
 */
#include "compat/WebBridge.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/types.h>

#include <algorithm>
#include <chrono>
#include <cerrno>
#include <cstring>
#include <random>
#include <thread>

namespace zarvik::compat
{

//==============================================================================
namespace webwire
{
namespace
{
// `bits` must lie between 1 and 31, since a shift of a 32-bit value by 32 is undefined; the
// callers use 1, 5 and 30.
std::uint32_t sha1Rotate (std::uint32_t v, int bits) { return (v << bits) | (v >> (32 - bits)); }
} // namespace

// Hashes the whole input in one go on a padded copy, so it suits short texts such as the handshake
// key. Unsigned arithmetic wraps at 32 bits, which the algorithm relies on.
std::array<std::uint8_t, 20> sha1 (const void* data, std::size_t size)
{
    std::uint32_t h[5] = { 0x67452301u, 0xEFCDAB89u, 0x98BADCFEu, 0x10325476u, 0xC3D2E1F0u };

    std::vector<std::uint8_t> message (static_cast<const std::uint8_t*> (data),
                                       static_cast<const std::uint8_t*> (data) + size);
    const auto bitLength = static_cast<std::uint64_t> (size) * 8u;
    message.push_back (0x80);
    // Padding stops 8 bytes short of a block so that the bit length fills it. A 60-byte input
    // becomes 61 bytes with the 0x80 marker, then 120 with zeros and 128 with the length: two
    // blocks of 64.
    while (message.size() % 64 != 56)
        message.push_back (0);
    for (int i = 7; i >= 0; --i)
        message.push_back (static_cast<std::uint8_t> (bitLength >> (i * 8)));

    for (std::size_t chunk = 0; chunk < message.size(); chunk += 64)
    {
        std::uint32_t w[80];
        for (int i = 0; i < 16; ++i)
        {
            // Words are put together byte by byte, most significant first, so the result does not
            // depend on the machine's byte order.
            const auto* p = message.data() + chunk + static_cast<std::size_t> (i) * 4;
            w[i] = (std::uint32_t { p[0] } << 24) | (std::uint32_t { p[1] } << 16) | (std::uint32_t { p[2] } << 8) | p[3];
        }
        for (int i = 16; i < 80; ++i)
            w[i] = sha1Rotate (w[i - 3] ^ w[i - 8] ^ w[i - 14] ^ w[i - 16], 1);

        auto a = h[0], b = h[1], c = h[2], d = h[3], e = h[4];
        for (int i = 0; i < 80; ++i)
        {
            std::uint32_t f, k;
            if (i < 20)      { f = (b & c) | (~b & d);          k = 0x5A827999u; }
            else if (i < 40) { f = b ^ c ^ d;                   k = 0x6ED9EBA1u; }
            else if (i < 60) { f = (b & c) | (b & d) | (c & d); k = 0x8F1BBCDCu; }
            else             { f = b ^ c ^ d;                   k = 0xCA62C1D6u; }
            const auto t = sha1Rotate (a, 5) + f + e + k + w[i];
            e = d; d = c; c = sha1Rotate (b, 30); b = a; a = t;
        }
        h[0] += a; h[1] += b; h[2] += c; h[3] += d; h[4] += e;
    }

    std::array<std::uint8_t, 20> digest {};
    // Writes each word with its high byte first: for i = 5 it takes h[1] shifted right by 16, the
    // second byte of the second word.
    for (std::size_t i = 0; i < 20; ++i)
        digest[i] = static_cast<std::uint8_t> (h[i / 4] >> (24 - 8 * (i % 4)));
    return digest;
}

juce::String acceptKeyFor (const juce::String& clientKey)
{
    // The fixed text is the one the WebSocket protocol prescribes, so it must stay as it is for a
    // browser to accept the handshake. A 16-byte key arrives as 24 characters, which makes 60
    // bytes to hash, and the 20-byte digest leaves as 28 Base64 characters.
    const auto text = (clientKey.trim() + "258EAFA5-E914-47DA-95CA-C5AB0DC85B11").toStdString();
    const auto digest = sha1 (text.data(), text.size());
    return juce::Base64::toBase64 (digest.data(), digest.size());
}

// Reads one frame from the front of the buffer without changing the buffer; the caller removes
// `consumed` bytes itself. It keeps no state between calls, so a partial frame is parsed again
// from its first byte once more has arrived. Returns that set no status rely on FrameRead's
// default being the one the caller takes as a request for more bytes.
FrameRead readClientFrame (const std::uint8_t* data, std::size_t size, std::size_t maxPayload)
{
    FrameRead result;
    const auto refuse = [&result] (int code)
    {
        result.status = FrameStatus::refused;
        result.closeCode = code;
        return result;
    };

    if (size < 2)
        return result;

    const bool fin = (data[0] & 0x80) != 0;
    const int reserved = data[0] & 0x70;
    const int opcode = data[0] & 0x0f;
    const bool masked = (data[1] & 0x80) != 0;
    std::uint64_t length = data[1] & 0x7f;

    // No extension is negotiated in the handshake, so the reserved bits must be clear, and a
    // client has to mask its frames. Both are judged from the first two bytes, before waiting for
    // the rest.
    if (reserved != 0 || ! masked)
        return refuse (closeProtocol);
    if (opcode != opContinuation && opcode != opText && opcode != opBinary && opcode != opClose && opcode != opPing && opcode != opPong)
        return refuse (closeProtocol);   // reserved opcodes
    if (! fin && opcode >= opClose)
        return refuse (closeProtocol);   // control frames are never fragmented
    if (opcode == opBinary)
        return refuse (closeUnsupported);

    std::size_t headerSize = 2;
    // Lengths up to 125 sit in the second byte itself; 126 and 127 announce a 2-byte or 8-byte
    // length, high byte first. A payload of 300 bytes arrives as 126, 0x01, 0x2C: 256 + 44 = 300,
    // with a header of 4 bytes.
    if (length == 126)
    {
        if (size < 4)
            return result;
        length = (std::uint64_t { data[2] } << 8) | data[3];
        headerSize = 4;
    }
    else if (length == 127)
    {
        if (size < 10)
            return result;
        length = 0;
        for (int i = 0; i < 8; ++i)
            length = (length << 8) | data[2 + i];
        headerSize = 10;
        if ((length >> 63) != 0)
            return refuse (closeProtocol);
    }

    if (opcode >= opClose && length > 125)
        return refuse (closeProtocol);
    // The limit is applied to the announced length, before the payload is there, so an oversized
    // frame is refused at once instead of being collected. It also keeps the sum below from being
    // computed with a huge length.
    if (length > maxPayload)
        return refuse (closeTooBig);

    // The 4 is the mask key between header and payload. A two-character text has 2 + 4 + 2 = 8
    // bytes in total; with fewer in the buffer the caller has to read on.
    const auto total = headerSize + 4 + static_cast<std::size_t> (length);
    if (size < total)
        return result;

    const auto* mask = data + headerSize;
    const auto* payload = mask + 4;
    result.frame.opcode = opcode;
    result.frame.fin = fin;
    result.frame.payload.resize (static_cast<std::size_t> (length));
    // Unmasking XORs each byte with the four key bytes in turn, so payload byte 5 uses key byte 1.
    // The result is a copy, which stays valid after the caller erases the raw bytes.
    for (std::size_t i = 0; i < length; ++i)
        result.frame.payload[i] = static_cast<char> (payload[i] ^ mask[i % 4]);

    result.status = FrameStatus::complete;
    result.consumed = total;
    return result;
}

// Builds a complete, unfragmented frame: the top bit of the first byte marks it as final. The
// length byte carries no mask bit, because frames from a server go unmasked. A payload of 300
// bytes gets the header bytes 126, 0x01, 0x2C after the opcode.
std::string serverFrame (int opcode, const std::string& payload)
{
    std::string frame;
    frame.push_back (static_cast<char> (0x80 | (opcode & 0x0f)));
    const auto length = payload.size();
    if (length < 126)
    {
        frame.push_back (static_cast<char> (length));
    }
    else if (length <= 0xffff)
    {
        frame.push_back (static_cast<char> (126));
        frame.push_back (static_cast<char> (length >> 8));
        frame.push_back (static_cast<char> (length & 0xff));
    }
    else
    {
        frame.push_back (static_cast<char> (127));
        for (int i = 7; i >= 0; --i)
            frame.push_back (static_cast<char> ((static_cast<std::uint64_t> (length) >> (i * 8)) & 0xff));
    }
    frame += payload;
    return frame;
}

// The payload is the code alone, high byte first, with no reason text: 1002 becomes 0x03, 0xEA.
std::string closeFrame (int code)
{
    std::string payload;
    payload.push_back (static_cast<char> ((code >> 8) & 0xff));
    payload.push_back (static_cast<char> (code & 0xff));
    return serverFrame (opClose, payload);
}

// Turns the bytes up to the blank line into method, target and headers, or nothing when the form
// is wrong. Splitting happens at line feeds, and trimming the end of each line takes off the
// carriage return. Header names are stored in lower case, so lookups have to use lower case too.
std::optional<HttpRequest> parseRequestHead (const std::string& head)
{
    if (! juce::CharPointer_UTF8::isValidString (head.data(), static_cast<int> (head.size())))
        return std::nullopt;

    auto lines = juce::StringArray::fromTokens (juce::String::fromUTF8 (head.data(), static_cast<int> (head.size())), "\n", {});
    if (lines.isEmpty())
        return std::nullopt;

    HttpRequest request;
    const auto requestLine = lines[0].trimEnd();
    auto parts = juce::StringArray::fromTokens (requestLine, " ", {});
    // Exactly three parts are accepted, as in "GET /a/b HTTP/1.1". The target must start with a
    // slash, so absolute addresses and "*" are turned down.
    if (parts.size() != 3 || ! parts[2].startsWith ("HTTP/1.") || ! parts[1].startsWithChar ('/'))
        return std::nullopt;
    request.method = parts[0];
    request.target = parts[1];

    for (int i = 1; i < lines.size(); ++i)
    {
        const auto line = lines[i].trimEnd();
        if (line.isEmpty())
            break;
        const auto colon = line.indexOfChar (':');
        // Refuses a line without a colon and one whose name is empty. A header continued on a
        // further line fails here or below rather than being joined.
        if (colon <= 0)
            return std::nullopt;
        const auto name = line.substring (0, colon).trim().toLowerCase();
        if (name.containsAnyOf (" \t"))
            return std::nullopt;
        if (request.headers.containsKey (name))
        {
            // Duplicated security headers are ambiguous; refuse rather than pick one.
            if (name == "host" || name == "origin" || name == "sec-websocket-key")
                return std::nullopt;
            request.headers.set (name, request.headers[name] + ", " + line.substring (colon + 1).trim());
        }
        else
        {
            request.headers.set (name, line.substring (colon + 1).trim());
        }
    }
    return request;
}

// Counts brackets without parsing, so that a deeply nested text can be turned away before a
// recursive parser sees it. Brackets inside strings do not count, and a backslash keeps the next
// quote from ending the string: {"a":[1,"]"]} gives 2.
int jsonNestingDepth (const std::string& text)
{
    int depth = 0, deepest = 0;
    bool inString = false, escaped = false;
    for (const auto c : text)
    {
        if (inString)
        {
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == '"')
                inString = false;
            continue;
        }
        if (c == '"')
            inString = true;
        else if (c == '[' || c == '{')
            deepest = std::max (deepest, ++depth);
        else if (c == ']' || c == '}')
            depth = std::max (0, depth - 1);
    }
    return deepest;
}
} // namespace webwire

//==============================================================================
namespace
{
using BridgeClock = std::chrono::steady_clock;

/** Sends all bytes, waiting at most `timeoutMs` for the peer to take them; false when the
    peer is gone or too slow (the connection is then dropped). */
bool bridgeSendAll (int fd, const char* data, std::size_t size, int timeoutMs)
{
    // One deadline covers the whole buffer, not each piece, so a peer that takes a few bytes at a
    // time cannot stretch the wait.
    const auto deadline = BridgeClock::now() + std::chrono::milliseconds (timeoutMs);
    while (size > 0)
    {
       #ifdef MSG_NOSIGNAL
        // The send itself does not block, which leaves the waiting to poll and its deadline.
        // MSG_NOSIGNAL turns a write to a closed peer into an error; without it, SIGPIPE would end
        // the process by default.
        const auto sent = ::send (fd, data, size, MSG_NOSIGNAL | MSG_DONTWAIT);
       #else
        const auto sent = ::send (fd, data, size, MSG_DONTWAIT);
       #endif
        if (sent > 0)
        {
            data += sent;
            size -= static_cast<std::size_t> (sent);
            continue;
        }
        if (sent < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)
            return false;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds> (deadline - BridgeClock::now()).count();
        if (left <= 0)
            return false;
        pollfd p { fd, POLLOUT, 0 };
        if (::poll (&p, 1, static_cast<int> (left)) < 0 && errno != EINTR)
            return false;
    }
    return true;
}

/** Waits up to `timeoutMs` for bytes and appends them; -1 when the peer closed or failed,
    otherwise the count read (0 on time-out). */
int bridgeReadSome (int fd, std::string& into, int timeoutMs)
{
    pollfd p { fd, POLLIN, 0 };
    const auto ready = ::poll (&p, 1, timeoutMs);
    if (ready < 0)
        return errno == EINTR ? 0 : -1;
    if (ready == 0)
        return 0;
    char buffer[8192];
    // A result of 0 from recv means the peer has ended its side, so it falls through to -1 along
    // with the real errors. A socket that was reported ready but has nothing to read counts as a
    // time-out instead.
    const auto got = ::recv (fd, buffer, sizeof (buffer), MSG_DONTWAIT);
    if (got > 0)
    {
        into.append (buffer, static_cast<std::size_t> (got));
        return static_cast<int> (got);
    }
    if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR))
        return 0;
    return -1;
}

// Looks at each byte of `a` even after a difference, so the time taken does not tell how many
// leading characters matched. Differing lengths set `diff` from the start, and the missing bytes
// of a shorter `b` count as 0.
bool bridgeTokensEqual (const juce::String& a, const juce::String& b)
{
    const auto x = a.toStdString(), y = b.toStdString();
    unsigned diff = x.size() == y.size() ? 0u : 1u;
    for (std::size_t i = 0; i < x.size(); ++i)
        diff |= static_cast<unsigned> (static_cast<unsigned char> (x[i]) ^ static_cast<unsigned char> (i < y.size() ? y[i] : 0));
    return diff == 0;
}

// Gives 24 bytes as 48 hexadecimal digits. The group size of 0 leaves out spaces, which matters
// because the token becomes part of the page's address.
juce::String bridgeRandomToken()
{
    std::random_device entropy;   // the system's entropy source, not a seeded generator
    std::uint8_t bytes[24];
    for (auto& b : bytes)
        b = static_cast<std::uint8_t> (entropy() & 0xff);
    return juce::String::toHexString (bytes, static_cast<int> (sizeof (bytes)), 0);
}

const char* bridgeStatusText (int status)
{
    switch (status)
    {
        case 200: return "OK";
        case 400: return "Bad Request";
        case 403: return "Forbidden";
        case 404: return "Not Found";
        case 405: return "Method Not Allowed";
        case 426: return "Upgrade Required";
        case 431: return "Request Header Fields Too Large";
        case 503: return "Service Unavailable";
        default: return "Error";
    }
}

constexpr const char* bridgeBackendPath = "__juce__/backend.js";
constexpr const char* bridgeSocketPath = "__juce__/socket";
constexpr const char* bridgeInvokeEvent = "__juce__invoke";
constexpr const char* bridgeCompleteEvent = "__juce__complete";
// Bounds what a connection may buffer before its request has been checked; a longer head is
// answered with 431.
constexpr std::size_t bridgeMaxHeadBytes = 16384;
/** How long a write may wait for a page that does not read. A busy machine can leave a page
    unread for a while; a page gone for this long is dropped. */
constexpr int bridgeWriteTimeoutMs = 2000;
/** Room in the socket for the largest answers (the full parameter list), so that a write seldom
    waits for the page at all. */
constexpr int bridgeSendBufferBytes = 1 << 20;
// Bounds a single wait for input or for a new connection, and so how late the waiting loops notice
// `stopping` or `leave`.
constexpr int bridgePollMs = 50;
constexpr int bridgeCapWaitMs = 5;
} // namespace

//==============================================================================
struct BridgeConnection
{
    std::unique_ptr<juce::StreamingSocket> socket;
    std::thread thread;
    // Set by the connection's own thread as its last step, which tells `reapFinished` that joining
    // it will not hold up the accept thread.
    std::atomic<bool> finished { false };
    // A request from elsewhere that the thread should end: raised on stopping, when a newer page
    // takes over and after a failed write. The thread sees it between its reads.
    std::atomic<bool> leave { false };
    std::mutex writeLock;
    bool open = true;   // guarded by writeLock

    // The lock is held for the whole buffer, because the connection's thread, event senders and
    // completions may write at the same moment and frames must not mix. After a failure part of a
    // frame may already be out, so the connection is closed to further writes for good. A call can
    // block for up to `bridgeWriteTimeoutMs`, plus the wait for another writer.
    bool send (const std::string& bytes)
    {
        const std::lock_guard<std::mutex> lock (writeLock);
        if (! open)
            return false;
        if (! bridgeSendAll (socket->getRawSocketHandle(), bytes.data(), bytes.size(), bridgeWriteTimeoutMs))
        {
            open = false;
            leave = true;
            return false;
        }
        return true;
    }

    // Taking the lock lets a write in progress end first. Afterwards a late completion that still
    // reaches this connection gets false from `send` instead of writing.
    void shut()
    {
        const std::lock_guard<std::mutex> lock (writeLock);
        open = false;
    }
};

// One queued item of either kind: a call uses `name`, `args` and `resultId`, an event `name` and
// `payload`. The sender is held weakly, so a waiting message does not keep an ended connection
// alive.
struct PageMessage
{
    bool isCall = false;
    juce::String name;
    juce::var payload;
    juce::Array<juce::var> args;
    juce::var resultId;
    std::weak_ptr<BridgeConnection> from;
};

// State shared by the owner, the accept thread and the connection threads. It is held by a
// shared_ptr so that a completion kept by a native function can hold a weak reference and find out
// that the bridge has gone.
struct WebBridge::Shared : std::enable_shared_from_this<WebBridge::Shared>
{
    // Brings work over to the message thread. AsyncUpdater merges triggers that come close
    // together into one callback, so a callback may stand for many messages and `dispatchBatch`
    // has to loop.
    struct Dispatcher : juce::AsyncUpdater
    {
        explicit Dispatcher (Shared& s) : owner (s) {}
        ~Dispatcher() override { cancelPendingUpdate(); }
        void handleAsyncUpdate() override { owner.dispatchBatch(); }
        Shared& owner;
    };

    explicit Shared (Settings s) : settings (std::move (s)), token (bridgeRandomToken()) {}

    Settings settings;
    const juce::String token;
    juce::StreamingSocket listener;
    // Written before the accept thread starts and left alone after that, which is why connection
    // threads read it without a lock.
    int port = 0;
    std::atomic<bool> stopping { false };
    std::thread acceptThread;

    // Guards `connections` and `page`. Connection threads take it too, so it must not be held
    // while joining one of them.
    mutable std::mutex connectionsLock;
    std::vector<std::shared_ptr<BridgeConnection>> connections;
    // The newest WebSocket connection, the one that receives events. It may still point to an
    // ended connection until `reapFinished` clears it, so users also look at its flags.
    std::shared_ptr<BridgeConnection> page;

    mutable std::mutex queueLock;
    std::deque<PageMessage> queue;
    std::atomic<std::size_t> dropped { 0 };
    std::unique_ptr<Dispatcher> dispatcher;

    juce::String origin() const { return "http://127.0.0.1:" + juce::String (port); }

    //==============================================================================
    void start()
    {
        // The dispatcher has to exist before the first thread does, as connection threads use its
        // pointer without a lock.
        dispatcher = std::make_unique<Dispatcher> (*this);
        // Port 0 lets the system pick a free port, which is read back afterwards. If either step
        // fails no accept thread is started, and that is how `isListening` later tells the
        // failure.
        if (! listener.createListener (0, "127.0.0.1"))
            return;
        port = listener.getBoundPort();
        if (port <= 0)
        {
            listener.close();
            return;
        }
        acceptThread = std::thread ([this] { acceptLoop(); });
    }

    // The order matters: the accept thread ends first, so no connection can be added while the
    // others are being joined. The dispatcher goes last, once the threads that trigger it have
    // ended. The call waits for each of them, including a provider call or a write that is still
    // under way.
    void stop()
    {
        stopping = true;
        if (acceptThread.joinable())
            acceptThread.join();
        listener.close();

        // The list is moved out so that joining happens without the lock. A connection thread may
        // be about to take that lock to become the page, and joining it with the lock held would
        // wait for ever.
        std::vector<std::shared_ptr<BridgeConnection>> all;
        {
            const std::lock_guard<std::mutex> lock (connectionsLock);
            all.swap (connections);
            page.reset();
        }
        for (auto& c : all)
        {
            c->leave = true;
            if (c->thread.joinable())
                c->thread.join();
        }
        {
            const std::lock_guard<std::mutex> lock (queueLock);
            queue.clear();
        }
        dispatcher.reset();
    }

    // Each round first clears ended connections, so that their places count as free in the check
    // of the cap. The short waits bring the loop back to `stopping` when nobody connects.
    void acceptLoop()
    {
        while (! stopping)
        {
            reapFinished();
            // At the cap, new connections wait in the listener's backlog until one ends: a page
            // loads its scripts several at a time, and a dropped request would break the page.
            if (atConnectionCap())
            {
                std::this_thread::sleep_for (std::chrono::milliseconds (bridgeCapWaitMs));
                continue;
            }
            if (listener.waitUntilReady (true, bridgePollMs) != 1)
                continue;
            std::unique_ptr<juce::StreamingSocket> socket (listener.waitForNextConnection());
            if (socket == nullptr || stopping)
                continue;

            const std::lock_guard<std::mutex> lock (connectionsLock);

            const int sendBuffer = bridgeSendBufferBytes;
            ::setsockopt (socket->getRawSocketHandle(), SOL_SOCKET, SO_SNDBUF, &sendBuffer, sizeof (sendBuffer));

            auto connection = std::make_shared<BridgeConnection>();
            connection->socket = std::move (socket);
            connections.push_back (connection);
            // The thread keeps its connection alive through the captured shared_ptr but holds the
            // shared state by a plain pointer, which is why `stop` must join it. `finished` comes
            // after `shut`, so a connection that is reaped no longer accepts writes.
            connection->thread = std::thread ([this, connection] {
                serve (connection);
                connection->shut();
                connection->finished = true;
            });
        }
    }

    // The page's WebSocket counts as well and occupies one place for as long as it is open, which
    // leaves one fewer for loading files.
    bool atConnectionCap()
    {
        const std::lock_guard<std::mutex> lock (connectionsLock);
        return static_cast<int> (connections.size()) >= settings.maxConnections;
    }

    // Ended connections are taken off the list under the lock and joined after it is released, so
    // others do not wait for the joins. If the page is among them, `page` becomes null and events
    // are refused until a new page connects.
    void reapFinished()
    {
        std::vector<std::shared_ptr<BridgeConnection>> done;
        {
            const std::lock_guard<std::mutex> lock (connectionsLock);
            for (auto it = connections.begin(); it != connections.end();)
            {
                if ((*it)->finished)
                {
                    done.push_back (*it);
                    if (page == *it)
                        page.reset();
                    it = connections.erase (it);
                }
                else
                {
                    ++it;
                }
            }
        }
        for (auto& c : done)
            if (c->thread.joinable())
                c->thread.join();
    }

    //==============================================================================
    static std::string response (int status, const juce::String& mime, const std::string& body)
    {
        // The length is that of the body in bytes, and the body is appended unchanged, so binary
        // files pass through intact. The connection is announced as closing because `serve`
        // handles one request and returns.
        juce::String head;
        head << "HTTP/1.1 " << status << " " << bridgeStatusText (status) << "\r\n"
             << "Content-Length: " << static_cast<juce::int64> (body.size()) << "\r\n"
             << "Cache-Control: no-store\r\n"
             << "X-Content-Type-Options: nosniff\r\n"
             << "Connection: close\r\n";
        if (mime.isNotEmpty())
            head << "Content-Type: " << mime << "\r\n";
        head << "\r\n";
        return head.toStdString() + body;
    }

    // Handles the one request of a connection, from its head to its answer. The peer is checked
    // before method and path, so a request without the right token gets the same 403 whatever it
    // asks for. Returning ends the connection's thread, and for a WebSocket that happens only when
    // the socket is done.
    void serve (const std::shared_ptr<BridgeConnection>& connection)
    {
        const int fd = connection->socket->getRawSocketHandle();
        std::string buffer;
        // Covers the whole head, so sending it byte by byte gains no extra time. A WebSocket is
        // not bound by it once its request has been read.
        const auto deadline = BridgeClock::now() + std::chrono::milliseconds (settings.requestDeadlineMs);
        std::size_t headEnd = std::string::npos;

        while ((headEnd = buffer.find ("\r\n\r\n")) == std::string::npos)
        {
            if (stopping || connection->leave || BridgeClock::now() >= deadline)
                return;
            if (buffer.size() > bridgeMaxHeadBytes)
            {
                connection->send (response (431, "text/plain", "request head too large"));
                return;
            }
            if (bridgeReadSome (fd, buffer, bridgePollMs) < 0)
                return;
        }
        // The loop tests the size before each read, and a read can add up to 8192 bytes. The end
        // of the head may therefore turn up beyond the limit: with 16000 bytes buffered it could
        // be found at 20000.
        if (headEnd + 4 > bridgeMaxHeadBytes)
        {
            connection->send (response (431, "text/plain", "request head too large"));
            return;
        }

        const auto request = webwire::parseRequestHead (buffer.substr (0, headEnd + 4));
        if (! request)
        {
            connection->send (response (400, "text/plain", "malformed request"));
            return;
        }

        const auto refusal = checkPeer (*request);
        if (refusal != 0)
        {
            connection->send (response (refusal, "text/plain", "refused"));
            return;
        }
        if (request->method != "GET")
        {
            connection->send (response (405, "text/plain", "only GET"));
            return;
        }

        // Leaves the part after the token: "/TOKEN/js/app.js?v=2" becomes "js/app.js", and the
        // page's own address becomes an empty path. Percent escapes are not decoded, so the
        // provider sees them as they were sent.
        auto path = request->target.fromFirstOccurrenceOf ("/" + token + "/", false, false);
        path = path.upToFirstOccurrenceOf ("?", false, false).upToFirstOccurrenceOf ("#", false, false);

        if (path == bridgeSocketPath)
        {
            // Bytes read beyond the head already belong to the WebSocket and are passed on;
            // dropping them would lose the start of the first frame.
            runWebSocket (connection, *request, buffer.substr (headEnd + 4));
            return;
        }
        if (request->header ("upgrade").isNotEmpty())
        {
            connection->send (response (400, "text/plain", "no upgrade here"));
            return;
        }
        if (path == bridgeBackendPath)
        {
            const auto script = backendScriptWithData();
            connection->send (script ? response (200, "text/javascript", *script) : response (404, "text/plain", "not found"));
            return;
        }
        serveAsset (*connection, path);
    }

    /** 0 when the request may be served, otherwise the HTTP status of its refusal. */
    int checkPeer (const webwire::HttpRequest& request) const
    {
        // The header must match the numeric address and port exactly, so a request made under
        // another host name, "localhost" included, is refused although it reached this port.
        if (request.header ("host") != "127.0.0.1:" + juce::String (port))
            return 403;
        // A missing Origin is let through because browsers leave it out of ordinary page and file
        // requests. `runWebSocket` is stricter and demands it.
        if (request.headers.containsKey ("origin") && request.header ("origin") != origin())
            return 403;
        const auto prefix = "/" + token + "/";
        // The target is cut to the length of the prefix, 48 digits and two slashes, so only that
        // part is compared. A shorter target fails by its length.
        if (! bridgeTokensEqual (request.target.substring (0, prefix.length()), prefix))
            return 403;
        return 0;
    }

    void serveAsset (BridgeConnection& connection, const juce::String& path)
    {
        std::optional<Resource> resource;
        // The provider is called on the connection's thread, so several calls may run at once and
        // it must cope with that. It gets a path with a leading slash, just "/" for the page
        // itself; no provider leads to a 404.
        if (settings.provider)
            resource = settings.provider ("/" + path);
        if (! resource)
        {
            connection.send (response (404, "text/plain", "not found"));
            return;
        }

        std::string body (reinterpret_cast<const char*> (resource->data.data()), resource->data.size());
        if (resource->mimeType.startsWithIgnoreCase ("text/html"))
            body = withBackendScript (body);
        connection.send (response (200, resource->mimeType, body));
    }

    /** The page gets the backend as its first script, so that window.__JUCE__ and the user
        scripts exist before any script of the page runs. */
    std::string withBackendScript (const std::string& html) const
    {
        const auto tag = ("<script src=\"/" + token + "/" + bridgeBackendPath + "\"></script>").toStdString();
        // Lowering works byte by byte and keeps the length, so positions found in the copy are
        // valid in the original.
        std::string lower (html);
        std::transform (lower.begin(), lower.end(), lower.begin(), [] (char c) { return static_cast<char> (std::tolower (static_cast<unsigned char> (c))); });
        // The search goes on to the closing bracket so that attributes of the tag are skipped. In
        // "<html><head><title>" the tag starts at 6 and closes at 11, so the script goes in at 12,
        // before the title. Without a head it is put in front of everything.
        auto at = lower.find ("<head");
        if (at != std::string::npos)
            at = lower.find ('>', at);
        if (at == std::string::npos)
            return tag + html;
        return html.substr (0, at + 1) + tag + html.substr (at + 1);
    }

    /** What the page runs first: the bridge's address and the initialisation data, the page's
        own window.__JUCE__ (which the provider serves), then the user scripts. Nothing when the
        provider has no window.__JUCE__. */
    std::optional<std::string> backendScriptWithData() const
    {
        const auto backend = settings.provider ? settings.provider (settings.backendPath) : std::nullopt;
        if (! backend)
            return std::nullopt;

        // The plain pointers are handed to juce::var further down, which counts references and
        // frees the objects.
        auto* data = new juce::DynamicObject();
        juce::Array<juce::var> functions;
        for (const auto& f : settings.functionNames)
            functions.add (f);
        data->setProperty ("__juce__platform", juce::Array<juce::var> { juce::var ("linux") });
        data->setProperty ("__juce__functions", functions);

        auto* config = new juce::DynamicObject();
        config->setProperty ("socket", "ws://127.0.0.1:" + juce::String (port) + "/" + token + "/" + bridgeSocketPath);
        config->setProperty ("initialisationData", juce::var (data));

        std::string script = ("window.__JUCE_BRIDGE_CONFIG__ = " + juce::JSON::toString (juce::var (config), true) + ";\n").toStdString();
        script.append (reinterpret_cast<const char*> (backend->data.data()), backend->data.size());
        // The line break ends a backend whose last line is a comment, which would otherwise
        // swallow the first user script.
        script += "\n";
        for (const auto& user : settings.userScripts)
            script += (user + "\n").toStdString();
        return script;
    }

    //==============================================================================
    void runWebSocket (const std::shared_ptr<BridgeConnection>& connection,
                       const webwire::HttpRequest& request, std::string pending)
    {
        const auto key = request.header ("sec-websocket-key");
        juce::MemoryOutputStream decodedKey;
        const bool keyOk = juce::Base64::convertFromBase64 (decodedKey, key) && decodedKey.getDataSize() == 16;
        // A WebSocket needs an Origin equal to the bridge's own, so a client that sends none is
        // refused here although `checkPeer` let it pass. A wrong origin is answered with 403, the
        // other mismatches with 426.
        if (request.header ("origin") != origin()
            || ! request.header ("upgrade").equalsIgnoreCase ("websocket")
            || ! request.header ("connection").containsIgnoreCase ("upgrade")
            || request.header ("sec-websocket-version") != "13"
            || ! keyOk)
        {
            connection->send (response (request.header ("origin") != origin() ? 403 : 426, "text/plain", "refused"));
            return;
        }

        juce::String head;
        head << "HTTP/1.1 101 Switching Protocols\r\n"
             << "Upgrade: websocket\r\n"
             << "Connection: Upgrade\r\n"
             << "Sec-WebSocket-Accept: " << webwire::acceptKeyFor (key) << "\r\n\r\n";
        // The 101 answer has to be out before the connection becomes `page`; otherwise another
        // thread could send an event frame ahead of it and spoil the handshake.
        if (! connection->send (head.toStdString()))
            return;

        {
            // A reloaded page opens a new socket before the old one has gone; the newest wins.
            const std::lock_guard<std::mutex> lock (connectionsLock);
            if (page != nullptr)
                page->leave = true;
            page = connection;
        }

        const int fd = connection->socket->getRawSocketHandle();
        std::string message;      // the text message being joined from its fragments
        bool assembling = false;
        while (! stopping && ! connection->leave)
        {
            // Works through each complete frame in the buffer before reading again, starting with
            // bytes that came along with the request. Waiting first could leave a message lying
            // there until the page sends another.
            for (;;)
            {
                const auto read = webwire::readClientFrame (reinterpret_cast<const std::uint8_t*> (pending.data()),
                                                            pending.size(), settings.maxMessageBytes);
                if (read.status == webwire::FrameStatus::needMore)
                    break;
                if (read.status == webwire::FrameStatus::refused)
                {
                    connection->send (webwire::closeFrame (read.closeCode));
                    return;
                }
                pending.erase (0, read.consumed);

                const auto& frame = read.frame;
                if (frame.opcode == webwire::opClose)
                {
                    connection->send (webwire::closeFrame (webwire::closeNormal));
                    return;
                }
                if (frame.opcode == webwire::opPing)
                {
                    connection->send (webwire::serverFrame (webwire::opPong, frame.payload));
                    continue;
                }
                // A large message may come in fragments (control frames may arrive between
                // them): they are joined, within the same size limit as a whole message.
                const bool starts = frame.opcode == webwire::opText;
                if (starts || frame.opcode == webwire::opContinuation)
                {
                    // One test catches both wrong orders: a new text frame while a message is
                    // still being joined (both true), and a continuation with nothing to continue
                    // (both false).
                    if (starts == assembling)
                    {
                        connection->send (webwire::closeFrame (webwire::closeProtocol));
                        return;
                    }
                    // `readClientFrame` limits a single frame, this limits their sum: with a limit
                    // of 1000, fragments of 600 and 500 bytes are refused at the second one,
                    // before it is appended.
                    if (message.size() + frame.payload.size() > settings.maxMessageBytes)
                    {
                        connection->send (webwire::closeFrame (webwire::closeTooBig));
                        return;
                    }
                    message += frame.payload;
                    assembling = ! frame.fin;
                    if (assembling)
                        continue;
                    const auto code = acceptMessage (connection, message);
                    message.clear();
                    if (code != 0)
                    {
                        connection->send (webwire::closeFrame (code));
                        return;
                    }
                }
            }
            // A time-out returns 0 and leads back to the loop's condition, so an idle page stays
            // connected while the flags are still looked at.
            if (bridgeReadSome (fd, pending, bridgePollMs) < 0)
                return;
        }
        // Reached when the bridge stops or a newer page has taken over. If a failed write raised
        // `leave`, the connection is no longer open and this send does nothing.
        connection->send (webwire::closeFrame (webwire::closeNormal));
    }

    /** Takes one page message into the queue; a close code when the message is malformed. */
    int acceptMessage (const std::shared_ptr<BridgeConnection>& connection, const std::string& text)
    {
        // The checks run from cheap to costly: valid UTF-8, then nesting depth, then the parse
        // itself. The depth has to be known before the parser runs, since nested values are what
        // makes it recurse.
        if (! juce::CharPointer_UTF8::isValidString (text.data(), static_cast<int> (text.size())))
            return webwire::closeBadData;
        if (webwire::jsonNestingDepth (text) > settings.maxJsonDepth)
            return webwire::closeBadData;

        juce::var message;
        if (juce::JSON::parse (juce::String::fromUTF8 (text.data(), static_cast<int> (text.size())), message).failed()
            || ! message.isObject() || ! message["eventId"].isString())
            return webwire::closeBadData;

        const auto eventId = message["eventId"].toString();
        const auto payload = message["payload"];
        PageMessage item;
        item.from = connection;

        if (eventId == bridgeInvokeEvent)
        {
            const auto resultId = payload["resultId"];
            // The id must be a number because it goes back to the page unchanged to find the
            // waiting promise. Missing parameters are allowed and leave `args` empty; parameters
            // of another type close the socket.
            if (! payload["name"].isString() || ! (resultId.isInt() || resultId.isInt64() || resultId.isDouble())
                || ! (payload["params"].isArray() || payload["params"].isVoid()))
                return webwire::closeBadData;

            const auto name = payload["name"].toString();
            if (! settings.functionNames.contains (name))
            {
                // Answered at once from the connection's thread, so the page's promise does not
                // stay pending. The return value of 0 keeps the socket open, as an unknown name is
                // not a malformed message.
                sendCompletion (*connection, resultId, failure ("unknown function"));
                return 0;
            }
            item.isCall = true;
            item.name = name;
            item.resultId = resultId;
            if (const auto* params = payload["params"].getArray())
                item.args = *params;
        }
        else if (settings.eventIds.contains (eventId))
        {
            item.name = eventId;
            item.payload = payload;
        }
        else
        {
            return 0;   // nobody listens for it
        }

        // Copied out first because `item` may be moved into the queue, while the refusal below
        // still needs both values.
        const bool isCall = item.isCall;
        const auto resultId = item.resultId;
        bool queued = false;
        {
            const std::lock_guard<std::mutex> lock (queueLock);
            if (queue.size() < settings.queueCap)
            {
                queue.push_back (std::move (item));
                queued = true;
            }
            else
            {
                // A full queue drops the new message and keeps the older ones. A dropped event
                // leaves no trace but this count; a dropped call is also answered, after the lock
                // is released, since sending may block.
                ++dropped;
            }
        }
        if (! queued && isCall)
            sendCompletion (*connection, resultId, failure ("busy"));   // every call still completes once
        if (queued && dispatcher != nullptr)
            dispatcher->triggerAsyncUpdate();
        return 0;
    }

    // The page receives this as an ordinary result, an object with `ok` false and the text in
    // `error`, so its code has to look at `ok`.
    static juce::var failure (const juce::String& text)
    {
        auto* object = new juce::DynamicObject();
        object->setProperty ("ok", false);
        object->setProperty ("error", text);
        return juce::var (object);
    }

    static std::string eventText (const juce::String& eventId, const juce::var& payload)
    {
        auto* object = new juce::DynamicObject();
        object->setProperty ("eventId", eventId);
        object->setProperty ("payload", payload);
        return juce::JSON::toString (juce::var (object), true).toStdString();
    }

    // Echoes the page's id as `promiseId`: a call sent with resultId 7 is answered by an event
    // whose payload has promiseId 7. It can be called from different threads, as `send` does the
    // locking.
    static bool sendCompletion (BridgeConnection& connection, const juce::var& resultId, const juce::var& result)
    {
        auto* payload = new juce::DynamicObject();
        payload->setProperty ("promiseId", resultId);
        // JUCE writes an undefined value as the bare word undefined, which no page can parse; a
        // function that answers undefined sends no result, and the page reads it as undefined.
        if (! result.isUndefined())
            payload->setProperty ("result", result);
        return connection.send (webwire::serverFrame (webwire::opText, eventText (bridgeCompleteEvent, juce::var (payload))));
    }

    //==============================================================================
    void dispatchBatch()
    {
        // Handles a limited number of messages, oldest first, so a flood from the page cannot hold
        // up the message thread. With 50 waiting and a batch of 20 it takes three rounds: 20, 20
        // and 10. The lock is held only while an item is taken out, so connection threads can add
        // more while a handler runs.
        for (int handled = 0; handled < settings.batchPerDispatch; ++handled)
        {
            PageMessage item;
            {
                const std::lock_guard<std::mutex> lock (queueLock);
                if (queue.empty())
                    return;
                item = std::move (queue.front());
                queue.pop_front();
            }

            if (! item.isCall)
            {
                if (settings.onEvent)
                    settings.onEvent (item.name, item.payload);
                continue;
            }

            // Shared by all copies of the completion, so one call has one flag. The atomic
            // exchange picks a single winner even when two threads complete at the same time.
            auto completed = std::make_shared<std::atomic<bool>> (false);
            // The native function may keep the completion for as long as it likes; a strong
            // reference here would keep the bridge's state alive with it.
            std::weak_ptr<Shared> weakSelf = shared_from_this();
            auto from = item.from;
            auto resultId = item.resultId;
            Completion complete = [weakSelf, from, resultId, completed] (juce::var result)
            {
                if (completed->exchange (true))
                    return;   // each call completes once
                const auto self = weakSelf.lock();
                // The answer goes to the connection that made the call, not to the current `page`.
                // After a reload the old connection ends and its late results are discarded, so
                // they cannot settle a promise of the new page that has the same id.
                const auto connection = from.lock();
                if (self == nullptr || connection == nullptr || self->stopping)
                    return;
                sendCompletion (*connection, resultId, result);
            };

            if (settings.onCall)
                settings.onCall (item.name, item.args, complete);
            else
                complete (failure ("no native functions"));
        }

        const std::lock_guard<std::mutex> lock (queueLock);
        if (! queue.empty() && dispatcher != nullptr)
            dispatcher->triggerAsyncUpdate();   // later, so other messages get their turn
    }
};

//==============================================================================
WebBridge::WebBridge (Settings settings) : shared (std::make_shared<Shared> (std::move (settings)))
{
    // Started after construction, not from within it, because `dispatchBatch` calls
    // shared_from_this, which works only once a shared_ptr owns the object.
    shared->start();
}

// Blocks until the bridge's threads have ended, since they use the shared state through a plain
// pointer. Completions still held elsewhere then do nothing when called.
WebBridge::~WebBridge()
{
    shared->stop();
}

bool WebBridge::isListening() const noexcept { return shared->acceptThread.joinable() && ! shared->stopping; }
int WebBridge::getPort() const noexcept { return shared->port; }
juce::String WebBridge::getToken() const { return shared->token; }
juce::String WebBridge::getOrigin() const { return shared->origin(); }
// The final slash is needed: `checkPeer` expects it after the token, and relative addresses in the
// page resolve below the token because of it. Without a listener the text is still built but has
// no usable port.
juce::String WebBridge::getPageUrl() const { return shared->origin() + "/" + shared->token + "/"; }
std::size_t WebBridge::droppedMessages() const noexcept { return shared->dropped.load(); }

// Counts the messages still waiting; one that is being handled has already left the queue.
std::size_t WebBridge::queuedMessages() const
{
    const std::lock_guard<std::mutex> lock (shared->queueLock);
    return shared->queue.size();
}

// `page` alone is not enough, because an ended or replaced connection stays there until it is
// reaped or overwritten.
bool WebBridge::isPageConnected() const
{
    const std::lock_guard<std::mutex> lock (shared->connectionsLock);
    return shared->page != nullptr && ! shared->page->finished && ! shared->page->leave;
}

// Takes its own reference under the lock and sends after releasing it, because a write to a slow
// page may block. With no page the event is not kept for later and the answer is false. True means
// that the bytes were handed to the socket, not that the page has acted on them.
bool WebBridge::emitEvent (const juce::String& eventId, const juce::var& payload)
{
    std::shared_ptr<BridgeConnection> target;
    {
        const std::lock_guard<std::mutex> lock (shared->connectionsLock);
        target = shared->page;
    }
    if (target == nullptr || target->leave)
        return false;
    return target->send (webwire::serverFrame (webwire::opText, Shared::eventText (eventId, payload)));
}

} // namespace zarvik::compat
