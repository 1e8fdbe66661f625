#pragma once

#include <cmath>
#include <numbers>

namespace zarvik::dsp
{
// The circle constants, the decibel conversion and the prime test the units share, defined once.
inline constexpr double pi = std::numbers::pi;
inline constexpr double twoPi = 2.0 * std::numbers::pi;

inline float dbToGain (float db) noexcept { return std::pow (10.0f, db / 20.0f); }
inline double dbToGain (double db) noexcept { return std::pow (10.0, db / 20.0); }

/** True for 2, 3, 5, 7, 11 and so on: the reverbs' delay lengths are kept prime. */
inline bool isPrime (int n) noexcept
{
    if (n < 2)
        return false;
    for (int d = 2; d * d <= n; ++d)
        if (n % d == 0)
            return false;
    return true;
}
} // namespace zarvik::dsp
