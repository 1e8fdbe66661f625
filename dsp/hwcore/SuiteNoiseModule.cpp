#include "dsp/hwcore/SuiteNoiseModule.h"

#include <algorithm>
#include <cmath>

namespace zarvik::dsp
{
namespace
{
constexpr double twoPi = 2.0 * juce::MathConstants<double>::pi;

/** Dot product with eight running sums, so the compiler can vectorise it without reassociating. */
inline void dotPair (const float* a, const float* b, const float* x, int n, float& outA, float& outB) noexcept
{
    float sa[8] = {}, sb[8] = {};
    int m = 0;
    for (; m + 8 <= n; m += 8)
        for (int k = 0; k < 8; ++k)
        {
            sa[k] += a[m + k] * x[m + k];
            sb[k] += b[m + k] * x[m + k];
        }
    for (; m < n; ++m)
    {
        sa[0] += a[m] * x[m];
        sb[0] += b[m] * x[m];
    }
    outA = ((sa[0] + sa[1]) + (sa[2] + sa[3])) + ((sa[4] + sa[5]) + (sa[6] + sa[7]));
    outB = ((sb[0] + sb[1]) + (sb[2] + sb[3])) + ((sb[4] + sb[5]) + (sb[6] + sb[7]));
}
} // namespace

//==============================================================================
void SpectralDenoiser::prepare (double newSampleRate, int numChannels)
{
    sampleRate = newSampleRate > 1.0 ? newSampleRate : 48000.0;
    channels = juce::jlimit (1, 2, numChannels);

    frameSize = sampleRate <= 50000.0 ? 1024 : (sampleRate <= 100000.0 ? 2048 : 4096);
    hop = frameSize / 4;
    bins = frameSize / 2 + 1;
    half = frameSize / 2;
    const int N = frameSize;

    window.assign ((size_t) N, 0.0f);
    double power = 0.0;
    for (int i = 0; i < N; ++i)
    {
        window[(size_t) i] = (float) (0.5 - 0.5 * std::cos (twoPi * i / N));
        power += (double) window[(size_t) i] * window[(size_t) i];
    }
    inverseWindowPower = (float) (1.0 / power);

    bitReversal.assign ((size_t) N, 0);
    int bits = 0;
    while ((1 << bits) < N)
        ++bits;
    for (int i = 0; i < N; ++i)
    {
        int r = 0;
        for (int b = 0; b < bits; ++b)
            if (i & (1 << b))
                r |= 1 << (bits - 1 - b);
        bitReversal[(size_t) i] = r;
    }

    cosTable.assign ((size_t) half, 0.0f);
    sinTable.assign ((size_t) half, 0.0f);
    for (int i = 0; i < half; ++i)
    {
        cosTable[(size_t) i] = (float) std::cos (twoPi * i / N);
        sinTable[(size_t) i] = (float) std::sin (twoPi * i / N);
    }

    // The tail of the kernel fades out so that cutting the minimum-phase response to half a frame
    // does not leave a step.
    const int taperLength = N / 8;
    kernelTaper.assign ((size_t) half, 1.0f);
    for (int i = 0; i < taperLength; ++i)
        kernelTaper[(size_t) (half - taperLength + i)] =
            (float) (0.5 + 0.5 * std::cos ((i + 1) * juce::MathConstants<double>::pi / taperLength));

    spectrum.assign ((size_t) (4 * N), 0.0f);
    framePower.assign ((size_t) bins, 0.0f);
    smoothedPower.assign ((size_t) bins, 0.0f);
    noiseFloor.assign ((size_t) bins, -120.0f);
    gainDb.assign ((size_t) bins, 0.0f);
    linearGain.assign ((size_t) bins, 1.0f);
    smoothedGain.assign ((size_t) bins, 0.0f);
    kernelX.assign ((size_t) half, 0.0f);
    kernelY.assign ((size_t) half, 0.0f);
    for (int ch = 0; ch < 2; ++ch)
    {
        frame[ch].assign ((size_t) N, 0.0f);
        delayLine[ch].assign ((size_t) N, 0.0f);
    }

    const double t = hop / sampleRate;
    levelSmoothing = (float) std::exp (-t / 0.02);
    noiseFall = (float) (1.0 - std::exp (-t / 0.15));
    noiseRise = (float) (1.0 - std::exp (-t / 2.0));
    noiseRiseLimit = (float) (4.0 * t);
    gainOpening = (float) std::exp (-t / 0.005);
    gainClosing = (float) std::exp (-t / 0.15);
    amountSmoothing = (float) (1.0 - std::exp (-t / 0.05));
    listenSmoothing = (float) (1.0 - std::exp (-1.0 / (0.008 * sampleRate)));

    reset();
}

void SpectralDenoiser::releaseBuffers()
{
    for (auto* v : { &window, &kernelTaper, &cosTable, &sinTable, &spectrum, &framePower, &smoothedPower, &noiseFloor,
                     &gainDb, &linearGain, &smoothedGain, &kernelX, &kernelY, &frame[0], &frame[1],
                     &delayLine[0], &delayLine[1] })
        std::vector<float>().swap (*v);
    std::vector<std::int32_t>().swap (bitReversal);
    currentKernel = nextKernel = nullptr;
    frameSize = hop = bins = half = 0;
}

void SpectralDenoiser::setIdentity (float* kernel) const noexcept
{
    std::fill (kernel, kernel + half, 0.0f);
    kernel[0] = 1.0f;
}

void SpectralDenoiser::reset() noexcept
{
    if (frameSize == 0)
        return;

    for (int ch = 0; ch < 2; ++ch)
    {
        std::fill (frame[ch].begin(), frame[ch].end(), 0.0f);
        std::fill (delayLine[ch].begin(), delayLine[ch].end(), 0.0f);
    }
    std::fill (smoothedPower.begin(), smoothedPower.end(), 0.0f);
    std::fill (noiseFloor.begin(), noiseFloor.end(), -120.0f);
    std::fill (gainDb.begin(), gainDb.end(), 0.0f);
    std::fill (linearGain.begin(), linearGain.end(), 1.0f);

    setIdentity (kernelX.data());
    setIdentity (kernelY.data());
    currentKernel = kernelX.data();
    nextKernel = kernelY.data();
    currentIsIdentity = nextIsIdentity = true;

    noiseInitialised = amountInitialised = false;
    sampleInHop = linePosition = warmUpHops = silenceHold = 0;
    hopEnergy = 0.0f;
    listenMix = 0.0f;
    reductionDb = 0.0f;
}

//==============================================================================
void SpectralDenoiser::process (float* const* io, int numChannels, int numSamples, float amountPercent, bool listen) noexcept
{
    if (io == nullptr || numChannels < 1 || frameSize == 0)
        return;

    targetAmount = juce::jlimit (0.0f, 1.0f, amountPercent * 0.01f);
    if (! amountInitialised)
    {
        smoothedAmount = targetAmount;
        amountInitialised = true;
    }

    const int processed = juce::jmin (channels, numChannels);
    const float listenTarget = listen ? 1.0f : 0.0f;
    const int N = frameSize;

    for (int i = 0; i < numSamples; ++i)
    {
        listenMix += (listenTarget - listenMix) * listenSmoothing;
        linePosition = linePosition == 0 ? half - 1 : linePosition - 1;
        const int c = sampleInHop + 1;
        const bool passThrough = currentIsIdentity && nextIsIdentity;
        const float fade = (float) c / (float) hop;

        for (int ch = 0; ch < processed; ++ch)
        {
            float d = io[ch][i];
            if (! std::isfinite (d))
                d = 0.0f;

            frame[ch][(size_t) (N - hop + sampleInHop)] = d;
            auto* line = delayLine[ch].data();
            line[linePosition] = d;
            line[linePosition + half] = d;
            hopEnergy += d * d;

            float j = d;
            if (! passThrough)
            {
                float ha = 0.0f, hb = 0.0f;
                dotPair (currentKernel, nextKernel, line + linePosition, half, ha, hb);
                j = ha + fade * (hb - ha);
                if (! std::isfinite (j))
                    j = 0.0f;
            }
            // Skipping the mix when listen is off keeps a pass-through exact even with denormals flushed.
            io[ch][i] = listenMix == 0.0f ? j : j + listenMix * (d - 2.0f * j);
        }

        sampleInHop = c;
        if (c >= hop)
        {
            sampleInHop = 0;
            if (hopEnergy < (float) hop * 1.0e-12f)
                silenceHold = N / hop + 1;
            hopEnergy = 0.0f;
            std::swap (currentKernel, nextKernel);
            currentIsIdentity = nextIsIdentity;
            analyseHop (processed);
        }
    }

    // Settled smoothers land on their targets instead of creeping through denormals.
    if (std::abs (listenTarget - listenMix) < 1.0e-6f)
        listenMix = listenTarget;
}

void SpectralDenoiser::analyseHop (int processedChannels) noexcept
{
    const int N = frameSize;
    smoothedAmount += (targetAmount - smoothedAmount) * amountSmoothing;
    if (std::abs (targetAmount - smoothedAmount) < 1.0e-6f)
        smoothedAmount = targetAmount;

    for (int ch = 0; ch < processedChannels; ++ch)
    {
        float* re = spectrum.data() + 2 * ch * N;
        float* im = re + N;
        auto& f = frame[ch];
        for (int i = 0; i < N; ++i)
            re[i] = f[(size_t) i] * window[(size_t) i];
        std::fill (im, im + N, 0.0f);
        fft (re, im, false);
        std::copy (f.begin() + hop, f.end(), f.begin());
    }

    if (silenceHold > 0)
    {
        // Silence says nothing about the noise: keep the filter as it is.
        --silenceHold;
        std::copy (currentKernel, currentKernel + half, nextKernel);
        nextIsIdentity = currentIsIdentity;
        return;
    }

    if (warmUpHops < N / hop)
    {
        ++warmUpHops;
        setIdentity (nextKernel);
        nextIsIdentity = true;
        reductionDb = 0.0f;
        return;
    }

    const float a = juce::jlimit (0.0f, 1.0f, smoothedAmount);
    const float threshold = 5.0f + 20.0f * std::log10 (1.0f + a);
    const float slope = 1.0f + 3.0f * a;

    for (int k = 0; k < bins; ++k)
    {
        float p = 0.0f;
        for (int ch = 0; ch < processedChannels; ++ch)
        {
            const float* re = spectrum.data() + 2 * ch * N;
            const float* im = re + N;
            p = juce::jmax (p, re[k] * re[k] + im[k] * im[k]);
        }
        p = p * inverseWindowPower + 1.0e-20f;
        framePower[(size_t) k] = p;

        auto& s = smoothedPower[(size_t) k];
        auto& floorDb = noiseFloor[(size_t) k];
        float level;
        if (noiseInitialised)
        {
            s = levelSmoothing * s + (1.0f - levelSmoothing) * p;
            level = 10.0f * std::log10 (s);
            // The floor follows dips quickly but climbs slowly, so speech does not lift it.
            if (floorDb > level)
                floorDb += (level - floorDb) * noiseFall;
            else
                floorDb += juce::jmin (noiseRiseLimit, (level - floorDb) * noiseRise);
        }
        else
        {
            s = p;
            level = 10.0f * std::log10 (p);
            floorDb = level;
        }

        float g = 0.0f;
        if (a > 0.0f)
        {
            const float m = level - floorDb - threshold;
            float o = 0.0f;
            if (m <= -2.0f)
                o = slope * m;
            else if (m < 2.0f)
                o = -slope * (m - 2.0f) * (m - 2.0f) / 8.0f;
            g = juce::jmax (-30.0f * a, o);
        }

        auto& G = gainDb[(size_t) k];
        const float retention = g <= G ? gainClosing : gainOpening;
        G = g + (G - g) * retention;
        linearGain[(size_t) k] = std::pow (10.0f, G / 20.0f);
    }
    noiseInitialised = true;

    bool allOpen = true;
    double powerIn = 0.0, powerOut = 0.0;
    for (int k = 0; k < bins; ++k)
    {
        const auto at = [this] (int idx) { return linearGain[(size_t) juce::jlimit (0, bins - 1, idx)]; };
        const float v = (at (k - 2) + 2.0f * at (k - 1) + 3.0f * at (k) + 2.0f * at (k + 1) + at (k + 2)) / 9.0f;
        smoothedGain[(size_t) k] = v;
        allOpen = allOpen && v > 0.9999f;
        powerIn += framePower[(size_t) k];
        powerOut += (double) framePower[(size_t) k] * v * v;
    }
    reductionDb = allOpen ? 0.0f : (float) juce::jmax (0.0, 10.0 * std::log10 (powerIn / juce::jmax (powerOut, 1.0e-30)));

    if (allOpen)
    {
        setIdentity (nextKernel);
        nextIsIdentity = true;
    }
    else
    {
        buildKernel();
        nextIsIdentity = false;
    }
}

void SpectralDenoiser::buildKernel() noexcept
{
    // Minimum phase from the real cepstrum: fold the cepstrum of the log magnitude onto
    // positive quefrencies, then exponentiate back. Channel 2's spectrum is free by now.
    const int N = frameSize;
    float* re = spectrum.data() + 2 * N;
    float* im = re + N;

    for (int k = 0; k <= half; ++k)
        re[k] = std::log (juce::jmax (1.0e-4f, smoothedGain[(size_t) k]));
    for (int k = 1; k < half; ++k)
        re[N - k] = re[k];
    std::fill (im, im + N, 0.0f);

    fft (re, im, true);
    const float invN = 1.0f / (float) N;
    re[0] *= invN;
    re[half] *= invN;
    for (int k = 1; k < half; ++k)
        re[k] *= 2.0f * invN;
    std::fill (re + half + 1, re + N, 0.0f);
    std::fill (im, im + N, 0.0f);

    fft (re, im, false);
    for (int k = 0; k < N; ++k)
    {
        const float mag = std::exp (re[k]);
        const float ph = im[k];
        re[k] = mag * std::cos (ph);
        im[k] = mag * std::sin (ph);
    }

    fft (re, im, true);
    for (int i = 0; i < half; ++i)
        nextKernel[i] = re[i] * invN * kernelTaper[(size_t) i];
}

void SpectralDenoiser::fft (float* re, float* im, bool inverse) const noexcept
{
    const int N = frameSize;
    for (int i = 0; i < N; ++i)
    {
        const int j = bitReversal[(size_t) i];
        if (j > i)
        {
            std::swap (re[i], re[j]);
            std::swap (im[i], im[j]);
        }
    }

    const float sign = inverse ? 1.0f : -1.0f;
    for (int len = 2; len <= N; len <<= 1)
    {
        const int h = len / 2;
        const int step = N / len;
        for (int start = 0; start < N; start += len)
        {
            for (int k = 0; k < h; ++k)
            {
                const float wr = cosTable[(size_t) (k * step)];
                const float wi = sign * sinTable[(size_t) (k * step)];
                const int p = start + k, q = p + h;
                const float tr = re[q] * wr - im[q] * wi;
                const float ti = re[q] * wi + im[q] * wr;
                re[q] = re[p] - tr;
                im[q] = im[p] - ti;
                re[p] += tr;
                im[p] += ti;
            }
        }
    }
}

//==============================================================================
SuiteNoiseModule::~SuiteNoiseModule()
{
    releaseBuffers();
}

void SuiteNoiseModule::prepare (const juce::dsp::ProcessSpec& newSpec)
{
    core.prepare (newSpec.sampleRate, (int) newSpec.numChannels);
}

void SuiteNoiseModule::reset()
{
    core.reset();
}

void SuiteNoiseModule::process (juce::AudioBuffer<float>& buffer) noexcept
{
    core.aggressive = aggressive;
    core.process (buffer.getArrayOfWritePointers(), buffer.getNumChannels(), buffer.getNumSamples(), amount, listen);
    reductionDb.store (core.getReductionDb(), std::memory_order_relaxed);
}

void SuiteNoiseModule::releaseBuffers()
{
    core.releaseBuffers();
}

void writeNoiseSuppressorSettings (DspModule& module, float suppression, float aggressive, float listen) noexcept
{
    if (auto* suppressor = dynamic_cast<SuiteNoiseModule*> (&module))
    {
        suppressor->amount = suppression;
        suppressor->aggressive = aggressive;
        suppressor->listen = listen >= 0.5f;
    }
}

} // namespace zarvik::dsp
