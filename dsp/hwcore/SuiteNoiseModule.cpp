#include "dsp/hwcore/SuiteNoiseModule.h"
#include "dsp/CpuFeatures.h"
#include "dsp/DspMath.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace zarvik::dsp
{
namespace
{
typedef float F8 __attribute__ ((vector_size (32)));

// Loads and stores through memcpy in place: a 32-byte vector passed to or returned from a
// function would change its calling convention between the portable and the AVX2 build.
#define ZURI_LOAD8(v, p) std::memcpy (&(v), (p), sizeof (F8))
#define ZURI_STORE8(p, v) std::memcpy ((p), &(v), sizeof (F8))

#if defined(__x86_64__) && defined(__GNUC__) && ! defined(__clang__)
// Keeps a loaded vector in a register: otherwise GCC folds each use into a multiply-add that
// reads memory, so every input is loaded twice, once per kernel. (Clang checks the operand
// sizes even in the portable body, where these operands do not fit a register.)
#define ZURI_KEEP_IN_REGISTERS(...) __asm__ ("" : __VA_ARGS__)
#else
#define ZURI_KEEP_IN_REGISTERS(...)
#endif

/** One group of 8 G outputs of two FIR filters over one input: y0[m] = sum over u of k0[u] x[m + u],
    and y1 with k1, for m < 8 G. Every tap is read once for the whole group and 2 G sums are in
    flight; every output still sums its taps in order. */
template <int G, bool wideRegisters>
inline __attribute__ ((always_inline)) void firPairGroup (const float* xm, const float* k0, const float* k1, int taps,
                                                          float* y0, float* y1) noexcept
{
    F8 a[G] {}, b[G] {};
    for (int u = 0; u < taps; ++u)
    {
        const float c0 = k0[u], c1 = k1[u];
#pragma GCC unroll 8
        for (int g = 0; g < G; ++g)
        {
            F8 v;
            ZURI_LOAD8 (v, xm + u + 8 * g);
            if constexpr (wideRegisters)
                ZURI_KEEP_IN_REGISTERS ("+x"(v));
            a[g] += c0 * v;
            b[g] += c1 * v;
        }
    }
#pragma GCC unroll 8
    for (int g = 0; g < G; ++g)
    {
        ZURI_STORE8 (y0 + 8 * g, a[g]);
        ZURI_STORE8 (y1 + 8 * g, b[g]);
    }
}

/** Two FIR filters over one input, for m < n. With sixteen wide registers, groups of 48 outputs
    keep twelve sums in flight, enough to cover the multiply-add latency at full rate; groups of
    32 (eight sums) finish a run whose rest is 64. */
template <bool wideRegisters>
inline __attribute__ ((always_inline)) void firPairBody (const float* x, const float* k0, const float* k1, int taps, int n,
                                                         float* y0, float* y1) noexcept
{
    int m = 0;
    if constexpr (wideRegisters)
        for (; n - m >= 48 && n - m != 64; m += 48)
            firPairGroup<6, true> (x + m, k0, k1, taps, y0 + m, y1 + m);
    for (; m + 32 <= n; m += 32)
        firPairGroup<4, wideRegisters> (x + m, k0, k1, taps, y0 + m, y1 + m);
    for (; m + 16 <= n; m += 16)
        firPairGroup<2, wideRegisters> (x + m, k0, k1, taps, y0 + m, y1 + m);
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
    firPairBody<false> (x, k0, k1, taps, n, y0, y1);
}

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
__attribute__ ((target ("avx2,fma"))) void firPairAvx2 (const float* x, const float* k0, const float* k1, int taps, int n,
                                                       float* y0, float* y1) noexcept
{
    firPairBody<true> (x, k0, k1, taps, n, y0, y1);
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

//==============================================================================
// Natural logarithm, exponential, sine and cosine for the per-bin passes, written without calls
// or branches so that a loop over the bins runs in vector registers. They work in float and stay
// within a few units in the last place of the correctly rounded result.

/** ln x for a positive, finite, normal float x. */
inline float lnOfFloat (float x) noexcept
{
    // x = 2^e m with m in [sqrt 1/2, sqrt 2), then ln m = 2 atanh s with s = (m - 1) / (m + 1),
    // |s| < 0.172, whose series to s^9 leaves an error near 1e-9. ln 2 is split so that e times
    // its leading part is exact.
    const auto bits = std::bit_cast<std::uint32_t> (x);
    const auto e = (std::int32_t) (bits - 0x3f3504f3u) >> 23;
    const float m = std::bit_cast<float> (bits - ((std::uint32_t) e << 23));
    const float s = (m - 1.0f) / (m + 1.0f);
    const float s2 = s * s;
    const float series = 1.0f + s2 * (1.0f / 3.0f + s2 * (1.0f / 5.0f + s2 * (1.0f / 7.0f + s2 * (1.0f / 9.0f))));
    const float fe = (float) e;
    return fe * 0.693145751953125f + (2.0f * s * series + fe * 1.42860682e-6f);
}

/** e^y for |y| below about 80. */
inline float expOfFloat (float y) noexcept
{
    // y = n ln 2 + r with n whole and |r| <= ln 2 / 2; e^r by its series to r^7.
    constexpr float shifter = 12582912.0f; // 1.5 x 2^23: adding it rounds to a whole number
    const float shifted = y * 1.44269504f + shifter;
    const float n = shifted - shifter;
    const float r = (y - n * 0.693145751953125f) - n * 1.42860682e-6f;
    float p = 1.0f / 5040.0f;
    p = p * r + 1.0f / 720.0f;
    p = p * r + 1.0f / 120.0f;
    p = p * r + 1.0f / 24.0f;
    p = p * r + 1.0f / 6.0f;
    p = p * r + 0.5f;
    p = p * r + 1.0f;
    p = p * r + 1.0f;
    // The low bits of `shifted` hold n; moved into the exponent field they make 2^n.
    const auto scale = std::bit_cast<float> ((std::bit_cast<std::uint32_t> (shifted) << 23) + std::bit_cast<std::uint32_t> (1.0f));
    return p * scale;
}

/** m (cos x, sin x) into c and s, for |x| below about 6000 (beyond, the reduction loses a few bits). */
inline void polarOfFloat (float m, float x, float& c, float& s) noexcept
{
    // x = q pi/2 + r with |r| <= pi/4 (pi/2 in three parts, the first two exact against q);
    // sine and cosine of r by their series, then swapped and negated by the quadrant.
    constexpr float shifter = 12582912.0f;
    const float shifted = x * 0.636619772f + shifter;
    const float q = shifted - shifter;
    const float r = ((x - q * 1.5703125f) - q * 4.83751297e-4f) - q * 7.54979013e-8f;
    const float r2 = r * r;
    const float sine = r + r * r2 * (-1.0f / 6.0f + r2 * (1.0f / 120.0f + r2 * (-1.0f / 5040.0f + r2 * (1.0f / 362880.0f))));
    const float cosine = 1.0f + r2 * (-0.5f + r2 * (1.0f / 24.0f + r2 * (-1.0f / 720.0f + r2 * (1.0f / 40320.0f + r2 * (-1.0f / 3628800.0f)))));
    const auto quadrant = std::bit_cast<std::uint32_t> (shifted);
    const std::uint32_t swap = (quadrant & 1u) != 0 ? ~0u : 0u;
    const auto sb = std::bit_cast<std::uint32_t> (sine), cb = std::bit_cast<std::uint32_t> (cosine);
    const std::uint32_t sinBits = ((cb & swap) | (sb & ~swap)) ^ ((quadrant & 2u) << 30);
    const std::uint32_t cosBits = ((sb & swap) | (cb & ~swap)) ^ (((quadrant + 1u) & 2u) << 30);
    c = m * std::bit_cast<float> (cosBits);
    s = m * std::bit_cast<float> (sinBits);
}

// The selections below work on the bits: a comparison of floats may trap, so the compiler keeps
// it as a branch and the loop around it would stay scalar.

/** The larger of two non-negative floats (ordered like their bit patterns). */
inline float largerOfNonNegative (float x, float y) noexcept
{
    const auto xb = std::bit_cast<std::uint32_t> (x), yb = std::bit_cast<std::uint32_t> (y);
    return std::bit_cast<float> (xb > yb ? xb : yb);
}

/** `value` for a finite `x`, else x itself (infinity or NaN). */
inline float unlessNonFinite (float x, float value) noexcept
{
    const auto xb = std::bit_cast<std::uint32_t> (x);
    const std::uint32_t keep = (xb & 0x7f800000u) == 0x7f800000u ? ~0u : 0u;
    return std::bit_cast<float> ((std::bit_cast<std::uint32_t> (value) & ~keep) | (xb & keep));
}

/** x when it is finite, else 0. */
inline float zeroUnlessFinite (float x) noexcept
{
    const auto xb = std::bit_cast<std::uint32_t> (x);
    return std::bit_cast<float> ((xb & 0x7f800000u) == 0x7f800000u ? 0u : xb);
}

//==============================================================================
// The per-bin passes. With AVX2 a vector holds eight floats instead of four; the arithmetic is
// the same (no fused multiply-add), so the results are the same bits.

/** level[k] = 10 log10 power[k] for finite powers; infinity and NaN pass through. */
inline __attribute__ ((always_inline)) void levelsInDbBody (const float* power, float* level, int n) noexcept
{
    for (int k = 0; k < n; ++k)
        level[k] = unlessNonFinite (power[k], lnOfFloat (power[k]) * 4.34294482f);
}

/** linear[k] = 10^(gainDb[k] / 20). */
inline __attribute__ ((always_inline)) void linearGainsBody (const float* gainDb, float* linear, int n) noexcept
{
    for (int k = 0; k < n; ++k)
        linear[k] = expOfFloat (gainDb[k] * 0.115129255f);
}

/** out[k] = ln max (lowest, gain[k]) for non-negative gains. */
inline __attribute__ ((always_inline)) void logsOfGainsBody (const float* gain, float lowest, float* out, int n) noexcept
{
    for (int k = 0; k < n; ++k)
        out[k] = lnOfFloat (largerOfNonNegative (lowest, gain[k]));
}

/** re[k] + i im[k] = max (lowest, gain[k]) e^(i im[k]): `im` holds the phases on entry. */
inline __attribute__ ((always_inline)) void spectrumFromPolarBody (const float* __restrict gain, float lowest, float* __restrict re,
                                                                   float* __restrict im, int n) noexcept
{
    for (int k = 0; k < n; ++k)
        polarOfFloat (largerOfNonNegative (lowest, gain[k]), im[k], re[k], im[k]);
}

void levelsInDbPortable (const float* power, float* level, int n) noexcept { levelsInDbBody (power, level, n); }
void linearGainsPortable (const float* gainDb, float* linear, int n) noexcept { linearGainsBody (gainDb, linear, n); }
void logsOfGainsPortable (const float* gain, float lowest, float* out, int n) noexcept { logsOfGainsBody (gain, lowest, out, n); }
void spectrumFromPolarPortable (const float* gain, float lowest, float* re, float* im, int n) noexcept
{
    spectrumFromPolarBody (gain, lowest, re, im, n);
}

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
__attribute__ ((target ("avx2"))) void levelsInDbAvx2 (const float* power, float* level, int n) noexcept
{
    levelsInDbBody (power, level, n);
}
__attribute__ ((target ("avx2"))) void linearGainsAvx2 (const float* gainDb, float* linear, int n) noexcept
{
    linearGainsBody (gainDb, linear, n);
}
__attribute__ ((target ("avx2"))) void logsOfGainsAvx2 (const float* gain, float lowest, float* out, int n) noexcept
{
    logsOfGainsBody (gain, lowest, out, n);
}
__attribute__ ((target ("avx2"))) void spectrumFromPolarAvx2 (const float* gain, float lowest, float* re, float* im, int n) noexcept
{
    spectrumFromPolarBody (gain, lowest, re, im, n);
}
const bool hasAvx2 = cpuHasAvx2 (false);
#endif

void levelsInDb (const float* power, float* level, int n) noexcept
{
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
    if (hasAvx2)
        return levelsInDbAvx2 (power, level, n);
#endif
    levelsInDbPortable (power, level, n);
}

void linearGains (const float* gainDb, float* linear, int n) noexcept
{
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
    if (hasAvx2)
        return linearGainsAvx2 (gainDb, linear, n);
#endif
    linearGainsPortable (gainDb, linear, n);
}

void logsOfGains (const float* gain, float lowest, float* out, int n) noexcept
{
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
    if (hasAvx2)
        return logsOfGainsAvx2 (gain, lowest, out, n);
#endif
    logsOfGainsPortable (gain, lowest, out, n);
}

void spectrumFromPolar (const float* gain, float lowest, float* re, float* im, int n) noexcept
{
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
    if (hasAvx2)
        return spectrumFromPolarAvx2 (gain, lowest, re, im, n);
#endif
    spectrumFromPolarPortable (gain, lowest, re, im, n);
}

/** emit (k, start + sign x (step[1] + ... + step[k])) for k < n, in double. The four quarters run
    side by side, each from the sum of the quarters before it, so four additions are in flight. */
template <typename Emit>
inline void runningSums (double start, const float* step, double sign, int n, Emit&& emit) noexcept
{
    const int q = n / 4;
    double run[4] = { start, 0.0, 0.0, 0.0 };
    if (q > 0)
    {
        double totals[3] {};
        for (int i = 1; i <= q; ++i)
            for (int s = 0; s < 3; ++s)
                totals[s] += (double) step[s * q + i];
        for (int s = 1; s < 4; ++s)
            run[s] = run[s - 1] + sign * totals[s - 1];
        for (int s = 0; s < 4; ++s)
            emit (s * q, run[s]);
        for (int i = 1; i < q; ++i)
            for (int s = 0; s < 4; ++s)
            {
                run[s] += sign * (double) step[s * q + i];
                emit (s * q + i, run[s]);
            }
    }
    // What a length that is not a multiple of four leaves, continued from the last quarter.
    double last = q > 0 ? run[3] : start;
    for (int k = 4 * q; k < n; ++k)
    {
        if (k > 0)
            last += sign * (double) step[k];
        emit (k, last);
    }
}

/** The sum of x[i]^2 for i < n, eight partial sums in flight. */
float sumOfSquares (const float* x, int n) noexcept
{
    float partial[8] {};
    int i = 0;
    for (; i + 8 <= n; i += 8)
        for (int lane = 0; lane < 8; ++lane)
            partial[lane] += x[i + lane] * x[i + lane];
    for (; i < n; ++i)
        partial[0] += x[i] * x[i];
    return ((partial[0] + partial[1]) + (partial[2] + partial[3])) + ((partial[4] + partial[5]) + (partial[6] + partial[7]));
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
    halfFft.prepare (half);
    realWork.assign ((size_t) N, 0.0f);
    cosineTable.assign ((size_t) half + 1, 0.0f);
    sineTable.assign ((size_t) half + 1, 0.0f);
    for (int j = 0; j <= half; ++j)
    {
        cosineTable[(size_t) j] = (float) std::cos (juce::MathConstants<double>::pi * j / half);
        sineTable[(size_t) j] = (float) std::sin (juce::MathConstants<double>::pi * j / half);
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
    levelDb.assign ((size_t) bins, 0.0f);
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
    for (auto* v : { &window, &kernelTaper, &realWork, &cosineTable, &sineTable, &spectrum, &framePower, &smoothedPower, &levelDb, &noiseFloor,
                     &gainDb, &linearGain, &smoothedGain, &kernelX, &kernelY, &frame[0], &frame[1],
                     &history[0], &history[1], &filteredCurrent, &filteredNext })
        std::vector<float>().swap (*v);
    fft.prepare (0);
    halfFft.prepare (0);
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

            // Listen settled off leaves the mix at exactly 0, so the output is the crossfade
            // alone, which runs in vector registers.
            if (listenMix == 0.0f && listenTarget == 0.0f)
            {
                float* out = io[ch] + start;
                if (passThrough)
                {
                    std::copy (h + past, h + past + length, out);
                }
                else
                {
                    const float hopLength = (float) hop;
                    for (int i = 0; i < length; ++i)
                    {
                        const float fade = (float) (sampleInHop + i + 1) / hopLength;
                        out[i] = zeroUnlessFinite (ja[i] + fade * (jb[i] - ja[i]));
                    }
                }
                continue;
            }

            // Per sample: the crossfade, the listen mix and its smoothing.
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

        for (int ch = 0; ch < processed; ++ch)
            hopEnergy += sumOfSquares (history[ch].data() + past, length);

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
    // A mono source on two channels gives two equal frames: the second has the first's spectrum.
    const bool sameFrames = estimating && processedChannels > 1
                            && std::memcmp (frame[0].data(), frame[1].data(), sizeof (float) * (size_t) N) == 0;
    for (int ch = 0; ch < processedChannels; ++ch)
    {
        auto& f = frame[ch];
        if (estimating && ! (ch == 1 && sameFrames))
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

    // Four passes over the bins, each free of calls and branches so that it runs in vector
    // registers: the powers, their levels, the floor and gain rules, the linear gains.
    const float* re1 = spectrum.data();
    const float* im1 = re1 + N;
    const float* re2 = processedChannels > 1 && ! sameFrames ? spectrum.data() + 2 * N : re1;
    const float* im2 = re2 + N;
    float* power = framePower.data();
    float* smoothed = smoothedPower.data();
    float* level = levelDb.data();
    const float u = levelSmoothing, toPower = inverseWindowPower;
    const bool estimated = noiseInitialised;
    for (int k = 0; k < bins; ++k)
    {
        const float p1 = re1[k] * re1[k] + im1[k] * im1[k];
        const float p2 = re2[k] * re2[k] + im2[k] * im2[k];
        float p = 0.0f;
        p = p < p1 ? p1 : p;
        p = p < p2 ? p2 : p;
        p = p * toPower + 1.0e-20f;
        power[k] = p;
        smoothed[k] = estimated ? u * smoothed[k] + (1.0f - u) * p : p;
    }

    levelsInDb (smoothed, level, bins);

    float* floorDb = noiseFloor.data();
    float* gains = gainDb.data();
    const float fall = noiseFall, rise = noiseRise, riseLimit = noiseRiseLimit;
    const float opening = gainOpening, closing = gainClosing, deepest = -30.0f * a;
    const auto rules = [&] (int k) noexcept
    {
        const float L = level[k];
        float F = floorDb[k];
        // The floor follows dips quickly but climbs slowly, so speech does not lift it.
        const float dipped = F + (L - F) * fall;
        const float climbStep = (L - F) * rise;
        const float climbed = F + (climbStep < riseLimit ? climbStep : riseLimit);
        F = estimated ? (F > L ? dipped : climbed) : L;
        floorDb[k] = F;

        const float m = L - F - threshold;
        const float knee = -slope * (m - 2.0f) * (m - 2.0f) / 8.0f;
        const float o = m <= -2.0f ? slope * m : (m < 2.0f ? knee : 0.0f);
        const float g = a > 0.0f ? (deepest < o ? o : deepest) : 0.0f;

        const float G = gains[k];
        gains[k] = g + (G - g) * (g <= G ? closing : opening);
    };
    int k = 0;
#if defined(__SSE2__)
    // The same rules four bins at a time: the comparisons as masks, `x < y ? x : y` as minps and
    // `y < x ? x : y` as maxps, which is what they compute, NaN included; x / 8 as x * 0.125.
    {
        const auto select = [] (__m128 mask, __m128 yes, __m128 no) noexcept
        { return _mm_or_ps (_mm_and_ps (mask, yes), _mm_andnot_ps (mask, no)); };
        const __m128 vFall = _mm_set1_ps (fall), vRise = _mm_set1_ps (rise), vLimit = _mm_set1_ps (riseLimit);
        const __m128 vThreshold = _mm_set1_ps (threshold), vSlope = _mm_set1_ps (slope), vNegSlope = _mm_set1_ps (-slope);
        const __m128 two = _mm_set1_ps (2.0f), minusTwo = _mm_set1_ps (-2.0f), eighth = _mm_set1_ps (0.125f);
        const __m128 vDeepest = _mm_set1_ps (deepest), vOpening = _mm_set1_ps (opening), vClosing = _mm_set1_ps (closing);
        const bool reducing = a > 0.0f;
        for (; k + 4 <= bins; k += 4)
        {
            const __m128 L = _mm_loadu_ps (level + k);
            __m128 F = _mm_loadu_ps (floorDb + k);
            if (estimated)
            {
                const __m128 rising = _mm_sub_ps (L, F);
                const __m128 dipped = _mm_add_ps (F, _mm_mul_ps (rising, vFall));
                const __m128 climbed = _mm_add_ps (F, _mm_min_ps (_mm_mul_ps (rising, vRise), vLimit));
                F = select (_mm_cmplt_ps (L, F), dipped, climbed);
            }
            else
            {
                F = L;
            }
            _mm_storeu_ps (floorDb + k, F);

            __m128 g = _mm_setzero_ps();
            if (reducing)
            {
                const __m128 m = _mm_sub_ps (_mm_sub_ps (L, F), vThreshold);
                const __m128 t = _mm_sub_ps (m, two);
                const __m128 knee = _mm_mul_ps (_mm_mul_ps (_mm_mul_ps (vNegSlope, t), t), eighth);
                const __m128 o = select (_mm_cmple_ps (m, minusTwo), _mm_mul_ps (vSlope, m), _mm_and_ps (_mm_cmplt_ps (m, two), knee));
                g = _mm_max_ps (o, vDeepest);
            }
            const __m128 G = _mm_loadu_ps (gains + k);
            const __m128 c = select (_mm_cmple_ps (g, G), vClosing, vOpening);
            _mm_storeu_ps (gains + k, _mm_add_ps (g, _mm_mul_ps (_mm_sub_ps (G, g), c)));
        }
    }
#endif
    for (; k < bins; ++k)
        rules (k);

    float* linear = linearGain.data();
    linearGains (gains, linear, bins);
    noiseInitialised = true;

    // Across frequency, the ends clamped to the first and last bin.
    float* smoothedLinear = smoothedGain.data();
    const auto at = [linear, last = bins - 1] (int idx) { return linear[idx < 0 ? 0 : (idx > last ? last : idx)]; };
    const auto smoothAt = [&at] (int k) { return (at (k - 2) + 2.0f * at (k - 1) + 3.0f * at (k) + 2.0f * at (k + 1) + at (k + 2)) / 9.0f; };
    smoothedLinear[0] = smoothAt (0);
    smoothedLinear[1] = smoothAt (1);
    for (int k = 2; k < bins - 2; ++k)
        smoothedLinear[k] = (linear[k - 2] + 2.0f * linear[k - 1] + 3.0f * linear[k] + 2.0f * linear[k + 1] + linear[k + 2]) / 9.0f;
    smoothedLinear[bins - 2] = smoothAt (bins - 2);
    smoothedLinear[bins - 1] = smoothAt (bins - 1);

    // Four sums of each kind in flight; the smallest gain taken on the bits (the gains are positive).
    std::uint32_t smallest = ~0u;
    double powerIns[4] {}, powerOuts[4] {};
    int k4 = 0;
    for (; k4 + 4 <= bins; k4 += 4)
        for (int lane = 0; lane < 4; ++lane)
        {
            const float v = smoothedLinear[k4 + lane];
            const auto vb = std::bit_cast<std::uint32_t> (v);
            smallest = vb < smallest ? vb : smallest;
            powerIns[lane] += power[k4 + lane];
            powerOuts[lane] += (double) power[k4 + lane] * v * v;
        }
    for (; k4 < bins; ++k4)
    {
        const float v = smoothedLinear[k4];
        const auto vb = std::bit_cast<std::uint32_t> (v);
        smallest = vb < smallest ? vb : smallest;
        powerIns[0] += power[k4];
        powerOuts[0] += (double) power[k4] * v * v;
    }
    const double powerIn = (powerIns[0] + powerIns[1]) + (powerIns[2] + powerIns[3]);
    const double powerOut = (powerOuts[0] + powerOuts[1]) + (powerOuts[2] + powerOuts[3]);
    const bool allOpen = std::bit_cast<float> (smallest) > 0.9999f;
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
    // Minimum phase from the real cepstrum. The log magnitude g is real and even, so its
    // cepstrum is the cosine transform C[n] = g[0] + (-1)^n g[M] + 2 sum g[k] cos(pi k n / M),
    // M = half, divided by N; folded onto positive quefrencies and transformed back, its real part
    // is g again and its imaginary part the phase -(2 / N) sum over n = 1..M-1 of C[n] sin(pi k n / M).
    // Both sums are taken by real transforms of M points instead of N (the cosine and sine
    // transforms of the first kind, each from one transform and a running sum). Channel 2's
    // spectrum is free by now and serves as work space.
    const int N = frameSize;
    const int M = half;
    float* re = spectrum.data() + 2 * N;
    float* im = re + N;
    float* work = realWork.data();          // M points in
    float* workRe = work + M;               // their half spectrum, M / 2 + 1 values
    float* workIm = im + M + 1;
    float* cosine = re + M;                 // F[n] = C[n] / 2, n = 1..M-1
    const float* gain = smoothedGain.data();
    const float* sinOf = sineTable.data();  // sin (pi j / M), j = 0..M
    const float* cosOf = cosineTable.data(); // cos (pi j / M), j = 0..M

    float* logGain = im; // g[k], k = 0..M, until the phase takes its place
    logsOfGains (gain, 1.0e-4f, logGain, M + 1);

    // Cosine transform: y[j] = (g[j] + g[M-j]) / 2 - sin (pi j / M) (g[j] - g[M-j]); the even
    // outputs F[2k] are the real parts of y's transform, the odd ones a running sum of its
    // imaginary parts from F[1] = (g[0] - g[M]) / 2 + sum g[j] cos (pi j / M).
    double first = 0.5 * ((double) logGain[0] - (double) logGain[M]);
    work[0] = 0.5f * (logGain[0] + logGain[M]);
    for (int j = 1; j < M; ++j)
    {
        const float sum = 0.5f * (logGain[j] + logGain[M - j]);
        const float difference = logGain[j] - logGain[M - j];
        work[j] = sum - sinOf[j] * difference;
    }
    {
        double partial[4] {};
        int j = 1;
        for (; j + 4 <= M / 2; j += 4)
            for (int lane = 0; lane < 4; ++lane)
                partial[lane] += (double) cosOf[j + lane] * ((double) logGain[j + lane] - (double) logGain[M - j - lane]);
        for (; j < M / 2; ++j)
            partial[0] += (double) cosOf[j] * ((double) logGain[j] - (double) logGain[M - j]);
        first += (partial[0] + partial[1]) + (partial[2] + partial[3]);
    }
    halfFft.forward (work, workRe, workIm);
    for (int k = 1; k < M / 2; ++k)
        cosine[2 * k] = workRe[k];
    runningSums (first, workIm, -1.0, M / 2, [cosine] (int k, double odd) { cosine[2 * k + 1] = (float) odd; });

    // Sine transform of F[1..M-1]: y[j] = sin (pi j / M) (F[j] + F[M-j]) + (F[j] - F[M-j]) / 2;
    // S[2k] = -Im Y[k], S[2k + 1] = S[2k - 1] + Re Y[k] from S[1] = Re Y[0] / 2.
    work[0] = 0.0f;
    for (int j = 1; j < M; ++j)
        work[j] = sinOf[j] * (cosine[j] + cosine[M - j]) + 0.5f * (cosine[j] - cosine[M - j]);
    halfFft.forward (work, workRe, workIm);

    // The phase is -(2 / N) sum C[n] sin = -(4 / N) S.
    const float toPhase = -4.0f / (float) N;
    float* phase = im;
    {
        phase[0] = 0.0f;
        for (int k = 1; k < M / 2; ++k)
            phase[2 * k] = -toPhase * workIm[k];
        runningSums (0.5 * (double) workRe[0], workRe, 1.0, M / 2,
                     [phase, toPhase] (int k, double odd) { phase[2 * k + 1] = toPhase * (float) odd; });
        phase[M] = 0.0f;
    }

    // e^(g + i phase), with e^g the limited gain itself.
    spectrumFromPolar (gain, 1.0e-4f, re, im, M + 1);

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
