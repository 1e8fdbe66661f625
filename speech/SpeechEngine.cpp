#include "speech/SpeechEngine.h"

namespace zarvik::speech
{

SpeechEngine::~SpeechEngine() = default;

void SpeechEngine::setProviders (std::unique_ptr<TtsProvider> tts, std::unique_ptr<SttProvider> stt)
{
    stopSpeaking();
    if (tts != nullptr)
        ttsProvider = std::move (tts);
    if (stt != nullptr)
        sttProvider = std::move (stt);
}

void SpeechEngine::prepare (double rate, int)
{
    sampleRate = rate > 0.0 ? rate : 48000.0;
}

void SpeechEngine::reset()
{
    stopSpeaking();
    if (getState() == State::listening)
        state.store ((int) State::idle);
}

void SpeechEngine::stopSpeaking()
{
    if (getState() == State::speaking)
    {
        state.store ((int) State::idle);
        setSpeaking (false);
    }
}

void SpeechEngine::setMonitorArmed (bool b)
{
    monitorArmed.store (b);
    if (! b)
        stopSpeaking();
}

void SpeechEngine::setSpeaking (bool speaking)
{
    if (onSpeakingChange)
        onSpeakingChange (speaking);
}

void SpeechEngine::captureInput (const juce::AudioBuffer<float>& buffer) noexcept
{
    const int n = buffer.getNumSamples();
    if (n <= 0 || buffer.getNumChannels() <= 0)
        return;
    envelope.store (buffer.hasBeenCleared() ? 0.0f : buffer.getMagnitude (0, n), std::memory_order_relaxed);
}

void SpeechEngine::noteAudioCallback() noexcept
{
    lastCallback.store (juce::Time::getMillisecondCounter(), std::memory_order_relaxed);
}

void SpeechEngine::renderOutput (juce::AudioBuffer<float>&) noexcept
{
    // Nothing is ever queued: no provider here can synthesise speech.
}

} // namespace zarvik::speech
