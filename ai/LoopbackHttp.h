#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <optional>

namespace zarvik::ai
{

/** An answer of a server on the loopback interface: its status and its whole body. */
struct LoopbackReply
{
    int status = 0;
    juce::String body;
};

/** The largest body a loopback answer may have. */
constexpr juce::int64 loopbackMaxBodyBytes = 1 << 20;

/** One HTTP/1.1 request to 127.0.0.1:`port`. No redirect is followed, the body is capped at
    loopbackMaxBodyBytes, and the whole exchange ends by `totalMs` or within 50 ms of `cancel`
    being raised. Nothing when there is no complete answer; `tooLarge`, when given, tells
    whether that was because the answer passed the cap. */
std::optional<LoopbackReply> loopbackRequest (int port, const juce::String& method, const juce::String& path,
                                              const juce::String& body, int connectMs, int totalMs,
                                              const std::atomic<bool>* cancel, bool* tooLarge = nullptr);

} // namespace zarvik::ai
