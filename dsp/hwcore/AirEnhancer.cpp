#include "dsp/hwcore/AirEnhancer.h"
#include "dsp/DspMath.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace zarvik::dsp::hwcore
{
namespace
{
// Shelf corners as angular frequencies (8237.8 Hz and 2844.8 Hz).
constexpr double highShelfRad = 51759.62392348394;
constexpr double midShelfRad = 17874.40556186447;

// Every corner stays below 0.45 of the rate: a shelf or bell above Nyquist would not be stable.
double limitedW0 (double radPerSec, double fs) noexcept
{
    return std::min (radPerSec, twoPi * 0.45 * fs) / fs;
}

template <typename C>
C highShelf (double w0, double gainDb, double qDiv) noexcept
{
    const double A = std::pow (10.0, gainDb / 40.0);
    const double cosw = std::cos (w0), alpha = std::sin (w0) / qDiv;
    const double beta = 2.0 * std::sqrt (A) * alpha;
    const double a0 = (A + 1.0) - (A - 1.0) * cosw + beta;
    return { (float) (A * ((A + 1.0) + (A - 1.0) * cosw + beta) / a0),
             (float) (-2.0 * A * ((A - 1.0) + (A + 1.0) * cosw) / a0),
             (float) (A * ((A + 1.0) + (A - 1.0) * cosw - beta) / a0),
             (float) (2.0 * ((A - 1.0) - (A + 1.0) * cosw) / a0),
             (float) (((A + 1.0) - (A - 1.0) * cosw - beta) / a0) };
}

template <typename C>
C peak (double w0, double gainDb, double qDiv) noexcept
{
    const double A = std::pow (10.0, gainDb / 40.0);
    const double cosw = std::cos (w0), alpha = std::sin (w0) / qDiv;
    const double a0 = 1.0 + alpha / A;
    return { (float) ((1.0 + alpha * A) / a0),
             (float) (-2.0 * cosw / a0),
             (float) ((1.0 - alpha * A) / a0),
             (float) (-2.0 * cosw / a0),
             (float) ((1.0 - alpha / A) / a0) };
}

double curve (double amount, double scale, double exponent) noexcept
{
    return amount > 0.0 ? scale * std::pow (amount, exponent) : 0.0;
}
} // namespace

void AirEnhancer::prepare (double newSampleRate) noexcept
{
    sampleRate = newSampleRate > 0.0 ? newSampleRate : 48000.0;
    k = 1.0 - std::exp (-16.0 / (0.02 * sampleRate));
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
    auto peakW0 = [fs] (double hz) { return limitedW0 (twoPi * hz, fs); };

    coeffs[0] = highShelf<Coeffs> (limitedW0 (midShelfRad, fs), curve (m, 11.6297, 0.7405), 1.2534);
    coeffs[1] = peak<Coeffs> (peakW0 (1586.3), m > 0.0 ? -4.0 * m : 0.0, 3.0334);
    coeffs[2] = highShelf<Coeffs> (limitedW0 (highShelfRad, fs), curve (h, 16.6923, 0.5547), 1.66);
    coeffs[3] = peak<Coeffs> (peakW0 (4503.3), -curve (h, 8.2993, 1.5414), 1.8432);
    coeffs[4] = peak<Coeffs> (peakW0 (823.1), curve (h, 1.9897, 0.3), 0.4);
    coeffs[5] = peak<Coeffs> (peakW0 (6642.0), curve (h, 8.0, 3.0), 1.9784);
    outputGain = (float) std::pow (10.0, smoothTrim / 20.0);
}

void AirEnhancer::process (float* left, float* right, int numSamples) noexcept
{
    float* channels[2] { left, right };
    for (int i = 0; i < numSamples; ++i)
    {
        if (counter++ % 16 == 0
            && (std::abs (smoothMid - mid) > 1.0e-4 || std::abs (smoothHigh - high) > 1.0e-4
                || std::abs (smoothTrim - trim) > 0.001))
        {
            auto step = [this] (double& v, double target, double snap) {
                v += (target - v) * k;
                if (std::abs (target - v) < snap)
                    v = target;
            };
            step (smoothMid, mid, 1.0e-4);
            step (smoothHigh, high, 1.0e-4);
            step (smoothTrim, trim, 0.001);
            updateFilters();
        }

        for (int ch = 0; ch < 2; ++ch)
        {
            const float x = channels[ch][i];
            auto* s = state[ch];
            const float p = run (coeffs[1], s[1], run (coeffs[0], s[0], x));
            const float q = run (coeffs[5], s[5], run (coeffs[4], s[4], run (coeffs[3], s[3], run (coeffs[2], s[2], x))));
            channels[ch][i] = (p + q - x) * outputGain;
        }
    }
    flushState();
}

void AirEnhancer::flushState() noexcept
{
    for (auto& channel : state)
        for (auto& s : channel)
        {
            if (std::abs (s.s1) < 1.0e-30f) s.s1 = 0.0f;
            if (std::abs (s.s2) < 1.0e-30f) s.s2 = 0.0f;
        }
}

} // namespace zarvik::dsp::hwcore
