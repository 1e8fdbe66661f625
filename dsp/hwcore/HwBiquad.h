#pragma once

#include <cmath>

namespace zarvik::dsp::hwcore
{

/** A biquad in transposed direct form II with a0-normalised single-precision coefficients,
    and the cookbook designs the modelled units share. */
struct HwBiquad
{
    float b0 = 1.0f, b1 = 0.0f, b2 = 0.0f, a1 = 0.0f, a2 = 0.0f;
    float s1 = 0.0f, s2 = 0.0f;

    float process (float x) noexcept
    {
        const float y = b0 * x + s1;
        s1 = b1 * x - a1 * y + s2;
        s2 = b2 * x - a2 * y;
        return y;
    }

    void clear() noexcept { s1 = s2 = 0.0f; }

    /** Flushes states too small to matter, so a decaying filter never reaches denormals. */
    void flush() noexcept
    {
        if (std::abs (s1) < 1.0e-20f)
            s1 = 0.0f;
        if (std::abs (s2) < 1.0e-20f)
            s2 = 0.0f;
    }

    void set (double nb0, double nb1, double nb2, double na0, double na1, double na2) noexcept
    {
        b0 = (float) (nb0 / na0);
        b1 = (float) (nb1 / na0);
        b2 = (float) (nb2 / na0);
        a1 = (float) (na1 / na0);
        a2 = (float) (na2 / na0);
    }

    static constexpr double twoPi = 6.283185307179586;

    void setHighPass (double hz, double q, double sampleRate) noexcept
    {
        const double w = twoPi * hz / sampleRate, c = std::cos (w), alpha = std::sin (w) / (2.0 * q);
        set ((1.0 + c) / 2.0, -(1.0 + c), (1.0 + c) / 2.0, 1.0 + alpha, -2.0 * c, 1.0 - alpha);
    }

    void setLowPass (double hz, double q, double sampleRate) noexcept
    {
        const double w = twoPi * hz / sampleRate, c = std::cos (w), alpha = std::sin (w) / (2.0 * q);
        set ((1.0 - c) / 2.0, 1.0 - c, (1.0 - c) / 2.0, 1.0 + alpha, -2.0 * c, 1.0 - alpha);
    }

    void setPeak (double hz, double q, double gainDb, double sampleRate) noexcept
    {
        const double w = twoPi * hz / sampleRate, c = std::cos (w), alpha = std::sin (w) / (2.0 * q);
        const double a = std::pow (10.0, gainDb / 40.0);
        set (1.0 + alpha * a, -2.0 * c, 1.0 - alpha * a, 1.0 + alpha / a, -2.0 * c, 1.0 - alpha / a);
    }
};

} // namespace zarvik::dsp::hwcore
