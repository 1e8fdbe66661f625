#pragma once

#include "dsp/MeterSums.h"
#include "dsp/hwcore/HwCoreTraits.h"
#include "processor/DspModule.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <vector>

namespace zarvik::dsp
{


/** The frame of a modelled hardware unit: gives a stereo DSP core an instance key, a rate,
    a mono path through a scratch copy, and input, output and reduction meters.

    The core provides prepare (double sample rate), reset () and process (float* left,
    float* right, int count). Its latency and gain reduction are read through HwCoreTraits
    (the reduction is copied to the frame's meter after every block); a core with
    `processBlock` is handed whole blocks instead. */
template <typename Core>
class HwModule final : public DspModule
{
public:
    /** `instanceKey` must outlive the unit (the chain passes string literals). Units start bypassed. */
    explicit HwModule (const char* instanceKey) : key (instanceKey)
    {
        bypassed = true;
    }

    const char* name() const override { return key; }

    int getLatencySamples() const override
    {
        return HwCoreTraits<Core>::latencyOf (core);
    }

    double getExactLatencySamples() const override
    {
        if constexpr (requires { HwCoreTraits<Core>::exactLatencyOf (core); })
            return HwCoreTraits<Core>::exactLatencyOf (core);
        else
            return (double) HwCoreTraits<Core>::latencyOf (core);
    }

    //==============================================================================
    void prepare (const juce::dsp::ProcessSpec& newSpec) override
    {
        sampleRate = newSpec.sampleRate > 0.0 ? newSpec.sampleRate : 48000.0;
        blockSize = newSpec.maximumBlockSize >= 1 ? (int) newSpec.maximumBlockSize : 1;
        core.prepare (sampleRate);
        monoScratch.assign ((size_t) blockSize, 0.0f);
    }

    void reset() override
    {
        core.reset();
        inPower = 0.0f;
        outPower = 0.0f;
        reductionDb.store (0.0f, std::memory_order_relaxed);
    }

    void process (juce::AudioBuffer<float>& buffer) noexcept override
    {
        const int n = buffer.getNumSamples();
        const int c = buffer.getNumChannels();
        if (n < 1 || c < 1)
            return;

        float* left = buffer.getWritePointer (0); // also marks the buffer as not silent
        float* right = c >= 2 ? buffer.getWritePointer (1) : nullptr;

        // 50 ms power smoothing whatever the block length.
        const float a = 1.0f - std::exp (-(float) n / (float) (0.05 * sampleRate));
        inPower += (meanSquare (left, right, n) - inPower) * a;

        if (right != nullptr)
        {
            runCore (left, right, n);
        }
        else
        {
            for (int offset = 0; offset < n; offset += blockSize)
            {
                const int chunk = juce::jmin (n - offset, blockSize);
                std::copy (left + offset, left + offset + chunk, monoScratch.begin());
                runCore (left + offset, monoScratch.data(), chunk);
            }
        }

        outPower += (meanSquare (left, right, n) - outPower) * a;
        inDb.store (powerToDb (inPower), std::memory_order_relaxed);
        outDb.store (powerToDb (outPower), std::memory_order_relaxed);

        reductionDb.store (HwCoreTraits<Core>::reductionOf (core), std::memory_order_relaxed);
    }

    //==============================================================================
    const char* const key;
    Core core;

    double sampleRate = 48000.0;
    int blockSize = 512;
    std::vector<float> monoScratch;

    float inPower = 0.0f;  // smoothed mean square of the input
    float outPower = 0.0f; // smoothed mean square of the output

    // Read by the editor on the message thread while the audio thread writes them.
    std::atomic<float> reductionDb { 0.0f }; // dB, positive = reduction
    std::atomic<float> outDb { -90.0f };     // power level, 0 dB = full-scale square wave
    std::atomic<float> inDb { -90.0f };

private:
    /** A core with its own block driver (control-rate sub-blocks, periodic repair) gets whole blocks. */
    void runCore (float* left, float* right, int n) noexcept
    {
        if constexpr (requires { core.processBlock (left, right, n); })
            core.processBlock (left, right, n);
        else
            core.process (left, right, n);
    }

    /** The larger channel's mean square, the two channels side by side where the processor
        has AVX2 (the same bits either way). */
    static float meanSquare (const float* left, const float* right, int n) noexcept
    {
        double sl = 0.0, sr = 0.0;
        meterSums::stereoSumsOfSquares (left, right, n, sl, sr);
        return (float) (juce::jmax (sl, sr) / n);
    }

    static float powerToDb (float power) noexcept
    {
        return power > 1.0e-9f ? 10.0f * std::log10 (power) : -90.0f;
    }
};

} // namespace zarvik::dsp
