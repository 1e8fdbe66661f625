#pragma once

#include <algorithm>
#include <cmath>

namespace zarvik::dsp::lagsearch
{

/** One step of the cumulative-mean normalisation of a difference function: adds d(τ) to the
    running double sum and returns d(τ)·τ / sum, or 1 while the sum is not positive.
    Product is the type d(τ)·τ is formed in (float or double); the division is in double. */
template <typename Product>
float cumulativeMeanStep (Product differenceAtLag, int lag, double& running) noexcept
{
    running += (double) differenceAtLag;
    if (! (running > 0.0))
        return 1.0f;
    return (float) ((double) (differenceAtLag * (Product) lag) / running);
}

/** Offset of the vertex of the parabola through (−1, before), (0, at), (+1, after), in T.
    0 when 2·(2·at − after − before) is not larger than `flat` in magnitude. Limited to half a
    lag either way: when `at` is not a local minimum the vertex can lie anywhere, yet the true
    minimum is never more than half a lag from the chosen one. */
template <typename T>
T parabolaOffset (T before, T at, T after, T flat) noexcept
{
    const T den = T (2) * (T (2) * at - after - before);
    if (! (std::abs (den) > flat))
        return T (0);
    return std::clamp ((after - before) / den, T (-0.5), T (0.5));
}

} // namespace zarvik::dsp::lagsearch
