#pragma once

#include "processor/DspModule.h"

#include <array>
#include <vector>

namespace zarvik::test
{

/** A module that scales by `gain` and delays by `latency` samples, counting its calls. */
class ScaleDelayModule final : public dsp::DspModule
{
public:
    explicit ScaleDelayModule (float gain = 1.0f, int latency = 0, bool startsBypassed = false)
        : gain (gain), latency (latency)
    {
        // Inherited from the base class, so it cannot go in the initializer list.
        bypassed = startsBypassed;
    }

    const char* name() const override { return "scale-delay"; }
    int getLatencySamples() const override { return latency; }

    void prepare (const juce::dsp::ProcessSpec& s) override
    {
        preparedRate = s.sampleRate;
        // At least one sample long, so the ring keeps its channel count even without latency.
        ring.setSize ((int) s.numChannels, juce::jmax (1, latency));
        reset();
    }

    void reset() override
    {
        ring.clear();
        pos = 0;
    }

    void process (juce::AudioBuffer<float>& b) override
    {
        ++calls;
        const int n = b.getNumSamples();
        // Channels beyond the prepared count are not delayed, though the gain below still reaches
        // them.
        const int channels = juce::jmin (b.getNumChannels(), ring.getNumChannels());
        if (latency > 0)
        {
            int p = pos;
            for (int ch = 0; ch < channels; ++ch)
            {
                auto* x = b.getWritePointer (ch);
                auto* r = ring.getWritePointer (ch);
                // Each channel starts from the same ring position, and the position is stored once
                // after the loop, which keeps the channels aligned across blocks.
                p = pos;
                for (int i = 0; i < n; ++i)
                {
                    // The old sample is read before its slot is overwritten. With latency 3, a
                    // cleared ring and input 1, 2, 3, 4, the output before gain is 0, 0, 0, 1.
                    const float delayed = r[p];
                    r[p] = x[i];
                    x[i] = delayed;
                    p = (p + 1) % latency;
                }
            }
            pos = p;
        }
        b.applyGain (gain);
    }

    float gain;
    int latency;
    int calls = 0;
    double preparedRate = 0.0;

private:
    juce::AudioBuffer<float> ring;
    int pos = 0;
};

/** An insert hook that records every call and scales the block when it replaces an effect. */
class RecordingHook final : public dsp::InsertHook
{
public:
    struct Call
    {
        int effect;
        bool replace;
    };

    // The index is not checked, so it must lie within 0 to 74.
    bool isReplaced (int effectIndex) override { return replaced[(size_t) effectIndex]; }

    void processAt (juce::AudioBuffer<float>& buffer, int effectIndex, bool replace) override
    {
        // After 512 calls the log stays as it is, but the gain is still applied.
        if (numCalls < (int) calls.size())
            calls[(size_t) numCalls++] = { effectIndex, replace };
        if (replace)
            buffer.applyGain (replaceGain);
    }

    std::array<bool, 75> replaced {};
    std::array<Call, 512> calls {};
    int numCalls = 0;
    float replaceGain = 0.25f;
};

} // namespace zarvik::test
