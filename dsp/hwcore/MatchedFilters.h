#pragma once

#include "dsp/hwcore/HwBiquad.h"

namespace zarvik::dsp::hwcore
{

/** Coefficients of one digital second-order section, normalised to a0 = 1 (first order: b2 = a2 = 0).
    The designs below fill HwBiquadD's coefficients; its own states go unused here. */
using BiquadCoeffs = HwBiquadD;

/** An analog second-order section H(s) = (B2 s^2 + B1 s + B0) / (s^2 + A1 s + A0), frequencies in rad/s. */
struct AnalogBiquad
{
    double B2 = 0.0, B1 = 0.0, B0 = 1.0, A1 = 1.0, A0 = 1.0;
};

/** Digital section with the analog magnitude at DC, at Nyquist and at the match frequency (rad/s).
    The match frequency is limited to 0.35 times the sample rate so the three points stay apart. */
BiquadCoeffs matchAnalogBiquad (const AnalogBiquad& analog, double matchRadPerSec, double sampleRate) noexcept;

/** Digital first-order section with the magnitude of H(s) = k (s + z) / (s + p) at DC and at Nyquist. */
BiquadCoeffs matchAnalogFirstOrder (double k, double zeroRadPerSec, double poleRadPerSec, double sampleRate) noexcept;

/** Matched first-order low shelf: linear gain g below w (rad/s), unity above. */
BiquadCoeffs matchFirstOrderLowShelf (double g, double w, double sampleRate) noexcept;

/** Squared magnitude of an analog section at w rad/s. */
double analogMagnitudeSquared (const AnalogBiquad& analog, double w) noexcept;

/** Magnitude of a digital section at w radians per sample. */
double digitalMagnitude (const BiquadCoeffs& c, double radiansPerSample) noexcept;

//==============================================================================
/** Analog bell: (s^2 + (w A / Q) s + w^2) / (s^2 + (w / (A Q)) s + w^2), A = 10^(dB/40). */
AnalogBiquad analogBell (double w, double gainDb, double q) noexcept;

/** Analog high shelf: (A^2 s^2 + A sqrt(A) (w/Q) s + A w^2) / (s^2 + sqrt(A) (w/Q) s + A w^2). */
AnalogBiquad analogHighShelf (double w, double gainDb, double q) noexcept;

/** Analog second-order low-pass w^2 / (s^2 + (w/Q) s + w^2). */
AnalogBiquad analogLowPass (double w, double q) noexcept;

//==============================================================================
/** Bilinear (prewarped) designs used beside the matched ones. */
BiquadCoeffs bilinearLowShelf (double w, double gainDb, double q, double sampleRate) noexcept;
BiquadCoeffs bilinearHighPass2 (double w, double q, double sampleRate) noexcept;
BiquadCoeffs bilinearHighPass1 (double w, double sampleRate) noexcept;

//==============================================================================
/** One set of coefficients run over the double-precision states of up to two channels. The states
    are kept channel by channel in pairs, so that a unit can run both channels in vector lanes. */
struct BiquadSection
{
    BiquadCoeffs c;
    double s1[2] {}, s2[2] {};

    double process (double x, int channel) noexcept
    {
        HwBiquadD::State state { s1[channel], s2[channel] };
        const double y = c.process (x, state);
        s1[channel] = state.s1;
        s2[channel] = state.s2;
        return y;
    }

    void clear() noexcept
    {
        s1[0] = s1[1] = s2[0] = s2[1] = 0.0;
    }

    /** Sets states below 1e-30 in magnitude to 0 so decaying tails never reach denormals. */
    void flushTiny() noexcept
    {
        for (int channel = 0; channel < 2; ++channel)
        {
            HwBiquadD::State state { s1[channel], s2[channel] };
            state.flush (1.0e-30);
            s1[channel] = state.s1;
            s2[channel] = state.s2;
        }
    }
};

/** Both channels of a pair side by side in the two lanes of one vector. */
using ChannelLanes = double __attribute__ ((vector_size (16)));

/** A section's coefficients and both channels' states, held in registers over a run of samples.
    Each lane does exactly the arithmetic of `BiquadSection::process`, so the bits are the same. */
struct BiquadSectionLanes
{
    double b0, b1, b2, a1, a2;
    ChannelLanes s1, s2;

    explicit BiquadSectionLanes (const BiquadSection& s) noexcept
        : b0 (s.c.b0), b1 (s.c.b1), b2 (s.c.b2), a1 (s.c.a1), a2 (s.c.a2), s1 { s.s1[0], s.s1[1] }, s2 { s.s2[0], s.s2[1] }
    {
    }

    ChannelLanes process (ChannelLanes x) noexcept
    {
        return biquadStep (x, b0, b1, b2, a1, a2, s1, s2);
    }

    void storeTo (BiquadSection& s) const noexcept
    {
        s.s1[0] = s1[0];
        s.s1[1] = s1[1];
        s.s2[0] = s2[0];
        s.s2[1] = s2[1];
    }
};

} // namespace zarvik::dsp::hwcore
