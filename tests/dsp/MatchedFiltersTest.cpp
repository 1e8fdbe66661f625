/*
 * Checks digital filters designed to match analog prototypes by comparing their magnitude
 * responses at chosen frequencies. Analog frequencies are in radians per second; dividing by the
 * sample rate gives the radians per sample that the digital response takes. Second-order designs
 * are compared at zero, Nyquist and one match point, first-order ones at zero and Nyquist or at
 * zero alone.
 */
#include <gtest/gtest.h>

#include "dsp/hwcore/MatchedFilters.h"
#include "dsp/hwcore/Pre1073.h"

#include <cmath>
#include <numbers>

using namespace zarvik::dsp::hwcore;

namespace
{
constexpr double twoPi = 2.0 * std::numbers::pi;

double db (double gain) { return 20.0 * std::log10 (gain); }
} // namespace

TEST (MatchedFilters, SecondOrderHitsAnalogMagnitudeAtDcNyquistAndMatchPoint)
{
    struct Case { const char* what; AnalogBiquad analog; double matchHz; double fs; };
    const Case cases[] {
        { "presence bell", analogBell (twoPi * 4161.0, 0.4062, 0.5), 4161.0, 48000.0 },
        { "deep cut bell", analogBell (twoPi * 1600.0, -18.5, 0.5222), 1600.0, 44100.0 },
        { "high shelf boost", analogHighShelf (twoPi * 8431.2, 19.418, 0.7071), 0.55 * 8431.2, 48000.0 },
        { "high shelf cut", analogHighShelf (twoPi * 8431.2, -25.31, 0.7071), 0.55 * 8431.2, 96000.0 },
        { "program bell, wide", analogBell (twoPi * 10000.0, 16.0, 0.3), 10000.0, 48000.0 },
        { "output low-pass", analogLowPass (twoPi * 28888.0, 0.5), 16000.0, 96000.0 },
        { "bell above Nyquist", analogBell (twoPi * 7200.0, 9.0, 0.5222), 7200.0, 8000.0 },
    };
    for (const auto& c : cases)
    {
        // The match point is limited to 0.35 of the rate.
        const double wm = std::min (twoPi * c.matchHz, 0.7 * std::numbers::pi * c.fs);
        // The limit is already applied to the match point, so the same frequency can be checked
        // below. For the 7200 Hz bell at 8 kHz it is 2800 Hz.
        const auto d = matchAnalogBiquad (c.analog, wm, c.fs);
        const double points[] { 0.0, std::numbers::pi * c.fs, wm };
        for (double w : points)
            EXPECT_NEAR (db (digitalMagnitude (d, w / c.fs)), 10.0 * std::log10 (analogMagnitudeSquared (c.analog, w)), 1.0e-6)
                << c.what << " at " << w / twoPi << " Hz";
        // Impulse-invariant poles are always inside the unit circle.
        EXPECT_LT (d.a2, 1.0) << c.what;
        // Together with a2 below 1, this is the stability triangle of a second-order denominator:
        // both poles lie inside the unit circle.
        EXPECT_LT (std::abs (d.a1), 1.0 + d.a2) << c.what;
    }
}

TEST (MatchedFilters, OutputLowPassMatchPointIsLimitedAt44k1)
{
    // 16 kHz is above 0.35 x 44100 = 15435 Hz, so the design matches at 15435 Hz instead.
    const auto analog = analogLowPass (twoPi * 28888.0, 0.5);
    // The unlimited 16 kHz is passed in on purpose, so the design function has to apply the limit
    // itself.
    const auto d = Pre1073::matchAnalogBiquad (analog, twoPi * 16000.0, 44100.0);
    const double w = twoPi * 15435.0;
    EXPECT_NEAR (digitalMagnitude (d, w / 44100.0), std::sqrt (analogMagnitudeSquared (analog, w)), 1.0e-9);
}

TEST (MatchedFilters, FirstOrderHitsAnalogMagnitudeAtDcAndNyquist)
{
    // Stands for k (s + z) / (s + p): the gain is k z / p at zero frequency and approaches k far
    // above.
    struct Case { double k, z, p, fs; };
    const double w = twoPi * 150.0, u = std::pow (10.0, 16.0 / 20.0), w0 = twoPi * 10000.0;
    // In the last row z / p equals u, about 6.31, so the gain is 1 at zero frequency and falls
    // towards 1 / u, or -16 dB.
    const Case cases[] {
        { 1.0, 5.0 * twoPi * 100.0, twoPi * 100.0, 48000.0 },      // +14 dB low shelf
        { 1.0, twoPi * 100.0, twoPi * 100.0 / 0.2, 44100.0 },      // -14 dB low shelf
        { 1.0, 1.148 * w, w, 48000.0 },                            // 1.2 dB impedance shelf
        { 1.0 / u, w0 * std::sqrt (u), w0 / std::sqrt (u), 48000.0 }, // high attenuation shelf
    };
    for (const auto& c : cases)
    {
        const auto d = matchAnalogFirstOrder (c.k, c.z, c.p, c.fs);
        const double ny = std::numbers::pi * c.fs;
        const double analogDc = c.k * c.z / c.p;
        const double analogNy = c.k * std::sqrt ((ny * ny + c.z * c.z) / (ny * ny + c.p * c.p));
        EXPECT_NEAR (digitalMagnitude (d, 0.0), analogDc, 1.0e-9 * analogDc);
        EXPECT_NEAR (digitalMagnitude (d, std::numbers::pi), analogNy, 1.0e-9 * analogNy);
        // Exact zeros keep the second-order terms out when a first-order design is held in biquad
        // coefficients.
        EXPECT_EQ (d.b2, 0.0);
        EXPECT_EQ (d.a2, 0.0);
    }
}

// The gain is a linear factor: 0.25 and 4 are about -12 and +12 dB, and 1 is the flat case.
TEST (MatchedFilters, FirstOrderShelfGainAtDc)
{
    for (double g : { 0.25, 1.0, 4.0 })
        EXPECT_NEAR (digitalMagnitude (matchFirstOrderLowShelf (g, twoPi * 200.0, 48000.0), 0.0), g, 1.0e-12);
}
