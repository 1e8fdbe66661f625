#pragma once

#include "dsp/GhostConvolver.h"
#include "processor/DspModule.h"

#include <atomic>
#include <memory>

namespace plimghost
{

/** The "ghost" effect: a reversed reverb tail, shaped and stretched to a rise time, convolved
    with the vocal so that a swell rises into each phrase. */
class GhostConvEngine final : public zarvik::dsp::DspModule
{
public:
    GhostConvEngine();
    ~GhostConvEngine() override;

    //==============================================================================
    const char* name() const override { return "ghost-conv"; }
    int getLatencySamples() const override { return 0; }
    void prepare (const juce::dsp::ProcessSpec& spec) override;
    void reset() override;
    void process (juce::AudioBuffer<float>& buffer) override;

    /** Called once per block before process: puts a convolution the shaping thread finished in
        place (crossfading from the old one over 50 ms) and asks for a new one when a setting
        moved. Never waits, allocates or frees. */
    void refreshImpulse() noexcept;

    /** Wakes the shaping thread when the audio thread asked for an impulse or has a finished
        convolution to give back. The thread sleeps otherwise. Any thread but the audio thread. */
    void wakeShaper();

    //==============================================================================
    void setRiseMs (float ms) noexcept;
    void setSpace (float amount) noexcept;
    void setMix (float amount) noexcept;
    void setPredelayMs (float ms) noexcept;
    void setTone (float amount) noexcept;
    void setWidth (float amount) noexcept;
    void setSyncOn (bool on) noexcept;
    void setHostBpm (float bpm) noexcept;
    void setDivision (int index) noexcept;
    void setCharacter (int index) noexcept;
    void setOutputDb (float db) noexcept;
    void setBypassed (bool shouldBypass) noexcept;

    //==============================================================================
    /** Rise time in ms that the current impulse was built with. */
    float getRiseMs() const noexcept { return riseMsPublished.load(); }
    float getTempoBpm() const noexcept { return tempoBpmPublished.load(); }
    bool isTempoFallback() const noexcept { return tempoFallbackPublished.load(); }
    /** Output peak since the last call; the editor's meter takes it. */
    float takeEnvelope() noexcept { return envelope.exchange (0.0f); }

    /** Number of impulses shaped since construction (prepare included). */
    int getRebuildCount() const noexcept { return rebuildCount.load(); }
    /** True while a requested impulse has not reached the convolution yet. */
    bool isRebuildPending() const noexcept;
    /** Samples in the impulse the convolution currently runs. */
    int getCurrentImpulseSize() const { return current != nullptr ? current->getImpulseSize() : 0; }
    int getPredelaySamples() const noexcept { return predelaySamples; }

    /** Beat counts selected by the division setting. */
    static constexpr float beatTable[9] { 0.5f, 0.75f, 1.0f, 1.5f, 2.0f, 3.0f, 4.0f, 6.0f, 8.0f };

    /** Rise time in ms for the given settings (sync from tempo and division, or free). */
    static float riseTimeMs (bool sync, float freeRiseMs, float bpm, int division) noexcept;

    /** Everything the impulse depends on, read once per rebuild. */
    struct ShapeSettings
    {
        float riseMs = 500.0f;
        float space = 0.55f;
        float tone = 0.5f;
        float width = 1.0f;
        bool syncOn = true;
        float hostBpm = 0.0f;
        int division = 4;
        int character = 1;
    };

    /** Builds the shaped impulse of `numSamples` from the reversed source. */
    static juce::AudioBuffer<float> shapeImpulse (const juce::AudioBuffer<float>& source, const ShapeSettings& s, int numSamples);

    /** The embedded tail, reversed in time; silent when the data cannot be read. */
    static juce::AudioBuffer<float> loadReversedImpulse();

private:
    class ShapingThread;

    ShapeSettings snapshotSettings() const noexcept;
    juce::AudioBuffer<float> buildImpulse (const ShapeSettings& s, float& riseMs) const;
    std::unique_ptr<GhostConvolver> makeConvolution (const juce::AudioBuffer<float>& impulse) const;
    bool impulseLoaded() const noexcept { return current != nullptr && current->getImpulseSize() > 0; }
    void publishTempo (const ShapeSettings& s, float riseMs) noexcept;
    void updatePredelay() noexcept;
    void setRampTargets (bool jump) noexcept;
    void processChunk (juce::AudioBuffer<float>& buffer, int start, int n) noexcept;
    float outputGainTarget() const noexcept;

    //==============================================================================
    std::atomic<float> rise { 500.0f }, space { 0.55f }, mix { 0.22f }, predelay { 20.0f }, tone { 0.5f }, width { 1.0f };
    std::atomic<bool> syncOn { true };
    std::atomic<float> hostBpm { 0.0f };
    std::atomic<int> division { 4 }, character { 1 };
    std::atomic<float> outputDb { 0.0f };
    std::atomic<bool> wetBypassed { false };
    std::atomic<bool> dirty { true };

    std::atomic<float> riseMsPublished { 500.0f }, tempoBpmPublished { 120.0f };
    std::atomic<bool> tempoFallbackPublished { true };
    std::atomic<float> envelope { 0.0f };
    mutable std::atomic<int> rebuildCount { 0 };

    double sampleRate = 44100.0;
    int blockSize = 512;
    juce::AudioBuffer<float> sourceImpulse;
    // Audio thread: the convolution that plays, and the one it fades from after a hand-over.
    std::unique_ptr<GhostConvolver> current, previous;
    int fadeLength = 1, fadeRemaining = 0;

    std::vector<float> predelayLines[2];
    int lineLength = 1;
    int writeIndex = 0;
    int predelaySamples = 0;
    juce::AudioBuffer<float> workBuffer, fadeBuffer;

    juce::SmoothedValue<float> mixRamp, widthRamp, outputRamp;

    std::unique_ptr<ShapingThread> shaper;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (GhostConvEngine)
};

} // namespace plimghost
