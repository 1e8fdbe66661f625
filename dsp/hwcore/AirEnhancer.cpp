/*
 * Runs a stereo block through two filter paths fed by the same input, adds their outputs, takes
 * the input away once and applies the trim gain. `prepare` snaps the smoothed settings to the
 * public ones, designs the filters and clears the states, so it belongs before the first
 * `process`. During a block the smoothed settings move towards the public ones every 16 samples,
 * and each move redesigns all the filters. The filter states are gathered into vector lanes at the
 * start of a block and scattered back at its end, so consecutive blocks join without a break.
 */
#include "dsp/hwcore/AirEnhancer.h"
#include "dsp/DspMath.h"
#include "dsp/hwcore/FourLanes.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace zarvik::dsp::hwcore
{
namespace
{
// Shelf corners as angular frequencies (8237.8 Hz and 2844.8 Hz).
constexpr double highShelfRad = 51759.62392348394;
// Both lie far below the limit at usual rates; the higher one is lowered only when the rate is
// under about 18.3 kHz. At 16 kHz it becomes 0.45 * 16000 = 7200 Hz.
constexpr double midShelfRad = 17874.40556186447;

// Every corner stays below 0.45 of the rate: a shelf or bell above Nyquist would not be stable.
double limitedHz (double radPerSec, double fs) noexcept
{
    return std::min (radPerSec, twoPi * 0.45 * fs) / twoPi;
}

// A power law from a 0..1 amount to a filter gain. Zero, negative and NaN amounts give 0, which
// also keeps `pow` from a negative base with a fractional exponent, where it returns NaN.
double curve (double amount, double scale, double exponent) noexcept
{
    return amount > 0.0 ? scale * std::pow (amount, exponent) : 0.0;
}
} // namespace

void AirEnhancer::prepare (double newSampleRate) noexcept
{
    sampleRate = newSampleRate > 0.0 ? newSampleRate : 48000.0;
    // The share of the remaining distance covered per 16-sample step: at 48 kHz 1 - exp (-16 /
    // 960), about 0.0165.
    k = 1.0 - std::exp (-16.0 / (0.02 * sampleRate));
    // Must come before `updateFilters`, which reads the smoothed values and not the public ones.
    smoothMid = mid;
    smoothHigh = high;
    smoothTrim = trim;
    updateFilters();
    reset();
}

void AirEnhancer::reset() noexcept
{
    for (auto& channel : state)
        for (auto& s : channel)
            s = {};
}

void AirEnhancer::updateFilters() noexcept
{
    const double fs = sampleRate;
    const double m = smoothMid, h = smoothHigh;
    auto peakHz = [fs] (double hz) { return std::min (hz, 0.45 * fs); };

    // The exponents set how early each section comes in. At h = 0.5 the high shelf already has
    // about 11.4 of its 16.7, while the last bell has 8 * 0.125 = 1 of its 8.
    coeffs[0].setHighShelf (limitedHz (midShelfRad, fs), 0.6267, curve (m, 11.6297, 0.7405), fs);
    coeffs[1].setPeak (peakHz (1586.3), 1.5167, m > 0.0 ? -4.0 * m : 0.0, fs);
    coeffs[2].setHighShelf (limitedHz (highShelfRad, fs), 0.83, curve (h, 16.6923, 0.5547), fs);
    coeffs[3].setPeak (peakHz (4503.3), 0.9216, -curve (h, 8.2993, 1.5414), fs);
    coeffs[4].setPeak (peakHz (823.1), 0.2, curve (h, 1.9897, 0.3), fs);
    coeffs[5].setPeak (peakHz (6642.0), 0.9892, curve (h, 8.0, 3.0), fs);
    outputGain = (float) dbToGain (smoothTrim);
}

namespace
{
// The two paths of both channels run in vector lanes: the high path's first two sections and the
// mid path's two side by side (lanes: high left, high right, mid left, mid right), then the high
// path's last two in a pair of lanes. Every lane does exactly the arithmetic of one section.
using AirFour = FourFloats;
using AirTwo = float __attribute__ ((vector_size (8)));

template <typename Lanes>
struct AirSection
{
    Lanes b0, b1, b2, a1, a2, s1, s2;

    Lanes process (Lanes x) noexcept
    {
        return biquadStep (x, b0, b1, b2, a1, a2, s1, s2);
    }
};

/** Coefficients of `high` for the first two lanes and of `mid` for the last two. */
void setFour (AirSection<AirFour>& s, const HwBiquad& high, const HwBiquad& mid) noexcept
{
    s.b0 = AirFour { high.b0, high.b0, mid.b0, mid.b0 };
    s.b1 = AirFour { high.b1, high.b1, mid.b1, mid.b1 };
    s.b2 = AirFour { high.b2, high.b2, mid.b2, mid.b2 };
    s.a1 = AirFour { high.a1, high.a1, mid.a1, mid.a1 };
    s.a2 = AirFour { high.a2, high.a2, mid.a2, mid.a2 };
}

void setTwo (AirSection<AirTwo>& s, const HwBiquad& q) noexcept
{
    s.b0 = AirTwo { q.b0, q.b0 };
    s.b1 = AirTwo { q.b1, q.b1 };
    s.b2 = AirTwo { q.b2, q.b2 };
    s.a1 = AirTwo { q.a1, q.a1 };
    s.a2 = AirTwo { q.a2, q.a2 };
}
} // namespace

void AirEnhancer::process (float* left, float* right, int numSamples) noexcept
{
    AirSection<AirFour> first, second;
    AirSection<AirTwo> third, fourth;
    const auto setCoefficients = [&]
    {
        setFour (first, coeffs[2], coeffs[0]);
        setFour (second, coeffs[3], coeffs[1]);
        setTwo (third, coeffs[4]);
        setTwo (fourth, coeffs[5]);
    };
    setCoefficients();
    // The lane order has to match `setFour`: stages 2 and 3 of the high path in lanes 0-1, stages
    // 0 and 1 of the mid path in lanes 2-3, left before right.
    first.s1 = AirFour { state[0][2].s1, state[1][2].s1, state[0][0].s1, state[1][0].s1 };
    first.s2 = AirFour { state[0][2].s2, state[1][2].s2, state[0][0].s2, state[1][0].s2 };
    second.s1 = AirFour { state[0][3].s1, state[1][3].s1, state[0][1].s1, state[1][1].s1 };
    second.s2 = AirFour { state[0][3].s2, state[1][3].s2, state[0][1].s2, state[1][1].s2 };
    third.s1 = AirTwo { state[0][4].s1, state[1][4].s1 };
    third.s2 = AirTwo { state[0][4].s2, state[1][4].s2 };
    fourth.s1 = AirTwo { state[0][5].s1, state[1][5].s1 };
    fourth.s2 = AirTwo { state[0][5].s2, state[1][5].s2 };

    for (int i = 0; i < numSamples; ++i)
    {
        // The counter comes first in the condition so that it advances on every sample, and it
        // runs on across blocks, so the spacing of 16 does not depend on the block size. Its wrap
        // at 2^32 keeps the spacing, as that is a multiple of 16.
        if (counter++ % 16 == 0
            && (std::abs (smoothMid - mid) > 1.0e-4 || std::abs (smoothHigh - high) > 1.0e-4
                || std::abs (smoothTrim - trim) > 0.001))
        {
            auto step = [this] (double& v, double target, double snap) {
                v += (target - v) * k;
                // An exponential approach never arrives by itself; landing on the target ends the
                // redesigns. A move from 0 to 1 at 48 kHz takes 553 steps, about 184 ms.
                if (std::abs (target - v) < snap)
                    v = target;
            };
            step (smoothMid, mid, 1.0e-4);
            step (smoothHigh, high, 1.0e-4);
            step (smoothTrim, trim, 0.001);
            updateFilters();
            // Replaces the coefficients only; s1 and s2 carry on, so the sound continues through
            // the change.
            setCoefficients();
        }

        const float xl = left[i], xr = right[i];
        const AirFour ab = second.process (first.process (AirFour { xl, xr, xl, xr }));
        const AirTwo q = fourth.process (third.process (AirTwo { ab[0], ab[1] }));
        // Both paths carry the whole input, so one copy is taken away: with flat filters this is x
        // + x - x = x.
        left[i] = (ab[2] + q[0] - xl) * outputGain;
        right[i] = (ab[3] + q[1] - xr) * outputGain;
    }

    for (int ch = 0; ch < 2; ++ch)
    {
        state[ch][2] = { first.s1[ch], first.s2[ch] };
        state[ch][0] = { first.s1[ch + 2], first.s2[ch + 2] };
        state[ch][3] = { second.s1[ch], second.s2[ch] };
        state[ch][1] = { second.s1[ch + 2], second.s2[ch + 2] };
        state[ch][4] = { third.s1[ch], third.s2[ch] };
        state[ch][5] = { fourth.s1[ch], fourth.s2[ch] };
    }
    flushState();
}

void AirEnhancer::flushState() noexcept
{
    for (auto& channel : state)
        for (auto& s : channel)
            s.flush (1.0e-30f);
}

} // namespace zarvik::dsp::hwcore
