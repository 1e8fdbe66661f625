/*
 * Measures audio buffers for tests: levels, tones, bands, pitch, delays and the differences
 * between two buffers. Where a length may be left out, resolveLength turns it into a sample count.
 * Peak, RMS and the difference measurements pass their range through measurable, which fails the
 * running test so that they can answer NaN. Tones are read in two ways: gainDbAt and
 * strongestHarmonicHz build on the windowed sum of amplitudeAt, while phaseDelaySamples and
 * residualAfterTone build on the least-squares fit of fitTone. No state is kept between calls.
 */
#include "support/Measure.h"

#include <gtest/gtest.h>
#include <juce_dsp/juce_dsp.h>

#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <utility>
#include <vector>

namespace zarvik::test
{
namespace
{
// A negative length means the rest of the buffer, and one that is too long is cut at its end: from
// sample 900 of 1000, both -1 and 500 give 100. A start past the end gives a negative count, which
// measurable refuses.
int resolveLength (const juce::AudioBuffer<float>& b, int start, int length)
{
    return length < 0 ? b.getNumSamples() - start : juce::jmin (length, b.getNumSamples() - start);
}

constexpr float notANumber = std::numeric_limits<float>::quiet_NaN();

/** Fails the running test when the range holds a sample that is not a finite number: a
    measurement would otherwise skip it (NaN loses every comparison) and pass. */
bool measurable (const juce::AudioBuffer<float>& b, int channel, int start, int n, const char* what)
{
    // The range is checked before the read pointer is taken, so that a bad channel or start is
    // reported instead of read.
    if (channel < 0 || channel >= b.getNumChannels() || start < 0 || n < 0 || start + n > b.getNumSamples())
    {
        ADD_FAILURE() << what << ": channel " << channel << ", samples " << start << ".." << start + n
                      << " lie outside a buffer of " << b.getNumChannels() << " x " << b.getNumSamples();
        return false;
    }
    const auto* x = b.getReadPointer (channel);
    for (int i = start; i < start + n; ++i)
        if (! std::isfinite (x[i]))
        {
            ADD_FAILURE() << what << ": sample " << i << " of channel " << channel << " is " << x[i];
            return false;
        }
    return true;
}
} // namespace

float peak (const juce::AudioBuffer<float>& b, int channel, int start, int length)
{
    const int n = resolveLength (b, start, length);
    if (! measurable (b, channel, start, n, "peak"))
        return notANumber;
    return b.getMagnitude (channel, start, n);
}

float rms (const juce::AudioBuffer<float>& b, int channel, int start, int length)
{
    const int n = resolveLength (b, start, length);
    if (! measurable (b, channel, start, n, "rms"))
        return notANumber;
    return b.getRMSLevel (channel, start, n);
}

// Gains at or below -200 dB read as -200, so silence gives a finite number that can be subtracted
// and compared.
float toDb (float gain) { return juce::Decibels::gainToDecibels (gain, -200.0f); }

float amplitudeAt (const juce::AudioBuffer<float>& b, int channel, double sampleRate, double hz, int start, int length)
{
    const int n = resolveLength (b, start, length);
    const auto* x = b.getReadPointer (channel, start);
    double re = 0.0, im = 0.0;
    // Radians per sample. The phase counts from the start of the range, which does not matter here
    // as only the magnitude is used.
    const double w = 2.0 * juce::MathConstants<double>::pi * hz / sampleRate;
    for (int i = 0; i < n; ++i)
    {
        // Hann window keeps leakage from other components out of the bin.
        const double win = 0.5 - 0.5 * std::cos (2.0 * juce::MathConstants<double>::pi * i / (n - 1));
        re += win * x[i] * std::cos (w * i);
        im -= win * x[i] * std::sin (w * i);
    }
    // The Hann window sums to about n / 2, and a sinusoid puts half its amplitude into the bin.
    // With amplitude 0.5 over 1000 samples the magnitude is about 125, and 2 * 125 / 500 gives 0.5
    // again.
    return (float) (2.0 * std::sqrt (re * re + im * im) / (0.5 * n));
}

float gainDbAt (const juce::AudioBuffer<float>& in, const juce::AudioBuffer<float>& out, int channel, double sampleRate, double hz, int start, int length)
{
    // Because of the floor in toDb, silence in both buffers reads as 0 dB, and a silent output
    // against an input at -6 dB reads as -194 dB.
    return toDb (amplitudeAt (out, channel, sampleRate, hz, start, length))
           - toDb (amplitudeAt (in, channel, sampleRate, hz, start, length));
}

float bandPowerDb (const juce::AudioBuffer<float>& b, int channel, double sampleRate, double loHz, double hiHz, int start, int length)
{
    constexpr int order = 12;
    constexpr int size = 1 << order;
    const int n = resolveLength (b, start, length);
    const auto* x = b.getReadPointer (channel, start);
    juce::dsp::FFT fft (order);
    std::vector<float> work (2 * size);
    // Rounded inwards, so only bins inside the band count. At 48000 Hz a bin is about 11.72 Hz
    // wide, and 1000..2000 Hz takes bins 86 to 170.
    const int firstBin = juce::jmax (0, (int) std::ceil (loHz * size / sampleRate));
    const int lastBin = juce::jmin (size / 2, (int) std::floor (hiHz * size / sampleRate));

    double sum = 0.0;
    int segments = 0;
    // Segments overlap by half. The first is always taken, padded with zeros when the range is
    // shorter, but later ones must fit whole: 10000 samples give segments at 0, 2048 and 4096, and
    // the samples from 8192 on are not read.
    for (int s = 0; s == 0 || s + size <= n; s += size / 2)
    {
        // The transform works in place and leaves its result here, so the whole array is cleared
        // for each segment.
        std::fill (work.begin(), work.end(), 0.0f);
        for (int i = 0; i < size && s + i < n; ++i)
            work[(size_t) i] = x[s + i] * (float) (0.5 - 0.5 * std::cos (2.0 * juce::MathConstants<double>::pi * i / size));
        fft.performFrequencyOnlyForwardTransform (work.data());
        for (int k = firstBin; k <= lastBin; ++k)
            sum += (double) work[(size_t) k] * work[(size_t) k];
        ++segments;
    }
    const int binCount = juce::jmax (1, lastBin - firstBin + 1);
    // The small term keeps the logarithm finite: silence reads as -300 dB.
    return (float) (10.0 * std::log10 (sum / (segments * binCount) + 1.0e-30));
}

int estimateLatency (const juce::AudioBuffer<float>& in, const juce::AudioBuffer<float>& out, int channel, int maxLag)
{
    const int n = juce::jmin (in.getNumSamples(), out.getNumSamples());
    const auto* a = in.getReadPointer (channel);
    const auto* b = out.getReadPointer (channel);
    int best = 0;
    double bestScore = -1.0e300;
    // The sums are not normalised for the shrinking overlap, and their sign counts, so an output
    // with inverted polarity scores negative at its true delay.
    for (int lag = 0; lag <= maxLag && lag < n; ++lag)
    {
        double s = 0.0;
        for (int i = 0; i + lag < n; ++i)
            s += (double) a[i] * b[i + lag];
        // A strict comparison keeps the shortest lag among equals, so silence gives 0.
        if (s > bestScore)
        {
            bestScore = s;
            best = lag;
        }
    }
    return best;
}

double estimatePitchHz (const juce::AudioBuffer<float>& b, int channel, double sampleRate, int start, int length, double minHz, double maxHz)
{
    const int n = resolveLength (b, start, length);
    const auto* x = b.getReadPointer (channel, start);
    // At 48000 Hz the default limits of 60 and 1000 Hz give lags 48 to 800. The lower bound of 2
    // keeps the neighbour below the best lag clear of d[0], and the cap at n / 2 leaves at least
    // half the range to compare.
    const int minLag = juce::jmax (2, (int) (sampleRate / maxHz));
    const int maxLag = juce::jmin (n / 2, (int) (sampleRate / minHz));

    double energy = 0.0;
    for (int i = 0; i < n; ++i)
        energy += (double) x[i] * x[i];
    // Near silence has no pitch, and 0 stands for unvoiced.
    if (energy <= 1.0e-9)
        return 0.0;

    // Normalised difference function (as in YIN) with parabolic refinement.
    std::vector<double> d ((size_t) maxLag + 2, 0.0);
    double running = 0.0;
    d[0] = 1.0;
    // Goes one lag past maxLag, because the refinement reads the neighbour on each side of the
    // best lag.
    for (int lag = 1; lag <= maxLag + 1; ++lag)
    {
        double s = 0.0;
        for (int i = 0; i + lag < n; ++i)
        {
            const double diff = (double) x[i] - x[i + lag];
            s += diff * diff;
        }
        running += s;
        // Each difference is divided by the mean of all up to its lag. Very short lags, where a
        // signal resembles itself anyway, thus stay near 1 instead of looking like a period.
        d[(size_t) lag] = running > 0.0 ? s * lag / running : 1.0;
    }
    int best = -1;
    for (int lag = minLag; lag <= maxLag; ++lag)
    {
        // Takes the first dip below the threshold, not the deepest, since multiples of the period
        // dip as well and would read as a pitch an octave or more too low. The inner loop then
        // walks down to the bottom of that dip.
        if (d[(size_t) lag] < 0.15)
        {
            while (lag + 1 <= maxLag && d[(size_t) lag + 1] < d[(size_t) lag])
                ++lag;
            best = lag;
            break;
        }
    }
    if (best < 0)
        return 0.0;
    const double a0 = d[(size_t) best - 1], a1 = d[(size_t) best], a2 = d[(size_t) best + 1];
    const double denom = a0 - 2.0 * a1 + a2;
    // Places the minimum of a parabola through the three points. Values 0.04, 0.01 and 0.02 around
    // lag 100 give 0.5 * 0.02 / 0.04 = 0.25, so a lag of 100.25 and, at 48000 Hz, about 478.8 Hz.
    // A flat curve keeps the whole lag.
    const double offset = std::abs (denom) > 1.0e-12 ? juce::jlimit (-0.5, 0.5, 0.5 * (a0 - a2) / denom) : 0.0;
    return sampleRate / (best + offset);
}

namespace
{
/** Least-squares cosine and sine amplitudes and offset of `hz` over the range. */
std::array<double, 3> fitTone (const juce::AudioBuffer<float>& b, int channel, double sampleRate, double hz, int start, int n)
{
    const auto* x = b.getReadPointer (channel, start);
    const double w = 2.0 * juce::MathConstants<double>::pi * hz / sampleRate;
    // One row per unknown: three columns of basis products, then the products with the signal as
    // the right-hand side.
    double m[3][4] {};
    for (int i = 0; i < n; ++i)
    {
        const double basis[3] { std::cos (w * i), std::sin (w * i), 1.0 };
        for (int r = 0; r < 3; ++r)
        {
            for (int c = 0; c < 3; ++c)
                m[r][c] += basis[r] * basis[c];
            m[r][3] += basis[r] * x[i];
        }
    }
    // Gauss-Jordan on the 3x3 normal equations; the basis is well conditioned away from DC.
    for (int p = 0; p < 3; ++p)
    {
        // The row with the largest entry in this column is moved up, which avoids dividing by a
        // small or zero pivot.
        int pivot = p;
        for (int r = p + 1; r < 3; ++r)
            if (std::abs (m[r][p]) > std::abs (m[pivot][p]))
                pivot = r;
        std::swap (m[p], m[pivot]);
        for (int r = 0; r < 3; ++r)
            if (r != p && m[p][p] != 0.0)
            {
                const double f = m[r][p] / m[p][p];
                for (int c = p; c < 4; ++c)
                    m[r][c] -= f * m[p][c];
            }
    }
    // Only the diagonal is left by now, so each unknown is its right-hand side over its own pivot.
    return { m[0][3] / m[0][0], m[1][3] / m[1][1], m[2][3] / m[2][2] };
}
} // namespace

double phaseDelaySamples (const juce::AudioBuffer<float>& in, const juce::AudioBuffer<float>& out, int channel, double sampleRate, double hz, int start, int length)
{
    const int n = resolveLength (in, start, length);
    // Both fits cover the same start and count, so their phases refer to the same instant and can
    // be subtracted.
    const auto a = fitTone (in, channel, sampleRate, hz, start, n);
    const auto b = fitTone (out, channel, sampleRate, hz, start, n);
    // c cos + s sin = r cos (w i - phi) with phi = atan2 (s, c); a delay adds to phi.
    double delayRadians = std::atan2 (b[1], b[0]) - std::atan2 (a[1], a[0]);
    const double twoPi = 2.0 * juce::MathConstants<double>::pi;
    // Whole periods cannot be told apart from the phase. At 48000 Hz a 1000 Hz tone has a period
    // of 48 samples, so a delay of 50 reads as 2, and an output that leads by 1 reads as 47.
    delayRadians = std::fmod (delayRadians, twoPi);
    if (delayRadians < 0.0)
        delayRadians += twoPi;
    return delayRadians * sampleRate / (twoPi * hz);
}

float residualAfterTone (const juce::AudioBuffer<float>& b, int channel, double sampleRate, double hz, int start, int length)
{
    const int n = resolveLength (b, start, length);
    const auto fit = fitTone (b, channel, sampleRate, hz, start, n);
    const auto* x = b.getReadPointer (channel, start);
    const double w = 2.0 * juce::MathConstants<double>::pi * hz / sampleRate;
    double sum = 0.0;
    for (int i = 0; i < n; ++i)
    {
        // The same phase origin as in fitTone, at the start of the range; with another one the
        // fitted tone would not cancel.
        const double r = x[i] - fit[0] * std::cos (w * i) - fit[1] * std::sin (w * i) - fit[2];
        sum += r * r;
    }
    return n > 0 ? (float) std::sqrt (sum / n) : 0.0f;
}

double strongestHarmonicHz (const juce::AudioBuffer<float>& b, int channel, double sampleRate, double f0, double loHz, double hiHz, int start, int length)
{
    double bestHz = 0.0;
    float best = -1.0f;
    // f0 is also the step, so it must be above 0 for the loop to end. With f0 = 200 and a band of
    // 500..1000 Hz it measures 600, 800 and 1000; a band without a harmonic gives 0.
    for (double hz = f0; hz <= hiHz; hz += f0)
    {
        if (hz < loHz)
            continue;
        const float a = amplitudeAt (b, channel, sampleRate, hz, start, length);
        if (a > best)
        {
            best = a;
            bestHz = hz;
        }
    }
    return bestHz;
}

double fractionOnNotes (const juce::AudioBuffer<float>& b, int channel, double sampleRate, int start)
{
    int on = 0, total = 0;
    // The windows do not overlap, and a remainder shorter than 2048 samples is left out.
    for (int from = start; from + 2048 <= b.getNumSamples(); from += 2048)
    {
        const double hz = estimatePitchHz (b, channel, sampleRate, from, 2048);
        if (hz <= 0.0)
            continue;
        // On this scale a semitone is 1 and A4 is 69. A pitch of 442 Hz gives about 69.08 and
        // counts as on the note, while 443 Hz gives about 69.12 and does not.
        const double note = 69.0 + 12.0 * std::log2 (hz / 440.0);
        on += std::abs (note - std::round (note)) < 0.1 ? 1 : 0;
        ++total;
    }
    // Unvoiced windows count neither way, and a signal without a voiced window scores 0.
    return total > 0 ? (double) on / total : 0.0;
}

// Only answers the question; unlike measurable, it does not fail the running test.
bool allFinite (const juce::AudioBuffer<float>& b)
{
    for (int ch = 0; ch < b.getNumChannels(); ++ch)
        for (int i = 0; i < b.getNumSamples(); ++i)
            if (! std::isfinite (b.getSample (ch, i)))
                return false;
    return true;
}

namespace
{
/** Power spectrum of a channel, zero-padded to `size` (a power of two). */
std::vector<float> powerSpectrum (const juce::AudioBuffer<float>& b, int channel, int order)
{
    const int size = 1 << order;
    // The transform needs twice its size as working space; only bins 0 to size / 2 are kept
    // afterwards.
    std::vector<float> data ((size_t) size * 2, 0.0f);
    std::memcpy (data.data(), b.getReadPointer (channel), sizeof (float) * (size_t) juce::jmin (size, b.getNumSamples()));
    juce::dsp::FFT (order).performFrequencyOnlyForwardTransform (data.data(), true);
    data.resize ((size_t) size / 2 + 1);
    for (auto& v : data)
        v *= v;
    return data;
}
} // namespace

float sweepGainDbAt (const juce::AudioBuffer<float>& in, const juce::AudioBuffer<float>& out, int channel, double sampleRate, double hz)
{
    // The smallest power of two that holds the longer buffer, such as order 16 (65536) for 48000
    // samples. Both spectra use it, so their bins line up even when the output is longer than the
    // input.
    int order = 1;
    while ((1 << order) < juce::jmax (in.getNumSamples(), out.getNumSamples()))
        ++order;
    const auto x = powerSpectrum (in, channel, order);
    const auto y = powerSpectrum (out, channel, order);
    const double binHz = sampleRate / (1 << order);
    // Rounded outwards, so that a narrow band at a low frequency still holds a bin, and kept clear
    // of the DC bin. For 1000 Hz at 48000 Hz and order 16 the band is bins 1288 to 1447.
    const auto lo = (size_t) juce::jmax (1.0, std::floor (hz * std::pow (2.0, -1.0 / 12.0) / binHz));
    const auto hi = (size_t) juce::jmin ((double) x.size() - 1.0, std::ceil (hz * std::pow (2.0, 1.0 / 12.0) / binHz));
    double ex = 0.0, ey = 0.0;
    for (size_t k = lo; k <= hi; ++k)
    {
        ex += x[k];
        ey += y[k];
    }
    // Without input energy there is no ratio, so -200 is returned; the lower limit on the output
    // energy avoids the logarithm of 0.
    return ex > 0.0 ? (float) (10.0 * std::log10 (juce::jmax (ey, 1.0e-30) / ex)) : -200.0f;
}

int impulseLatency (const juce::AudioBuffer<float>& b, int channel)
{
    const auto* x = b.getReadPointer (channel);
    int best = 0;
    // On a tie the earliest sample wins, and a silent channel gives 0.
    for (int i = 1; i < b.getNumSamples(); ++i)
        if (std::abs (x[i]) > std::abs (x[best]))
            best = i;
    return best;
}

double impulseDelaySamples (const juce::AudioBuffer<float>& b, int channel, int impulseAt)
{
    const auto* x = b.getReadPointer (channel);
    const int n = b.getNumSamples();
    int best = impulseAt;
    // Samples before impulseAt cannot be chosen as the peak, though the curve below still reads
    // them as neighbours.
    for (int i = impulseAt; i < n; ++i)
    {
        if (! std::isfinite (x[i]))
            return std::numeric_limits<double>::quiet_NaN();
        if (std::abs (x[i]) > std::abs (x[best]))
            best = i;
    }

    // The band-limited curve through the samples (Welch-windowed sinc over 48 samples each
    // side), searched for its largest magnitude within a sample of the largest sample.
    const auto curve = [&] (double t)
    {
        double sum = 0.0;
        for (int k = juce::jmax (0, best - 48); k <= juce::jmin (n - 1, best + 48); ++k)
        {
            // t strays at most one sample from best, so the distance reaches at most 49, where the
            // window is 0 and has not yet turned negative.
            const double d = t - k, r = d / 49.0;
            const double window = 1.0 - r * r; // Welch window
            const double sinc = std::abs (d) < 1.0e-12 ? 1.0 : std::sin (juce::MathConstants<double>::pi * d) / (juce::MathConstants<double>::pi * d);
            sum += x[k] * sinc * window;
        }
        return std::abs (sum);
    };
    double at = best, height = curve (at);
    // The step of 0.0005 samples sets the resolution. Starting from the largest sample, the point
    // moves only for a strictly higher curve.
    for (double t = best - 1.0; t <= best + 1.0; t += 0.0005)
        if (const double h = curve (t); h > height)
            height = h, at = t;
    return at - impulseAt;
}

float truePeak4x (const juce::AudioBuffer<float>& b, int channel, int start, int length)
{
    constexpr int half = 32; // taps each side of a point between samples
    const int n = resolveLength (b, start, length);
    const auto* x = b.getReadPointer (channel);
    const int total = b.getNumSamples();

    // Kaiser-windowed sinc (beta 9) for the points a quarter, a half and three quarters on.
    std::array<std::array<double, 2 * half>, 3> taps {};
    const double beta = 9.0;
    // Power series of the modified Bessel function I0, which shapes the Kaiser window. For
    // arguments up to beta the terms shrink once k passes 4.5, so 39 of them are ample.
    const auto besselI0 = [] (double v)
    {
        double sum = 1.0, term = 1.0;
        for (int k = 1; k < 40; ++k)
        {
            term *= (v / (2.0 * k)) * (v / (2.0 * k));
            sum += term;
        }
        return sum;
    };
    for (int phase = 1; phase <= 3; ++phase)
        for (int k = 0; k < 2 * half; ++k)
        {
            // For phase 1, k = 31 gives -0.25 and k = 32 gives 0.75. The offset is never a whole
            // number, so the division by pt below cannot meet 0.
            const double t = (k - half + 1) - phase * 0.25; // sample offset from the point
            const double r = t / (half + 0.5);
            const double window = besselI0 (beta * std::sqrt (juce::jmax (0.0, 1.0 - r * r))) / besselI0 (beta);
            const double pt = juce::MathConstants<double>::pi * t;
            taps[(size_t) phase - 1][(size_t) k] = window * std::sin (pt) / pt;
        }

    float result = 0.0f;
    for (int i = start; i < start + n; ++i)
    {
        if (! std::isfinite (x[i]))
            return std::numeric_limits<float>::quiet_NaN();
        // The samples themselves are the fourth phase and need no filter.
        result = juce::jmax (result, std::abs (x[i]));
        for (const auto& set : taps)
        {
            double acc = 0.0;
            // Neighbours outside the requested range are read too, so a range cut from a longer
            // signal gets no false edges. Beyond the ends of the buffer the signal counts as 0.
            for (int k = 0; k < 2 * half; ++k)
                if (const int j = i + k - half + 1; j >= 0 && j < total)
                    acc += set[(size_t) k] * x[j];
            result = juce::jmax (result, (float) std::abs (acc));
        }
    }
    return result;
}

bool bitExact (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
{
    if (a.getNumChannels() != b.getNumChannels() || a.getNumSamples() != b.getNumSamples())
        return false;
    // Comparing bytes makes 0.0 and -0.0 differ, while NaNs with the same bits count as equal.
    for (int ch = 0; ch < a.getNumChannels(); ++ch)
        if (std::memcmp (a.getReadPointer (ch), b.getReadPointer (ch), sizeof (float) * (size_t) a.getNumSamples()) != 0)
            return false;
    return true;
}

float maxAbsDifference (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
{
    if (a.getNumChannels() != b.getNumChannels() || a.getNumSamples() != b.getNumSamples())
    {
        ADD_FAILURE() << "maxAbsDifference: buffers of " << a.getNumChannels() << " x " << a.getNumSamples() << " and "
                      << b.getNumChannels() << " x " << b.getNumSamples() << " differ in shape";
        return notANumber;
    }
    return maxDifference (a, b, 0, a.getNumSamples());
}

// The length is taken as given, without resolveLength, so a negative one fails the test. Channel
// counts must match but sample counts need not, as long as the range lies inside both buffers.
float maxDifference (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b, int start, int length)
{
    if (a.getNumChannels() != b.getNumChannels())
    {
        ADD_FAILURE() << "maxDifference: buffers of " << a.getNumChannels() << " and " << b.getNumChannels() << " channels";
        return notANumber;
    }
    float worst = 0.0f;
    for (int ch = 0; ch < a.getNumChannels(); ++ch)
    {
        if (! measurable (a, ch, start, length, "maxDifference") || ! measurable (b, ch, start, length, "maxDifference"))
            return notANumber;
        for (int i = start; i < start + length; ++i)
            worst = juce::jmax (worst, std::abs (a.getSample (ch, i) - b.getSample (ch, i)));
    }
    return worst;
}

} // namespace zarvik::test
