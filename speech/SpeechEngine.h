#pragma once

#include "speech/SpeechProviders.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <atomic>
#include <functional>
#include <memory>

namespace zarvik::speech
{

/** Transcribes the plug-in's audio input and plays spoken replies into its output. */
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

    /** `isolated` true makes an engine that reads no settings (for tools); the plug-in passes false. */
    explicit SpeechEngine (bool isolated) noexcept : isolated (isolated) {}
    ~SpeechEngine();

    //==============================================================================
    /** Takes both providers; a null one keeps the current provider. */
    void setProviders (std::unique_ptr<TtsProvider> tts, std::unique_ptr<SttProvider> stt);

    /** Called with true when speaking starts and false when it stops or ends; skipped while empty. */
    std::function<void (bool speaking)> onSpeakingChange;

    void prepare (double sampleRate, int blockSize);
    void reset();
    void stopSpeaking();

    void setOfflineRender (bool b) noexcept { offlineRender.store (b, std::memory_order_relaxed); }
    void setMonitorRequired (bool b) noexcept { monitorRequired.store (b, std::memory_order_relaxed); }
    void setHostRecording (bool b) noexcept { hostRecording.store (b, std::memory_order_relaxed); }
    void setMonitorArmed (bool b);

    //==============================================================================
    /** Audio thread: feeds the input envelope and, while listening, the capture ring. */
    void captureInput (const juce::AudioBuffer<float>& buffer) noexcept;
    /** Audio thread: records the time of the latest audio callback. */
    void noteAudioCallback() noexcept;
    /** Audio thread: adds queued speech into every channel. */
    void renderOutput (juce::AudioBuffer<float>& buffer) noexcept;

    State getState() const noexcept { return (State) state.load (std::memory_order_relaxed); }

    //==============================================================================
    std::atomic<int> state { (int) State::idle };
    std::atomic<bool> hostBypassed { false };
    std::atomic<bool> monitorArmed { false };
    std::atomic<bool> monitorExplained { false };

    bool isIsolated() const noexcept { return isolated; }
    bool isOfflineRender() const noexcept { return offlineRender.load (std::memory_order_relaxed); }
    bool isMonitorRequired() const noexcept { return monitorRequired.load (std::memory_order_relaxed); }
    bool isHostRecording() const noexcept { return hostRecording.load (std::memory_order_relaxed); }
    double getSampleRate() const noexcept { return sampleRate; }
    std::uint32_t lastCallbackMs() const noexcept { return lastCallback.load (std::memory_order_relaxed); }
    float inputEnvelope() const noexcept { return envelope.load (std::memory_order_relaxed); }

private:
    void setSpeaking (bool speaking);

    bool isolated;
    std::unique_ptr<TtsProvider> ttsProvider;
    std::unique_ptr<SttProvider> sttProvider;
    double sampleRate = 48000.0;
    std::atomic<bool> offlineRender { false }, monitorRequired { true }, hostRecording { false };
    std::atomic<std::uint32_t> lastCallback { 0 };
    std::atomic<float> envelope { 0.0f };

    JUCE_DECLARE_NON_COPYABLE (SpeechEngine)
};

} // namespace zarvik::speech
