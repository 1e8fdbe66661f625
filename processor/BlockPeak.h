#pragma once

#include "dsp/CpuFeatures.h"
#include "dsp/MeterSums.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace zarvik
{

namespace lanes
{
typedef float F4 __attribute__ ((vector_size (16)));
typedef std::int32_t I4 __attribute__ ((vector_size (16)));

/** |v| lane by lane: the sign bits cleared. */
inline F4 magnitude (F4 v) noexcept
{
    const I4 allButSign { 0x7fffffff, 0x7fffffff, 0x7fffffff, 0x7fffffff };
    return (F4) ((I4) v & allButSign);
}

/** p where it is larger than q, else q, lane by lane: a NaN on either side gives q. */
inline F4 larger (F4 p, F4 q) noexcept
{
    const I4 greater = p > q;
    return (F4) (((I4) p & greater) | ((I4) q & ~greater));
}
} // namespace lanes

namespace levels
{
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
inline const bool levelsHaveAvx2 = dsp::cpuHasAvx2 (false);

/** peakMagnitude in 256-bit registers, 32 running maxima. A largest value is the same whichever
    way it is found, and no NaN ever gets into a running maximum, so the result is the same. */
inline __attribute__ ((target ("avx2"))) float peakMagnitudeAvx2 (const float* x, int n) noexcept
{
    const __m256 allButSign = _mm256_castsi256_ps (_mm256_set1_epi32 (0x7fffffff));
    __m256 tops[4] { _mm256_setzero_ps(), _mm256_setzero_ps(), _mm256_setzero_ps(), _mm256_setzero_ps() };
    int i = 0;
    for (; i + 32 <= n; i += 32)
        for (int k = 0; k < 4; ++k)
            // The second operand where either is not a number: a NaN candidate keeps the top.
            tops[k] = _mm256_max_ps (_mm256_and_ps (_mm256_loadu_ps (x + i + 8 * k), allButSign), tops[k]);
    const __m256 all = _mm256_max_ps (_mm256_max_ps (tops[0], tops[1]), _mm256_max_ps (tops[2], tops[3]));
    __m128 four = _mm_max_ps (_mm256_castps256_ps128 (all), _mm256_extractf128_ps (all, 1));
    four = _mm_max_ps (four, _mm_movehl_ps (four, four));
    four = _mm_max_ss (four, _mm_shuffle_ps (four, four, 1));
    float peak = _mm_cvtss_f32 (four);
    _mm256_zeroupper();
    for (; i < n; ++i)
    {
        const float m = std::abs (x[i]);
        peak = m > peak ? m : peak;
    }
    return peak;
}
#endif

inline float plainPeakMagnitude (const float* x, int n) noexcept
{
    using lanes::F4;
    F4 tops[4] {};
    int i = 0;
    for (; i + 16 <= n; i += 16)
        for (int k = 0; k < 4; ++k)
        {
            F4 v;
            std::memcpy (&v, x + i + 4 * k, sizeof (v));
            // The candidate where it is larger, else the running top: a NaN candidate compares false.
            tops[k] = lanes::larger (lanes::magnitude (v), tops[k]);
        }
    const F4 all = lanes::larger (lanes::larger (tops[0], tops[1]), lanes::larger (tops[2], tops[3]));
    float peak = 0.0f;
    for (int lane = 0; lane < 4; ++lane)
        peak = all[lane] > peak ? all[lane] : peak;
    for (; i < n; ++i)
    {
        const float m = std::abs (x[i]);
        peak = m > peak ? m : peak;
    }
    return peak;
}
} // namespace levels

/** The largest magnitude among `n` samples, in one pass with sixteen running maxima (32 where the
    processor has AVX2 and `vectorsOf256Bits` allows it) so that the loop stays in vector
    registers instead of waiting on one running minimum and maximum. For finite samples and
    infinities it is what juce::AudioBuffer::getMagnitude gives; a sample that is not a number is
    passed over, so a meter never reads NaN. */
inline float peakMagnitude (const float* x, int n, bool vectorsOf256Bits = true) noexcept
{
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
    if (vectorsOf256Bits && levels::levelsHaveAvx2)
        return levels::peakMagnitudeAvx2 (x, n);
#else
    juce::ignoreUnused (vectorsOf256Bits);
#endif
    return levels::plainPeakMagnitude (x, n);
}

/** The largest magnitude in the first `n` samples of any channel; 0 for a buffer marked clear. */
inline float peakMagnitude (const juce::AudioBuffer<float>& buffer, int n) noexcept
{
    if (buffer.hasBeenCleared() || n <= 0)
        return 0.0f;
    float peak = 0.0f;
    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
    {
        const float m = peakMagnitude (buffer.getReadPointer (ch), n);
        peak = m > peak ? m : peak;
    }
    return peak;
}

/** One channel's largest magnitude (a sample that is not a number may or may not count) and
    its sum of squares, formed in float as JUCE's level meters do and summed in double. */
struct ChannelLevels
{
    float top = 0.0f;
    double total = 0.0;
};

/** A block's levels: its peak magnitude and its RMS (the larger channel's of each), and
    whether every sample is a finite number. */
struct BlockLevels
{
    float peak = 0.0f, rms = 0.0f;
    bool finite = true;
};

namespace levels
{
/** What is left after the runs of eight: the eight sums added in pairs, the eight maxima
    folded, and the last samples one by one. `sums` and `tops` are in sample order. */
inline ChannelLevels finishChannelLevels (const double* sums, lanes::F4 topsLow, lanes::F4 topsHigh, const float* x, int i, int n) noexcept
{
    double total = ((sums[0] + sums[1]) + (sums[2] + sums[3])) + ((sums[4] + sums[5]) + (sums[6] + sums[7]));
    const lanes::F4 tops = lanes::larger (topsLow, topsHigh);
    float top = std::max (std::max (tops[0], tops[1]), std::max (tops[2], tops[3]));
    for (; i < n; ++i)
    {
        total += (double) (x[i] * x[i]);
        top = std::max (top, std::abs (x[i]));
    }
    return { top, total };
}

inline ChannelLevels plainChannelLevels (const float* x, int n) noexcept
{
    using lanes::F4;
    using lanes::larger;
    typedef double D2 __attribute__ ((vector_size (16)));
    // The sums in four pairs (samples 0-1, 2-3, 4-5, 6-7 of each eight): pairs of doubles fill a
    // register each.
    D2 sums01 {}, sums23 {}, sums45 {}, sums67 {};
    F4 topsLow {}, topsHigh {};
    int i = 0;
    for (; i + 8 <= n; i += 8)
    {
        F4 lo, hi;
        std::memcpy (&lo, x + i, sizeof (lo));
        std::memcpy (&hi, x + i + 4, sizeof (hi));
        const F4 squaresLow = lo * lo, squaresHigh = hi * hi;
        sums01 += __builtin_convertvector (__builtin_shufflevector (squaresLow, squaresLow, 0, 1), D2);
        sums23 += __builtin_convertvector (__builtin_shufflevector (squaresLow, squaresLow, 2, 3), D2);
        sums45 += __builtin_convertvector (__builtin_shufflevector (squaresHigh, squaresHigh, 0, 1), D2);
        sums67 += __builtin_convertvector (__builtin_shufflevector (squaresHigh, squaresHigh, 2, 3), D2);
        topsLow = larger (topsLow, lanes::magnitude (lo));
        topsHigh = larger (topsHigh, lanes::magnitude (hi));
    }
    const double sums[8] { sums01[0], sums01[1], sums23[0], sums23[1], sums45[0], sums45[1], sums67[0], sums67[1] };
    return finishChannelLevels (sums, topsLow, topsHigh, x, i, n);
}

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
/** The same in 256-bit registers: the same sums and maxima in the same lanes, each formed by
    the same operations in the same order, so the same bits. */
inline __attribute__ ((target ("avx2"))) ChannelLevels channelLevelsAvx2 (const float* x, int n) noexcept
{
    const __m256 allButSign = _mm256_castsi256_ps (_mm256_set1_epi32 (0x7fffffff));
    __m256d sumsLow = _mm256_setzero_pd(), sumsHigh = _mm256_setzero_pd();
    __m256 tops = _mm256_setzero_ps();
    int i = 0;
    for (; i + 8 <= n; i += 8)
    {
        const __m256 v = _mm256_loadu_ps (x + i);
        const __m256 squares = _mm256_mul_ps (v, v);
        sumsLow = _mm256_add_pd (sumsLow, _mm256_cvtps_pd (_mm256_castps256_ps128 (squares)));
        sumsHigh = _mm256_add_pd (sumsHigh, _mm256_cvtps_pd (_mm256_extractf128_ps (squares, 1)));
        // The running top where it is larger, else the candidate, as lanes::larger has it.
        const __m256 m = _mm256_and_ps (v, allButSign);
        tops = _mm256_blendv_ps (m, tops, _mm256_cmp_ps (tops, m, _CMP_GT_OQ));
    }
    alignas (32) double sums[8];
    _mm256_store_pd (sums, sumsLow);
    _mm256_store_pd (sums + 4, sumsHigh);
    alignas (32) float top8[8];
    _mm256_store_ps (top8, tops);
    lanes::F4 topsLow, topsHigh;
    std::memcpy (&topsLow, top8, sizeof (topsLow));
    std::memcpy (&topsHigh, top8 + 4, sizeof (topsHigh));
    _mm256_zeroupper();
    return finishChannelLevels (sums, topsLow, topsHigh, x, i, n);
}
#endif
} // namespace levels

/** One pass over `n` samples, in eight running sums (one per sample of each eight) and eight
    running maxima that stay in vector registers. With `vectorsOf256Bits`, where the processor
    has AVX2, the same sums and maxima run in 256-bit registers: the same bits either way. */
inline ChannelLevels channelLevels (const float* x, int n, bool vectorsOf256Bits = true) noexcept
{
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
    if (vectorsOf256Bits && levels::levelsHaveAvx2)
        return levels::channelLevelsAvx2 (x, n);
#else
    juce::ignoreUnused (vectorsOf256Bits);
#endif
    return levels::plainChannelLevels (x, n);
}

/** The levels of the first `n` samples of every channel, in one pass; nothing (and finite) for
    a buffer marked clear. */
inline BlockLevels blockLevels (const juce::AudioBuffer<float>& b, int n) noexcept
{
    BlockLevels result;
    if (b.hasBeenCleared() || n <= 0)
        return result;
    bool noNaN = true;
    for (int ch = 0; ch < b.getNumChannels(); ++ch)
    {
        const float* x = b.getReadPointer (ch);
        const auto c = channelLevels (x, n);
        result.peak = std::max (result.peak, c.top);
        result.rms = juce::jmax (result.rms, (float) std::sqrt (c.total / n));
        // A square is a number (or infinity) for every finite sample, so a sum that is not a
        // number had one that was not; an infinite sample makes the peak infinite.
        noNaN = noNaN && ! std::isnan (c.total);
    }
    result.finite = noNaN && std::isfinite (result.peak);
    return result;
}

/** One channel's sum of squares, each exact in double, in four running sums so that the loop
    can use vector registers; the samples after the last four are added after the sums. */
inline double sumOfSquares (const float* x, int n) noexcept
{
    double sums[4];
    const int done = dsp::meterSums::laneSumsOfSquares (x, n, sums);
    return dsp::meterSums::addSquares (dsp::meterSums::pairedSum (sums), x, done, n);
}

/** sumOfSquares of two channels, side by side in 256-bit registers where the processor has AVX2
    and `vectorsOf256Bits` allows it: the same bits as one channel at a time either way. */
inline void sumsOfSquares (const float* a, const float* b, int n, double& sumA, double& sumB, bool vectorsOf256Bits = true) noexcept
{
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
    if (vectorsOf256Bits && levels::levelsHaveAvx2)
    {
        double lanesA[4], lanesB[4];
        const int done = dsp::meterSums::laneSumsOfSquaresAvx2 (a, b, n, lanesA, lanesB);
        sumA = dsp::meterSums::addSquares (dsp::meterSums::pairedSum (lanesA), a, done, n);
        sumB = dsp::meterSums::addSquares (dsp::meterSums::pairedSum (lanesB), b, done, n);
        return;
    }
#else
    juce::ignoreUnused (vectorsOf256Bits);
#endif
    sumA = sumOfSquares (a, n);
    sumB = sumOfSquares (b, n);
}

} // namespace zarvik
