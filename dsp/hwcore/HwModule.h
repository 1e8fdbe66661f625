#pragma once

#include "dsp/CpuFeatures.h"
#include "dsp/hwcore/HwCoreTraits.h"
#include "processor/DspModule.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <vector>

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#endif

namespace zarvik::dsp
{

namespace hwframe
{
/** The sum of squares of one channel as the frame's meters take it: four running sums in
    double, the samples after the last four added to the first, then the sums in pairs. */
inline double sumOfSquares (const float* x, int n) noexcept
{
    double s[4] {};
    int i = 0;
    for (; i + 4 <= n; i += 4)
        for (int k = 0; k < 4; ++k)
            s[k] += (double) x[i + k] * x[i + k];
    for (; i < n; ++i)
        s[0] += (double) x[i] * x[i];
    return (s[0] + s[1]) + (s[2] + s[3]);
}

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
inline const bool framesHaveAvx2 = cpuHasAvx2 (false);

/** sumOfSquares of two channels side by side, each channel's four sums in the lanes of a
    256-bit register of its own: the same operations in the same order, so the same bits, and
    neither channel's additions wait on the other's. */
inline __attribute__ ((target ("avx2"))) void sumsOfSquaresAvx2 (const float* a, const float* b, int n, double& sumA, double& sumB) noexcept
{
    __m256d sumsA = _mm256_setzero_pd(), sumsB = _mm256_setzero_pd();
    int i = 0;
    for (; i + 4 <= n; i += 4)
    {
        const __m256d va = _mm256_cvtps_pd (_mm_loadu_ps (a + i)), vb = _mm256_cvtps_pd (_mm_loadu_ps (b + i));
        sumsA = _mm256_add_pd (sumsA, _mm256_mul_pd (va, va));
        sumsB = _mm256_add_pd (sumsB, _mm256_mul_pd (vb, vb));
    }
    alignas (32) double lanesA[4], lanesB[4];
    _mm256_store_pd (lanesA, sumsA);
    _mm256_store_pd (lanesB, sumsB);
    _mm256_zeroupper();
    for (; i < n; ++i)
    {
        lanesA[0] += (double) a[i] * a[i];
        lanesB[0] += (double) b[i] * b[i];
    }
    sumA = (lanesA[0] + lanesA[1]) + (lanesA[2] + lanesA[3]);
    sumB = (lanesB[0] + lanesB[1]) + (lanesB[2] + lanesB[3]);
}
#endif
} // namespace hwframe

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
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
        if (right != nullptr && hwframe::framesHaveAvx2)
            hwframe::sumsOfSquaresAvx2 (left, right, n, sl, sr);
        else
#endif
        {
            sl = hwframe::sumOfSquares (left, n);
            sr = right != nullptr ? hwframe::sumOfSquares (right, n) : 0.0;
        }
        return (float) (juce::jmax (sl, sr) / n);
    }

    static float powerToDb (float power) noexcept
    {
        return power > 1.0e-9f ? 10.0f * std::log10 (power) : -90.0f;
    }
};

} // namespace zarvik::dsp
