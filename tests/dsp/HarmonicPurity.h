#pragma once

#include <juce_dsp/juce_dsp.h>

#include <cmath>
#include <vector>

namespace zarvik::test
{

/** Harmonic purity in dB: the power within 3 % of every harmonic of f0 below 7 kHz against the
    rest of the spectrum up to 7 kHz, from a Hann-windowed transform of the stretch. */
inline double harmonicPurityDb (const float* x, int length, double fs, double f0)
{
    constexpr double pi = 3.14159265358979323846;
    int order = 1;
    while ((1 << order) < length)
        ++order;
    const int n = 1 << order;
    std::vector<float> data ((size_t) (2 * n), 0.0f);
    for (int i = 0; i < length; ++i)
        data[(size_t) i] = x[i] * (float) (0.5 - 0.5 * std::cos (2.0 * pi * i / (length - 1)));
    juce::dsp::FFT (order).performFrequencyOnlyForwardTransform (data.data(), true);
    double harmonic = 0.0, rest = 0.0;
    for (int b = 1; b < n / 2; ++b)
    {
        const double hz = b * fs / n;
        if (hz > 7000.0)
            break;
        const double p = (double) data[(size_t) b] * data[(size_t) b];
        const double k = std::round (hz / f0);
        (k >= 1.0 && std::abs (hz - k * f0) < 0.03 * k * f0 ? harmonic : rest) += p;
    }
    return 10.0 * std::log10 ((harmonic + 1e-30) / (rest + 1e-30));
}

} // namespace zarvik::test
