/*
 * Turns one clause and its context into engineering requests by a JSON POST to a configured
 * server, and reduces each way this can fail to a kind, a short message and a longer detail. A
 * call passes the circuit breaker and the address check, goes out through the exchangeable
 * transport, and has its reply judged step by step, so requests are handed over when the whole set
 * was accepted. The failure count and opening time carry over between calls without a lock, so
 * calls must not overlap. The cancel token is shared with the default transport, which is how a
 * cancel reaches an exchange in flight.
 */
#include "ai/CommandClient.h"

#include "params/ParamSpec.h"
#include "processor/PresetDocument.h"
#include "speech/SpeechProviders.h"

#include <cmath>
#include <limits>

namespace zarvik::ai
{
namespace
{
const char* const commandPath = "/v1/ai/command";
const char* const didntGetThat = "Didn't get that.";

/** Only these two schemes are spoken: a configured address such as "file:" or "ftp:" must not
    turn a request into something else. */
bool isCommandServerUrl (const juce::String& url)
{
    const auto lower = url.trim().toLowerCase();
    for (const auto* scheme : { "http://", "https://" })
        if (lower.startsWith (scheme))
            return lower.length() > (int) strlen (scheme) && ! url.containsAnyOf (" \t\r\n");
    return false;
}

bool isReplyObject (const juce::var& v)
{
    return v.getDynamicObject() != nullptr && ! v.isArray();
}

// A missing key and a value of another type both come out empty, so callers need no type check; a
// number under "provider" is dropped, not turned into text.
juce::String replyText (const juce::var& object, const char* key)
{
    const auto& v = object.getProperty (key, {});
    return v.isString() ? v.toString() : juce::String();
}

double replyNumber (const juce::var& object, const char* key)
{
    const auto& v = object.getProperty (key, {});
    if (! (v.isInt() || v.isInt64() || v.isDouble()))
        return 0.0;
    const auto d = (double) v;
    return std::isfinite (d) ? d : 0.0;
}

/** A count truncated toward zero, held inside the range of the field. */
std::int32_t replyCount (const juce::var& object, const char* key)
{
    // The clamp has to precede the cast, because converting a double outside the int32 range is
    // undefined: 12.9 gives 12 and 1e12 gives 2147483647.
    const auto d = std::trunc (replyNumber (object, key));
    return (std::int32_t) std::clamp (d, (double) std::numeric_limits<std::int32_t>::min(), (double) std::numeric_limits<std::int32_t>::max());
}

/** The "op" of a request element as the server wrote it, for the diagnostic. */
juce::String replyOpText (const juce::var& element)
{
    const auto& v = element.getProperty ("op", {});
    if (v.isString() || v.isInt() || v.isInt64() || v.isDouble() || v.isBool())
        return v.toString();
    return {};
}

// Takes the result by value so that what is already recorded, such as the raw reply and the
// elapsed time, survives into the failure.
CommandClient::Result unusableReply (CommandClient::Result result, const juce::String& message, const juce::String& detail)
{
    result.kind = CommandClient::unusableKind;
    result.message = message;
    result.detail = detail;
    return result;
}
} // namespace

//==============================================================================
CommandClient::CommandClient (Config c)
    : config (std::move (c)), stopToken (std::make_shared<speech::CancelToken>())
{
    // The lambda holds a share of the token and not `this`, so a copy of the transport can outlive
    // the client without dangling.
    transport = [token = stopToken] (const juce::String& url, const juce::String& body, const juce::StringPairArray& headers, int timeoutMs)
    { return defaultTransport (url, body, headers, timeoutMs, token); };
}

CommandClient::~CommandClient() = default;

std::int64_t CommandClient::nowMs()
{
    return (std::int64_t) juce::Time::getMillisecondCounterHiRes();
}

void CommandClient::cancel()
{
    stopToken->cancel();
}

//==============================================================================
CommandClient::Result CommandClient::command (const juce::String& utterance, const juce::var& context)
{
    Result result;

    // Once the cool-down is over a call goes through as a probe while the count still stands at
    // the threshold. With the defaults, a fourth failure in a row therefore opens the circuit for
    // another 15000 ms at once.
    if (failures >= config.failureThreshold && nowMs() - openedAt < (std::int64_t) config.cooldownMs)
    {
        result.kind = offlineKind;
        result.message = "Offline.";
        result.detail = "Circuit open after " + juce::String (failures) + " failures";
        return result;
    }

    // A mistyped or hostile address is refused before anything goes out; the address itself
    // stays out of the text, since it may carry anything.
    if (! isCommandServerUrl (config.baseUrl))
    {
        result.kind = unavailableKind;
        result.message = "AI unavailable.";
        result.detail = "The command server address is not an http or https URL";
        return result;
    }

    auto* body = new juce::DynamicObject();
    body->setProperty ("schema_version", 2);
    body->setProperty ("utterance", utterance);
    body->setProperty ("context", context);
    if (config.model.isNotEmpty())
        body->setProperty ("model", config.model);
    // The temporary var takes the first reference to the object and drops it at the end of this
    // statement, so `body` dangles afterwards and must not be used again.
    const auto bodyText = juce::JSON::toString (juce::var (body), true, 15);

    const auto start = juce::Time::getMillisecondCounterHiRes();
    const auto response = send (commandPath, bodyText);
    result.elapsedMs = juce::Time::getMillisecondCounterHiRes() - start;
    result.rawReply = response.body;

    // An over-long reply also has status 0, but it proves that a server is there, so it must not
    // count towards opening the circuit.
    if (response.status == 0 && ! response.tooLarge)
    {
        // The count stops at the int32 maximum, since signed overflow is undefined and a negative
        // count would close the circuit.
        if (failures < std::numeric_limits<std::int32_t>::max())
            ++failures;
        if (failures >= config.failureThreshold)
            openedAt = nowMs();
        result.kind = offlineKind;
        result.message = "Offline.";
        result.detail = "No response from " + displayUrl (config.baseUrl);
        return result;
    }

    // The server answered, whatever it said: the circuit closes.
    failures = 0;
    openedAt = 0;

    if (response.tooLarge)
        return unusableReply (result, didntGetThat, "Reply was longer than " + juce::String (maxReplyBytes) + " bytes");

    // The body is parsed before the HTTP status is judged: an HTML error page ends as unusable,
    // while a 500 with a JSON object reaches the unavailable branch with its error text.
    const auto reply = PresetDocument::parseJson (response.body);
    if (! isReplyObject (reply))
        return unusableReply (result, didntGetThat, "Reply was not JSON (HTTP " + juce::String (response.status) + ")");

    result.provider = replyText (reply, "provider");
    result.model = replyText (reply, "model");
    result.serverMs = replyNumber (reply, "ms");
    result.promptTokens = replyCount (reply, "prompt_tokens");

    if (response.status >= 400)
    {
        result.kind = unavailableKind;
        result.message = "AI unavailable.";
        result.detail = "HTTP " + juce::String (response.status) + ": " + replyText (reply, "error");
        return result;
    }

    // Any other status, or none, falls through to the request list.
    const auto status = replyText (reply, "status");
    if (status == "unsupported" || status == "clarify")
    {
        const bool unsupported = status == "unsupported";
        result.kind = unsupported ? unsupportedKind : clarifyKind;
        result.message = replyText (reply, unsupported ? "reason" : "question");
        result.detail = result.message;
        return result;
    }

    // Both reply forms end up in one list. A missing "request" adds a void element, which the
    // object check on the first element turns away.
    juce::Array<juce::var> list;
    if (const auto& many = reply.getProperty ("requests", {}); many.isArray())
        list = *many.getArray();
    else
        list.add (reply.getProperty ("request", {}));

    if (list.isEmpty() || ! isReplyObject (list.getReference (0)))
        return unusableReply (result, didntGetThat, "Reply carried no request object");
    if (list.size() > maxRequests)
        return unusableReply (result, "That's a lot at once.", "Reply carried " + juce::String (list.size()) + " requests");

    // Collected apart from the result, so that one bad request fails the whole reply and no caller
    // sees the first half of a set.
    std::vector<Request> accepted;
    for (const auto& element : list)
    {
        auto request = Request::fromJson (element);
        if (request.op == RequestOp::unknown)
            return unusableReply (result, didntGetThat, "Unknown operation " + quote + replyOpText (element) + quote);
        // Requests speak of sounds and units; a raw parameter id would bypass the resolution
        // and validation that the engine does for them.
        if (findParamSpec (request.target) != nullptr)
            return unusableReply (result, didntGetThat, "Reply named the parameter id " + quote + request.target + quote + " directly");
        request.utterance = utterance;
        accepted.push_back (std::move (request));
    }

    result.kind = requestsKind;
    result.requests = std::move (accepted);
    result.request = result.requests.front();
    return result;
}

CommandClient::Response CommandClient::send (const juce::String& path, const juce::String& body)
{
    juce::StringPairArray headers (true);
    headers.set ("Content-Type", "application/json");
    headers.set ("Accept", "application/json");
    headers.set ("X-Plim-Wire-Version", "2");
    if (config.token.isNotEmpty())
        headers.set ("Authorization", "Bearer " + config.token);
    // Calling an empty std::function would throw; this returns status 0 instead, which command()
    // counts as a missing response.
    if (! transport)
        return {};
    return transport (config.baseUrl + path, body, headers, config.timeoutMs);
}

//==============================================================================
CommandClient::Response CommandClient::defaultTransport (const juce::String& url, const juce::String& body, const juce::StringPairArray& headers,
                                                         int timeoutMs, const std::shared_ptr<speech::CancelToken>& cancelToken)
{
    Response response;
    // Tested here as well, since this static function can be called without passing through
    // command().
    if (! isCommandServerUrl (url))
        return response;

    speech::HttpRequest request;
    request.url = url.trim();
    request.method = body.isNotEmpty() ? "POST" : "GET";
    request.headers = headers;
    request.body = body;
    request.timeoutMs = std::max (1, timeoutMs);
    request.totalTimeoutMs = request.timeoutMs;
    request.maxBodyBytes = (size_t) maxReplyBytes;

    const auto answer = speech::makeNetworkTransport() (request, cancelToken);
    // Copied before the early return, because command() tells an over-long reply from a silent
    // server by this flag alone.
    response.tooLarge = answer.tooLarge;
    if (answer.status <= 0)
        return response;

    response.status = answer.status;
    const auto* bytes = static_cast<const char*> (answer.body.getData());
    const auto size = (int) answer.body.getSize();
    // A body that is not UTF-8 is no JSON either; it is read as empty rather than guessed at.
    if (size > 0 && juce::CharPointer_UTF8::isValidString (bytes, size))
        response.body = juce::String::fromUTF8 (bytes, size);
    return response;
}

juce::String CommandClient::displayUrl (const juce::String& url)
{
    const int schemeEnd = url.indexOf ("://");
    if (schemeEnd < 0)
        return url;
    const int authorityStart = schemeEnd + 3;
    // The authority ends at the earliest of the three characters, which keeps an '@' in a path or
    // query from being taken for the end of the credentials.
    int authorityEnd = url.length();
    for (const auto c : { '/', '?', '#' })
        if (const int at = url.indexOfChar (authorityStart, c); at >= 0)
            authorityEnd = std::min (authorityEnd, at);
    // The last '@' counts, so one inside the password goes too: "u:p@q@host" leaves "host".
    const int at = url.substring (authorityStart, authorityEnd).lastIndexOfChar ('@');
    if (at < 0)
        return url;
    return url.substring (0, authorityStart) + url.substring (authorityStart + at + 1);
}

} // namespace zarvik::ai
