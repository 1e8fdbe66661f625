#pragma once

#include "dsp/CpuFeatures.h"

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#endif

#include <algorithm>

namespace zarvik::dsp::meterSums
{

/** The sum of squares of one channel as the units' level meters take it: four running sums in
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
inline const bool haveAvx2 = cpuHasAvx2 (false);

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

/** The sums of squares of one or two channels (right may be null, its sum then 0), the two
    side by side where the processor has AVX2: the same bits either way. */
inline void stereoSumsOfSquares (const float* left, const float* right, int n, double& sumLeft, double& sumRight) noexcept
{
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
    if (right != nullptr && haveAvx2)
    {
        sumsOfSquaresAvx2 (left, right, n, sumLeft, sumRight);
        return;
    }
#endif
    sumLeft = sumOfSquares (left, n);
    sumRight = right != nullptr ? sumOfSquares (right, n) : 0.0;
}
} // namespace zarvik::dsp::meterSums
