#include "speech/SpeechProviders.h"

namespace zarvik::speech
{

Failure NullTts::synthesize (const TtsRequest&, const std::shared_ptr<CancelToken>&, PcmSink& sink)
{
    sink.begin (48000.0);
    sink.end();
    return Failure::unavailable;
}

Failure NullStt::transcribe (const SttRequest&, const std::shared_ptr<CancelToken>&, SttResult& result)
{
    result = {};
    return Failure::unavailable;
}

Failure ElevenLabsTts::synthesize (const TtsRequest&, const std::shared_ptr<CancelToken>&, PcmSink& sink)
{
    sink.begin (24000.0);
    sink.end();
    return Failure::unavailable;
}

Failure LocalWhisperStt::transcribe (const SttRequest& request, const std::shared_ptr<CancelToken>&, SttResult& result)
{
    result = { {}, request.isFinal };
    return Failure::unavailable;
}

} // namespace zarvik::speech
