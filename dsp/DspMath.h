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

/** The coefficient of a one-pole smoother that covers 1 - 1/e of a step in `seconds`. */
inline float onePoleCoefficient (double seconds, double sampleRate) noexcept
{
    return (float) (1.0 - std::exp (-1.0 / (seconds * sampleRate)));
}

/** Moves `value` a share `coefficient` of the way to `target`, landing on it once within 1e-4.
    Returns false when it was already there, so a caller can skip redesigning its filters. */
inline bool glideToward (double& value, double target, double coefficient) noexcept
{
    if (value == target)
        return false;
    value += (target - value) * coefficient;
    if (std::abs (target - value) < 1.0e-4)
        value = target;
    return true;
}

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
