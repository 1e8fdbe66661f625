#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <atomic>

namespace zarvik
{

/** Meters the plug-in's input voice in three bands and in total, with a phrase-onset value. */
class InputMeter
{
public:
    struct Snapshot
    {
        float full = 0.0f, low = 0.0f, mid = 0.0f, high = 0.0f, onset = 0.0f;
        bool active = false;
    };

    /** Coefficients for the rate (all 1 when the rate is 0 or less); clears state and outputs. */
    void prepare (double sampleRate) noexcept;
    void reset() noexcept;

    /** Runs over the block's first two channels; outputs change at its end. Audio thread. */
    void process (const juce::AudioBuffer<float>& buffer) noexcept;

    /** A copy of the outputs; any thread. */
    Snapshot snapshot() const noexcept;

private:
    float lowPassState = 0.0f, highPassState = 0.0f;
    float c250 = 1.0f, c3k = 1.0f;
    float attack = 1.0f, release = 1.0f, onsetDecay = 1.0f, slowCoefficient = 1.0f;
    float envFull = 0.0f, envLow = 0.0f, envMid = 0.0f, envHigh = 0.0f;
    float slowMid = 0.0f, onsetValue = 0.0f;
    // Published outputs, read by other threads without locking.
    std::atomic<float> outFull { 0.0f }, outLow { 0.0f }, outMid { 0.0f }, outHigh { 0.0f }, outOnset { 0.0f };
    std::atomic<bool> active { false };
};

} // namespace zarvik
