/*
 * Finds the period of a frame by comparing it with shifted copies of itself. configure() turns the
 * frequency limits into a lag range and sizes the buffers, so it has to come before detect().
 * detect() fills the squared difference by the direct or the FFT path, normalises it, chooses a
 * lag and converts that lag into frequency and confidence. Both paths write lags 1 to maxLag of
 * the same array and read window + maxLag samples. The working buffers are overwritten by the next
 * detection.
 */
#include "dsp/pitch/PitchDetector.h"
#include "dsp/CpuFeatures.h"
#include "dsp/pitch/LagSearch.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace zarvik::dsp
{

void PitchDetector::configure (const Config& newConfig)
{
    config = newConfig;
    // Rounding up here and down for minLag keeps both limit frequencies inside the range. At 48000
    // Hz with limits of 60 and 1200 Hz the lags run from 40 to 800, and a default window makes the
    // frame 1600 samples.
    maxLag = (int) std::ceil (config.sampleRate / (double) config.minHz);
    minLag = std::max (2, (int) std::floor (config.sampleRate / (double) config.maxHz));
    window = config.windowSize > 0 ? config.windowSize : maxLag;

    difference.assign ((size_t) maxLag + 1, 0.0f);
    normalised.assign ((size_t) maxLag + 1, 1.0f);

    if (config.useFft)
    {
        fftSize = 1;
        // With maxLag and window both 800 the transform needs at least 2400 points, so fftSize
        // becomes 4096.
        while (fftSize < 2 * maxLag + window)
            fftSize *= 2;

        fft.prepare (fftSize);
        for (auto* v : { &windowPart, &wholeFrame, &correlation })
            v->assign ((size_t) fftSize, 0.0f);
        windowSpectrum.assign ((size_t) fft.getNumBins(), {});
        frameSpectrum.assign ((size_t) fft.getNumBins(), {});
        // One entry more than the frame has samples, because entry i holds the energy of the first
        // i samples.
        energy.assign ((size_t) (window + maxLag + 1), 0.0);
    }
    else
    {
        fftSize = 0;
        fft.prepare (0);
        for (auto* v : { &windowPart, &wholeFrame, &correlation })
            v->clear();
        windowSpectrum.clear();
        frameSpectrum.clear();
        energy.clear();
    }
}

PitchDetector::Result PitchDetector::detect (const float* frame) noexcept
{
    Result result;
    if (maxLag <= 0 || frame == nullptr)
        return result;

    const int W = window, L = maxLag, m = minLag;

    double sumSquares = 0.0;
    for (int j = 0; j < W; ++j)
        sumSquares += (double) frame[j] * (double) frame[j];
    // The level covers the window only, not the maxLag samples after it.
    result.rms = (float) std::sqrt (sumSquares / W);

    if (config.useFft)
        differenceFft (frame);
    else
        differenceDirect (frame);

    normalised[0] = 1.0f;
    // The mean at each lag builds on all shorter ones, so this pass starts at lag 1 even though
    // the search starts at minLag.
    double running = 0.0;
    for (int tau = 1; tau <= L; ++tau)
        normalised[(size_t) tau] = lagsearch::cumulativeMeanStep (difference[(size_t) tau], tau, running);

    int c = -1;
    for (int tau = m; tau <= L; ++tau)
    {
        // The first dip under the threshold wins, not the deepest, since multiples of the period
        // dip as well. The inner loop then walks down to the bottom of that dip.
        if (config.threshold > normalised[(size_t) tau])
        {
            while (tau < L && normalised[(size_t) tau + 1] < normalised[(size_t) tau])
                ++tau;
            c = tau;
            result.voiced = true;
            break;
        }
    }

    // With no lag under the threshold the lowest value in range is taken, the shorter lag on a
    // tie. voiced stays false here, but frequency and confidence are still filled in.
    if (c < 0)
    {
        if (m > L)
        {
            // The range is empty and this lag lies past the arrays, so the steps below test c
            // against L before indexing.
            c = m;
        }
        else
        {
            c = m;
            for (int tau = m + 1; tau <= L; ++tau)
                if (normalised[(size_t) tau] < normalised[(size_t) c])
                    c = tau;
        }
    }

    // The chosen lag may be a fraction of the true period, so twice and then three times the lag
    // are tried.
    if (config.subharmonicCheck && c > 0 && c <= L)
    {
        const float v = normalised[(size_t) c];
        auto searchAround = [&] (int centre) noexcept
        {
            int best = centre;
            for (int k = std::max (m, centre - 2); k <= centre + 2; ++k)
                if (normalised[(size_t) k] < normalised[(size_t) best])
                    best = k;
            return best;
        };
        auto accepts = [&] (int k) noexcept
        {
            // Both margins must hold: for v = 0.10 the longer lag has to be below 0.06, for v =
            // 0.05 below 0.025.
            return normalised[(size_t) k] < v - 0.025f && normalised[(size_t) k] < 0.6f * v;
        };

        // searchAround() has no upper limit of its own; the + 2 here keeps its reach inside the
        // array.
        if (2 * c + 2 <= L)
        {
            const int k2 = searchAround (2 * c);
            if (accepts (k2))
            {
                c = k2;
                result.voiced = true;
            }
            else if (3 * c + 2 <= L)
            {
                const int k3 = searchAround (3 * c);
                if (accepts (k3))
                {
                    c = k3;
                    result.voiced = true;
                }
            }
        }
    }

    // A lag at the short edge may be the slope of a dip outside the range. This comes last so that
    // it also overrides the sub-harmonic step.
    if (c <= m + 1)
        result.voiced = false;

    result.lagSamples = (float) c;
    // The parabola needs a neighbour on each side, so a lag at either end of the range stays
    // whole.
    if (m < c && c < L)
        result.lagSamples = (float) c + lagsearch::parabolaOffset (normalised[(size_t) c - 1], normalised[(size_t) c], normalised[(size_t) c + 1], 1.0e-12f);

    result.frequencyHz = (float) config.sampleRate / result.lagSamples;
    // A normalised value of 0.08 gives 0.92; values above 1 would go negative and are clamped to
    // 0.
    const float conf = c <= L ? 1.0f - normalised[(size_t) c] : 0.0f;
    result.confidence = std::clamp (conf, 0.0f, 1.0f);
    return result;
}

namespace
{
constexpr int lagLanes = 8;

struct TwoLags
{
    static constexpr int width = 2;
    using Floats = float __attribute__ ((vector_size (8)));
    using Sums = double __attribute__ ((vector_size (16)));
};

struct FourLags
{
    static constexpr int width = 4;
    using Floats = float __attribute__ ((vector_size (16)));
    using Sums = double __attribute__ ((vector_size (32)));
};

/** The squared differences of eight lags side by side, as many whole groups of eight as fit up
    to maxLag; returns the first lag left. Each lag's sum still runs over j in order, so every
    value is the one the plain loop gives, but eight sums are in flight instead of one. `Lanes`
    says how many lags a register holds: 2 in the portable build, 4 where 256-bit registers exist. */
template <typename Lanes>
__attribute__ ((always_inline)) inline int differenceInLanes (const float* x, int window, int maxLag, float* difference) noexcept
{
    using Floats = typename Lanes::Floats;
    using Sums = typename Lanes::Sums;
    constexpr int Width = Lanes::width;
    constexpr int registers = lagLanes / Width;

    int tau = 1;
    // For maxLag 686 the groups cover lags 1 to 680 and 681 is returned. The furthest read is
    // x[window + maxLag - 1], the last sample of the frame.
    for (; tau + lagLanes - 1 <= maxLag; tau += lagLanes)
    {
        Sums sum[registers] {};
        for (int j = 0; j < window; ++j)
        {
            const double now = x[j];
            for (int r = 0; r < registers; ++r)
            {
                Floats later;
                // Copied because this address need not be aligned for the vector type.
                std::memcpy (&later, x + j + tau + r * Width, sizeof (later));
                const Sums diff = now - __builtin_convertvector (later, Sums);
                sum[r] += diff * diff;
            }
        }
        for (int r = 0; r < registers; ++r)
            for (int k = 0; k < Width; ++k)
                difference[tau + r * Width + k] = (float) sum[r][k];
    }
    return tau;
}

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
// Wider lanes where the processor has them; no fused multiply-add, so the sums round as above.
__attribute__ ((target ("avx2"))) int differenceInLanesAvx2 (const float* x, int window, int maxLag, float* difference) noexcept
{
    return differenceInLanes<FourLags> (x, window, maxLag, difference);
}

// Set during static initialisation, before which it reads false and selects the portable lanes.
const bool detectorHasAvx2 = cpuHasAvx2 (false);
#endif
} // namespace

void PitchDetector::differenceDirect (const float* x) noexcept
{
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
    int tau = detectorHasAvx2 ? differenceInLanesAvx2 (x, window, maxLag, difference.data())
                              : differenceInLanes<TwoLags> (x, window, maxLag, difference.data());
#else
    int tau = differenceInLanes<TwoLags> (x, window, maxLag, difference.data());
#endif
    // At most seven lags are left for the plain loop.
    for (; tau <= maxLag; ++tau)
    {
        double sum = 0.0;
        for (int j = 0; j < window; ++j)
        {
            const double diff = (double) x[j] - (double) x[j + tau];
            sum += diff * diff;
        }
        difference[(size_t) tau] = (float) sum;
    }
}

void PitchDetector::differenceFft (const float* x) noexcept
{
    const int N = fftSize, W = window, L = maxLag;

    energy[0] = 0.0;
    for (int i = 0; i < W + L; ++i)
        energy[(size_t) i + 1] = energy[(size_t) i] + (double) x[i] * (double) x[i];

    // r(tau) = sum over j < W of x[j] x[j + tau] is the inverse of conj (X) Y, X the spectrum of
    // the window's W samples and Y that of the whole frame, both zero-padded to N >= 2L + W so
    // that no lag up to L wraps around.
    std::copy (x, x + W, windowPart.begin());
    std::copy (x, x + W + L, wholeFrame.begin());
    fft.forward (windowPart.data(), windowSpectrum.data());
    fft.forward (wholeFrame.data(), frameSpectrum.data());
    for (int k = 0; k <= N / 2; ++k)
    {
        const auto a = windowSpectrum[(size_t) k], b = frameSpectrum[(size_t) k];
        // Both bins are copied first, so the product can overwrite frameSpectrum in place.
        frameSpectrum[(size_t) k] = { a.real() * b.real() + a.imag() * b.imag(), a.real() * b.imag() - a.imag() * b.real() };
    }
    fft.inverse (frameSpectrum.data(), correlation.data());

    for (int tau = 1; tau <= L; ++tau)
    {
        const double r = correlation[(size_t) tau];
        // Expands the squared difference: energy of the shifted window, plus energy of the
        // unshifted one, minus twice their correlation.
        const double d = energy[(size_t) (W + tau)] - energy[(size_t) tau] + energy[(size_t) W] - 2.0 * r;
        // For a nearly periodic frame the terms almost cancel, and rounding can leave a small
        // negative value.
        difference[(size_t) tau] = (float) std::max (0.0, d);
    }
}

} // namespace zarvik::dsp
