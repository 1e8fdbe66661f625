#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <memory>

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

/** A shared cancel flag: setting it is the only way to stop a job, and every loop that works
    for a job tests it. */
struct CancelToken
{
    void cancel() noexcept { flag.store (true, std::memory_order_release); }
    bool isCancelled() const noexcept { return flag.load (std::memory_order_acquire); }

    std::atomic<bool> flag { false };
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
/** Text to speech through the streaming web service; unavailable until a key is stored. */
class ElevenLabsTts final : public TtsProvider
{
public:
    struct Config
    {
        juce::String voiceId { "pInDPBaJgbCGGh8CN1UB" };
        juce::String modelId { "eleven_turbo_v2_5" };
    };

    ElevenLabsTts() = default;
    explicit ElevenLabsTts (Config c) : config (std::move (c)) {}
    juce::String name() const override { return "ElevenLabs"; }
    juce::String cacheKey() const override { return config.voiceId + "/" + config.modelId; }
    bool isAvailable() const override { return false; }
    Failure synthesize (const TtsRequest&, const std::shared_ptr<CancelToken>&, PcmSink& sink) override;

private:
    Config config;
};

/** Local speech to text from a model file; the file is resolved, not loaded, at construction. */
class LocalWhisperStt final : public SttProvider
{
public:
    LocalWhisperStt() = default;
    juce::String name() const override { return "Local Whisper"; }
    bool isReady() const override { return false; }
    bool supportsPartials() const override { return true; }
    Failure transcribe (const SttRequest&, const std::shared_ptr<CancelToken>&, SttResult& result) override;
};

} // namespace zarvik::speech
