/*
 * Sends an HTTP request, through libcurl on Linux and BSD and through juce::WebInputStream
 * elsewhere, and repeats it after failures worth another try. sendWithRetry drives a transport
 * such as the one from makeNetworkTransport, pauses longer between attempts and turns the status
 * into a Failure. Both senders lend the cancel token an aborter that interrupts a wait, and take
 * it back before the objects it uses are gone. An answer that did not arrive completely is
 * dropped, not returned in part.
 */
#include "speech/SpeechProviders.h"

#include <algorithm>
#include <mutex>
#include <string>

#if JUCE_LINUX || JUCE_BSD
 #include <curl/curl.h>
#endif

namespace zarvik::speech
{
namespace
{
// Speech answers are a few hundred kilobytes; a body beyond this is no speech of ours.
constexpr size_t maxBodyBytes = 64u * 1024u * 1024u;
constexpr int readStepBytes = 16384;

Failure failureForStatus (int status) noexcept
{
    if (status == 0)
        return Failure::network;
    if (status >= 200 && status <= 299)
        return Failure::ok;
    switch (status)
    {
        case 401:
        case 403: return Failure::keyRejected;
        case 402: return Failure::outOfCredits;
        case 408: return Failure::timeOut;
        case 429: return Failure::rateLimited;
        // Redirects are not followed, so a 302 ends here as badData, like a 404; a 503 counts as a
        // network failure.
        default: return status < 500 ? Failure::badData : Failure::network;
    }
}

bool cancelled (const std::shared_ptr<CancelToken>& cancel) noexcept
{
    return cancel != nullptr && cancel->isCancelled();
}

// A request can lower the built-in cap but not raise it; 0 selects the cap itself.
size_t bodyLimitOf (const HttpRequest& request) noexcept
{
    return request.maxBodyBytes > 0 ? std::min (request.maxBodyBytes, maxBodyBytes) : maxBodyBytes;
}

#if JUCE_LINUX || JUCE_BSD
/** libcurl directly rather than through juce::URL, whose reads wait up to a second in select()
    before they notice a cancel: here the cancelling thread wakes the poll at once. */
struct Transfer
{
    std::shared_ptr<CancelToken> cancel;
    size_t limit = maxBodyBytes;
    juce::MemoryBlock body;
    // Tells an abort caused by the size limit from other failed transfers, which libcurl's result
    // alone would not show.
    bool tooLarge = false;
};

size_t receive (char* data, size_t size, size_t count, void* user)
{
    auto& transfer = *static_cast<Transfer*> (user);
    const size_t n = size * count;
    // A short count makes libcurl abort the transfer.
    if (cancelled (transfer.cancel))
        return 0;
    // Tested before appending, so the body never grows past the limit; a body of exactly the limit
    // still passes.
    if (transfer.body.getSize() + n > transfer.limit)
    {
        transfer.tooLarge = true;
        return 0;
    }
    transfer.body.append (data, n);
    return n;
}

void ensureCurlInitialised()
{
    // Threads that arrive during the first call wait here until libcurl is ready.
    static std::once_flag once;
    std::call_once (once, [] { curl_global_init (CURL_GLOBAL_DEFAULT); });
}

HttpResponse sendWithCurl (const HttpRequest& request, const std::shared_ptr<CancelToken>& cancel)
{
    ensureCurlInitialised();
    CURL* easy = curl_easy_init();
    CURLM* multi = curl_multi_init();
    curl_slist* headers = nullptr;
    Transfer transfer { cancel, bodyLimitOf (request), {}, false };
    HttpResponse response;

    // If either handle could not be created, the default response is returned and the cleanup
    // below frees whichever one exists.
    if (easy != nullptr && multi != nullptr)
    {
        const auto url = request.url.toStdString();
        curl_easy_setopt (easy, CURLOPT_URL, url.c_str());
        // Keeps libcurl from using signals for its timeouts, which is unsuitable in a process with
        // several threads.
        curl_easy_setopt (easy, CURLOPT_NOSIGNAL, 1L);
        // The key travels in a header: a redirect must never carry it to another host.
        curl_easy_setopt (easy, CURLOPT_FOLLOWLOCATION, 0L);
        curl_easy_setopt (easy, CURLOPT_PROTOCOLS_STR, "http,https");
        curl_easy_setopt (easy, CURLOPT_BUFFERSIZE, (long) readStepBytes);
        // At least 1, because 0 would select libcurl's own, much longer default.
        curl_easy_setopt (easy, CURLOPT_CONNECTTIMEOUT_MS, (long) std::max (1, request.timeoutMs));
        if (request.totalTimeoutMs > 0)
            curl_easy_setopt (easy, CURLOPT_TIMEOUT_MS, (long) request.totalTimeoutMs);
        curl_easy_setopt (easy, CURLOPT_WRITEFUNCTION, receive);
        curl_easy_setopt (easy, CURLOPT_WRITEDATA, &transfer);

        const auto& keys = request.headers.getAllKeys();
        const auto& values = request.headers.getAllValues();
        // The list copies each line, so the temporary string may go at once. The list itself must
        // last until the transfer is over.
        for (int i = 0; i < keys.size(); ++i)
            headers = curl_slist_append (headers, (keys[i] + ": " + values[i]).toRawUTF8());
        // libcurl would otherwise wait for a "100 Continue" before sending larger bodies.
        headers = curl_slist_append (headers, "Expect:");
        curl_easy_setopt (easy, CURLOPT_HTTPHEADER, headers);

        const juce::MemoryBlock text (request.body.toRawUTF8(), request.body.getNumBytesAsUTF8());
        // Binary data wins over the text body when a request has both.
        const auto& body = request.bodyData.isEmpty() ? text : request.bodyData;
        if (request.method == "GET" && body.isEmpty())
        {
            curl_easy_setopt (easy, CURLOPT_HTTPGET, 1L);
        }
        else
        {
            // The size must be set before the copy below, which then takes exactly that many
            // bytes; otherwise libcurl would stop at the first zero byte.
            curl_easy_setopt (easy, CURLOPT_POSTFIELDSIZE_LARGE, (curl_off_t) body.getSize());
            curl_easy_setopt (easy, CURLOPT_COPYPOSTFIELDS, body.isEmpty() ? "" : static_cast<const char*> (body.getData()));
            // Changes only the verb, so a PUT, for example, still sends its body the way a POST
            // does.
            if (request.method != "POST")
                curl_easy_setopt (easy, CURLOPT_CUSTOMREQUEST, request.method.toRawUTF8());
        }

        curl_multi_add_handle (multi, easy);
        // curl_multi_wakeup may be called from another thread while this one polls. A cancel that
        // came before the aborter was set is caught by the loop condition.
        if (cancel != nullptr)
            cancel->setAborter ([multi] { curl_multi_wakeup (multi); });

        bool complete = false;
        for (int running = 1; ! cancelled (cancel);)
        {
            if (curl_multi_perform (multi, &running) != CURLM_OK)
                break;
            if (running == 0)
            {
                int left = 0;
                // Only CURLE_OK counts, so a broken or aborted transfer leaves complete false even
                // if the server had sent status 200.
                while (auto* message = curl_multi_info_read (multi, &left))
                    if (message->msg == CURLMSG_DONE && message->easy_handle == easy)
                        complete = message->data.result == CURLE_OK;
                break;
            }
            // Returns on socket activity, on a wakeup or after 250 ms, so the loop looks at the
            // cancel token at least that often while it waits.
            curl_multi_poll (multi, nullptr, 0, 250, nullptr);
        }

        // From here on nothing may wake the handles this call is about to free.
        if (cancel != nullptr)
            cancel->setAborter ({});

        long status = 0;
        curl_easy_getinfo (easy, CURLINFO_RESPONSE_CODE, &status);
        if (complete && ! cancelled (cancel))
            response = { (int) status, std::move (transfer.body), false };
        // Set after the assignment above, which replaces the whole response. After a size abort
        // that assignment is skipped, and this flag is what reports the cause.
        response.tooLarge = transfer.tooLarge && ! cancelled (cancel);
        // libcurl wants the easy handle taken out of the multi handle before either is cleaned up.
        curl_multi_remove_handle (multi, easy);
    }

    if (headers != nullptr)
        curl_slist_free_all (headers);
    if (easy != nullptr)
        curl_easy_cleanup (easy);
    if (multi != nullptr)
        curl_multi_cleanup (multi);
    return response;
}
#else
HttpResponse sendWithUrlStream (const HttpRequest& request, const std::shared_ptr<CancelToken>& cancel)
{
    juce::String extraHeaders;
    const auto& keys = request.headers.getAllKeys();
    const auto& values = request.headers.getAllValues();
    for (int i = 0; i < keys.size(); ++i)
        extraHeaders << keys[i] << ": " << values[i] << "\r\n";

    juce::URL url (request.url);
    if (! request.bodyData.isEmpty())
        url = url.withPOSTData (request.bodyData);
    else if (request.body.isNotEmpty())
        url = url.withPOSTData (request.body);

    juce::WebInputStream stream (url, request.method != "GET");
    stream.withExtraHeaders (extraHeaders)
        .withConnectionTimeout (std::max (1, request.timeoutMs))
        .withNumRedirectsToFollow (0)
        .withCustomRequestCommand (request.method);
    // The aborter refers to the local stream, so it has to be cleared before this function
    // returns.
    if (cancel != nullptr)
        cancel->setAborter ([&stream] { stream.cancel(); });

    HttpResponse response;
    const auto limit = bodyLimitOf (request);
    const auto start = juce::Time::getMillisecondCounter();
    if (stream.connect (nullptr) && stream.getStatusCode() > 0)
    {
        juce::MemoryOutputStream body (256);
        juce::HeapBlock<char> piece (readStepBytes);
        bool complete = true;
        for (;;)
        {
            // The connection timeout does not limit the reading, so the total is checked between
            // reads, counted from before the connect. The unsigned subtraction stays right when
            // the millisecond counter wraps.
            const bool late = request.totalTimeoutMs > 0 && (int) (juce::Time::getMillisecondCounter() - start) >= request.totalTimeoutMs;
            // The size is checked after a piece was added, so the body can exceed the limit by up
            // to one read before it is dropped.
            if (cancelled (cancel) || late || body.getDataSize() > limit)
            {
                response.tooLarge = body.getDataSize() > limit && ! cancelled (cancel);
                complete = false;
                break;
            }
            if (stream.isExhausted())
                break;
            const int n = stream.read (piece.get(), readStepBytes);
            // Ends the loop at the end of the data and on a read error alike; isError() below
            // tells them apart.
            if (n < 1)
                break;
            body.write (piece.get(), (size_t) n);
        }
        if (complete && ! stream.isError())
            response = { stream.getStatusCode(), body.getMemoryBlock(), false };
    }
    if (cancel != nullptr)
        cancel->setAborter ({});
    return response;
}
#endif
} // namespace

RetryClock RetryClock::system()
{
    return { [] { return juce::Time::getMillisecondCounter(); }, [] (int ms) { juce::Thread::sleep (ms); } };
}

HttpTransport makeNetworkTransport()
{
    return [] (const HttpRequest& request, const std::shared_ptr<CancelToken>& cancel) -> HttpResponse
    {
        // A request cancelled beforehand opens no connection.
        if (cancelled (cancel))
            return {};
       #if JUCE_LINUX || JUCE_BSD
        return sendWithCurl (request, cancel);
       #else
        return sendWithUrlStream (request, cancel);
       #endif
    };
}

void sendWithRetry (HttpResponse& response, const HttpTransport& transport, const HttpRequest& request, const RetryPolicy& policy,
                    const std::shared_ptr<CancelToken>& cancel, Failure& failure, const RetryClock& clock)
{
    // This is the result when there is no transport or no attempt is allowed.
    failure = Failure::network;
    if (! transport || policy.maxAttempts < 1)
        return;

    const auto start = clock.now();
    // Going through 32 bits survives a wrap of the counter: from 4294967290 to 10 gives 16 ms.
    auto elapsed = [&] { return (std::int64_t) (std::uint32_t) (clock.now() - start); };

    for (int attempt = 1;; ++attempt)
    {
        if (cancelled (cancel))
        {
            failure = Failure::cancelled;
            return;
        }

        if (attempt >= 2)
        {
            // Doubles from the third attempt on and is capped: with 500 initial and 3000 maximum,
            // attempts 2 to 5 wait 500, 1000, 2000 and 3000 ms. Stopping at the maximum also keeps
            // the doubling from overflowing.
            std::int64_t delay = std::max (0, policy.initialDelayMs);
            for (int k = 2; k < attempt && delay < policy.maxDelayMs; ++k)
                delay *= 2;
            delay = std::min<std::int64_t> (delay, std::max (0, policy.maxDelayMs));
            // Sleeps in short steps so that a cancel is noticed within about 20 ms; a delay of 50
            // is slept as 20, 20 and 10.
            for (std::int64_t waited = 0; waited < delay;)
            {
                if (cancelled (cancel))
                {
                    failure = Failure::cancelled;
                    return;
                }
                const int step = (int) std::min<std::int64_t> (20, delay - waited);
                clock.sleep (step);
                waited += step;
            }
            // Catches a cancel that came during the last step, after the loop's own check.
            if (cancelled (cancel))
            {
                failure = Failure::cancelled;
                return;
            }
        }

        // Each attempt may only use what is left of the total, so a server that accepts and
        // then says nothing cannot keep the exchange past the limit.
        auto attemptRequest = request;
        if (policy.totalLimitMs > 0)
        {
            const auto left = (std::int64_t) policy.totalLimitMs - elapsed();
            // The pause may have used up the rest. A 0 must not be passed on either, since the
            // senders take it as no limit.
            if (left <= 0)
            {
                failure = Failure::timeOut;
                return;
            }
            // The smaller limit wins: with 3000 ms left and 5000 in the request, the attempt gets
            // 3000.
            attemptRequest.totalTimeoutMs = request.totalTimeoutMs > 0 ? (int) std::min<std::int64_t> (request.totalTimeoutMs, left) : (int) left;
        }

        response = transport (attemptRequest, cancel);
        // A cancel outranks whatever the transport returned, even a complete answer.
        if (cancelled (cancel))
        {
            failure = Failure::cancelled;
            return;
        }

        failure = failureForStatus (response.status);
        if (failure == Failure::ok || ! isRetryableFailure (failure))
            return;
        if (elapsed() >= policy.totalLimitMs)
        {
            failure = Failure::timeOut;
            return;
        }
        // Attempts count from 1, so a maximum of 3 means at most three sends and two pauses; the
        // last failure is the one reported.
        if (attempt >= policy.maxAttempts)
            return;
    }
}

} // namespace zarvik::speech
