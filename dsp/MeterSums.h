#pragma once

#include "dsp/CpuFeatures.h"

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#endif

#include <algorithm>

namespace zarvik::dsp::meterSums
{

/** The four running sums of squares of x, in double, sample k in sum k % 4, over the samples up
    to the last whole four; returns how many samples they took. Callers add the rest in the
    order their readings were defined with. */
inline int laneSumsOfSquares (const float* x, int n, double (&sums)[4]) noexcept
{
    sums[0] = sums[1] = sums[2] = sums[3] = 0.0;
    int i = 0;
    for (; i + 4 <= n; i += 4)
        for (int k = 0; k < 4; ++k)
            sums[k] += (double) x[i + k] * x[i + k];
    return i;
}

/** The squares of x[from .. n - 1] added to `sum` one after the other. */
inline double addSquares (double sum, const float* x, int from, int n) noexcept
{
    for (int i = from; i < n; ++i)
        sum += (double) x[i] * x[i];
    return sum;
}

inline double pairedSum (const double (&sums)[4]) noexcept { return (sums[0] + sums[1]) + (sums[2] + sums[3]); }

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
inline const bool haveAvx2 = cpuHasAvx2 (false);

/** laneSumsOfSquares of two channels side by side, each channel's four sums in the lanes of a
    256-bit register of its own: the same operations in the same order, so the same bits, and
    neither channel's additions wait on the other's. */
inline __attribute__ ((target ("avx2"))) int laneSumsOfSquaresAvx2 (const float* a, const float* b, int n, double (&lanesA)[4],
                                                                     double (&lanesB)[4]) noexcept
{
    __m256d sumsA = _mm256_setzero_pd(), sumsB = _mm256_setzero_pd();
    int i = 0;
    for (; i + 4 <= n; i += 4)
    {
        const __m256d va = _mm256_cvtps_pd (_mm_loadu_ps (a + i)), vb = _mm256_cvtps_pd (_mm_loadu_ps (b + i));
        sumsA = _mm256_add_pd (sumsA, _mm256_mul_pd (va, va));
        sumsB = _mm256_add_pd (sumsB, _mm256_mul_pd (vb, vb));
    }
    _mm256_storeu_pd (lanesA, sumsA);
    _mm256_storeu_pd (lanesB, sumsB);
    _mm256_zeroupper();
    return i;
}
#endif

/** The sum of squares of one channel as the units' level meters take it: the four running
    sums, the samples after the last four added to the first, then the sums in pairs. */
inline double sumOfSquares (const float* x, int n) noexcept
{
    double sums[4];
    const int done = laneSumsOfSquares (x, n, sums);
    sums[0] = addSquares (sums[0], x, done, n);
    return pairedSum (sums);
}

/** The sums of squares of one or two channels (right may be null, its sum then 0), the two
    side by side where the processor has AVX2: the same bits either way. */
inline void stereoSumsOfSquares (const float* left, const float* right, int n, double& sumLeft, double& sumRight) noexcept
{
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
    if (right != nullptr && haveAvx2)
    {
        double lanesLeft[4], lanesRight[4];
        const int done = laneSumsOfSquaresAvx2 (left, right, n, lanesLeft, lanesRight);
        lanesLeft[0] = addSquares (lanesLeft[0], left, done, n);
        lanesRight[0] = addSquares (lanesRight[0], right, done, n);
        sumLeft = pairedSum (lanesLeft);
        sumRight = pairedSum (lanesRight);
        return;
    }
#endif
    sumLeft = sumOfSquares (left, n);
    sumRight = right != nullptr ? sumOfSquares (right, n) : 0.0;
}
} // namespace zarvik::dsp::meterSums
