/*
 * Talks JSON over a small WebSocket client to a server on the loopback address, to read and store
 * one editor scale per plug-in type under the name GuiSizes. The rack calls use a replacement
 * function when one is set and otherwise run the built-in exchange. That exchange opens a fresh
 * socket, upgrades it, sends one masked frame and parses one reply frame, in that order. A failed
 * step ends it with a void value, which the read turns into -1.0 and the write into false. Shared
 * between callers are the atomic port and the mutex-guarded pair of replacement functions.
 */
#include "host/WavesGuiScale.h"

#include <algorithm>
#include <mutex>

namespace zarvik::host
{
namespace wavesserver
{
constexpr const char* handshakeKey = "Zm9yZXN0TGFtcEdsb3c5Nw==";
// XORed over the payload in a repeating four-byte cycle and sent ahead of it, so the server can
// undo the masking. Being fixed, it gives the same frame bytes for the same JSON.
constexpr juce::uint8 maskKey[4] { 0x6b, 0x3d, 0xe1, 0x94 };
// Upper bound of one socket read; a longer reply is gathered over several passes of the loop in
// readUntil.
constexpr int readChunk = 4096;

// Either function may be empty on its own, and that direction then falls back to the built-in
// exchange.
struct ReplaceableClient
{
    // Held while the functions are stored or copied, not while one of them runs.
    std::mutex lock;
    std::function<double (const juce::String&)> read;
    std::function<bool (const juce::String&, double)> write;
};

// The local static is built on first use, and the language makes that safe when two threads arrive
// together.
ReplaceableClient& replaceableClient()
{
    static ReplaceableClient c;
    return c;
}

/** Reads from the socket into `buffer` until `enough` says so; false when a wait or read fails
    or the exchange's time is up. */
class WavesReader
{
public:
    // The deadline is fixed once here and shared by all later reads. A totalMs of 0 or less puts
    // it 1.0e12 ms ahead, which in effect means no overall limit.
    WavesReader (juce::StreamingSocket& s, WavesServerLimits l)
        : socket (s), limits (l), deadline (juce::Time::getMillisecondCounterHiRes() + (l.totalMs > 0 ? l.totalMs : 1.0e12))
    {
    }

    // Tests the buffer before it touches the socket, so bytes left from an earlier call can
    // satisfy the next one without a read. It may gather more than was asked for, and the surplus
    // stays in the buffer.
    bool readUntil (const std::function<bool (const juce::MemoryBlock&)>& enough)
    {
        char chunk[readChunk];
        while (! enough (buffer))
        {
            const auto left = deadline - juce::Time::getMillisecondCounterHiRes();
            if (left <= 0.0)
                return false;
            // With readMs at 500 and 120 ms left, the wait is 120 ms, so one read cannot run far
            // past the deadline.
            const int wait = (int) std::min ((double) limits.readMs, left);
            if (socket.waitUntilReady (true, wait) != 1)
                return false;
            // The false asks for whatever has arrived instead of blocking until the whole chunk is
            // full.
            const int got = socket.read (chunk, readChunk, false);
            if (got <= 0)
                return false;
            buffer.append (chunk, (size_t) got);
        }
        return true;
    }

