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

/** True when every sample of a block is a finite number. x * 0 is 0 for a finite x and not a
    number otherwise, and sixteen running sums keep the loop in vector registers with enough
    independent additions in flight that it is not held up by their latency, so a clean block
    costs a fraction of a test and branch per sample. */
inline bool blockFinite (const float* x, int n) noexcept
{
    float sums[16] {};
    int i = 0;
    for (; i + 16 <= n; i += 16)
        for (int k = 0; k < 16; ++k)
            sums[k] += x[i + k] * 0.0f;
    for (int k = 0; k < 8; ++k)
        sums[k] += sums[k + 8];
    float total = ((sums[0] + sums[1]) + (sums[2] + sums[3])) + ((sums[4] + sums[5]) + (sums[6] + sums[7]));
    for (; i < n; ++i)
        total += x[i] * 0.0f;
    return total == 0.0f;
}

/** Replaces every sample that is not a finite number by 0; true when there was one. */
inline bool zeroNonFinite (float* x, int n) noexcept
{
    if (blockFinite (x, n))
        return false;
    for (int i = 0; i < n; ++i)
        if (! std::isfinite (x[i]))
            x[i] = 0.0f;
    return true;
}

} // namespace zarvik::dsp
