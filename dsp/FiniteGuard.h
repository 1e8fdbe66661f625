#pragma once

#include <cmath>

namespace zarvik::dsp
{

/** `x` limited to lo..hi, where NaN reads as lo. Every comparison with NaN is false, so only a
    real number passes the first test; std::clamp and std::min hand NaN back, and a NaN turned
    into an index is undefined and lands anywhere in memory. */
template <typename T>
constexpr T limitNaNLow (T x, T lo, T hi) noexcept
{
    return x > lo ? (x < hi ? x : hi) : lo;
}

/** `x` when it is a finite number, `fallback` otherwise. */
template <typename T>
constexpr T finiteOr (T x, T fallback) noexcept
{
    return std::isfinite (x) ? x : fallback;
}

/** True when every value is a finite number: a feedback state that fails this has to be
    cleared, or one bad sample rings on in the unit's tail for good. */
template <typename... T>
constexpr bool allFinite (T... values) noexcept
{
    return (std::isfinite (values) && ...);
}

/** True when every sample of a block is a finite number. */
inline bool blockFinite (const float* x, int n) noexcept
{
    for (int i = 0; i < n; ++i)
        if (! std::isfinite (x[i]))
            return false;
    return true;
}

} // namespace zarvik::dsp