    juce::MemoryBlock buffer;

private:
    juce::StreamingSocket& socket;
    WavesServerLimits limits;
    double deadline;
};

// Gives the index just past the blank line that ends the HTTP head, or -1 while it has not
// arrived. A blank line starting at byte 30 gives 34.
int headEnd (const juce::MemoryBlock& data)
{
    const auto* bytes = static_cast<const char*> (data.getData());
    // Adding 3 on the left avoids the unsigned wrap that size minus 3 would give on a buffer
    // shorter than three bytes.
    for (size_t i = 0; i + 3 < data.getSize(); ++i)
        if (bytes[i] == '\r' && bytes[i + 1] == '\n' && bytes[i + 2] == '\r' && bytes[i + 3] == '\n')
            return (int) i + 4;
    return -1;
}

// Unsigned, so that bytes from 0x80 up do not turn negative in the shifts and masks. The index
// must be below the block's size, so callers wait for enough bytes first.
juce::uint8 byteAt (const juce::MemoryBlock& data, size_t i)
{
    return static_cast<const juce::uint8*> (data.getData())[i];
}
} // namespace wavesserver

// A request loads the port once at its start, so a change applies from the next request on.
std::atomic<int>& wavesServerPort()
{
    static std::atomic<int> port { 6985 };
    return port;
}

juce::var makeWavesRequest (const juce::String& action, const juce::var& args)
{
    // Reference counted: the var returned below takes ownership, so nothing here deletes it.
    auto* request = new juce::DynamicObject();
    request->setProperty ("action", action);
    request->setProperty ("request_id", "1");
    request->setProperty ("args", args);
    return juce::var (request);
}

// A 5-byte payload becomes 0x81, 0x85, the four mask bytes and five masked bytes, 11 in all.
juce::MemoryBlock wavesClientFrame (const juce::String& json)
{
    using namespace wavesserver;
    const juce::MemoryBlock payload (json.toRawUTF8(), json.getNumBytesAsUTF8());
    juce::MemoryBlock frame;
    const auto length = payload.getSize();
    juce::uint8 head[4] { 0x81, 0, 0, 0 };
    // 125 is the largest length the 7-bit field can hold itself; 126 and 127 announce a longer
    // length field.
    if (length <= 125)
    {
        head[1] = (juce::uint8) (0x80 | length);
        frame.append (head, 2);
    }
    else
    {
        // Requests stay far below 64 KB; the 16-bit length is all this client writes.
        head[1] = 0xfe;
        // High byte first: a length of 300 is written as 0x01, 0x2c.
        head[2] = (juce::uint8) ((length >> 8) & 0xff);
        head[3] = (juce::uint8) (length & 0xff);
        frame.append (head, 4);
    }
    frame.append (maskKey, 4);
    for (size_t i = 0; i < length; ++i)
    {
        const auto masked = (juce::uint8) (byteAt (payload, i) ^ maskKey[i % 4]);
        frame.append (&masked, 1);
    }
    return frame;
}

juce::var wavesServerRequest (const juce::var& request, WavesServerLimits limits)
{
    using namespace wavesserver;

    juce::StreamingSocket socket;
    const int port = wavesServerPort().load();
    // A positive total also caps the connection: 800 ms to connect under a total of 500 becomes
    // 500.
    const int connectMs = limits.totalMs > 0 ? std::min (limits.connectMs, limits.totalMs) : limits.connectMs;
    if (! socket.connect ("127.0.0.1", port, connectMs))
        return {};

    const juce::String handshake = "GET / HTTP/1.1\r\n"
                                   "Host: 127.0.0.1:" + juce::String (port) + "\r\n"
                                   "Upgrade: websocket\r\n"
                                   "Connection: Upgrade\r\n"
                                   "Sec-WebSocket-Key: " + juce::String (handshakeKey) + "\r\n"
                                   "Sec-WebSocket-Version: 13\r\n\r\n";
    if (socket.write (handshake.toRawUTF8(), (int) handshake.getNumBytesAsUTF8()) != (int) handshake.getNumBytesAsUTF8())
        return {};

    WavesReader reader (socket, limits);
    if (! reader.readUntil ([] (const juce::MemoryBlock& b) { return headEnd (b) >= 0; }))
        return {};
    const int end = headEnd (reader.buffer);
    // Status 101 means the server has switched to WebSocket; after another status the bytes that
    // follow would not be frames.
    if (! reader.buffer.toString().startsWith ("HTTP/1.1 101"))
        return {};
    // Drops the head but keeps bytes that came in behind it. The offsets below count from the
    // first byte of the reply frame, so this must come before them.
    reader.buffer.removeSection (0, (size_t) end);

    const auto frame = wavesClientFrame (juce::JSON::toString (request, true, 15));
    if (socket.write (frame.getData(), (int) frame.getSize()) != (int) frame.getSize())
        return {};

    if (! reader.readUntil ([] (const juce::MemoryBlock& b) { return b.getSize() >= 2; }))
        return {};
    // Removes the mask bit. Codes 0 to 125 are the length itself, 126 means two length bytes
    // follow, and 127 means eight, which is treated as a failure.
    const int code = byteAt (reader.buffer, 1) & 0x7f;
    if (code == 127)
        return {};
    size_t start = 2, length = (size_t) code;
    if (code == 126)
    {
        if (! reader.readUntil ([] (const juce::MemoryBlock& b) { return b.getSize() >= 4; }))
            return {};
        start = 4;
        length = ((size_t) byteAt (reader.buffer, 2) << 8) | (size_t) byteAt (reader.buffer, 3);
    }
    // Waits for the header and payload together: a length of 300 behind a 4-byte header needs 304
    // bytes.
    if (! reader.readUntil ([start, length] (const juce::MemoryBlock& b) { return b.getSize() >= start + length; }))
        return {};

    const auto text = juce::String::fromUTF8 (static_cast<const char*> (reader.buffer.getData()) + start, (int) length);
    juce::var reply;
    if (juce::JSON::parse (text, reply).failed())
        return {};
    return reply;
}

// The first marker found decides: if one of its four characters is not a letter or digit, the
// result is empty and no later marker is tried.
juce::String wavesTypeFromStateBytes (const juce::MemoryBlock& state)
{
    static const char marker[] = "GenericType=\"";
    constexpr size_t markerLength = sizeof (marker) - 1;
    const auto* bytes = static_cast<const char*> (state.getData());
    // Leaves room for the 13-byte marker, the four characters and one byte more, so a state under
    // 18 bytes never enters the loop.
    for (size_t i = 0; i + markerLength + 5 <= state.getSize(); ++i)
    {
        if (std::memcmp (bytes + i, marker, markerLength) != 0)
            continue;
        juce::String type;
        for (size_t k = 0; k < 4; ++k)
        {
            const char c = bytes[i + markerLength + k];
            if (! ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')))
                return {};
            type += c;
        }
        return type;
    }
    return {};
}

juce::String wavesTypeFromState (juce::AudioPluginInstance& instance)
{
    juce::MemoryBlock state;
    instance.getStateInformation (state);
    return wavesTypeFromStateBytes (state);
}

double readWavesGuiScale (const juce::String& type, WavesServerLimits limits)
{
    const auto reply = wavesServerRequest (makeWavesRequest ("jedis.hgetall", juce::Array<juce::var> { "GuiSizes" }), limits);
    if (auto* results = reply["results"].getArray())
        for (const auto& entry : *results)
            if (auto* pair = entry.getArray(); pair != nullptr && pair->size() == 2 && (*pair)[0].toString() == type)
                return (double) (*pair)[1];
    // Reached when no pair matched: a reply object with an empty result list gives 1.0, while a
    // void reply gives -1.0.
    return reply.isObject() ? 1.0 : -1.0;
}

bool writeWavesGuiScale (const juce::String& type, double scale, WavesServerLimits limits)
{
    const auto reply = wavesServerRequest (makeWavesRequest ("jedis.hset", juce::Array<juce::var> { "GuiSizes", type, scale }), limits);
    if (! reply.isObject())
        return false;
    // A reply without an error code counts as confirmed, as does a code of 0.
    return ! reply.hasProperty ("error_code") || (int) reply["error_code"] == 0;
}

void setWavesGuiScaleClient (std::function<double (const juce::String&)> read,
                             std::function<bool (const juce::String&, double)> write)
{
    auto& client = wavesserver::replaceableClient();
    // One lock covers both assignments, so no caller can copy a function while it is being
    // replaced.
    const std::lock_guard<std::mutex> sl (client.lock);
    client.read = std::move (read);
    client.write = std::move (write);
}

double rackReadWavesGuiScale (const juce::String& type)
{
    std::function<double (const juce::String&)> read;
    {
        auto& client = wavesserver::replaceableClient();
        const std::lock_guard<std::mutex> sl (client.lock);
        // Copied out so the call below runs without the lock; a slow function then does not hold
        // up setWavesGuiScaleClient, and one that calls it does not deadlock.
        read = client.read;
    }
    return read ? read (type) : readWavesGuiScale (type, WavesServerLimits::rackCheck());
}

bool rackWriteWavesGuiScale (const juce::String& type, double scale)
{
    std::function<bool (const juce::String&, double)> write;
    {
        auto& client = wavesserver::replaceableClient();
        const std::lock_guard<std::mutex> sl (client.lock);
        write = client.write;
    }
    return write ? write (type, scale) : writeWavesGuiScale (type, scale, WavesServerLimits::rackCheck());
}

} // namespace zarvik::host
