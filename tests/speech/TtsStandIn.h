#pragma once

#include <juce_core/juce_core.h>

namespace zarvik::test
{

/** The text-to-speech stand-in service (tts_standin.py beside this file) on 127.0.0.1, for the
    lifetime of the object. It answers with speech from espeak-ng and can be scripted to answer
    with statuses, redirects, dropped connections, short bodies and stalls. */
class TtsStandIn
{
public:
    explicit TtsStandIn (const juce::String& apiKey);
    ~TtsStandIn();

    TtsStandIn (const TtsStandIn&) = delete;
    TtsStandIn& operator= (const TtsStandIn&) = delete;

    /** Empty once it listens; else why it does not. */
    juce::String error() const { return problem; }
    /** "http://127.0.0.1:<port>" */
    juce::String baseUrl() const { return "http://127.0.0.1:" + juce::String (port); }

    /** Queues what the next requests get, as a JSON array of steps (see the script). */
    bool script (const juce::String& stepsJson) const;
    /** The requests received since the last call of forgetRequests: {path, headers, body}. */
    juce::Array<juce::var> requests() const;
    void forgetRequests() const;
    /** The PCM bytes of the last speech it served. */
    juce::MemoryBlock lastPcm() const;

private:
    juce::File folder;
    juce::ChildProcess child;
    int port = 0;
    juce::String problem;
};

} // namespace zarvik::test
