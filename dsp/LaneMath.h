#pragma once

#include "dsp/FastSine.h"
#include "dsp/FastTanh.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#include <xmmintrin.h>
#endif

namespace zarvik::dsp
{

/** Two doubles side by side in one vector register, and the mask a comparison of two gives. */
using SinePair = double __attribute__ ((vector_size (16)));
using SinePairMask = long long __attribute__ ((vector_size (16)));

/** sin t of two values in -pi..pi side by side, to the same bits as fastSin after its reduction:
    folded onto a quarter turn and evaluated by sinSeries. */
inline SinePair sinOfHalfTurnPair (SinePair t) noexcept
{
    constexpr double pi = 3.141592653589793, halfPi = 1.5707963267948966;
    const SinePair high = pi - t;
    const SinePairMask above = t > halfPi;
    t = (SinePair) (((SinePairMask) high & above) | ((SinePairMask) t & ~above));
    const SinePair low = -pi - t;
    const SinePairMask below = t < -halfPi;
    t = (SinePair) (((SinePairMask) low & below) | ((SinePairMask) t & ~below));
    return sinSeries (t);
}

#if defined(__SSE2__)
/** fastSin of two arguments side by side in vector lanes, to the same bits for arguments whose
    turns are within the range of an int: the same reduction to a half turn (a truncation of the
    turns pushed half a turn away from zero), the same folds and the same series. */
inline SinePair fastSinPair (SinePair x) noexcept
{
    constexpr double twoPi = 6.283185307179586, inverseTwoPi = 0.15915494309189535;
    const SinePair zero {}, half { 0.5, 0.5 };
    const SinePair turns = x * inverseTwoPi;
    const SinePairMask up = turns >= zero;
    const SinePair away = (SinePair) (((SinePairMask) half & up) | ((SinePairMask) -half & ~up));
    const SinePair whole = (SinePair) _mm_cvtepi32_pd (_mm_cvttpd_epi32 ((__m128d) (turns + away)));
    return sinOfHalfTurnPair (x - twoPi * whole);
}

/** Four cubic reads side by side: the four points around each read and its fraction f, with
    each lane the same bits as the scalar form
    x0 + f (c1 + f (c2 + f c3)), c1 = (x1 - xm1) / 2, c2 = xm1 - 2.5 x0 + 2 x1 - x2 / 2,
    c3 = (x2 - xm1) / 2 + 1.5 (x0 - x1). */
inline __m128 cubicOfFour (__m128 xm1, __m128 x0, __m128 x1, __m128 x2, __m128 f) noexcept
{
    const __m128 half = _mm_set1_ps (0.5f), oneAndHalf = _mm_set1_ps (1.5f), two = _mm_set1_ps (2.0f), twoAndHalf = _mm_set1_ps (2.5f);
    const __m128 c1 = _mm_mul_ps (half, _mm_sub_ps (x1, xm1));
    const __m128 c2 = _mm_sub_ps (_mm_add_ps (_mm_sub_ps (xm1, _mm_mul_ps (twoAndHalf, x0)), _mm_mul_ps (two, x1)), _mm_mul_ps (half, x2));
    const __m128 c3 = _mm_add_ps (_mm_mul_ps (half, _mm_sub_ps (x2, xm1)), _mm_mul_ps (oneAndHalf, _mm_sub_ps (x0, x1)));
    return _mm_add_ps (_mm_mul_ps (_mm_add_ps (_mm_mul_ps (_mm_add_ps (_mm_mul_ps (c3, f), c2), f), c1), f), x0);
}

/** fastTanh of four values, to the same bits: the odd series in the lanes while all four are
    under 0.5 in size, as most of a quiet signal is, otherwise fastTanh one by one. */
inline __m128 fastTanhOfFour (__m128 x) noexcept
{
    const __m128 seriesLimit = _mm_set1_ps (0.5f), signMask = _mm_set1_ps (-0.0f);
    if (_mm_movemask_ps (_mm_cmplt_ps (_mm_andnot_ps (signMask, x), seriesLimit)) == 15)
        return tanhSeries (x);
    alignas (16) float each[4];
    _mm_store_ps (each, x);
    for (float& value : each)
        value = fastTanh (value);
    return _mm_load_ps (each);
}
#endif

} // namespace zarvik::dsp
