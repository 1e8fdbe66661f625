#include "dsp/pitch/F0HarmonicCheck.h"

#include <algorithm>
#include <cmath>

namespace zarvik::dsp
{
namespace
{
constexpr double kFeedRate = 16000.0;
constexpr int kFrame = 1024;
constexpr int kFftOrder = 11;                // the frame padded to twice its length: 7.8 Hz bins
constexpr int kFftSize = 1 << kFftOrder;
constexpr double kBinHz = kFeedRate / kFftSize;
constexpr double kLowestHz = 125.0;          // below this, harmonics crowd into the window's main lobe
constexpr double kClearFundamental = 31.6;   // a fundamental under the reading stands 15 dB above it
constexpr double kFaintFundamental = 10.0;   // 10 dB is enough once the frame's period agrees
constexpr int kRepeatWindow = 512;
constexpr double kRepeatGain = 0.15;         // how much better the frame repeats over twice the period
} // namespace

F0HarmonicCheck::F0HarmonicCheck()
    : fft (kFftOrder), window ((size_t) kFrame), spectrum ((size_t) (2 * kFftSize), 0.0f), centred ((size_t) kFrame, 0.0)
{
    for (int i = 0; i < kFrame; ++i)
        window[(size_t) i] = (float) (0.5 - 0.5 * std::cos (2.0 * juce::MathConstants<double>::pi * i / (kFrame - 1)));
}

double F0HarmonicCheck::settle (const float* frame, int length, double hz) noexcept
{
    if (frame == nullptr || length != kFrame || ! (hz > 0.0) || ! std::isfinite (hz))
        return hz;

    // The glottal source carries a steady offset whose leakage would pass for a low subharmonic.
    double mean = 0.0;
    for (int i = 0; i < kFrame; ++i)
        mean += std::isfinite (frame[i]) ? frame[i] : 0.0f;
    mean /= kFrame;
    std::fill (spectrum.begin(), spectrum.end(), 0.0f);
    for (int i = 0; i < kFrame; ++i)
    {
        centred[(size_t) i] = std::isfinite (frame[i]) ? frame[i] - mean : 0.0;
        spectrum[(size_t) i] = (float) (centred[(size_t) i] * window[(size_t) i]);
    }
    fft.performFrequencyOnlyForwardTransform (spectrum.data(), true);
    for (int b = 0; b <= kFftSize / 2; ++b)
        spectrum[(size_t) b] *= spectrum[(size_t) b];

    for (const int ratio : { 3, 2 })
        if (hz / ratio >= kLowestHz && subharmonicsPresent (hz, ratio))
            return hz / ratio;

    // A fainter fundamental still settles it when the waveform itself says so: a voice read an
    // octave high repeats clearly better over twice the reading's period than over the period.
    const double sub = 0.5 * hz;
    if (sub >= kLowestHz && peakNear (sub) >= kFaintFundamental * floorBeside (sub, sub)
        && repeatAt (kFeedRate / hz) - repeatAt (2.0 * kFeedRate / hz) > kRepeatGain)
        return sub;
    return hz;
}

/** The smallest normalised difference of the frame with itself over lags within 6 % of a
    period: 0 for a waveform that repeats exactly, about 1 for noise. */
double F0HarmonicCheck::repeatAt (double period) const noexcept
{
    double best = 1.0;
    const int first = std::max (1, (int) std::floor (0.94 * period));
    const int last = std::min (kFrame - kRepeatWindow, (int) std::ceil (1.06 * period));
    for (int lag = first; lag <= last; ++lag)
    {
        double diff = 0.0, energy = 0.0;
        for (int k = 0; k < kRepeatWindow; ++k)
        {
            const double a = centred[(size_t) k], b = centred[(size_t) (k + lag)];
            diff += (a - b) * (a - b);
            energy += a * a + b * b;
        }
        if (energy > 1.0e-12)
            best = std::min (best, diff / energy);
    }
    return best;
}

/** The strongest power within 2 % of a frequency: readings are off by a few cents and a sung
    note drifts within the frame. */
double F0HarmonicCheck::peakNear (double hz) const noexcept
{
    const int centre = (int) std::lround (hz / kBinHz);
    const int reach = std::max (1, (int) std::lround (0.02 * hz / kBinHz));
    double best = 0.0;
    for (int b = std::max (0, centre - reach); b <= std::min (kFftSize / 2, centre + reach); ++b)
        best = std::max (best, (double) spectrum[(size_t) b]);
    return best;
}

double F0HarmonicCheck::bandMean (double lo, double hi) const noexcept
{
    const int first = std::max (0, (int) std::ceil (lo / kBinHz));
    const int last = std::min (kFftSize / 2, (int) std::floor (hi / kBinHz));
    double sum = 0.0;
    for (int b = first; b <= last; ++b)
        sum += spectrum[(size_t) b];
    return last >= first ? sum / (last - first + 1) : 0.0;
}

/** The floor beside a frequency: the mean power between a quarter and half a harmonic spacing
    either side, clear of the window's main lobe. One bin of a noisy spectrum scatters by a factor
    of ten; the mean over the band holds still. */
double F0HarmonicCheck::floorBeside (double hz, double spacing) const noexcept
{
    return 0.5 * (bandMean (hz - 0.5 * spacing, hz - 0.25 * spacing) + bandMean (hz + 0.25 * spacing, hz + 0.5 * spacing))
         + 1.0e-12;
}

/** True when every multiple of reading / ratio below the reading stands well clear of the
    floor: the reading is then a harmonic, not the fundamental. */
bool F0HarmonicCheck::subharmonicsPresent (double reading, int ratio) const noexcept
{
    const double sub = reading / ratio;
    for (int m = 1; m < ratio; ++m)
        if (peakNear (m * sub) < kClearFundamental * floorBeside (m * sub, sub))
            return false;
    return true;
}

} // namespace zarvik::dsp
