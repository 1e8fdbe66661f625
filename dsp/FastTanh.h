#pragma once

#include <cmath>

namespace zarvik::dsp
{
/** tanh x by its Taylor series up to x^15, for |x| below 0.5 (within 1e-8 of the value there):
    the core of fastTanh. `T` is float or a vector of floats, which then holds several arguments
    side by side with the same bits each. */
template <typename T>
inline T tanhSeries (T x) noexcept
{
    const T s = x * x;
    T p = s * 0.00145583439f - 0.00359212804f;
    p = p * s + 0.00886323553f;
    p = p * s - 0.0218694885f;
    p = p * s + 0.053968254f;
    p = p * s - 0.133333333f;
    p = p * s + 0.333333333f;
    return x - x * s * p;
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
