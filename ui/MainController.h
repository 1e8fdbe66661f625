#pragma once

#include <juce_core/juce_core.h>

#include <functional>

namespace zarvik::speech
{
class SpeechEngine;
}

namespace zarvik::ui
{
class UiContext;

/** Where the spoken-turn controller gets its microphone from. Status values: 0 live, 1 input
    muted, 2 no device of its own (the host's input bus is the microphone), 3 permission to record
    needed, 4 the device has no active input channels. */
class MicSource
{
public:
    virtual ~MicSource() = default;
    virtual int status() = 0;
    virtual int setListening (bool on) = 0;
};

/** What the spoken-turn controller transcribes with. */
class Transcriber
{
public:
    virtual ~Transcriber() = default;
    virtual bool start() = 0;
    /** The final text of a synchronous transcriber; empty for an asynchronous one. */
    virtual juce::String stop() = 0;
    virtual juce::String latestText() = 0;
    /** True: the final text arrives later through MainController::acceptTranscript. */
    virtual bool isAsync() = 0;
};

/** The editor's microphone: the plug-in has no audio device of its own and hears the host's
    input bus, so there is nothing to open or ask permission for. */
class MicController final : public MicSource
{
public:
    int status() override { return 2; }
    int setListening (bool) override { return 2; }
};

/** The transcriber over the processor's speech engine, whose final transcript arrives later on
    the message thread. */
class SpeechTranscriber final : public Transcriber
{
public:
    explicit SpeechTranscriber (speech::SpeechEngine* engineIn) : engine (engineIn) {}

    bool start() override;
    juce::String stop() override;
    juce::String latestText() override;
    bool isAsync() override { return true; }

private:
    speech::SpeechEngine* engine;
};

//==============================================================================
/** Runs one spoken exchange as a small phase machine: listen, transcribe, hand the utterance to
    the conversation context, wait for the assistant, and let the reply be spoken. Driven by the
    editor's 20 Hz timer. Message thread only. */
class MainController
{
public:
    /** The phase reported to the page; 1 is never entered and counts as idle. */
    enum Phase : int
    {
        idle = 0,
        listening = 2,
        transcribing = 3,
        thinking = 4,
        replyReady = 5,
        speaking = 6,
        replyStarting = 7,
        permissionNeeded = 8,
        noInput = 9,
        timedOut = 10
    };

    MainController (UiContext& context, MicSource& mic, Transcriber& transcriber);
    ~MainController();

    /** The microphone button. */
    void toggleListening();
    /** Stops speech and the microphone; back to idle from any phase. */
    void stop();
    /** Abandons listening, transcribing or speaking; does nothing in any other phase. */
    void cancel();
    /** The final transcript; taken only while transcribing. */
    void acceptTranscript (const juce::String& text);
    /** Speaks the newest reply, uncached. */
    void speakReply();
    void tick();

    //==============================================================================
    /** Called after every phase change with the new phase; empty unless set. */
    std::function<void (int phase)> onPhaseChange;
    /** Milliseconds on a monotonic clock; tests pass their own. */
    std::function<double()> clock = [] { return juce::Time::getMillisecondCounterHiRes(); };

    bool autoSpeak = true;
    bool autoStop = false;
    /** The page's hold-to-talk flag: while set, silence never stops listening. */
    bool hold = false;

    /** Times in milliseconds. */
    double replyStartWaitMs = 900.0;
    double timeoutNoticeMs = 4000.0;
    double silenceMs = 1600.0;
    double minListenMs = 350.0;
    double transcribeTimeoutMs = 12000.0;
    static constexpr double replyReadyWaitMs = 620.0;
    /** The input level (0..1 over -60..0 dBFS) above which the voice counts as heard. */
    static constexpr float voiceLevel = 0.35f;

    int phase = idle;
    double phaseSince = 0.0, listenSince = 0.0, lastVoiceAt = 0.0;
    bool voiceHeard = false;
    /** The extremes of the input level seen while listening. */
    float levelMax = 0.0f, levelMin = 1.0f;
    /** The context's busy flag at the previous tick. */
    bool wasBusy = false;

private:
    void setPhase (int next, double now);
    void startListening (double now);
    speech::SpeechEngine& engine();
    float inputLevel() const;

    UiContext& ui;
    MicSource& mic;
    Transcriber& transcriber;

    JUCE_DECLARE_NON_COPYABLE (MainController)
};

} // namespace zarvik::ui
