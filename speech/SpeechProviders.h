#pragma once

#include <juce_core/juce_core.h>

namespace zarvik::speech
{

/** Turns reply text into speech. */
class TtsProvider
{
public:
    virtual ~TtsProvider() = default;
    virtual bool isAvailable() const = 0;
};

/** Turns captured speech into text. */
class SttProvider
{
public:
    virtual ~SttProvider() = default;
    virtual bool isAvailable() const = 0;
};

/** Text to speech through the streaming web service; unavailable until a key is stored. */
class ElevenLabsTts final : public TtsProvider
{
public:
    struct Config
    {
        juce::String voiceId;
        juce::String modelId;
    };

    ElevenLabsTts() = default;
    explicit ElevenLabsTts (Config c) : config (std::move (c)) {}
    bool isAvailable() const override { return false; }

private:
    Config config;
};

/** Local speech to text from a model file; the file is resolved, not loaded, at construction. */
class LocalWhisperStt final : public SttProvider
{
public:
    LocalWhisperStt() = default;
    bool isAvailable() const override { return false; }
};

} // namespace zarvik::speech
