/*
 * Designs digital filter sections from analog prototypes in two ways. The matched designs place
 * the poles by an exponential mapping and then solve the numerator from magnitudes at chosen
 * frequencies, while the bilinear ones substitute a prewarped s. The analog builders only produce
 * prototypes, which matchAnalogBiquad can turn into coefficients. No state is kept, so each design
 * depends on its arguments alone.
 */
#include "dsp/hwcore/MatchedFilters.h"
#include "dsp/DspMath.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <numbers>

namespace zarvik::dsp::hwcore
{
double analogMagnitudeSquared (const AnalogBiquad& h, double w) noexcept
{
    // With s = jw, s^2 becomes -w^2, so the even terms form the real part and the odd term the
    // imaginary part.
    const double nr = h.B0 - h.B2 * w * w, ni = h.B1 * w;
    const double dr = h.A0 - w * w, di = h.A1 * w;
    return (nr * nr + ni * ni) / (dr * dr + di * di);
}

double digitalMagnitude (const BiquadCoeffs& c, double w) noexcept
{
    const std::complex<double> z1 = std::polar (1.0, -w), z2 = z1 * z1;
    return std::abs ((c.b0 + c.b1 * z1 + c.b2 * z2) / (1.0 + c.a1 * z1 + c.a2 * z2));
}

BiquadCoeffs matchAnalogBiquad (const AnalogBiquad& h, double wm, double fs) noexcept
{
    const double T = 1.0 / fs;
    BiquadCoeffs c;

    // Poles by impulse invariance.
    const double w0 = std::sqrt (h.A0);
    // Damping below 1 gives a complex pole pair and the cosine form; from 1 upwards the poles are
    // real and need cosh. A0 must be positive, since w0 divides here.
    const double zeta = h.A1 / (2.0 * w0);
    const double r = std::exp (-zeta * w0 * T);
    c.a1 = zeta < 1.0 ? -2.0 * r * std::cos (w0 * T * std::sqrt (1.0 - zeta * zeta))
                      : -2.0 * r * std::cosh (w0 * T * std::sqrt (zeta * zeta - 1.0));
    c.a2 = r * r;

    // phi2 below is a divisor that falls to 0 at DC and at Nyquist, so wm must also be above 0.
    wm = std::min (wm, 0.7 * pi * fs);
    const double sinHalf = std::sin (wm * T / 2.0);
    const double phi1 = sinHalf * sinHalf, phi0 = 1.0 - phi1, phi2 = 4.0 * phi0 * phi1;

    // P0 and P1 are the squared denominator at z = 1 and z = -1.
    const double P0 = (1.0 + c.a1 + c.a2) * (1.0 + c.a1 + c.a2);
    const double P1 = (1.0 - c.a1 + c.a2) * (1.0 - c.a1 + c.a2);
    const double P2 = -4.0 * c.a2;

    const double hDc = (h.B0 * h.B0) / (h.A0 * h.A0);
    const double hNy = analogMagnitudeSquared (h, pi * fs);
    const double hM = analogMagnitudeSquared (h, wm);

    const double Q0 = P0 * hDc;
    const double Q1 = P1 * hNy;
    // The squared numerator is Q0 phi0 + Q1 phi1 + Q2 phi2, solved here for Q2 at the match
    // frequency.
    const double Q2 = ((P0 * phi0 + P1 * phi1 + P2 * phi2) * hM - Q0 * phi0 - Q1 * phi1) / phi2;

    const double e0 = std::sqrt (Q0), e1 = std::sqrt (Q1);
    const double W = 0.5 * (e0 + e1);
    // The limit at 0 keeps the square root real.
    c.b0 = 0.5 * (W + std::sqrt (std::max (W * W + Q2, 0.0)));
    c.b1 = 0.5 * (e0 - e1);
    c.b2 = c.b0 != 0.0 ? -Q2 / (4.0 * c.b0) : 0.0;
    return c;
}

BiquadCoeffs matchAnalogFirstOrder (double k, double z, double p, double fs) noexcept
{
    BiquadCoeffs c;
    const double d = std::exp (-p / fs);
    const double dcGain = k * z / p;
    const double ny = pi * fs;
    const double N = (1.0 + d) * k * std::sqrt ((ny * ny + z * z) / (ny * ny + p * p));
    if (dcGain > 0.0)
    {
        // K is the wanted b0 + b1 and N the wanted b0 - b1, and h is the ratio b1 / b0 that meets
        // both.
        const double K = dcGain * (1.0 - d);
        const double h = (K / N - 1.0) / (K / N + 1.0);
        c.b0 = K / (1.0 + h);
        c.b1 = h * c.b0;
    }
    else
    {
        // With the zero at s = 0 the coefficients must cancel at DC, leaving only the Nyquist gain
        // to match.
        c.b0 = N / 2.0;
        c.b1 = -c.b0;
    }
    c.a1 = -d;
    return c;
}

BiquadCoeffs matchFirstOrderLowShelf (double g, double w, double fs) noexcept
{
    // Gain 2 puts the zero at 2w and the pole at w; gain 0.5 puts the zero at w and the pole at
    // 2w. g must be above 0.
    return g >= 1.0 ? matchAnalogFirstOrder (1.0, g * w, w, fs)
                    : matchAnalogFirstOrder (1.0, w, w / g, fs);
}

AnalogBiquad analogBell (double w, double gainDb, double q) noexcept
{
    const double A = std::pow (10.0, gainDb / 40.0);
    return { 1.0, w * A / q, w * w, w / (A * q), w * w };
}

AnalogBiquad analogHighShelf (double w, double gainDb, double q) noexcept
{
    // A is the square root of the linear gain: 6 dB gives about 1.41, and the A * A term brings
    // about 2 at high frequencies.
    const double A = std::pow (10.0, gainDb / 40.0);
    const double rootA = std::sqrt (A);
    return { A * A, A * rootA * w / q, A * w * w, rootA * w / q, A * w * w };
}

AnalogBiquad analogLowPass (double w, double q) noexcept
{
    return { 0.0, 0.0, w * w, w / q, w * w };
}

BiquadCoeffs bilinearLowShelf (double w, double gainDb, double q, double fs) noexcept
{
    const double A = std::pow (10.0, gainDb / 40.0), rootA = std::sqrt (A);
    // K is the prewarped bilinear factor, which makes the digital response at w equal the analog
    // one; w must stay between 0 and Nyquist.
    const double K = w / std::tan (w / (2.0 * fs));
    const double D = K * K + K * w / (rootA * q) + w * w / A;
    BiquadCoeffs c;
    c.b0 = (K * K + K * rootA * w / q + A * w * w) / D;
    c.b1 = 2.0 * (A * w * w - K * K) / D;
    c.b2 = (K * K - K * rootA * w / q + A * w * w) / D;
    c.a1 = 2.0 * (w * w / A - K * K) / D;
    c.a2 = (K * K - K * w / (rootA * q) + w * w / A) / D;
    return c;
}

BiquadCoeffs bilinearHighPass2 (double w, double q, double fs) noexcept
{
    const double K = w / std::tan (w / (2.0 * fs));
    const double D = K * K + (w / q) * K + w * w;
    BiquadCoeffs c;
    // The numerator is a double zero at z = 1, so DC is removed completely.
    c.b0 = K * K / D;
    c.b1 = -2.0 * K * K / D;
    c.b2 = K * K / D;
    c.a1 = 2.0 * (w * w - K * K) / D;
    c.a2 = (K * K - (w / q) * K + w * w) / D;
    return c;
}

BiquadCoeffs bilinearHighPass1 (double w, double fs) noexcept
{
    const double K = w / std::tan (w / (2.0 * fs));
    BiquadCoeffs c;
    c.b0 = K / (w + K);
    c.b1 = -K / (w + K);
    c.a1 = (w - K) / (w + K);
    return c;
}

} // namespace zarvik::dsp::hwcore
