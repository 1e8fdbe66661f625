#pragma once

#include "speech/SpeechAudio.h"
#include "speech/SpeechProviders.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <atomic>
#include <functional>
#include <memory>
#include <vector>

namespace zarvik::speech
{

/** The flags the speaking and listening gates read; each has one writer. */
struct SpeechGateFlags
{
    std::atomic<bool> monitorRequired { false };
    std::atomic<bool> monitorArmed { false };
    std::atomic<bool> hostRecording { false };
    std::atomic<bool> offlineRender { false };
    std::atomic<bool> enabled { true };
    std::atomic<bool> muted { false };
    std::atomic<bool> hearingSelf { false };
    std::atomic<bool> speakingActive { false };
    std::atomic<bool> listenRequested { false };
    std::atomic<bool> ttsAvailable { false };
    std::atomic<bool> sttReady { false };
};

/** A gate's answer: ok exactly when reason is 0. */
struct SpeechGateStatus
{
    bool ok = true;
    int reason = 0;

    static SpeechGateStatus refused (int why) noexcept { return { why == 0, why }; }
};

/** Whether the engine may speak: offline 4, recording 5, no voice 1, disabled 2, muted 3,
    monitor needed 6, hearing itself 7, in that order. */
SpeechGateStatus speechOutputStatus (const SpeechGateFlags& flags) noexcept;

/** Whether the engine may listen: not asked 9, no recogniser 1, disabled 2, speaking 8,
    hearing itself 7, in that order. */
SpeechGateStatus listenStatus (const SpeechGateFlags& flags) noexcept;

/** The sentence shown beside a refused reply; empty for reasons without one. */
juce::String speechStatusText (int reason);

//==============================================================================
/** Listens to the microphone on the plug-in's input, transcribes what was said, and speaks
    replies into the plug-in's output. Slow work runs on one worker thread; the audio side
    neither allocates, locks nor waits. */
class SpeechEngine
{
public:
    enum class State : int
    {
        idle = 0,
        speaking = 1,
        listening = 2,
        transcribing = 3
    };

    /** One unit of worker work. */
    struct Job
    {
        int kind = 0; ///< 0 speak, 1 partial transcription, 2 final transcription
        juce::String text;
        juce::String cacheKey;
        std::vector<float> audio;
        double sampleRate = 48000.0;
        std::shared_ptr<CancelToken> cancel;
        std::uint64_t serial = 0;
    };

    /** Milliseconds on a monotonic clock; tests pass their own. */
    using Clock = std::function<double()>;

    /** `isolated` true makes an engine that reads no settings (for tools); the plug-in passes false. */
    explicit SpeechEngine (bool isolated, Clock clock = {});
    ~SpeechEngine();

    /** How long teardown and a provider change wait for a worker stuck in a provider call
        before leaving it to finish on its own. */
    static constexpr int workerStopLimitMs = 500;
    /** How long a sink waits for a full playback ring that nobody drains. */
    static constexpr double sinkStallLimitMs = 2000.0;

    //==============================================================================
    /** Takes both providers; a null one keeps the current provider. Stops speaking, listening
        and the worker first, and restarts the worker. */
    void setProviders (std::unique_ptr<TtsProvider> tts, std::unique_ptr<SttProvider> stt);
    /** Re-reads whether the providers can work. */
    void refreshAvailability();

    //==============================================================================
    /** Posted: a transcript while the user is still speaking. */
    std::function<void (const juce::String&)> onPartialTranscript;
    /** Posted: the final transcript; empty when nothing usable was heard. */
    std::function<void (const juce::String&)> onFinalTranscript;
    /** Posted: a speak or transcription failure other than a cancel. */
    std::function<void (Failure)> onFailure;
    /** Posted: the new state. */
    std::function<void (State)> onStateChange;
    /** Called with true when speaking starts and false when it stops or ends, on the calling
        thread; skipped while empty. */
    std::function<void (bool speaking)> onSpeakingChange;

    //==============================================================================
    /** Speaks `text` (replacing any reply in progress) when the speaking gate allows. */
    SpeechGateStatus speak (const juce::String& text, const juce::String& cacheKey = {});
    /** Cancels the current reply and drops queued playback; callable from any thread. */
    void stopSpeaking();

    SpeechGateStatus startListening();
    /** Ends capture and transcribes it. */
    void stopListening();
    /** Ends capture or transcription with no transcript. */
    void cancelListening();
    juce::String lastTranscript() const;

