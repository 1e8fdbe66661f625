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

/** Eight rows of eight become eight columns: column j holds element j of every row. */
inline __attribute__ ((always_inline)) void transposeEight (const Lanes* rows, Lanes* columns) noexcept
{
    Lanes t[8], u[8];
    for (int i = 0; i < 8; i += 2)
    {
        t[i] = __builtin_shufflevector (rows[i], rows[i + 1], 0, 8, 1, 9, 4, 12, 5, 13);
        t[i + 1] = __builtin_shufflevector (rows[i], rows[i + 1], 2, 10, 3, 11, 6, 14, 7, 15);
    }
    for (int i = 0; i < 8; i += 4)
    {
        u[i] = __builtin_shufflevector (t[i], t[i + 2], 0, 1, 8, 9, 4, 5, 12, 13);
        u[i + 1] = __builtin_shufflevector (t[i], t[i + 2], 2, 3, 10, 11, 6, 7, 14, 15);
        u[i + 2] = __builtin_shufflevector (t[i + 1], t[i + 3], 0, 1, 8, 9, 4, 5, 12, 13);
        u[i + 3] = __builtin_shufflevector (t[i + 1], t[i + 3], 2, 3, 10, 11, 6, 7, 14, 15);
    }
    for (int j = 0; j < 4; ++j)
    {
        columns[j] = __builtin_shufflevector (u[j], u[j + 4], 0, 1, 2, 3, 8, 9, 10, 11);
        columns[j + 4] = __builtin_shufflevector (u[j], u[j + 4], 4, 5, 6, 7, 12, 13, 14, 15);
    }
}

/** One radix-2 butterfly over eight lanes: q' = p - w q, p' = p + w q. */
#define ZURI_BUTTERFLY(pr, pi, qr, qi, wr, wi)                                                                         \
    {                                                                                                                  \
        const Lanes tr = qr * (wr) - qi * (wi);                                                                        \
        const Lanes ti = qr * (wi) + qi * (wr);                                                                        \
        qr = pr - tr;                                                                                                  \
        qi = pi - ti;                                                                                                  \
        pr = pr + tr;                                                                                                  \
        pi = pi + ti;                                                                                                  \
    }

/** Radix-2 butterflies over eight interleaved transforms whose input is in bit-reversed order.
    Stages go two at a time, each group of four points loaded once for both; every butterfly is
    the same arithmetic on the same values as one stage at a time. */
inline __attribute__ ((always_inline)) void lanesBody (float* re, float* im, const float* cosines, const float* sines, int n,
                                                       float sign) noexcept
{
    int h = 1;
    for (; 2 * h < n; h <<= 2)
        for (int start = 0; start < n; start += 4 * h)
            for (int k = 0; k < h; ++k)
            {
                float* r0 = re + (long) (start + k) * kLanes;
                float* i0 = im + (long) (start + k) * kLanes;
                const long step = (long) h * kLanes;
                Lanes ar, ai, br, bi, cr, ci, dr, di;
                ZURI_GET (ar, r0);
                ZURI_GET (ai, i0);
                ZURI_GET (br, r0 + step);
                ZURI_GET (bi, i0 + step);
                ZURI_GET (cr, r0 + 2 * step);
                ZURI_GET (ci, i0 + 2 * step);
                ZURI_GET (dr, r0 + 3 * step);
                ZURI_GET (di, i0 + 3 * step);
                const float w1r = cosines[h - 1 + k], w1i = sign * sines[h - 1 + k];
                ZURI_BUTTERFLY (ar, ai, br, bi, w1r, w1i)
                ZURI_BUTTERFLY (cr, ci, dr, di, w1r, w1i)
                const float w2r = cosines[2 * h - 1 + k], w2i = sign * sines[2 * h - 1 + k];
                const float w3r = cosines[3 * h - 1 + k], w3i = sign * sines[3 * h - 1 + k];
                ZURI_BUTTERFLY (ar, ai, cr, ci, w2r, w2i)
                ZURI_BUTTERFLY (br, bi, dr, di, w3r, w3i)
                ZURI_PUT (r0, ar);
                ZURI_PUT (i0, ai);
                ZURI_PUT (r0 + step, br);
                ZURI_PUT (i0 + step, bi);
                ZURI_PUT (r0 + 2 * step, cr);
                ZURI_PUT (i0 + 2 * step, ci);
                ZURI_PUT (r0 + 3 * step, dr);
                ZURI_PUT (i0 + 3 * step, di);
            }
    for (; h < n; h <<= 1)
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
                ZURI_BUTTERFLY (a, b, c, d, wr, wi)
                ZURI_PUT (qr, c);
                ZURI_PUT (qi, d);
                ZURI_PUT (pr, a);
                ZURI_PUT (pi, b);
            }
}
#undef ZURI_BUTTERFLY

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

