#include "dsp/hwcore/SuiteNoiseModule.h"
#include "dsp/CpuFeatures.h"
#include "dsp/DspMath.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace zarvik::dsp
{
namespace
{
typedef float F8 __attribute__ ((vector_size (32)));

// Loads and stores through memcpy in place: a 32-byte vector passed to or returned from a
// function would change its calling convention between the portable and the AVX2 build.
#define ZURI_LOAD8(v, p) std::memcpy (&(v), (p), sizeof (F8))
#define ZURI_STORE8(p, v) std::memcpy ((p), &(v), sizeof (F8))

/** Two FIR filters over one input: y0[m] = sum over u of k0[u] x[m + u], and y1 with k1, for
    m < n. Thirty-two outputs share every tap, so each pair of taps is read once per sixty-four
    products and eight sums are in flight, enough to keep the multiply-add units busy; every
    output still sums its taps in order. */
inline __attribute__ ((always_inline)) void firPairBody (const float* x, const float* k0, const float* k1, int taps, int n,
                                                         float* y0, float* y1) noexcept
{
    int m = 0;
    for (; m + 32 <= n; m += 32)
    {
        F8 a0 {}, a1 {}, a2 {}, a3 {}, b0 {}, b1 {}, b2 {}, b3 {};
        const float* xm = x + m;
        for (int u = 0; u < taps; ++u)
        {
            F8 v0, v1, v2, v3;
            ZURI_LOAD8 (v0, xm + u);
            ZURI_LOAD8 (v1, xm + u + 8);
            ZURI_LOAD8 (v2, xm + u + 16);
            ZURI_LOAD8 (v3, xm + u + 24);
            const float c0 = k0[u], c1 = k1[u];
            a0 += c0 * v0;
            a1 += c0 * v1;
            a2 += c0 * v2;
            a3 += c0 * v3;
            b0 += c1 * v0;
            b1 += c1 * v1;
            b2 += c1 * v2;
            b3 += c1 * v3;
        }
        ZURI_STORE8 (y0 + m, a0);
        ZURI_STORE8 (y0 + m + 8, a1);
        ZURI_STORE8 (y0 + m + 16, a2);
        ZURI_STORE8 (y0 + m + 24, a3);
        ZURI_STORE8 (y1 + m, b0);
        ZURI_STORE8 (y1 + m + 8, b1);
        ZURI_STORE8 (y1 + m + 16, b2);
        ZURI_STORE8 (y1 + m + 24, b3);
    }
    for (; m + 16 <= n; m += 16)
    {
        F8 a0 {}, a1 {}, b0 {}, b1 {};
        const float* xm = x + m;
        for (int u = 0; u < taps; ++u)
        {
            F8 lo, hi;
            ZURI_LOAD8 (lo, xm + u);
            ZURI_LOAD8 (hi, xm + u + 8);
            const float c0 = k0[u], c1 = k1[u];
            a0 += c0 * lo;
            a1 += c0 * hi;
            b0 += c1 * lo;
            b1 += c1 * hi;
        }
        ZURI_STORE8 (y0 + m, a0);
        ZURI_STORE8 (y0 + m + 8, a1);
        ZURI_STORE8 (y1 + m, b0);
        ZURI_STORE8 (y1 + m + 8, b1);
    }
    for (; m < n; ++m)
    {
        F8 a {}, b {};
        int u = 0;
        for (; u + 8 <= taps; u += 8)
        {
            F8 v, c0, c1;
            ZURI_LOAD8 (v, x + m + u);
            ZURI_LOAD8 (c0, k0 + u);
            ZURI_LOAD8 (c1, k1 + u);
            a += c0 * v;
            b += c1 * v;
        }
        float sa = ((a[0] + a[1]) + (a[2] + a[3])) + ((a[4] + a[5]) + (a[6] + a[7]));
        float sb = ((b[0] + b[1]) + (b[2] + b[3])) + ((b[4] + b[5]) + (b[6] + b[7]));
        for (; u < taps; ++u)
        {
            sa += k0[u] * x[m + u];
            sb += k1[u] * x[m + u];
        }
        y0[m] = sa;
        y1[m] = sb;
    }
}

void firPairPortable (const float* x, const float* k0, const float* k1, int taps, int n, float* y0, float* y1) noexcept
{
    firPairBody (x, k0, k1, taps, n, y0, y1);
}

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
__attribute__ ((target ("avx2,fma"))) void firPairAvx2 (const float* x, const float* k0, const float* k1, int taps, int n,
                                                       float* y0, float* y1) noexcept
{
    firPairBody (x, k0, k1, taps, n, y0, y1);
}

const bool useAvx2 = cpuHasAvx2 (true);
#endif

void firPair (const float* x, const float* k0, const float* k1, int taps, int n, float* y0, float* y1) noexcept
{
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
    if (useAvx2)
        return firPairAvx2 (x, k0, k1, taps, n, y0, y1);
#endif
    firPairPortable (x, k0, k1, taps, n, y0, y1);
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

    fft.prepare (N);
    realWork.assign ((size_t) N, 0.0f);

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
        history[ch].assign ((size_t) (half - 1 + hop), 0.0f);
    }
    filteredCurrent.assign ((size_t) hop, 0.0f);
    filteredNext.assign ((size_t) hop, 0.0f);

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
    for (auto* v : { &window, &kernelTaper, &realWork, &spectrum, &framePower, &smoothedPower, &noiseFloor,
                     &gainDb, &linearGain, &smoothedGain, &kernelX, &kernelY, &frame[0], &frame[1],
                     &history[0], &history[1], &filteredCurrent, &filteredNext })
        std::vector<float>().swap (*v);
    fft.prepare (0);
    currentKernel = nextKernel = nullptr;
    frameSize = hop = bins = half = 0;
}

void SpectralDenoiser::setIdentity (float* kernel) const noexcept
{
    // Kernels are stored newest tap last (see process).
    std::fill (kernel, kernel + half, 0.0f);
    kernel[half - 1] = 1.0f;
}

void SpectralDenoiser::reset() noexcept
{
    if (frameSize == 0)
        return;

    for (int ch = 0; ch < 2; ++ch)
    {
        std::fill (frame[ch].begin(), frame[ch].end(), 0.0f);
        std::fill (history[ch].begin(), history[ch].end(), 0.0f);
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
    sampleInHop = warmUpHops = silenceHold = 0;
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
    const int past = half - 1;

    // The kernels stay fixed until the end of the hop, so each run of samples up to there is
    // filtered as a block: `history` holds the last half - 1 inputs, oldest first, followed by
    // the run, and the kernels are stored newest tap last.
    for (int start = 0; start < numSamples;)
    {
        const int length = juce::jmin (numSamples - start, hop - sampleInHop);
        const bool passThrough = currentIsIdentity && nextIsIdentity;

        for (int ch = 0; ch < processed; ++ch)
        {
            float* h = history[ch].data();
            for (int i = 0; i < length; ++i)
            {
                const float d = io[ch][start + i];
                h[past + i] = std::isfinite (d) ? d : 0.0f;
            }
            std::copy (h + past, h + past + length, frame[ch].data() + (N - hop + sampleInHop));
        }

        for (int ch = 0; ch < processed; ++ch)
        {
            const float* h = history[ch].data();
            float* ja = filteredCurrent.data();
            float* jb = filteredNext.data();
            if (! passThrough)
                firPair (h, currentKernel, nextKernel, half, length, ja, jb);

            // Per sample as before: the crossfade, the listen mix and its smoothing.
            float mixState = listenMix;
            for (int i = 0; i < length; ++i)
            {
                mixState += (listenTarget - mixState) * listenSmoothing;
                const float d = h[past + i];
                float j = d;
                if (! passThrough)
                {
                    const float fade = (float) (sampleInHop + i + 1) / (float) hop;
                    j = ja[i] + fade * (jb[i] - ja[i]);
                    if (! std::isfinite (j))
                        j = 0.0f;
                }
                // Skipping the mix when listen is off keeps a pass-through exact even with denormals flushed.
                io[ch][start + i] = mixState == 0.0f ? j : j + mixState * (d - 2.0f * j);
            }
            if (ch == processed - 1)
                listenMix = mixState;
        }

        // The energy in the order the samples arrived, channel by channel within a sample.
        for (int i = 0; i < length; ++i)
            for (int ch = 0; ch < processed; ++ch)
            {
                const float d = history[ch][(size_t) (past + i)];
                hopEnergy += d * d;
            }

        for (int ch = 0; ch < processed; ++ch)
        {
            float* h = history[ch].data();
            std::memmove (h, h + length, sizeof (float) * (size_t) past);
        }

        sampleInHop += length;
        start += length;
        if (sampleInHop >= hop)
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

    // A hop that holds the filter or is still warming up reads no spectrum, so it takes none.
    const bool estimating = silenceHold == 0 && warmUpHops >= N / hop;
    for (int ch = 0; ch < processedChannels; ++ch)
    {
        auto& f = frame[ch];
        if (estimating)
        {
            float* re = spectrum.data() + 2 * ch * N;
            float* im = re + N;
            juce::FloatVectorOperations::multiply (realWork.data(), f.data(), window.data(), N);
            fft.forward (realWork.data(), re, im);
        }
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
        linearGain[(size_t) k] = dbToGain (G);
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
    // positive quefrencies, then exponentiate back. Channel 2's spectrum is free by now. Every
    // signal here is real, so each transform is a real one over the half spectrum.
    const int N = frameSize;
    float* re = spectrum.data() + 2 * N;
    float* im = re + N;
    float* cepstrum = realWork.data();

    for (int k = 0; k <= half; ++k)
    {
        re[k] = std::log (juce::jmax (1.0e-4f, smoothedGain[(size_t) k]));
        im[k] = 0.0f;
    }
    fft.inverse (re, im, cepstrum);

    for (int k = 1; k < half; ++k)
        cepstrum[k] *= 2.0f;
    std::fill (cepstrum + half + 1, cepstrum + N, 0.0f);
    fft.forward (cepstrum, re, im);

    for (int k = 0; k <= half; ++k)
    {
        const float mag = std::exp (re[k]);
        const float ph = im[k];
        re[k] = mag * std::cos (ph);
        im[k] = mag * std::sin (ph);
    }

    float* response = realWork.data();
    fft.inverse (re, im, response);
    for (int i = 0; i < half; ++i)
        nextKernel[half - 1 - i] = response[i] * kernelTaper[(size_t) i];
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
