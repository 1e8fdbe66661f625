#include "dsp/pitch/FormantSynthesis.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>

namespace zarvik::dsp
{

void FormantSynthesis::reset() noexcept
{
    state.fill (0.0f);
    backward.fill (0.0f);
    history.fill (0.0f);
    historyIndex = 0;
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
    for (auto* states : { &state, &backward })
        for (auto& v : *states)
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
    history[(std::size_t) historyIndex] = y;
    historyIndex = (historyIndex + 1) & (historySize - 1);
    return y;
}

float FormantSynthesis::filterUnwarped (float residual, const float* reflection) noexcept
{
    // The whitening lattice runs f[k+1] = f[k] + c[k] b[k](n-1), b[k+1](n) = b[k](n-1) + c[k] f[k];
    // undone from the top: f[k] = f[k+1] - c[k] b[k](n-1), down to the output f[0] = b[0](n).
    std::array<float, order> forward;
    float f = residual;
    for (int k = order - 1; k >= 0; --k)
    {
        f -= reflection[k] * backward[(std::size_t) k];
        forward[(std::size_t) k] = f;
    }
    for (int k = order - 1; k >= 1; --k)
        backward[(std::size_t) k] = backward[(std::size_t) k - 1] + reflection[k - 1] * forward[(std::size_t) k - 1];
    backward[0] = f;

    history[(std::size_t) historyIndex] = f;
    historyIndex = (historyIndex + 1) & (historySize - 1);
    return f;
}

void FormantSynthesis::beginUnwarped (const float* reflection) noexcept
{
    // The lattice's backward values at the last sample follow from the last `order` outputs:
    // run the whitening lattice over them from rest.
    backward.fill (0.0f);
    std::array<float, order> next {};
    for (int n = order; n >= 1; --n)
    {
        float f = history[(std::size_t) ((historyIndex - n) & (historySize - 1))];
        next[0] = f;
        for (int k = 0; k < order - 1; ++k)
        {
            next[(std::size_t) k + 1] = backward[(std::size_t) k] + reflection[k] * f;
            f += reflection[k] * backward[(std::size_t) k];
        }
        backward = next;
    }
}

void FormantSynthesis::beginWarped() noexcept
{
    // Unwarped, each all-pass section is a plain delay, so its state is an earlier output.
    for (int j = 0; j < order; ++j)
        state[(std::size_t) j] = history[(std::size_t) ((historyIndex - 1 - j) & (historySize - 1))];
}

} // namespace zarvik::dsp