/** accumulateBody for four output channels at once, channel o's weights and sums at
    o x weightStride and o x outputStride from wRe and yRe: each spectrum value is loaded once
    for all four, and every sum takes the same terms in the same order as accumulateBody's. */
inline __attribute__ ((always_inline)) void accumulateFour (int sequences, int blocks, int bins, const float* __restrict sRe,
                                                            const float* __restrict sIm, const float* __restrict wRe,
                                                            const float* __restrict wIm, long weightStride, float* __restrict yRe,
                                                            float* __restrict yIm, long outputStride) noexcept
{
    const long stretch = (long) blocks * bins;
    for (int o = 0; o < 4; ++o)
    {
        std::fill (yRe + o * outputStride, yRe + o * outputStride + stretch, 0.0f);
        std::fill (yIm + o * outputStride, yIm + o * outputStride + stretch, 0.0f);
    }
    for (int q = 0; q < sequences; ++q)
    {
        const float* c = wRe + (long) q * bins;
        const float* d = wIm + (long) q * bins;
        for (int k = 0; k < blocks; ++k)
        {
            const float* a = sRe + ((long) q * blocks + k) * bins;
            const float* b = sIm + ((long) q * blocks + k) * bins;
            float* r = yRe + (long) k * bins;
            float* i = yIm + (long) k * bins;
            int f = 0;
            for (; f + kLanes <= bins; f += kLanes)
            {
                Lanes x, y;
                ZURI_GET (x, a + f);
                ZURI_GET (y, b + f);
                for (int o = 0; o < 4; ++o)
                {
                    Lanes u, v, re, im;
                    ZURI_GET (u, c + o * weightStride + f);
                    ZURI_GET (v, d + o * weightStride + f);
                    ZURI_GET (re, r + o * outputStride + f);
                    ZURI_GET (im, i + o * outputStride + f);
                    re += x * u - y * v;
                    im += x * v + y * u;
                    ZURI_PUT (r + o * outputStride + f, re);
                    ZURI_PUT (i + o * outputStride + f, im);
                }
            }
            for (; f < bins; ++f)
                for (int o = 0; o < 4; ++o)
                {
                    const float u = c[o * weightStride + f], v = d[o * weightStride + f];
                    r[o * outputStride + f] += a[f] * u - b[f] * v;
                    i[o * outputStride + f] += a[f] * v + b[f] * u;
                }
        }
    }
}

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
const bool useAvx2 = cpuHasAvx2 (true);
#endif

} // namespace

void F0SpectralConv::plan (const F0ConvLayer& layer, int& size, int& blockCount) noexcept
{
    // A transform of at least twice the taps gives at least as many outputs per block as the
    // kernel has taps; one over the whole sequence when that is shorter.
    const int kernel = (int) layer.kernel;
    const int tapCount = (kernel + layer.stride - 1) / layer.stride;
    const int span = layer.outputLength + tapCount - 1;
    int whole = 8, halfOfIt = 8; // at least one row of eight lanes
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
    if (layer.stride < 1 || layer.stride > 16 || layer.kernel == 0 || layer.outputLength < 32 || layer.outChannels <= 0)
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
    return direct >= 5.0e5 && direct >= 4.0 * spectral && room <= 5.0 * kernel * cin * cout;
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

    const auto rows = (size_t) maxFrames * (size_t) blocks * (size_t) bins;
    spectrumRe.assign ((size_t) sequences * rows, 0.0f);
    spectrumIm.assign ((size_t) sequences * rows, 0.0f);
    outputRe.assign ((size_t) outChannels * rows, 0.0f);
    outputIm.assign ((size_t) outChannels * rows, 0.0f);
    batchRe.assign ((size_t) n * kLanes, 0.0f);
    batchIm.assign ((size_t) n * kLanes, 0.0f);
    staging.assign ((size_t) std::max (2 * n, 4 * bins) * kLanes, 0.0f);
}

