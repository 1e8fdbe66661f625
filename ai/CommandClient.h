#pragma once

#include "ai/Request.h"

#include <juce_core/juce_core.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace zarvik::speech
{
class CancelToken;
}

namespace zarvik::ai
{

/** Client of the optional command server that answers assistant requests over HTTP: one clause
    and the engine context go out, engineering requests or a short reason why there are none come
    back. A circuit breaker keeps a dead server from costing a time-out on every clause. Used from
    one thread at a time (the text pipeline's pool). */
class CommandClient
{
public:
    struct Config
    {
        juce::String baseUrl { "http://127.0.0.1:8787" };
        juce::String token;
        juce::String model;
        /** Limit of one exchange, from connecting to the last byte of the reply: a server that
            accepts and then trickles or says nothing must not hold the caller longer. */
        int timeoutMs = 6000;
        int failureThreshold = 3; // consecutive failures that open the circuit
        int cooldownMs = 15000;
    };

    struct Response
    {
        int status = 0; // 0: no complete response at all
        juce::String body;
        /** The reply ran past `maxReplyBytes` and was dropped; `status` is then 0. */
        bool tooLarge = false;
    };

    /** Sends one exchange: the URL, the body, the headers and the time-out in milliseconds. */
    using Transport = std::function<Response (const juce::String& url, const juce::String& body, const juce::StringPairArray& headers, int timeoutMs)>;

    enum Kind : std::int32_t
    {
        requestsKind = 0,
        unsupportedKind = 1,
        clarifyKind = 2,
        offlineKind = 3,
        unusableKind = 4,
        unavailableKind = 5
    };

    struct Result
    {
        std::int32_t kind = unavailableKind;
        Request request;
        std::vector<Request> requests;
        juce::String message;
        juce::String detail;
        juce::String rawReply;
        juce::String provider;
        juce::String model;
        double serverMs = 0.0;
        double elapsedMs = 0.0;
        std::int32_t promptTokens = 0;
    };

    /** Longest reply body read; anything longer is no answer of a command server. */
    static constexpr int maxReplyBytes = 1 << 20;

    /** Most requests one reply may carry. */
    static constexpr int maxRequests = 4;

    explicit CommandClient (Config c);
    ~CommandClient();

    /** Asks the server about one clause; blocks for the exchange, so never on the message thread. */
    Result command (const juce::String& utterance, const juce::var& context);

    /** Calls the transport with the base URL followed by `path`, the body, the wire headers and
        the time-out. */
    Response send (const juce::String& path, const juce::String& body);

    /** Ends an exchange in flight at once and lets no later one start: for the owner's tear-down.
        Any thread. */
    void cancel();

    /** An HTTP exchange with the whole exchange bounded by `timeoutMs`, the body by
        `maxReplyBytes`, no redirect followed and only http and https spoken; POST when there is a
        body, else GET. Returns early once `cancelToken` is raised. */
    static Response defaultTransport (const juce::String& url, const juce::String& body, const juce::StringPairArray& headers, int timeoutMs,
                                      const std::shared_ptr<speech::CancelToken>& cancelToken = {});

    /** The URL without any user name and password, for texts that may reach a log or the user. */
    static juce::String displayUrl (const juce::String& url);

    /** Assigned by the owner after construction, before any request is made. */
    Config config;
    /** The default transport, tied to this client's cancel; tests may put their own. */
    Transport transport;
    /** Consecutive sends without a response. */
    std::int32_t failures = 0;
    /** When the circuit last opened, on a monotonic millisecond clock that never wraps. */
    std::int64_t openedAt = 0;

    /** The clock the breaker reads. */
    static std::int64_t nowMs();

private:
    std::shared_ptr<speech::CancelToken> stopToken;

    JUCE_DECLARE_NON_COPYABLE (CommandClient)
};

} // namespace zarvik::ai
