/*
 * Turns failure kinds into user sentences and a retry decision, and implements the null providers,
 * which do no work and report unavailable.
 */
#include "speech/SpeechProviders.h"

namespace zarvik::speech
{

juce::String failureText (Failure f)
{
    switch (f)
    {
        case Failure::network: return "I'll answer in text while I'm offline.";
        case Failure::keyRejected: return "My voice key isn't working - check it in settings.";
        case Failure::rateLimited: return "I'm being asked to slow down - I'll answer in text.";
        case Failure::outOfCredits: return "My voice is out of credits for now - I'll answer in text.";
        // Time-out, cancel and bad data also end here, so an empty string means there is nothing
        // to say.
        default: return {};
    }
}

bool isRetryableFailure (Failure f) noexcept
{
    return f == Failure::network || f == Failure::rateLimited || f == Failure::timeOut;
}

Failure NullTts::synthesize (const TtsRequest&, const std::shared_ptr<CancelToken>&, PcmSink& sink)
{
    // An empty begin and end pair still gives the sink its full sequence.
    sink.begin (48000.0);
    sink.end();
    return Failure::unavailable;
}

Failure NullStt::transcribe (const SttRequest&, const std::shared_ptr<CancelToken>&, SttResult& result)
{
    result = {};
    return Failure::unavailable;
}

} // namespace zarvik::speech
