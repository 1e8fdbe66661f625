#pragma once

// Least stand-ins, under their real names, for the parts of the editor that later work builds:
// the spoken-turn controller,
// the chat history and the link allow-list of the host function. Each is replaced by the real
// thing, and this file shrinks until it is gone.

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace zarvik
{
class ZarvikProcessor;
}

namespace zarvik::speech
{
class SpeechEngine;
}

namespace zarvik::ui
{
class UiContext;

/** Microphone access: the host's input bus is the microphone. */
class MicController
{
};

/** What the spoken-turn controller transcribes with. */
class Transcriber
{
public:
    virtual ~Transcriber() = default;
};

/** The transcriber over the processor's speech engine. */
class SpeechTranscriber : public Transcriber
{
public:
    explicit SpeechTranscriber (speech::SpeechEngine* engineIn) : engine (engineIn) {}

private:
    [[maybe_unused]] speech::SpeechEngine* engine;
};

/** The spoken-turn controller (not built yet: a transcript goes straight to the context). */
class MainController
{
public:
    MainController (UiContext& contextIn, MicController& micIn, Transcriber& transcriberIn)
        : context (contextIn), mic (micIn), transcriber (transcriberIn) {}

    void cancel() {}
    void stop() {}
    void toggleListening() {}
    void acceptTranscript (const juce::String& text);

    /** While set, listening does not stop by itself on silence. */
    bool hold = false;

    bool autoSpeak = true;
    bool autoStop = false;
    int silenceMs = 0;
    /** The exchange's phase: 0 idle, 2 listening, 3 transcribing, 4 thinking, 8 microphone
        permission needed, 9 no microphone input. */
    int phase = 0;
    /** The input level range seen while listening. */
    float levelMin = 1.0f, levelMax = 0.0f;

private:
    UiContext& context;
    [[maybe_unused]] MicController& mic;
    [[maybe_unused]] Transcriber& transcriber;
};

/** The chat history file and its loading (not built yet: it loads as empty). */
juce::File chatHistoryFile();
juce::var loadChatHistory (const juce::File& path);
} // namespace zarvik::ui
