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
double limitedHz (double radPerSec, double fs) noexcept
{
    return std::min (radPerSec, twoPi * 0.45 * fs) / twoPi;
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
    auto peakHz = [fs] (double hz) { return std::min (hz, 0.45 * fs); };

    coeffs[0].setHighShelf (limitedHz (midShelfRad, fs), 0.6267, curve (m, 11.6297, 0.7405), fs);
    coeffs[1].setPeak (peakHz (1586.3), 1.5167, m > 0.0 ? -4.0 * m : 0.0, fs);
    coeffs[2].setHighShelf (limitedHz (highShelfRad, fs), 0.83, curve (h, 16.6923, 0.5547), fs);
    coeffs[3].setPeak (peakHz (4503.3), 0.9216, -curve (h, 8.2993, 1.5414), fs);
    coeffs[4].setPeak (peakHz (823.1), 0.2, curve (h, 1.9897, 0.3), fs);
    coeffs[5].setPeak (peakHz (6642.0), 0.9892, curve (h, 8.0, 3.0), fs);
    outputGain = (float) dbToGain (smoothTrim);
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
            const float p = coeffs[1].process (coeffs[0].process (x, s[0]), s[1]);
            const float q = coeffs[5].process (coeffs[4].process (coeffs[3].process (coeffs[2].process (x, s[2]), s[3]), s[4]), s[5]);
            channels[ch][i] = (p + q - x) * outputGain;
        }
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
