#include "dsp/pitch/FormantSynthesis.h"

#include <algorithm>
#include <cmath>

namespace zarvik::dsp
{

void FormantSynthesis::reset() noexcept
{
    state.fill (0.0f);
    lambda = 0.0f;
    loopGain = 1.0f;
}

void FormantSynthesis::setCoefficients (const std::array<float, order>& reflection) noexcept
{
    // Step-up recursion: the lattice's reflection coefficients to A(z).
    std::array<double, order + 1> coeff {}, previous {};
    coeff[0] = 1.0;
    for (int i = 1; i <= order; ++i)
    {
        const double k = reflection[(std::size_t) i - 1];
        previous = coeff;
        for (int j = 1; j < i; ++j)
            coeff[(std::size_t) j] = previous[(std::size_t) j] + k * previous[(std::size_t) (i - j)];
        coeff[(std::size_t) i] = k;
    }
    for (int j = 0; j < order; ++j)
        a[(std::size_t) j] = (float) coeff[(std::size_t) j + 1];
    updateLoopGain();
}

void FormantSynthesis::setWarp (float semitones) noexcept
{
    const double ratio = semitones < -12.0f ? 0.5 : std::pow (2.0, std::min (semitones, 12.0f) / 12.0);
    lambda = (float) ((1.0 - ratio) / (1.0 + ratio));
    updateLoopGain();
}

void FormantSynthesis::updateLoopGain() noexcept
{
    double G = 1.0, power = 1.0;
    for (int j = 0; j < order; ++j)
    {
        power *= -lambda;
        G += a[(std::size_t) j] * power;
    }
    loopGain = std::abs (G) > 1.0e-6 ? (float) (1.0 / G) : 1.0f;
}

void FormantSynthesis::flushSmallStates() noexcept
{
    for (auto& v : state)
        if (std::abs (v) < 1.0e-15f)
            v = 0.0f;
}

float FormantSynthesis::filter (float residual) noexcept
{
    // Each unit delay of 1/A(z) is replaced by the all-pass (z^-1 - lambda)/(1 - lambda z^-1).
    // Section j's output is (-lambda)^j y + d_j, with d_j known from the past, so the
    // delay-free loop solves to y = g (e - sum a_j d_j) with g = 1 / A(-lambda).
    float d = 0.0f, feedback = 0.0f;
    for (int j = 0; j < order; ++j)
    {
        d = -lambda * d + state[(std::size_t) j];
        feedback += a[(std::size_t) j] * d;
    }
    const float y = loopGain * (residual - feedback);

    float u = y;
    for (int j = 0; j < order; ++j)
    {
        const float out = -lambda * u + state[(std::size_t) j];
        state[(std::size_t) j] = u + lambda * out;
        u = out;
    }
    return y;
}

} // namespace zarvik::dsp
