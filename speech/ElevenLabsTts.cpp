/*
 * Turns text into speech by posting JSON to an HTTP service and passing the raw 16-bit PCM answer
 * to a sink as floats. The constructor settles address, key, voice and model; synthesize checks
 * them, sends through sendWithRetry, decodes the body and writes it in blocks. The sink gets no
 * samples until the whole answer has arrived, and it gets one begin and one end whatever the
 * result.
 */
#include "speech/CredentialStore.h"
#include "speech/SpeechProviders.h"

#include <cmath>

namespace zarvik::speech
{
namespace
{
constexpr int chunkSamples = 2048;

juce::String withoutTrailingSlashes (juce::String url)
{
    url = url.trim();
    while (url.endsWithChar ('/'))
        url = url.dropLastCharacters (1);
    return url;
}

/** The key may go out over HTTPS, or in plain HTTP to this machine only (a stand-in service). */
bool mayCarryKey (const juce::String& baseUrl)
{
    // A user part ("http://127.0.0.1@elsewhere") would move the real host behind the check.
    if (baseUrl.containsAnyOf ("@ \t\r\n\\"))
        return false;
    // The scheme alone is 8 characters, so at least one more must follow.
    if (baseUrl.startsWithIgnoreCase ("https://"))
        return baseUrl.length() > 8;
    // Each prefix ends in ':' or '/', so a longer host name that merely begins with localhost does
    // not match. Dropping that last character gives the bare host, which must match in full.
    for (auto* local : { "http://127.0.0.1:", "http://127.0.0.1/", "http://localhost:", "http://localhost/", "http://[::1]:" })
        if (baseUrl.startsWithIgnoreCase (local) || baseUrl.equalsIgnoreCase (juce::String (local).dropLastCharacters (1)))
            return true;
    return false;
}

/** Voice ids of the service are letters and digits; anything else could steer the request path. */
bool isPlainVoiceId (const juce::String& voice)
{
    return voice.isNotEmpty() && voice.length() <= 64 && voice.containsOnly ("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_-");
}
} // namespace

ElevenLabsConfig ElevenLabsConfig::fromSettings()
{
    ElevenLabsConfig config;
    auto base = CredentialStore::getStringOrEnv ("tts_base_url", "PLIM_TTS_BASE_URL");
    if (! base.empty())
        config.baseUrl = juce::String (base);
    return config;
}

ElevenLabsTts::ElevenLabsTts() : ElevenLabsTts (ElevenLabsConfig::fromSettings()) {}

ElevenLabsTts::ElevenLabsTts (ElevenLabsConfig config)
    : baseUrl (withoutTrailingSlashes (config.baseUrl)),
      voiceId (config.voiceId),
      modelId (config.modelId),
      pcmRate (config.pcmRate),
      retry (config.retry),
      transport (std::move (config.transport))
{
    // Stored voice and model override the config, whose values, already in the members, serve as
    // fallbacks. The key comes only from the environment or the credentials file.
    apiKey = CredentialStore::getStringOrEnv ("tts_api_key", "PLIM_TTS_API_KEY");
    voiceId = CredentialStore::getString ("tts_voice_id", voiceId);
    modelId = CredentialStore::getString ("tts_model_id", modelId);
}

ElevenLabsTts::~ElevenLabsTts()
{
    secureWipe (apiKey);
}

bool ElevenLabsTts::isAvailable() const
{
    return ! apiKey.empty() && mayCarryKey (baseUrl);
}

Failure ElevenLabsTts::synthesize (const TtsRequest& request, const std::shared_ptr<CancelToken>& cancel, PcmSink& sink)
{
    sink.begin ((double) pcmRate);
    // The checks run inside a lambda so that each early return still reaches sink.end() below.
    auto result = [&]() -> Failure
    {
        if (request.text.trim().isEmpty())
            return Failure::ok;
        if (cancel != nullptr && cancel->isCancelled())
            return Failure::cancelled;
        const auto voice = request.voiceId.isNotEmpty() ? request.voiceId : voiceId;
        if (apiKey.empty() || ! mayCarryKey (baseUrl))
            return Failure::unavailable;
        if (! isPlainVoiceId (voice) || pcmRate <= 0)
            return Failure::badData;
        const bool softVoice = voice == softVoiceId;

        // The juce::var built from this pointer at serialisation takes shared ownership and frees
        // the object.
        auto* body = new juce::DynamicObject();
        body->setProperty ("text", request.text);
        body->setProperty ("model_id", modelId);
        if (softVoice)
        {
            auto* settings = new juce::DynamicObject();
            settings->setProperty ("stability", 0.55);
            settings->setProperty ("similarity_boost", 0.75);
            settings->setProperty ("style", 0.1);
            settings->setProperty ("speed", 0.96);
            body->setProperty ("voice_settings", juce::var (settings));
        }

        HttpRequest http;
        http.method = "POST";
        http.url = baseUrl + "/v1/text-to-speech/" + voice + "/stream?output_format=pcm_" + juce::String (pcmRate);
        http.headers.set ("xi-api-key", juce::String (apiKey));
        http.headers.set ("Content-Type", "application/json");
        http.headers.set ("Accept", "audio/pcm");
        http.body = juce::JSON::toString (juce::var (body), false, 15);
        http.timeoutMs = 4000;

        HttpResponse response;
        Failure failure = Failure::network;
        sendWithRetry (response, transport, http, retry, cancel, failure);
        // Drops this request's copy of the key before the decoding and the sink writes.
        http.headers.clear();
        if (failure != Failure::ok)
            return failure;
        if (response.body.getSize() < 2)
            return Failure::badData;

        // An odd last byte is ignored: 5 bytes give 2 samples.
        const auto count = (int) std::min<size_t> (response.body.getSize() / 2, (size_t) std::numeric_limits<int>::max());
        const auto* bytes = static_cast<const unsigned char*> (response.body.getData());
        std::vector<float> samples ((size_t) count);
        for (int i = 0; i < count; ++i)
        {
            // Low byte first: 0x00 0x80 becomes 0x8000, which is -32768 and scales to -1.0; 0xFF
            // 0x7F becomes 32767, just under 1.0.
            const auto word = (std::int16_t) (std::uint16_t) (bytes[2 * i] | (bytes[2 * i + 1] << 8));
            samples[(size_t) i] = (float) word / 32768.0f;
        }
        // 238.76105 is 2 pi times 38, and i / pcmRate is the time in seconds. The cosine starts at
        // 1, so the gain starts at 0.94 + 0.06 = 1.
        if (softVoice)
            for (int i = 0; i < count; ++i) // a 38 Hz tremolo between 0.88 and 1
                samples[(size_t) i] *= (float) (0.94 + 0.06 * std::cos ((double) i * 238.76105 / pcmRate));

        // 5000 samples go out as 2048, 2048 and 904, with a cancel noticed before each block.
        for (int start = 0; start < count; start += chunkSamples)
        {
            if (cancel != nullptr && cancel->isCancelled())
                return Failure::cancelled;
            sink.write (samples.data() + start, std::min (chunkSamples, count - start));
        }
        return Failure::ok;
    }();
    sink.end();
    return result;
}

} // namespace zarvik::speech