/** One pass of a layer, written once and compiled for each instruction set. The batches of eight
    transforms are filled, unpacked and emptied through 8 x 8 transposes, eight values a store.

    With several frames, each frame's blocks are paired and transformed exactly as in a pass of
    its own (a pair never spans two frames, and lanes do not mix), and the frames' spectra sit
    side by side under each sequence, so that every kernel spectrum is read once for the blocks
    of all the frames. */
struct F0SpectralPass
{
    static inline __attribute__ ((always_inline)) void run (F0SpectralConv& c, const float* const* in, float* const* out,
                                                            int frames) noexcept
    {
        const int n = c.fftSize, bins = c.bins, blocks = c.blocks, blockOutputs = c.blockOutputs;
        const int span = c.outputLength + c.taps - 1; // sequence samples that any output reads
        float* bRe = c.batchRe.data();
        float* bIm = c.batchIm.data();
        float* staging = c.staging.data();
        const int* order = c.bitReversed.data();
        const Lanes zero {};

        // Block u = q x blocks + k of sequence q = channel x stride + r: its sample j is the
        // sequence's sample m = k x blockOutputs + j, which is the input channel at
        // stride x m + r - padding (zero outside the input and past the samples any output reads).
        // Block u of frame f is stored as row (q x frames + f) x blocks + k.
        const int units = c.sequences * blocks;
        const auto rowOf = [blocks, frames] (int f, int u) noexcept { return (long) ((u / blocks) * frames + f) * blocks + u % blocks; };
        const auto stage = [&] (int frame, int u, float* row) noexcept
        {
            std::fill (row, row + n, 0.0f);
            if (u >= units)
                return;
            const int q = u / blocks, begin = (u % blocks) * blockOutputs, stride = c.stride;
            const float* channel = in[frame] + (long) (q / stride) * c.inputLength;
            const int offset = q % stride - c.padding;
            // Only samples m with 0 <= stride x m + offset < inputLength meet the input.
            const int m0 = std::max (begin, (-offset + stride - 1) / stride);
            const int m1 = std::min ({ begin + n, span, (c.inputLength - offset + stride - 1) / stride });
            for (int m = m0; m < m1; ++m)
                row[m - begin] = channel[stride * m + offset];
        };

        // Eight rows of n samples into one lane each, in bit-reversed order.
        const auto interleave = [&] (const float* rows, float* batch) noexcept
        {
            Lanes r[8], t[8];
            for (int j = 0; j < n; j += kLanes)
            {
                for (int l = 0; l < kLanes; ++l)
                    ZURI_GET (r[l], rows + (long) l * n + j);
                transposeEight (r, t);
                for (int i = 0; i < kLanes; ++i)
                    ZURI_PUT (batch + (long) order[j + i] * kLanes, t[i]);
            }
        };

        // Lane l's values at rows first..first + 7 of a [row][lane] array to destinations[l].
        const auto scatterRows = [&] (const float* batch, int first, float* const* destinations, int lanes) noexcept
        {
            Lanes r[8], t[8];
            for (int i = 0; i < kLanes; ++i)
                ZURI_GET (r[i], batch + (long) (first + i) * kLanes);
            transposeEight (r, t);
            for (int l = 0; l < lanes; ++l)
                if (destinations[l] != nullptr)
                    ZURI_PUT (destinations[l] + first, t[l]);
        };

        // Pair p of frame f is pair f x pairs + p of the pass.
        const int pairs = (units + 1) / 2;
        for (int first = 0; first < pairs * frames; first += kLanes)
        {
            const int lanes = std::min (kLanes, pairs * frames - first);
            float* rowsRe = staging;
            float* rowsIm = staging + (long) kLanes * n;
            for (int l = 0; l < kLanes; ++l)
            {
                const int f = l < lanes ? (first + l) / pairs : 0, u = l < lanes ? 2 * ((first + l) % pairs) : units;
                stage (f, u, rowsRe + (long) l * n);
                stage (f, u + 1, rowsIm + (long) l * n);
            }
            interleave (rowsRe, bRe);
            interleave (rowsIm, bIm);
            lanesBody (bRe, bIm, c.stageCos.data(), c.stageSin.data(), n, -1.0f);

            // Two real blocks from one complex spectrum Z: A = Z(f) + conj Z(n - f) and
            // B = -i (Z(f) - conj Z(n - f)), each twice the true spectrum (the weights hold the
            // 1/2); worked out for all lanes at once, then turned into one row per block.
            float* aRe = staging;
            float* aIm = aRe + (long) bins * kLanes;
            float* sRe = aIm + (long) bins * kLanes;
            float* sIm = sRe + (long) bins * kLanes;
            for (int f = 0; f < bins; ++f)
            {
                const long at = (long) f * kLanes, mirror = (long) ((n - f) & (n - 1)) * kLanes;
                Lanes zr, zi, cr, ci;
                ZURI_GET (zr, bRe + at);
                ZURI_GET (zi, bIm + at);
                ZURI_GET (cr, bRe + mirror);
                ZURI_GET (ci, bIm + mirror);
                ci = -ci;
                const Lanes ar = zr + cr, ai = zi + ci, br = zi - ci, bi = cr - zr;
                ZURI_PUT (aRe + at, ar);
                ZURI_PUT (aIm + at, ai);
                ZURI_PUT (sRe + at, br);
                ZURI_PUT (sIm + at, bi);
            }
            float* toARe[kLanes] {};
            float* toAIm[kLanes] {};
            float* toBRe[kLanes] {};
            float* toBIm[kLanes] {};
            for (int l = 0; l < lanes; ++l)
            {
                const int f = (first + l) / pairs, u = 2 * ((first + l) % pairs);
                toARe[l] = c.spectrumRe.data() + rowOf (f, u) * bins;
                toAIm[l] = c.spectrumIm.data() + rowOf (f, u) * bins;
                if (u + 1 < units)
                {
                    toBRe[l] = c.spectrumRe.data() + rowOf (f, u + 1) * bins;
                    toBIm[l] = c.spectrumIm.data() + rowOf (f, u + 1) * bins;
                }
            }
            int f = 0;
            for (; f + kLanes <= bins; f += kLanes)
            {
                scatterRows (aRe, f, toARe, lanes);
                scatterRows (aIm, f, toAIm, lanes);
                scatterRows (sRe, f, toBRe, lanes);
                scatterRows (sIm, f, toBIm, lanes);
            }
            for (; f < bins; ++f)
                for (int l = 0; l < lanes; ++l)
                {
                    const long at = (long) f * kLanes + l;
                    toARe[l][f] = aRe[at];
                    toAIm[l][f] = aIm[at];
                    if (toBRe[l] != nullptr)
                    {
                        toBRe[l][f] = sRe[at];
                        toBIm[l][f] = sIm[at];
                    }
                }
        }

        // Four output channels at a time, so that each spectrum value is loaded once for four.
        const long perOutput = (long) frames * blocks * bins;
        const int sequences = c.sequences;
        const long perWeights = (long) sequences * bins;
        int o = 0;
        for (; o + 4 <= c.outChannels; o += 4)
            accumulateFour (sequences, frames * blocks, bins, c.spectrumRe.data(), c.spectrumIm.data(),
                            c.weightRe.data() + o * perWeights, c.weightIm.data() + o * perWeights, perWeights,
                            c.outputRe.data() + o * perOutput, c.outputIm.data() + o * perOutput, perOutput);
        for (; o < c.outChannels; ++o)
            accumulateBody (sequences, frames * blocks, bins, c.spectrumRe.data(), c.spectrumIm.data(),
                            c.weightRe.data() + (long) o * sequences * bins, c.weightIm.data() + (long) o * sequences * bins,
                            c.outputRe.data() + (long) o * perOutput, c.outputIm.data() + (long) o * perOutput);

        // Output blocks back in pairs: Z = Y_a + i Y_b over the whole circle (Y(n - f) is the
        // conjugate of Y(f)), whose inverse has y_a as its real and y_b as its imaginary part.
        // Block v = o x blocks + k holds outputs k x blockOutputs onwards of output channel o; pairs
        // go by frame as on the way in.
        const int outUnits = c.outChannels * blocks;
        const int outPairs = (outUnits + 1) / 2;
        for (int first = 0; first < outPairs * frames; first += kLanes)
        {
            const int lanes = std::min (kLanes, outPairs * frames - first);

            // Lane l's Y_a and Y_b, eight bins at a time, turned into one bin of every lane.
            const float* yaRe[kLanes] {};
            const float* yaIm[kLanes] {};
            const float* ybRe[kLanes] {};
            const float* ybIm[kLanes] {};
            int laneFrame[kLanes] {}, laneUnit[kLanes] {};
            bool lone = false; // a last block without a partner
            for (int l = 0; l < lanes; ++l)
            {
                const int fr = (first + l) / outPairs, v = 2 * ((first + l) % outPairs);
                laneFrame[l] = fr;
                laneUnit[l] = v;
                yaRe[l] = c.outputRe.data() + rowOf (fr, v) * bins;
                yaIm[l] = c.outputIm.data() + rowOf (fr, v) * bins;
                if (v + 1 < outUnits)
                {
                    ybRe[l] = c.outputRe.data() + rowOf (fr, v + 1) * bins;
                    ybIm[l] = c.outputIm.data() + rowOf (fr, v + 1) * bins;
                }
                else
                    lone = true;
            }
            if (lanes < kLanes || lone)
            {
                std::fill (bRe, bRe + (long) n * kLanes, 0.0f);
                std::fill (bIm, bIm + (long) n * kLanes, 0.0f);
            }
            const auto gatherBins = [&] (const float* const* sources, int f, Lanes* columns) noexcept
            {
                Lanes r[8];
                for (int l = 0; l < kLanes; ++l)
                    if (l < lanes)
                        ZURI_GET (r[l], sources[l] + f);
                    else
                        r[l] = zero;
                transposeEight (r, columns);
            };

            int f = 0;
            for (; f + kLanes <= bins && ! lone; f += kLanes)
            {
                Lanes ar[8], ai[8], br[8], bi[8];
                gatherBins (yaRe, f, ar);
                gatherBins (yaIm, f, ai);
                gatherBins (ybRe, f, br);
                gatherBins (ybIm, f, bi);
                for (int i = 0; i < kLanes; ++i)
                {
                    const int g = f + i;
                    const Lanes re = ar[i] - bi[i], im = ai[i] + br[i];
                    ZURI_PUT (bRe + (long) order[g] * kLanes, re);
                    ZURI_PUT (bIm + (long) order[g] * kLanes, im);
                    if (g > 0 && g < n - bins + 1)
                    {
                        const Lanes mr = ar[i] - -bi[i], mi = -ai[i] + br[i];
                        ZURI_PUT (bRe + (long) order[n - g] * kLanes, mr);
                        ZURI_PUT (bIm + (long) order[n - g] * kLanes, mi);
                    }
                }
            }
            // The bins left over (and every bin of a batch with a lone block), a lane at a time.
            for (int l = 0; l < lanes; ++l)
            {
                const float* aRe = yaRe[l];
                const float* aIm = yaIm[l];
                if (ybRe[l] != nullptr)
                {
                    const float* bRe2 = ybRe[l];
                    const float* bIm2 = ybIm[l];
                    for (int g = f; g < bins; ++g)
                    {
                        const long at = (long) order[g] * kLanes + l;
                        bRe[at] = aRe[g] - bIm2[g];
                        bIm[at] = aIm[g] + bRe2[g];
                        if (g > 0 && g < n - bins + 1)
                        {
                            const long mirror = (long) order[n - g] * kLanes + l;
                            bRe[mirror] = aRe[g] - -bIm2[g];
                            bIm[mirror] = -aIm[g] + bRe2[g];
                        }
                    }
                }
                else
                {
                    for (int g = f; g < bins; ++g)
                    {
                        const long at = (long) order[g] * kLanes + l;
                        bRe[at] = aRe[g] - 0.0f;
                        bIm[at] = aIm[g] + 0.0f;
                        if (g > 0 && g < n - bins + 1)
                        {
                            const long mirror = (long) order[n - g] * kLanes + l;
                            bRe[mirror] = aRe[g] - 0.0f;
                            bIm[mirror] = -aIm[g] + 0.0f;
                        }
                    }
                }
            }
            lanesBody (bRe, bIm, c.stageCos.data(), c.stageSin.data(), n, 1.0f);

            // Each lane's outputs, eight at a time through the transpose, the last few one by one.
            float* toRe[kLanes] {};
            float* toIm[kLanes] {};
            int count[2][kLanes] {};
            int most = 0;
            for (int l = 0; l < lanes; ++l)
            {
                const int v = laneUnit[l];
                const int begin = (v % blocks) * blockOutputs;
                toRe[l] = out[laneFrame[l]] + (long) (v / blocks) * c.outputLength + begin;
                count[0][l] = std::min (blockOutputs, c.outputLength - begin);
                if (v + 1 < outUnits)
                {
                    const int next = ((v + 1) % blocks) * blockOutputs;
                    toIm[l] = out[laneFrame[l]] + (long) ((v + 1) / blocks) * c.outputLength + next;
                    count[1][l] = std::min (blockOutputs, c.outputLength - next);
                }
                most = std::max ({ most, count[0][l], count[1][l] });
            }
            const auto drain = [&] (const float* batch, float* const* to, const int* counts) noexcept
            {
                Lanes r[8], t[8];
                int p = 0;
                for (; p + kLanes <= most && p + kLanes <= n; p += kLanes)
                {
                    for (int i = 0; i < kLanes; ++i)
                        ZURI_GET (r[i], batch + (long) (p + i) * kLanes);
                    transposeEight (r, t);
                    for (int l = 0; l < lanes; ++l)
                    {
                        if (to[l] == nullptr)
                            continue;
                        if (p + kLanes <= counts[l])
                            ZURI_PUT (to[l] + p, t[l]);
                        else
                            for (int i = p; i < counts[l]; ++i)
                                to[l][i] = batch[(long) i * kLanes + l];
                    }
                }
                for (int l = 0; l < lanes; ++l)
                    if (to[l] != nullptr)
                        for (int i = p; i < counts[l]; ++i)
                            to[l][i] = batch[(long) i * kLanes + l];
            };
            drain (bRe, toRe, count[0]);
            drain (bIm, toIm, count[1]);
        }
    }
};

namespace
{
void passPortable (F0SpectralConv& c, const float* const* in, float* const* out, int frames) noexcept
{
    F0SpectralPass::run (c, in, out, frames);
}

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
__attribute__ ((target ("avx2,fma"))) void passAvx2 (F0SpectralConv& c, const float* const* in, float* const* out, int frames) noexcept
{
    F0SpectralPass::run (c, in, out, frames);
}
#endif
} // namespace

void F0SpectralConv::process (const float* const* in, float* const* out, int frames) noexcept
{
    if (fftSize == 0 || frames < 1 || frames > maxFrames)
        return;
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
    if (useAvx2)
        return passAvx2 (*this, in, out, frames);
#endif
    passPortable (*this, in, out, frames);
}

} // namespace zarvik::dsp
