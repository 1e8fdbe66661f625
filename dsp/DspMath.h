#pragma once

#include <cmath>
#include <numbers>

namespace zarvik::dsp
{
// The circle constants and the decibel conversion every unit uses, defined once.
inline constexpr double pi = std::numbers::pi;
inline constexpr double twoPi = 2.0 * std::numbers::pi;

inline float dbToGain (float db) noexcept { return std::pow (10.0f, db / 20.0f); }
inline double dbToGain (double db) noexcept { return std::pow (10.0, db / 20.0); }
} // namespace zarvik::dsp
