#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

namespace zarvik::speech
{

/** The outcome of every speech operation. */
enum class Failure : int
{
    ok = 0,
    unavailable = 1,   ///< no provider, no key, or the model file is missing
    network = 2,       ///< no answer, no status, or a server error
    keyRejected = 3,   ///< HTTP 401 or 403
    rateLimited = 4,   ///< HTTP 429
    outOfCredits = 5,  ///< HTTP 402
    timeOut = 6,       ///< HTTP 408, or the retries ran out of time
    cancelled = 7,     ///< the job's token was set; never reported to the user
    badData = 8,       ///< any other refusal, a short or non-finite answer, a model that does not load
    wrongSampleRate = 9
};

/** The sentence the editor speaks or shows for a failure; empty for kinds without one. */
juce::String failureText (Failure f);

/** Whether sending again may help: network, rate limit and time-out. */
bool isRetryableFailure (Failure f) noexcept;

/** A shared cancel flag: setting it is the only way to stop a job, and every loop that works
    for a job tests it. Work that blocks (a network read) registers an aborter, which the
    cancelling thread runs so that the block ends at once rather than at its next test. */
class CancelToken
{
public:
    void cancel()
    {
        flag.store (true, std::memory_order_release);
        const std::lock_guard<std::mutex> lock (mutex);
        if (aborter)
            aborter();
    }

    bool isCancelled() const noexcept { return flag.load (std::memory_order_acquire); }

    /** Installs (or, with an empty function, removes) the aborter; runs it at once when the token
        is already set. Removing waits for an aborter that is running, so whatever it refers to
        may be released right after. */
    void setAborter (std::function<void()> f)
    {
        const std::lock_guard<std::mutex> lock (mutex);
        aborter = std::move (f);
        if (aborter && isCancelled())
            aborter();
    }

private:
    std::atomic<bool> flag { false };
    std::mutex mutex;
    std::function<void()> aborter;
};

/** Receives synthesised mono PCM: one begin, any number of writes, one end. */
class PcmSink
{
public:
    virtual ~PcmSink() = default;
    virtual void begin (double sampleRate) = 0;
    virtual void write (const float* samples, int n) = 0;
    virtual void end() = 0;
};

//==============================================================================
/** What to say; an empty voiceId means the provider's configured voice. */
struct TtsRequest
{
    juce::String text;
    juce::String voiceId;
    juce::String cacheKey;
};

/** Turns reply text into speech. */
class TtsProvider
{
public:
    virtual ~TtsProvider() = default;
    virtual juce::String name() const = 0;
    /** The voice part of phrase-cache file names. */
    virtual juce::String cacheKey() const = 0;
    virtual bool isAvailable() const = 0;
    /** Worker thread; returns promptly once `cancel` is set. */
    virtual Failure synthesize (const TtsRequest& request, const std::shared_ptr<CancelToken>& cancel, PcmSink& sink) = 0;
};

/** The provider of an engine that has no voice. */
class NullTts final : public TtsProvider
{
public:
    juce::String name() const override { return "None"; }
    juce::String cacheKey() const override { return "none"; }
    bool isAvailable() const override { return false; }
    Failure synthesize (const TtsRequest&, const std::shared_ptr<CancelToken>&, PcmSink& sink) override;
};

//==============================================================================
/** Mono audio to transcribe; the engine always passes 16000 Hz. */
struct SttRequest
{
    const float* samples = nullptr;
    int count = 0;
    double sampleRate = 16000.0;
    bool isFinal = false;
    juce::String prompt;
};

struct SttResult
{
    juce::String text;
    bool isFinal = false;
};

/** Turns captured speech into text. */
class SttProvider
{
public:
    virtual ~SttProvider() = default;
    virtual juce::String name() const = 0;
    virtual bool isReady() const = 0;
    virtual bool supportsPartials() const = 0;
    /** Worker thread; returns promptly once `cancel` is set. */
    virtual Failure transcribe (const SttRequest& request, const std::shared_ptr<CancelToken>& cancel, SttResult& result) = 0;
};

/** The provider of an engine that cannot listen. */
class NullStt final : public SttProvider
{
public:
    juce::String name() const override { return "None"; }
    bool isReady() const override { return false; }
    bool supportsPartials() const override { return false; }
    Failure transcribe (const SttRequest&, const std::shared_ptr<CancelToken>&, SttResult& result) override;
};

//==============================================================================
/** One HTTP request as the providers send it. */
struct HttpRequest
{
    juce::String url;
    juce::String method { "POST" };
    juce::StringPairArray headers { true };
    juce::String body;
    /** Sent instead of `body` when not empty. */
    juce::MemoryBlock bodyData;
    /** Connection time-out. */
    int timeoutMs = 0;
    /** Limit of the whole exchange, connection and answer; 0 for none. */
    int totalTimeoutMs = 0;
    /** Longest body taken; 0 for the transport's own limit. */
    size_t maxBodyBytes = 0;
};

/** An answer: status 0 means no answer, a broken one, or a cancel. */
struct HttpResponse
{
    int status = 0;
    juce::MemoryBlock body;
    /** The body ran past the request's limit and was dropped (the status is then 0). */
    bool tooLarge = false;
};

/** Sends one request; returns promptly once the token is set. */
using HttpTransport = std::function<HttpResponse (const HttpRequest&, const std::shared_ptr<CancelToken>&)>;

struct RetryPolicy
{
    int maxAttempts = 3;
    int initialDelayMs = 250;
    int maxDelayMs = 2000;
    int totalLimitMs = 20000;
};

/** The clock and sleep of the retries; tests pass their own. */
struct RetryClock
{
    std::function<std::uint32_t()> now;
    std::function<void (int ms)> sleep;