    //==============================================================================
    void setMonitorRequired (bool b);
    void setMonitorArmed (bool b);
    void setEnabled (bool b);
    void setMuted (bool b);
    /** Audio thread (and prepare): while set, nothing is played. */
    void setOfflineRender (bool b) noexcept;
    /** Audio thread: the host's play head reports recording. */
    void setHostRecording (bool b) noexcept;
    /** Ignores the self-hearing detector for `ms` milliseconds. */
    void suppressSelfHearing (int ms);
    void setPartialIntervalMs (int ms) noexcept;
    int getPartialIntervalMs() const noexcept;

    /** Message thread, 20 times a second: follows the detector and the host bypass, and ends
        speech that has been played out. */
    void tick();

    //==============================================================================
    /** Sizes the rings (8 s playback, 30 s capture) and the scratch buffer. Speech in progress
        stops; listening goes on into the new capture ring. */
    void prepare (int blockSize, double sampleRate);
    /** Stops speaking and listening and empties the rings. */
    void reset();

    /** Audio thread: feeds the detector and, while listening, the capture ring and waveform. */
    void captureInput (const juce::AudioBuffer<float>& input) noexcept;
    /** Audio thread: records the time of the latest audio callback. */
    void noteAudioCallback() noexcept;
    /** Audio thread: adds queued speech into every channel. */
    void renderOutput (juce::AudioBuffer<float>& output) noexcept;

    //==============================================================================
    State getState() const noexcept { return (State) state.load (std::memory_order_acquire); }
    bool isIsolated() const noexcept { return isolated; }
    double getSampleRate() const noexcept { return hostRate; }
    /** Level of the speech just played, 0..1. */
    float getReplyLevel() const noexcept { return replyLevel.load (std::memory_order_relaxed); }
    /** Entries of the voice waveform written so far, and one of the last 1024 entries. */
    int waveformHead() const noexcept { return waveHead.load (std::memory_order_acquire); }
    float waveformAt (int index) const noexcept { return waveHistory[(size_t) (index & (waveSize - 1))].load (std::memory_order_relaxed); }
    std::uint32_t lastCallbackMs() const noexcept { return lastCallback.load (std::memory_order_relaxed); }
    bool isSynthesisDone() const noexcept;

    int playbackCapacity() const noexcept;
    int playbackSize() const noexcept;
    int captureCapacity() const noexcept;
    int captureCount() const noexcept;
    int detectorHistoryLength() const noexcept { return detector.historyLength(); }
    int scratchSize() const noexcept { return scratch.getNumSamples(); }

    //==============================================================================
    /** Feeds the playback ring from the worker: resamples each write to the ring's rate, and
        waits for space in 5 ms steps until the job is cancelled or nobody drains the ring. */
    class Sink;

    SpeechGateFlags gates;
    std::atomic<bool> monitorExplained { false };
    /** Written by the processor: false in every rendered block, true in every bypassed one. */
    std::atomic<bool> hostBypassed { false };

private:
    struct Shared;
    class Worker;

    void setState (State s);
    void post (std::function<void()> fn);
    void enqueue (std::unique_ptr<Job> job);
    void startWorker();
    void stopWorker();
    void renderSubBlock (juce::AudioBuffer<float>& output, int offset, int m) noexcept;

    static constexpr int waveSize = 1024;

    bool isolated;
    std::shared_ptr<Shared> shared;

public:
    /** The engine state, an int so that it stays one lock-free word. */
    std::atomic<int>& state;

private:
    std::unique_ptr<Worker> worker;
    std::shared_ptr<CancelToken> jobToken;
    std::atomic<bool> speakingNotified { false };
    std::atomic<bool> stopRequest { false };
    double suppressUntilMs = 0.0;

    // Audio side.
    double hostRate = 48000.0;
    juce::AudioBuffer<float> scratch;
    float currentGain = 0.0f;
    std::atomic<float> targetGain { 0.0f };
    float rampStep = 1.0f / (0.012f * 48000.0f);
    std::atomic<int> renderGuard { 0 };
    std::atomic<float> replyLevel { 0.0f };
    EnvelopeTracker detector;
    std::array<std::atomic<float>, waveSize> waveHistory {};
    std::atomic<int> waveHead { 0 };
    float waveSmoothed = 0.0f, waveAccumulator = 0.0f;
    int waveCounter = 0;
    std::atomic<std::uint32_t> lastCallback { 0 };

    JUCE_DECLARE_NON_COPYABLE (SpeechEngine)
};

} // namespace zarvik::speech
