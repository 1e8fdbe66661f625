#include "dsp/pitch/F0SpectralConv.h"
#include "dsp/CpuFeatures.h"
#include "dsp/RealFft.h"

#include "dsp/pitch/F0Model.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace zarvik::dsp
{
namespace
{
constexpr int kLanes = 8;

typedef float Lanes __attribute__ ((vector_size (32)));

// Lane groups go through memcpy: the buffers promise no 32-byte alignment, and no vector value
// crosses a function boundary (that would change the calling convention between builds).
#define ZURI_GET(v, p) std::memcpy (&(v), (p), sizeof (Lanes))
#define ZURI_PUT(p, v) std::memcpy ((p), &(v), sizeof (Lanes))

/** Radix-2 butterflies over eight interleaved transforms whose input is in bit-reversed order. */
inline __attribute__ ((always_inline)) void lanesBody (float* re, float* im, const float* cosines, const float* sines, int n,
                                                       float sign) noexcept
{
    for (int h = 1; h < n; h <<= 1)
        for (int start = 0; start < n; start += 2 * h)
            for (int k = 0; k < h; ++k)
            {
                const float wr = cosines[h - 1 + k], wi = sign * sines[h - 1 + k];
                float* pr = re + (long) (start + k) * kLanes;
                float* pi = im + (long) (start + k) * kLanes;
                float* qr = pr + (long) h * kLanes;
                float* qi = pi + (long) h * kLanes;
                Lanes a, b, c, d;
                ZURI_GET (a, pr);
                ZURI_GET (b, pi);
                ZURI_GET (c, qr);
                ZURI_GET (d, qi);
                const Lanes tr = c * wr - d * wi;
                const Lanes ti = c * wi + d * wr;
                const Lanes newQr = a - tr, newQi = b - ti, newPr = a + tr, newPi = b + ti;
                ZURI_PUT (qr, newQr);
                ZURI_PUT (qi, newQi);
                ZURI_PUT (pr, newPr);
                ZURI_PUT (pi, newPi);
            }
}

/** Sum over sequences of spectrum x weight for one output channel, over all blocks and bins. Each
    sequence's weights are read from memory once and used for every block while they are in cache. */
inline __attribute__ ((always_inline)) void accumulateBody (int sequences, int blocks, int bins, const float* __restrict sRe,
                                                            const float* __restrict sIm, const float* __restrict wRe,
                                                            const float* __restrict wIm, float* __restrict yRe,
                                                            float* __restrict yIm) noexcept
{
    const long stretch = (long) blocks * bins;
    std::fill (yRe, yRe + stretch, 0.0f);
    std::fill (yIm, yIm + stretch, 0.0f);
    for (int q = 0; q < sequences; ++q)
    {
        const float* c = wRe + (long) q * bins;
        const float* d = wIm + (long) q * bins;
        for (int k = 0; k < blocks; ++k)
        {
            const float* a = sRe + ((long) q * blocks + k) * bins;
            const float* b = sIm + ((long) q * blocks + k) * bins;
            float* __restrict r = yRe + (long) k * bins;
            float* __restrict i = yIm + (long) k * bins;
            for (int f = 0; f < bins; ++f)
            {
                r[f] += a[f] * c[f] - b[f] * d[f];
                i[f] += a[f] * d[f] + b[f] * c[f];
            }
        }
    }
}

void lanesPortable (float* re, float* im, const float* c, const float* s, int n, float sign) noexcept
{
    lanesBody (re, im, c, s, n, sign);
}

void accumulatePortable (int sequences, int blocks, int bins, const float* sRe, const float* sIm, const float* wRe,
                         const float* wIm, float* yRe, float* yIm) noexcept
{
    accumulateBody (sequences, blocks, bins, sRe, sIm, wRe, wIm, yRe, yIm);
}

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
__attribute__ ((target ("avx2,fma"))) void lanesAvx2 (float* re, float* im, const float* c, const float* s, int n, float sign) noexcept
{
    lanesBody (re, im, c, s, n, sign);
}

__attribute__ ((target ("avx2,fma"))) void accumulateAvx2 (int sequences, int blocks, int bins, const float* sRe,
                                                          const float* sIm, const float* wRe, const float* wIm, float* yRe,
                                                          float* yIm) noexcept
{
    accumulateBody (sequences, blocks, bins, sRe, sIm, wRe, wIm, yRe, yIm);
}

const bool useAvx2 = cpuHasAvx2 (true);
#endif

void accumulate (int sequences, int blocks, int bins, const float* sRe, const float* sIm, const float* wRe, const float* wIm,
                 float* yRe, float* yIm) noexcept
{
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
    if (useAvx2)
        return accumulateAvx2 (sequences, blocks, bins, sRe, sIm, wRe, wIm, yRe, yIm);
#endif
    accumulatePortable (sequences, blocks, bins, sRe, sIm, wRe, wIm, yRe, yIm);
}

} // namespace

void F0SpectralConv::plan (const F0ConvLayer& layer, int& size, int& blockCount) noexcept
{
    // A transform of at least twice the taps gives at least as many outputs per block as the
    // kernel has taps; one over the whole sequence when that is shorter.
    const int kernel = (int) layer.kernel;
    const int tapCount = (kernel + layer.stride - 1) / layer.stride;
    const int span = layer.outputLength + tapCount - 1;
    int whole = 4, halfOfIt = 4;
    while (whole < span)
        whole <<= 1;
    while (halfOfIt < 2 * tapCount - 1)
        halfOfIt <<= 1;
    size = std::min (whole, halfOfIt);
    const int perBlock = size - tapCount + 1;
    blockCount = (layer.outputLength + perBlock - 1) / perBlock;
}

bool F0SpectralConv::worthwhile (const F0ConvLayer& layer) noexcept
{
    if (layer.stride < 1 || layer.stride > 16 || layer.kernel == 0 || layer.outputLength < 64 || layer.outChannels <= 0)
        return false;
    int size = 0, blockCount = 0;
    plan (layer, size, blockCount);
    const double stride = layer.stride, kernel = layer.kernel, cin = layer.inChannels, cout = layer.outChannels;
    const double n = size, b = blockCount;
    const double sequences = cin * stride, bins = n / 2.0 + 1.0;

    // The direct product's multiply-adds against the spectral sums plus the transforms; and the
    // transformed weights may take at most five times the room of the weights themselves.
    const double direct = kernel * cin * cout * layer.outputLength;
    const double spectral = 4.0 * sequences * cout * bins * b + 2.5 * n * std::log2 (n) * (sequences + cout) * b / 2.0;
    const double room = 2.0 * sequences * cout * bins;
    return direct >= 8.0e6 && direct >= 4.0 * spectral && room <= 5.0 * kernel * cin * cout;
}

void F0SpectralConv::prepare (const F0ConvLayer& layer)
{
    stride = layer.stride;
    inChannels = (int) layer.inChannels;
    outChannels = layer.outChannels;
    inputLength = layer.inputLength;
    outputLength = layer.outputLength;
    padding = layer.paddingBefore;
    const int kernel = (int) layer.kernel;
    taps = (kernel + stride - 1) / stride;
    sequences = inChannels * stride;

    plan (layer, fftSize, blocks);
    blockOutputs = fftSize - taps + 1;
    bins = fftSize / 2 + 1;
    const int n = fftSize;

    bitReversed.assign ((size_t) n, 0);
    for (int i = 1, j = 0; i < n; ++i)
    {
        int bit = n >> 1;
        for (; j & bit; bit >>= 1)
            j ^= bit;
        j ^= bit;
        bitReversed[(size_t) i] = j;
    }
    stageCos.assign ((size_t) n, 0.0f);
    stageSin.assign ((size_t) n, 0.0f);
    for (int h = 1; h < n; h <<= 1)
        for (int k = 0; k < h; ++k)
        {
            const double angle = 3.14159265358979323846 * k / h;
            stageCos[(size_t) (h - 1 + k)] = (float) std::cos (angle);
            stageSin[(size_t) (h - 1 + k)] = (float) std::sin (angle);
        }

    // Kernel of (output o, input c, phase r): taps j hold weight (o, c, s j + r). Stored as the
    // conjugate spectrum, scaled by 1 / (2 n): the 2 undoes the unpacking of sequence pairs,
    // the n the inverse transform.
    const auto count = (size_t) outChannels * (size_t) sequences * (size_t) bins;
    weightRe.assign (count, 0.0f);
    weightIm.assign (count, 0.0f);
    RealFft weightFft (n);
    std::vector<float> x ((size_t) n), xRe ((size_t) bins), xIm ((size_t) bins);
    const float scale = 1.0f / (2.0f * (float) n);
    for (int o = 0; o < outChannels; ++o)
        for (int c = 0; c < inChannels; ++c)
            for (int r = 0; r < stride; ++r)
            {
                std::fill (x.begin(), x.end(), 0.0f);
                const float* w = layer.weights.data() + ((size_t) o * inChannels + (size_t) c) * (size_t) kernel;
                for (int j = 0; j < taps && stride * j + r < kernel; ++j)
                    x[(size_t) j] = w[stride * j + r];
                weightFft.forward (x.data(), xRe.data(), xIm.data());
                const size_t base = ((size_t) o * sequences + (size_t) (c * stride + r)) * (size_t) bins;
                for (int f = 0; f < bins; ++f)
                {
                    weightRe[base + (size_t) f] = xRe[(size_t) f] * scale;
                    weightIm[base + (size_t) f] = -xIm[(size_t) f] * scale;
                }
            }

    spectrumRe.assign ((size_t) sequences * (size_t) blocks * (size_t) bins, 0.0f);
    spectrumIm.assign ((size_t) sequences * (size_t) blocks * (size_t) bins, 0.0f);
    outputRe.assign ((size_t) outChannels * (size_t) blocks * (size_t) bins, 0.0f);
    outputIm.assign ((size_t) outChannels * (size_t) blocks * (size_t) bins, 0.0f);
    batchRe.assign ((size_t) n * kLanes, 0.0f);
    batchIm.assign ((size_t) n * kLanes, 0.0f);
}

void F0SpectralConv::transform (float* re, float* im, float sign) const noexcept
{
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
    if (useAvx2)
        return lanesAvx2 (re, im, stageCos.data(), stageSin.data(), fftSize, sign);
#endif
    lanesPortable (re, im, stageCos.data(), stageSin.data(), fftSize, sign);
}

void F0SpectralConv::process (const float* in, float* out) noexcept
{
    if (fftSize == 0)
        return;
    const int n = fftSize;
    const int span = outputLength + taps - 1; // sequence samples that any output reads
    float* bRe = batchRe.data();
    float* bIm = batchIm.data();

    // Block u = q x blocks + k of sequence q = c x stride + r: its sample j is the sequence's
    // sample m = k x blockOutputs + j, which is input channel c at stride x m + r - padding (zero
    // outside the input and past the samples any output reads); written straight into
    // bit-reversed order.
    const int units = sequences * blocks;
    const auto scatter = [&] (int u, float* lanes) noexcept
    {
        if (u >= units)
            return;
        const int q = u / blocks, begin = (u % blocks) * blockOutputs;
        const float* channel = in + (long) (q / stride) * inputLength;
        const int offset = q % stride - padding;
        // Only samples m with 0 <= stride x m + offset < inputLength meet the input.
        const int m0 = std::max (begin, (-offset + stride - 1) / stride);
        const int m1 = std::min ({ begin + n, span, (inputLength - offset + stride - 1) / stride });
        for (int m = m0; m < m1; ++m)
            lanes[(long) bitReversed[(size_t) (m - begin)] * kLanes] = channel[stride * m + offset];
    };

    const int pairs = (units + 1) / 2;
    for (int first = 0; first < pairs; first += kLanes)
    {
        const int lanes = std::min (kLanes, pairs - first);
        std::fill (bRe, bRe + (long) n * kLanes, 0.0f);
        std::fill (bIm, bIm + (long) n * kLanes, 0.0f);
        for (int l = 0; l < lanes; ++l)
        {
            scatter (2 * (first + l), bRe + l);
            scatter (2 * (first + l) + 1, bIm + l);
        }
        transform (bRe, bIm, -1.0f);

        // Two real blocks from one complex spectrum Z: A = Z(f) + conj Z(n - f) and
        // B = -i (Z(f) - conj Z(n - f)), each twice the true spectrum (the weights hold the 1/2).
        for (int l = 0; l < lanes; ++l)
        {
            const int u = 2 * (first + l);
            float* aRe = spectrumRe.data() + (long) u * bins;
            float* aIm = spectrumIm.data() + (long) u * bins;
            const bool second = u + 1 < units;
            for (int f = 0; f < bins; ++f)
            {
                const long at = (long) f * kLanes + l, mirror = (long) ((n - f) & (n - 1)) * kLanes + l;
                const float zr = bRe[at], zi = bIm[at], cr = bRe[mirror], ci = -bIm[mirror];
                aRe[f] = zr + cr;
                aIm[f] = zi + ci;
                if (second)
                {
                    aRe[f + bins] = zi - ci;
                    aIm[f + bins] = cr - zr;
                }
            }
        }
    }

    const long perOutput = (long) blocks * bins;
    for (int o = 0; o < outChannels; ++o)
        accumulate (sequences, blocks, bins, spectrumRe.data(), spectrumIm.data(), weightRe.data() + (long) o * sequences * bins,
                    weightIm.data() + (long) o * sequences * bins, outputRe.data() + (long) o * perOutput,
                    outputIm.data() + (long) o * perOutput);

    // Output blocks back in pairs: Z = Y_a + i Y_b over the whole circle (Y(n - f) is the
    // conjugate of Y(f)), whose inverse has y_a as its real and y_b as its imaginary part. Block
    // v = o x blocks + k holds outputs k x blockOutputs onwards of output channel o.
    const int outUnits = outChannels * blocks;
    const auto gather = [&] (int v, const float* lanes) noexcept
    {
        const int begin = (v % blocks) * blockOutputs;
        const int count = std::min (blockOutputs, outputLength - begin);
        float* y = out + (long) (v / blocks) * outputLength + begin;
        for (int p = 0; p < count; ++p)
            y[p] = lanes[(long) p * kLanes];
    };

    const int outPairs = (outUnits + 1) / 2;
    for (int first = 0; first < outPairs; first += kLanes)
    {
        const int lanes = std::min (kLanes, outPairs - first);
        // Every lane in use is written at every point below; only unused lanes need clearing.
        if (lanes < kLanes)
        {
            std::fill (bRe, bRe + (long) n * kLanes, 0.0f);
            std::fill (bIm, bIm + (long) n * kLanes, 0.0f);
        }
        for (int l = 0; l < lanes; ++l)
        {
            const int v = 2 * (first + l);
            const float* aRe = outputRe.data() + (long) v * bins;
            const float* aIm = outputIm.data() + (long) v * bins;
            const int* order = bitReversed.data();
            if (v + 1 < outUnits)
            {
                const float* bRe2 = aRe + bins;
                const float* bIm2 = aIm + bins;
                for (int f = 0; f < bins; ++f)
                {
                    const long at = (long) order[f] * kLanes + l;
                    bRe[at] = aRe[f] - bIm2[f];
                    bIm[at] = aIm[f] + bRe2[f];
                }
                for (int f = bins; f < n; ++f)
                {
                    const int g = n - f;
                    const long at = (long) order[f] * kLanes + l;
                    bRe[at] = aRe[g] - -bIm2[g];
                    bIm[at] = -aIm[g] + bRe2[g];
                }
            }
            else
            {
                for (int f = 0; f < bins; ++f)
                {
                    const long at = (long) order[f] * kLanes + l;
                    bRe[at] = aRe[f] - 0.0f;
                    bIm[at] = aIm[f] + 0.0f;
                }
                for (int f = bins; f < n; ++f)
                {
                    const int g = n - f;
                    const long at = (long) order[f] * kLanes + l;
                    bRe[at] = aRe[g] - 0.0f;
                    bIm[at] = -aIm[g] + 0.0f;
                }
            }
        }
        transform (bRe, bIm, 1.0f);
        for (int l = 0; l < lanes; ++l)
        {
            const int v = 2 * (first + l);
            gather (v, bRe + l);
            if (v + 1 < outUnits)
                gather (v + 1, bIm + l);
        }
    }
}

} // namespace zarvik::dsp