    static RetryClock system();
};

/** The plug-in's one HTTP client. Follows no redirects; a broken or unfinished answer is status 0. */
HttpTransport makeNetworkTransport();

/** Sends `request` with retries for the retryable failures, waiting between attempts and never
    past the policy's total limit; `response` holds the last answer. */
void sendWithRetry (HttpResponse& response, const HttpTransport& transport, const HttpRequest& request, const RetryPolicy& policy,
                    const std::shared_ptr<CancelToken>& cancel, Failure& failure, const RetryClock& clock = RetryClock::system());

//==============================================================================
/** The streaming text-to-speech service's settings. */
struct ElevenLabsConfig
{
    /** API base address, no trailing slash. */
    juce::String baseUrl { "https://api.elevenlabs.io" };
    juce::String voiceId { "pInDPBaJgbCGGh8CN1UB" };
    juce::String modelId { "eleven_turbo_v2_5" };
    int pcmRate = 24000;
    RetryPolicy retry {};
    HttpTransport transport = makeNetworkTransport();

    /** The defaults, with the base address from the environment ("PLIM_TTS_BASE_URL") or the
        credentials ("tts_base_url") when one is set. */
    static ElevenLabsConfig fromSettings();
};

/** Text to speech through the streaming web service: raw 16-bit PCM at 24 kHz. */
class ElevenLabsTts final : public TtsProvider
{
public:
    /** The voice whose replies get their own settings and a light tremolo. */
    static constexpr const char* softVoiceId = "hBYL7HPH9bAwPUxG2Oby";

    ElevenLabsTts();
    /** Reads the key ("tts_api_key", or PLIM_TTS_API_KEY), the voice and the model from the credentials. */
    explicit ElevenLabsTts (ElevenLabsConfig config);
    ~ElevenLabsTts() override;

    juce::String name() const override { return "ElevenLabs"; }
    juce::String cacheKey() const override { return voiceId + "/" + modelId; }
    /** A key is stored and the base address may carry it (HTTPS, or plain HTTP to this machine). */
    bool isAvailable() const override;
    Failure synthesize (const TtsRequest& request, const std::shared_ptr<CancelToken>& cancel, PcmSink& sink) override;

private:
    juce::String baseUrl, voiceId, modelId;
    int pcmRate;
    RetryPolicy retry;
    HttpTransport transport;
    std::string apiKey;

    JUCE_DECLARE_NON_COPYABLE (ElevenLabsTts)
};

} // namespace zarvik::speech
