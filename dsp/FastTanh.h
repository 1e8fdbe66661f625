#pragma once

#include <cmath>

namespace zarvik::dsp
{
/** The magnitudes of tanh's Taylor coefficients from x^3 to x^15 (their signs alternate). */
namespace tanhTerms
{
constexpr float c3 = 0.333333333f, c5 = 0.133333333f, c7 = 0.053968254f, c9 = 0.0218694885f;
constexpr float c11 = 0.00886323553f, c13 = 0.00359212804f, c15 = 0.00145583439f;
} // namespace tanhTerms

/** tanh x by its Taylor series up to x^15, for |x| below 0.5 (within 1e-8 of the value there):
    the core of fastTanh. `T` is float or a vector of floats, which then holds several arguments
    side by side with the same bits each. */
template <typename T>
inline T tanhSeries (T x) noexcept
{
    using namespace tanhTerms;
    const T s = x * x;
    T p = s * c15 - c13;
    p = p * s + c11;
    p = p * s - c9;
    p = p * s + c7;
    p = p * s - c5;
    p = p * s + c3;
    return x - x * s * p;
}

/** The same series with its terms taken in pairs (Estrin) rather than one after another, so a
    chain that waits on each result waits less; within a unit or two in the last place of
    tanhSeries. For |x| below 0.5. */
inline float tanhSeriesInPairs (float x) noexcept
{
    using namespace tanhTerms;
    const float s = x * x;
    const float s2 = s * s;
    const float s4 = s2 * s2;
    const float low = (c3 - c5 * s) + (c7 - c9 * s) * s2;
    const float high = (c11 - c13 * s) + c15 * s2;
    return x - (x * s) * (low + high * s4);
}

/** tanh in single precision, within 2e-7 of the exact value relative (std::tanh's float version
    is within 1.6e-7) at about twice its speed: an odd series below 0.5, 1 - 2 / (e^2|x| + 1)
    above. NaN stays NaN; the infinities give -1 and 1. */
inline float fastTanh (float x) noexcept
{
    const float a = std::abs (x);
    if (a < 0.5f)
        return tanhSeries (x);
    if (! (a < 9.5f))
        return a == a ? std::copysign (1.0f, x) : x;
    return std::copysign (1.0f - 2.0f / (std::exp (2.0f * a) + 1.0f), x);
}
} // namespace zarvik::dsp
