#include "support/Measure.h"

#include <juce_dsp/juce_dsp.h>

#include <cmath>
#include <cstring>
#include <vector>

namespace zarvik::test
{
namespace
{
int resolveLength (const juce::AudioBuffer<float>& b, int start, int length)
{
    return length < 0 ? b.getNumSamples() - start : juce::jmin (length, b.getNumSamples() - start);
}
} // namespace

float peak (const juce::AudioBuffer<float>& b, int channel, int start, int length)
{
    return b.getMagnitude (channel, start, resolveLength (b, start, length));
}

float rms (const juce::AudioBuffer<float>& b, int channel, int start, int length)
{
    return b.getRMSLevel (channel, start, resolveLength (b, start, length));
}

float toDb (float gain) { return juce::Decibels::gainToDecibels (gain, -200.0f); }

float amplitudeAt (const juce::AudioBuffer<float>& b, int channel, double sampleRate, double hz, int start, int length)
{
    const int n = resolveLength (b, start, length);
    const auto* x = b.getReadPointer (channel, start);
    double re = 0.0, im = 0.0;
    const double w = 2.0 * juce::MathConstants<double>::pi * hz / sampleRate;
    for (int i = 0; i < n; ++i)
    {
        // Hann window keeps leakage from other components out of the bin.
        const double win = 0.5 - 0.5 * std::cos (2.0 * juce::MathConstants<double>::pi * i / (n - 1));
        re += win * x[i] * std::cos (w * i);
        im -= win * x[i] * std::sin (w * i);
    }
    return (float) (2.0 * std::sqrt (re * re + im * im) / (0.5 * n));
}

float gainDbAt (const juce::AudioBuffer<float>& in, const juce::AudioBuffer<float>& out, int channel, double sampleRate, double hz, int start, int length)
{
    return toDb (amplitudeAt (out, channel, sampleRate, hz, start, length))
           - toDb (amplitudeAt (in, channel, sampleRate, hz, start, length));
}

int estimateLatency (const juce::AudioBuffer<float>& in, const juce::AudioBuffer<float>& out, int channel, int maxLag)
{
    const int n = juce::jmin (in.getNumSamples(), out.getNumSamples());
    const auto* a = in.getReadPointer (channel);
    const auto* b = out.getReadPointer (channel);
    int best = 0;
    double bestScore = -1.0e300;
    for (int lag = 0; lag <= maxLag && lag < n; ++lag)
    {
        double s = 0.0;
        for (int i = 0; i + lag < n; ++i)
            s += (double) a[i] * b[i + lag];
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
    const int minLag = juce::jmax (2, (int) (sampleRate / maxHz));
    const int maxLag = juce::jmin (n / 2, (int) (sampleRate / minHz));

    double energy = 0.0;
    for (int i = 0; i < n; ++i)
        energy += (double) x[i] * x[i];
    if (energy <= 1.0e-9)
        return 0.0;

    // Normalised difference function (as in YIN) with parabolic refinement.
    std::vector<double> d ((size_t) maxLag + 2, 0.0);
    double running = 0.0;
    d[0] = 1.0;
    for (int lag = 1; lag <= maxLag + 1; ++lag)
    {
        double s = 0.0;
        for (int i = 0; i + lag < n; ++i)
        {
            const double diff = (double) x[i] - x[i + lag];
            s += diff * diff;
        }
        running += s;
        d[(size_t) lag] = running > 0.0 ? s * lag / running : 1.0;
    }
    int best = -1;
    for (int lag = minLag; lag <= maxLag; ++lag)
    {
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
    const double offset = std::abs (denom) > 1.0e-12 ? juce::jlimit (-0.5, 0.5, 0.5 * (a0 - a2) / denom) : 0.0;
    return sampleRate / (best + offset);
}

double strongestHarmonicHz (const juce::AudioBuffer<float>& b, int channel, double sampleRate, double f0, double loHz, double hiHz, int start, int length)
{
    double bestHz = 0.0;
    float best = -1.0f;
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
    int order = 1;
    while ((1 << order) < juce::jmax (in.getNumSamples(), out.getNumSamples()))
        ++order;
    const auto x = powerSpectrum (in, channel, order);
    const auto y = powerSpectrum (out, channel, order);
    const double binHz = sampleRate / (1 << order);
    const auto lo = (size_t) juce::jmax (1.0, std::floor (hz * std::pow (2.0, -1.0 / 12.0) / binHz));
    const auto hi = (size_t) juce::jmin ((double) x.size() - 1.0, std::ceil (hz * std::pow (2.0, 1.0 / 12.0) / binHz));
    double ex = 0.0, ey = 0.0;
    for (size_t k = lo; k <= hi; ++k)
    {
        ex += x[k];
        ey += y[k];
    }
    return ex > 0.0 ? (float) (10.0 * std::log10 (juce::jmax (ey, 1.0e-30) / ex)) : -200.0f;
}

int impulseLatency (const juce::AudioBuffer<float>& b, int channel)
{
    const auto* x = b.getReadPointer (channel);
    int best = 0;
    for (int i = 1; i < b.getNumSamples(); ++i)
        if (std::abs (x[i]) > std::abs (x[best]))
            best = i;
    return best;
}

bool bitExact (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
{
    if (a.getNumChannels() != b.getNumChannels() || a.getNumSamples() != b.getNumSamples())
        return false;
    for (int ch = 0; ch < a.getNumChannels(); ++ch)
        if (std::memcmp (a.getReadPointer (ch), b.getReadPointer (ch), sizeof (float) * (size_t) a.getNumSamples()) != 0)
            return false;
    return true;
}

float maxAbsDifference (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
{
    float worst = 0.0f;
    for (int ch = 0; ch < juce::jmin (a.getNumChannels(), b.getNumChannels()); ++ch)
        for (int i = 0; i < juce::jmin (a.getNumSamples(), b.getNumSamples()); ++i)
            worst = juce::jmax (worst, std::abs (a.getSample (ch, i) - b.getSample (ch, i)));
    return worst;
}

} // namespace zarvik::test
