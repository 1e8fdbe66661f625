#include "ai/LoopbackHttp.h"

namespace zarvik::ai
{
namespace
{
// Raises the optional flag and yields the empty result, so each place that hits the cap can return
// in one statement.
std::nullopt_t tooBig (bool* tooLarge)
{
    if (tooLarge != nullptr)
        *tooLarge = true;
    return std::nullopt;
}
} // namespace

std::optional<LoopbackReply> loopbackRequest (int port, const juce::String& method, const juce::String& path,
                                              const juce::String& body, int connectMs, int totalMs,
                                              const std::atomic<bool>* cancel, bool* tooLarge)
{
    // Cleared first, so a caller that reuses its flag does not read the result of an earlier
    // request.
    if (tooLarge != nullptr)
        *tooLarge = false;
    // The deadline is fixed before connecting, so time spent on the connection is taken from the
    // time left for the transfer.
    const auto end = juce::Time::getMillisecondCounterHiRes() + totalMs;
    juce::StreamingSocket socket;
    if (! socket.connect ("127.0.0.1", port, juce::jmin (connectMs, totalMs)))
        return std::nullopt;

    juce::String request = method + " " + path + " HTTP/1.1\r\nHost: 127.0.0.1:" + juce::String (port)
                         + "\r\nConnection: close\r\nAccept: application/json\r\n";
    const auto bodyBytes = body.toUTF8();
    const auto bodySize = (int) body.getNumBytesAsUTF8();
    if (method == "POST")
        request << "Content-Type: application/json\r\nContent-Length: " << bodySize << "\r\n";
    request << "\r\n";

    juce::MemoryBlock out;
    out.append (request.toRawUTF8(), request.getNumBytesAsUTF8());
    out.append (bodyBytes.getAddress(), (size_t) bodySize);
    // A write may take only part of the data, so `sent` marks where the next one resumes.
    for (size_t sent = 0; sent < out.getSize();)
    {
        if (juce::Time::getMillisecondCounterHiRes() > end || (cancel != nullptr && cancel->load()))
            return std::nullopt;
        const auto ready = socket.waitUntilReady (false, 50);
        if (ready < 0)
            return std::nullopt;
        if (ready == 0)
            continue;
        const auto n = socket.write (static_cast<const char*> (out.getData()) + sent, (int) (out.getSize() - sent));
        if (n <= 0)
            return std::nullopt;
        sent += (size_t) n;
    }

    juce::MemoryBlock in;
    juce::int64 headerEnd = -1, contentLength = -1;
    bool chunked = false;
    int status = 0;
    char buffer[16384];
    for (;;)
    {
        const auto now = juce::Time::getMillisecondCounterHiRes();
        if (now > end || (cancel != nullptr && cancel->load()))
            return std::nullopt;
        // The wait shrinks near the deadline but stays at 1 ms or more: with 20 ms left it waits
        // 20, with 400 left it waits 50.
        const auto ready = socket.waitUntilReady (true, (int) juce::jlimit (1.0, 50.0, end - now));
        if (ready < 0)
            return std::nullopt;
        if (ready == 0)
            continue;
        const auto n = socket.read (buffer, (int) sizeof (buffer), false);
        if (n <= 0)
            break; // the peer closed: the reply is complete
        in.append (buffer, (size_t) n);
        // The 65536 bytes on top of the body cap leave room for headers and chunk framing, which
        // also collect in `in`.
        if ((juce::int64) in.getSize() > loopbackMaxBodyBytes + 65536)
            return tooBig (tooLarge);

        if (headerEnd < 0)
        {
            const auto text = juce::String::fromUTF8 (static_cast<const char*> (in.getData()), (int) std::min<size_t> (in.getSize(), 65536));
            const auto split = text.indexOf ("\r\n\r\n");
            if (split < 0)
            {
                if (in.getSize() > 65536)
                    return std::nullopt;
                continue;
            }
            // Counted in bytes, not characters, because it is used as an offset into `in`.
            headerEnd = (juce::int64) text.substring (0, split + 4).getNumBytesAsUTF8();
            auto lines = juce::StringArray::fromLines (text.substring (0, split));
            // "HTTP/1.1 200 OK" becomes "200 OK", which reads as 200; a line without a number
            // gives 0 and is refused after the loop.
            status = lines[0].fromFirstOccurrenceOf (" ", false, false).getIntValue();
            for (int i = 1; i < lines.size(); ++i)
            {
                const auto key = lines[i].upToFirstOccurrenceOf (":", false, false).trim().toLowerCase();
                const auto value = lines[i].fromFirstOccurrenceOf (":", false, false).trim();
                if (key == "content-length")
                    contentLength = value.getLargeIntValue();
                else if (key == "transfer-encoding" && value.containsIgnoreCase ("chunked"))
                    chunked = true;
            }
            if (contentLength > loopbackMaxBodyBytes)
                return tooBig (tooLarge);
        }
        // Only a plain body with a declared length can end early; a chunked one is read until the
        // peer closes, as "Connection: close" asks.
        if (headerEnd >= 0 && ! chunked && contentLength >= 0 && (juce::int64) in.getSize() >= headerEnd + contentLength)
            break;
    }
    if (headerEnd < 0 || status == 0)
        return std::nullopt;

    const auto* data = static_cast<const char*> (in.getData()) + headerEnd;
    auto size = (juce::int64) in.getSize() - headerEnd;
    if (contentLength >= 0 && ! chunked)
    {
        // A connection that closed early leaves fewer bytes than declared; such a partial body is
        // not handed on. Bytes beyond the length are dropped.
        if (size < contentLength)
            return std::nullopt;
        size = contentLength;
    }

    juce::MemoryBlock content;
    if (chunked)
    {
        juce::int64 pos = 0;
        for (;;)
        {
            juce::int64 lineEnd = pos;
            while (lineEnd + 1 < size && ! (data[lineEnd] == '\r' && data[lineEnd + 1] == '\n'))
                ++lineEnd;
            if (lineEnd + 1 >= size)
                return std::nullopt;
            // The size is hexadecimal and may carry an extension: "1a;x" means 26 bytes.
            const auto chunkSize = juce::String (data + pos, (size_t) (lineEnd - pos)).upToFirstOccurrenceOf (";", false, false).trim().getHexValue64();
            pos = lineEnd + 2;
            if (chunkSize == 0)
                break;
            if (chunkSize < 0 || pos + chunkSize > size)
                return std::nullopt;
            content.append (data + pos, (size_t) chunkSize);
            // Steps over the data and the CRLF that ends each chunk.
            pos += chunkSize + 2;
        }
    }
    else
    {
        content.append (data, (size_t) size);
    }
    if ((juce::int64) content.getSize() > loopbackMaxBodyBytes)
        return tooBig (tooLarge);

    LoopbackReply reply;
    reply.status = status;
    reply.body = juce::String::fromUTF8 (static_cast<const char*> (content.getData()), (int) content.getSize());
    return reply;
}

} // namespace zarvik::ai
