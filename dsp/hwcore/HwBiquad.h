#pragma once

#include <cmath>

namespace zarvik::dsp::hwcore
{

/** One step of a section in transposed direct form II, on anything that multiplies and adds: one
    sample, or lanes of samples side by side. Every section in the tree steps through these three
    lines, so a lane gives the bits of the plain section. */
template <typename Value, typename Coeff>
inline Value biquadStep (Value x, Coeff b0, Coeff b1, Coeff b2, Coeff a1, Coeff a2, Value& s1, Value& s2) noexcept
{
    const Value y = b0 * x + s1;
    s1 = b1 * x - a1 * y + s2;
    s2 = b2 * x - a2 * y;
    return y;
}

/** A biquad in transposed direct form II with a0-normalised coefficients, and the cookbook
    designs the modelled units share. `Sample` is the precision of coefficients and states. */
template <typename Sample>
struct HwBiquadT
{
    /** The two states of one channel, for units that run one coefficient set over several states. */
    struct State
    {
        Sample s1 = 0, s2 = 0;

        void clear() noexcept { s1 = s2 = 0; }

        void flush (Sample threshold) noexcept
        {
            if (std::abs (s1) < threshold)
                s1 = 0;
            if (std::abs (s2) < threshold)
                s2 = 0;
        }
    };

    Sample b0 = 1, b1 = 0, b2 = 0, a1 = 0, a2 = 0;
    Sample s1 = 0, s2 = 0;

    Sample process (Sample x) noexcept
    {
        return biquadStep (x, b0, b1, b2, a1, a2, s1, s2);
    }

    /** Runs the coefficients over an external state. */
    Sample process (Sample x, State& s) const noexcept
    {
        return biquadStep (x, b0, b1, b2, a1, a2, s.s1, s.s2);
    }

    void clear() noexcept { s1 = s2 = 0; }

    /** Flushes states too small to matter, so a decaying filter never reaches denormals. */
    void flush() noexcept
    {
        if (std::abs (s1) < (Sample) 1.0e-20)
            s1 = 0;
        if (std::abs (s2) < (Sample) 1.0e-20)
            s2 = 0;
    }

    void setPassThrough() noexcept
    {
        b0 = 1;
        b1 = b2 = a1 = a2 = 0;
    }

    void set (double nb0, double nb1, double nb2, double na0, double na1, double na2) noexcept
    {
        b0 = (Sample) (nb0 / na0);
        b1 = (Sample) (nb1 / na0);
        b2 = (Sample) (nb2 / na0);
        a1 = (Sample) (na1 / na0);
        a2 = (Sample) (na2 / na0);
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

    /** Shelves take the slope as a Q: alpha = sin(w)/(2q). */
    void setLowShelf (double hz, double q, double gainDb, double sampleRate) noexcept
    {
        const double w = twoPi * hz / sampleRate, c = std::cos (w), alpha = std::sin (w) / (2.0 * q);
        const double a = std::pow (10.0, gainDb / 40.0), beta = 2.0 * std::sqrt (a) * alpha;
        set (a * ((a + 1.0) - (a - 1.0) * c + beta), 2.0 * a * ((a - 1.0) - (a + 1.0) * c),
             a * ((a + 1.0) - (a - 1.0) * c - beta), (a + 1.0) + (a - 1.0) * c + beta,
             -2.0 * ((a - 1.0) + (a + 1.0) * c), (a + 1.0) + (a - 1.0) * c - beta);
    }

    void setHighShelf (double hz, double q, double gainDb, double sampleRate) noexcept
    {
        const double w = twoPi * hz / sampleRate, c = std::cos (w), alpha = std::sin (w) / (2.0 * q);
        const double a = std::pow (10.0, gainDb / 40.0), beta = 2.0 * std::sqrt (a) * alpha;
        set (a * ((a + 1.0) + (a - 1.0) * c + beta), -2.0 * a * ((a - 1.0) + (a + 1.0) * c),
             a * ((a + 1.0) + (a - 1.0) * c - beta), (a + 1.0) - (a - 1.0) * c + beta,
             2.0 * ((a - 1.0) - (a + 1.0) * c), (a + 1.0) - (a - 1.0) * c - beta);
    }
};

/** Single-precision coefficients and states. */
using HwBiquad = HwBiquadT<float>;
/** Double-precision coefficients and states. */
using HwBiquadD = HwBiquadT<double>;

} // namespace zarvik::dsp::hwcore
