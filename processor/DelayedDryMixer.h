#pragma once

#include <juce_dsp/juce_dsp.h>

#include <vector>

namespace zarvik
{

/** Linear dry/wet mixer whose dry path is delayed by the wet path's latency, fraction included
    (a first-order Thiran all-pass), with the dry and wet gains ramped over 50 ms. It gives the
    same samples as juce::dsp::DryWetMixer with the linear rule, but moves the dry path a channel
    at a time instead of through the per-sample delay line, and leaves the block untouched while
    the mix rests fully wet, which is where a rack spends nearly all of its time. */
class DelayedDryMixer
{
public:
    explicit DelayedDryMixer (int maximumWetLatencyInSamples = 0);

    /** Sizes the buffers for the channel count and largest block (allocates) and resets. */
    void prepare (const juce::dsp::ProcessSpec& spec);

    /** Clears the delay and snaps the gains to the current mix. */
    void reset() noexcept;

    /** 0 = all dry, 1 = all wet; ramps over 50 ms. */
    void setWetMixProportion (float proportion) noexcept;

    /** Delay of the dry path in samples, clamped to the maximum given at construction. */
    void setWetLatency (float samples) noexcept;

    /** Stores the dry block (at most the prepared block size) for the next mixWetSamples. */
    void pushDrySamples (juce::dsp::AudioBlock<const float> dry) noexcept;

    /** Mixes the stored dry samples into the wet block of the same length. */
    void mixWetSamples (juce::dsp::AudioBlock<float> wet) noexcept;

    /** The mix rests fully wet: mixWetSamples leaves the wet block as it is. */
    bool fullyWetAtRest() const noexcept;

private:
    void delayChannel (int channel, const float* in, float* out, int n) noexcept;
    void recordChannel (int channel, const float* in, int n) noexcept;

    int maximumLatency = 0;
    int ringSize = 4;
    float mix = 1.0f;
    float delay = 0.0f;
    int delayInt = 0;
    float delayFrac = 0.0f;
    float alpha = 1.0f;
    double sampleRate = 44100.0;

    std::vector<std::vector<float>> ring;  // per channel; newest sample at `position`, older ones above it
    std::vector<float> allpassState;       // per channel
    std::vector<std::vector<float>> dryBlock;
    int position = 0;
    int storedSamples = 0;
    int storedChannels = 0;
    bool dryComputed = true;

    juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear> dryVolume, wetVolume;
};

} // namespace zarvik
