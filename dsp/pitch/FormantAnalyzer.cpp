#include "dsp/pitch/FormantAnalyzer.h"

#include "dsp/pitch/LagSums.h"
#include "dsp/DspMath.h"

#include <algorithm>
#include <cmath>

namespace zarvik::dsp
{


FormantAnalyzer::FormantAnalyzer()
{
    window.resize ((std::size_t) frameLength);
    for (int i = 0; i < frameLength; ++i)
        window[(std::size_t) i] = (float) (0.5 - 0.5 * std::cos (2.0 * pi * i / (frameLength - 1)));
    ring.assign (ringSize, 0.0f);
    work.assign ((std::size_t) frameLength, 0.0f);
    widened.assign ((std::size_t) frameLength, 0.0);
    setAveragingAndLagWindow();
}

void FormantAnalyzer::setAveragingAndLagWindow() noexcept
{
    averaging = 1.0 - std::exp (-hop / (0.02 * sampleRate));
    for (int l = 0; l <= order; ++l)
    {
        const double x = 2.0 * pi * 60.0 * l / sampleRate;
        lagWindow[(std::size_t) l] = std::exp (-0.5 * x * x);
    }
}

void FormantAnalyzer::prepare (double newSampleRate)
{
    sampleRate = newSampleRate > 0.0 ? newSampleRate : 48000.0;
    frameLength = (int) std::clamp (std::lround (0.024 * sampleRate), 256L, 4096L);
    hop = frameLength / 8;
    window.resize ((std::size_t) frameLength);
    for (int i = 0; i < frameLength; ++i)
        window[(std::size_t) i] = (float) (0.5 - 0.5 * std::cos (2.0 * pi * i / (frameLength - 1)));
    ring.assign (ringSize, 0.0f);
    work.assign ((std::size_t) frameLength, 0.0f);
    widened.assign ((std::size_t) frameLength, 0.0);
    setAveragingAndLagWindow();
    reset();
}

void FormantAnalyzer::reset() noexcept
{
    std::fill (ring.begin(), ring.end(), 0.0f);
    std::fill (work.begin(), work.end(), 0.0f);
    writeIndex = 0;
    hopCounter = 0;
    previousInput = 0.0f;
    current.fill (0.0f);
    target.fill (0.0f);
    increment.fill (0.0f);
    backward.fill (0.0f);
    smoothedR.fill (0.0);
}

float FormantAnalyzer::follow (float x) noexcept
{
    const float y = x - 0.97f * previousInput;
    previousInput = x;
    ring[(std::size_t) writeIndex] = y;
    writeIndex = (writeIndex + 1) & (ringSize - 1);
    if (++hopCounter >= hop)
    {
        hopCounter = 0;
        analyse();
    }

    for (int k = 0; k < order; ++k)
        current[(std::size_t) k] += increment[(std::size_t) k];
    return y;
}

float FormantAnalyzer::push (float x) noexcept
{
    const float y = follow (x);
    float f = y;
    float carried = y; // backward value of the stage below, this sample
    for (int k = 0; k < order; ++k)
    {
        const float c = current[(std::size_t) k];
        const float b = backward[(std::size_t) k];
        const float nextBackward = b + c * f;
        f = f + c * b;
        backward[(std::size_t) k] = carried;
        carried = nextBackward;
    }
    backward[(std::size_t) order] = carried;
    return f;
}

void FormantAnalyzer::flushSmallStates() noexcept
{
    for (auto& b : backward)
        if (std::abs (b) < 1.0e-15f)
            b = 0.0f;
}

namespace
{
/** Levinson-Durbin recursion to order 24: the targets are the negated reflection values. */
template <std::size_t N>
void reflectionsOf (const std::array<double, N>& R, std::array<float, N - 1>& next) noexcept
{
    constexpr int order = (int) N - 1;
    next.fill (0.0f);
    if (R[0] < 1.0e-12)
        return;
    std::array<double, N> a {}, previous {};
    a[0] = 1.0;
    double error = R[0];
    for (int i = 1; i <= order; ++i)
    {
        if (error <= 1.0e-20)
            break;
        double acc = R[(std::size_t) i];
        for (int j = 1; j < i; ++j)
            acc += a[(std::size_t) j] * R[(std::size_t) (i - j)];
        const double k = std::clamp (acc / error, -0.999, 0.999);
        previous = a;
        for (int j = 1; j < i; ++j)
            a[(std::size_t) j] = previous[(std::size_t) j] - k * previous[(std::size_t) (i - j)];
        a[(std::size_t) i] = -k;
        next[(std::size_t) i - 1] = (float) -k;
        error *= 1.0 - k * k;
    }
}

template <std::size_t N>
float largestStep (const std::array<float, N>& to, const std::array<float, N>& from) noexcept
{
    float largest = 0.0f;
    for (std::size_t k = 0; k < N; ++k)
        largest = std::max (largest, std::abs (to[k] - from[k]));
    return largest;
}
} // namespace

void FormantAnalyzer::analyse() noexcept
{
    const int m = frameLength;
    for (int i = 0; i < m; ++i)
        work[(std::size_t) i] = ring[(std::size_t) ((writeIndex - m + i) & (ringSize - 1))] * window[(std::size_t) i];

    std::array<double, order + 1> R {};
    autocorrelation (work.data(), m, order, R.data(), widened.data());

    // A little white noise and a 60 Hz Gaussian lag window keep the recursion well
    // conditioned and the resonances from becoming needle-sharp.
    if (R[0] >= 1.0e-12)
    {
        R[0] = R[0] * 1.0001 + 1.0e-9;
        for (int l = 1; l <= order; ++l)
            R[(std::size_t) l] *= lagWindow[(std::size_t) l];
    }

    std::array<float, order> next;
    reflectionsOf (R, next);

    // A steady voice is analysed from the frames' autocorrelations averaged over about 20 ms.
    // One 24 ms frame holds only a few periods of a high voice, and where it starts within a
    // period moves the resonances from frame to frame; an envelope that wobbles at the hop rate
    // puts sidebands around every harmonic of a held note. A large change (a new vowel, an
    // onset) is taken from its own frame and starts the average afresh.
    if (largestStep (next, current) > 0.12f || R[0] < 1.0e-12)
    {
        smoothedR = R;
    }
    else
    {
        for (int l = 0; l <= order; ++l)
            smoothedR[(std::size_t) l] += averaging * (R[(std::size_t) l] - smoothedR[(std::size_t) l]);
        reflectionsOf (smoothedR, next);
    }

    const float largest = largestStep (next, current);
    // Large changes (a new vowel, an onset) glide over at least 22 ms to avoid clicks.
    const int span = largest > 0.12f ? std::max (hop, (int) std::lround (0.022 * sampleRate)) : hop;
    for (int k = 0; k < order; ++k)
    {
        target[(std::size_t) k] = next[(std::size_t) k];
        increment[(std::size_t) k] = (next[(std::size_t) k] - current[(std::size_t) k]) / (float) span;
    }
}

} // namespace zarvik::dsp
