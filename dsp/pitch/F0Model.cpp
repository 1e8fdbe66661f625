/*
 * Loads a pitch network from a binary model and runs it on audio frames, giving one activation per
 * 20-cent bin, which can then be decoded to a frequency or probed around one. F0Model::parse
 * checks the data and derives each layer's shape and the buffer sizes; F0Work::prepare then
 * allocates the buffers and picks a convolution method per layer, so it must run again after each
 * parse. runF0Networks normalises up to maxFrames frames, takes them through the layers together
 * and ends in the dense layer. A revision number ties a work object to the parse it was prepared
 * for, and a mismatch yields zero activations.
 */
#include "dsp/pitch/F0Model.h"

#include "dsp/CpuFeatures.h"
#include "dsp/pitch/F0SpectralConv.h"
#include "dsp/pitch/NeuralGemm.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>

namespace zarvik::dsp
{
namespace
{

// Bounds that keep a hostile file from asking for absurd work buffers; the real model
// needs about a million floats of im2col.
constexpr std::uint64_t kMaxWorkFloats = std::uint64_t (1) << 24;
// With kernel and both channel counts held to 2^16, the weight count in parse() is at most 2^48
// and cannot wrap in 64 bits.
constexpr std::uint32_t kMaxKernel = 1u << 16;
constexpr std::int64_t kMaxChannels = 1 << 16;
// The network's bins are 20 cents apart; the first stands this many cents above 10 Hz.
constexpr double kFirstBinCents = 1997.379408437619;

// A cursor over the model bytes that checks the remaining length before each read. A read that
// fails leaves the position and the output as they were. It does not own the data, which must
// outlive it.
class Reader
{
public:
    Reader (const void* d, std::size_t n) : data (static_cast<const unsigned char*> (d)), size (n) {}

    std::size_t remaining() const noexcept { return size - pos; }

    bool u32 (std::uint32_t& v) noexcept
    {
        if (remaining() < 4)
            return false;
        // Built byte by byte, low byte first, so the value depends neither on the host's byte
        // order nor on the alignment of the data.
        v = (std::uint32_t) data[pos] | ((std::uint32_t) data[pos + 1] << 8)
          | ((std::uint32_t) data[pos + 2] << 16) | ((std::uint32_t) data[pos + 3] << 24);
        pos += 4;
        return true;
    }

    bool i32 (std::int32_t& v) noexcept
    {
        std::uint32_t u = 0;
        if (! u32 (u))
            return false;
        // The copy keeps the bit pattern, so a stored negative number comes out negative.
        std::memcpy (&v, &u, 4);
        return true;
    }

    bool floats (std::vector<float>& out, std::uint64_t count)
    {
        // Dividing the bytes left, rather than multiplying count by 4, avoids overflow. The test
        // comes before resize(), so a count larger than the data cannot cause a huge allocation.
        if (count > remaining() / 4)
            return false;
        out.resize ((std::size_t) count);
        for (std::size_t i = 0; i < out.size(); ++i)
        {
            std::uint32_t u = 0;
            u32 (u);
            std::memcpy (&out[i], &u, 4);
        }
        return true;
    }

private:
    const unsigned char* data;
    std::size_t size;
    std::size_t pos = 0;
};

// Eight floats whose arithmetic goes lane by lane. Weights and inputs are copied in with memcpy
// because neither is known to be 32-byte aligned.
typedef float DenseLanes __attribute__ ((vector_size (32)));

/** One bin's dense sum for one frame: eight running sums over its row of weights. */
inline __attribute__ ((always_inline)) float denseSum (const float* w, const float* flat, int m, float bias) noexcept
{
    float sums[8] {};
    int i = 0;
    for (; i + 8 <= m; i += 8)
        for (int s = 0; s < 8; ++s)
            sums[s] += w[i + s] * flat[i + s];
    // This order of additions must match the one in denseBody, or the two paths would round
    // differently. With m = 20, two blocks fill the lanes from 16 products and the last 4 are
    // added afterwards.
    float h = ((sums[0] + sums[1]) + (sums[2] + sums[3])) + ((sums[4] + sums[5]) + (sums[6] + sums[7]));
    for (; i < m; ++i)
        h += w[i] * flat[i];
    return h + bias;
}

/** The dense layer, each bin's sum as denseSum gives it. Four bins go side by side, so that four
    chains of additions overlap, and each row of weights is read once for every frame. Eight
    independent sums fill one AVX2 register or two SSE2 ones with the same additions in the same
    order, so both builds give the same bits (no fused multiply-add in either). */
inline __attribute__ ((always_inline)) void denseBody (const F0Model& model, const float* const* flats, float* const* activations,
                                                       int count) noexcept
{
    const int m = model.denseInput;
    int j = 0;
    // The block path has no tail loop, so it needs a row length divisible by 8. Otherwise j stays
    // 0 and the loop below handles every bin.
    for (; j + 4 <= F0Model::numBins && m % 8 == 0; j += 4)
    {
        const float* w = model.denseWeights.data() + (long) j * m;
        for (int k = 0; k < count; ++k)
        {
            const float* flat = flats[k];
            DenseLanes sums[4] {};
            for (int i = 0; i < m; i += 8)
            {
                DenseLanes x, y;
                std::memcpy (&x, flat + i, sizeof (x));
                for (int r = 0; r < 4; ++r)
                {
                    std::memcpy (&y, w + (long) r * m + i, sizeof (y));
                    sums[r] += y * x;
                }
            }
            for (int r = 0; r < 4; ++r)
            {
                const DenseLanes t = sums[r];
                const float h = ((t[0] + t[1]) + (t[2] + t[3])) + ((t[4] + t[5]) + (t[6] + t[7])) + model.denseBias[(size_t) (j + r)];
                // The logistic function puts each bin between 0 and 1 independently, so a frame's
                // activations need not sum to one.
                activations[k][j + r] = 1.0f / (1.0f + std::exp (-h));
            }
        }
    }
    for (; j < F0Model::numBins; ++j)
        for (int k = 0; k < count; ++k)
        {
            const float h = denseSum (model.denseWeights.data() + (long) j * m, flats[k], m, model.denseBias[(size_t) j]);
            activations[k][j] = 1.0f / (1.0f + std::exp (-h));
        }
}

void densePortable (const F0Model& model, const float* const* flats, float* const* activations, int count) noexcept
{
    denseBody (model, flats, activations, count);
}

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
// The same inlined body, compiled here with AVX2 enabled. It may run only after the CPU check in
// dense().
__attribute__ ((target ("avx2"))) void denseAvx2 (const F0Model& model, const float* const* flats, float* const* activations,
                                                  int count) noexcept
{
    denseBody (model, flats, activations, count);
}

// Looked up once at start-up, so choosing a path costs dense() a single test.
const bool denseHasAvx2 = cpuHasAvx2 (false);
#endif

void dense (const F0Model& model, const float* const* flats, float* const* activations, int count) noexcept
{
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
    if (denseHasAvx2)
        return denseAvx2 (model, flats, activations, count);
#endif
    densePortable (model, flats, activations, count);
}

// Lets parse() record the reason and return in one statement. Layers read before the failure keep
// their contents, so loaded must be tested before anything else in the model is used.
bool fail (F0Model& m, std::string why)
{
    m.loaded = false;
    m.error = std::move (why);
    return false;
}

} // namespace

bool F0Model::parse (const void* data, std::size_t size)
{
    static std::atomic<std::uint64_t> parses { 0 };
    // The counter is shared by all models, so no two parses get the same revision, even on
    // different objects. It is taken before the checks, so a failed parse also outdates work
    // prepared earlier.
    revision = ++parses;
    loaded = false;
    error.clear();
    if (data == nullptr || size < 8)
        return fail (*this, "pitch model: file too short for a header (" + std::to_string (size) + " bytes)");
    if (std::memcmp (data, "CRPT", 4) != 0)
        return fail (*this, "pitch model: not a CRPT file (wrong magic)");

    // The size test above covers the magic and the version, so the version read that follows
    // cannot fail.
    Reader r (static_cast<const unsigned char*> (data) + 4, size - 4);
    std::uint32_t version = 0;
    r.u32 (version);
    if (version != 1)
        return fail (*this, "pitch model: unsupported version " + std::to_string (version));

    int inputLength = frameLength;
    // The audio frame is a single channel, so the first layer must declare one input channel.
    std::uint32_t previousOut = 1;
    im2colSize = 0;
    activationSize = (std::size_t) frameLength;

    for (int li = 0; li < numLayers; ++li)
    {
        auto& L = layers[(size_t) li];
        const auto where = "pitch model: layer " + std::to_string (li + 1) + ": ";
        if (! (r.u32 (L.kernel) && r.i32 (L.stride) && r.u32 (L.inChannels) && r.i32 (L.outChannels)))
            return fail (*this, where + "header cut off");
        if (L.kernel == 0 || L.stride <= 0)
            return fail (*this, where + "kernel and stride must be positive");
        if (L.inChannels != previousOut)
            return fail (*this, where + "input channels " + std::to_string (L.inChannels) + " differ from the previous layer's "
                                    + std::to_string (previousOut));
        // Must precede the weight count below, which relies on these limits to stay within 64
        // bits.
        if (L.outChannels <= 0 || L.outChannels > kMaxChannels || L.kernel > kMaxKernel)
            return fail (*this, where + "implausible shape");

        const auto out = (std::uint64_t) L.outChannels;
        const auto weightCount = (std::uint64_t) L.kernel * L.inChannels * out;
        // The file order is weights, bias, scale, shift. Weights run by output channel, then input
        // channel, then tap, the layout prepare() and the matrix product index by.
        if (! (r.floats (L.weights, weightCount) && r.floats (L.bias, out) && r.floats (L.scale, out) && r.floats (L.shift, out)))
            return fail (*this, where + "weights cut off");

        L.inputLength = inputLength;
        L.outputLength = (inputLength + L.stride - 1) / L.stride;
        // The total padding needed for the output length to be the input length over the stride,
        // rounded up; the front gets half, rounded down. With input 1024, kernel 512 and stride 4
        // there are 256 outputs, the span is 512 + 1020 - 1024 = 508, and 254 zeros go in front.
        const auto span = (std::int64_t) L.kernel + (std::int64_t) L.stride * (L.outputLength - 1) - inputLength;
        L.paddingBefore = (int) (std::max<std::int64_t> (0, span) / 2);
        // Pooling takes outputs in pairs, so an odd last one is dropped and a single output leaves
        // nothing for the next layer.
        L.pooledLength = L.outputLength / 2;
        if (L.pooledLength < 1)
            return fail (*this, where + "input too short for the layer");

        const auto cols = (std::uint64_t) L.kernel * L.inChannels * (std::uint64_t) L.outputLength;
        const auto acts = out * (std::uint64_t) L.outputLength;
        if (cols > kMaxWorkFloats || acts > kMaxWorkFloats)
            return fail (*this, where + "implausible shape");
        // The layers reuse the same buffers in turn, so each size is the largest that one layer
        // needs, not a sum.
        im2colSize = std::max (im2colSize, (std::size_t) cols);
        activationSize = std::max (activationSize, (std::size_t) acts);

        inputLength = L.pooledLength;
        previousOut = (std::uint32_t) L.outChannels;
    }

    std::uint32_t denseIn = 0;
    std::int32_t denseOut = 0;
    if (! (r.u32 (denseIn) && r.i32 (denseOut)))
        return fail (*this, "pitch model: dense layer header cut off");
    if (denseOut != numBins)
        return fail (*this, "pitch model: dense output size " + std::to_string (denseOut) + " is not 360");
    // The dense layer reads the last layer's pooled output flattened, so its input size is fixed
    // by that shape.
    const auto expectedIn = (std::uint64_t) layers.back().outChannels * (std::uint64_t) layers.back().pooledLength;
    if (denseIn != expectedIn)
        return fail (*this, "pitch model: dense input size " + std::to_string (denseIn) + " is not " + std::to_string (expectedIn));
    if (! r.floats (denseWeights, (std::uint64_t) numBins * denseIn) || ! r.floats (denseBias, numBins))
        return fail (*this, "pitch model: dense weights cut off");

    denseInput = (int) denseIn;
    // Set only after every check has passed; the runner and prepare() go by this flag.
    loaded = true;
    return true;
}

//==============================================================================
F0Work::F0Work() = default;
// Defined here, where F0SpectralConv.h is included, because deleting the owned convolutions needs
// the complete type.
F0Work::~F0Work() = default;

// Allocates, so call it ahead of running frames. The per-layer tables are rebuilt only when the
// model's revision has changed, while the buffers are sized and zeroed on each call.
void F0Work::prepare (const F0Model& model)
{
    if (! spectralReady || spectralRevision != model.revision)
    {
        for (size_t i = 0; i < spectral.size(); ++i)
        {
            spectral[i].reset();
            if (model.loaded && F0SpectralConv::worthwhile (model.layers[i]))
            {
                spectral[i] = std::make_unique<F0SpectralConv>();
                spectral[i]->prepare (model.layers[i]);
            }
        }
        for (size_t i = 0; i < spectral.size(); ++i)
        {
            const auto& L = model.layers[i];
            // Empty tapWeights tell runF0Networks to use the layer's full kernel, so old entries
            // must be cleared first.
            taps[i] = {};
            tapWeights[i].clear();
            if (! model.loaded || spectral[i] != nullptr)
                continue;
            // Tap t of output p reads input t - pad + stride x p, so a tap outside
            // [pad - stride (outLen - 1), pad + len - 1] reads only padding.
            const int kernel = (int) L.kernel;
            // With input 16, kernel 64 and stride 1, the padding in front is 31, so first = 31 -
            // 15 = 16 and last = 31 + 15 = 46. Only 31 of the 64 taps ever meet a sample, and the
            // matrix product shrinks accordingly.
            const int first = std::max (0, L.paddingBefore - L.stride * (L.outputLength - 1));
            const int last = std::min (kernel - 1, L.paddingBefore + L.inputLength - 1);
            const int count = std::max (0, last - first + 1);
            if (count >= kernel)
                continue;
            taps[i] = { first, count };
            const auto cin = (size_t) L.inChannels;
            // Same order as the full weights, with count in place of kernel as the row length.
            tapWeights[i].assign ((size_t) L.outChannels * cin * (size_t) count, 0.0f);
            for (size_t o = 0; o < (size_t) L.outChannels; ++o)
                for (size_t c = 0; c < cin; ++c)
                    std::copy_n (L.weights.data() + (o * cin + c) * (size_t) kernel + (size_t) first, count,
                                 tapWeights[i].data() + (o * cin + c) * (size_t) count);
        }
        spectralRevision = model.revision;
        // Stays false for a model that is not loaded, so fits() refuses the work and the next
        // prepare() tries again.
        spectralReady = model.loaded;
    }

    // a and b swap roles after each layer, so each must hold the input frame, any layer's output
    // and the flattened dense input.
    const auto acts = std::max ({ model.activationSize, (std::size_t) F0Model::frameLength, (std::size_t) model.denseInput });
    frameStride = acts;
    a.assign (acts * (std::size_t) maxFrames, 0.0f);
    b.assign (acts * (std::size_t) maxFrames, 0.0f);
    product.assign (acts * (std::size_t) maxFrames, 0.0f);
    im2col.assign (model.im2colSize, 0.0f);
}

// Compares revisions as well as sizes: a newly parsed model of the same shape would pass on size
// alone, yet the packed weights and spectral tables would still be the old ones.
bool F0Work::fits (const F0Model& model) const noexcept
{
    const auto areas = frameStride * (std::size_t) maxFrames;
    return spectralReady && spectralRevision == model.revision && frameStride >= model.activationSize
        && frameStride >= (std::size_t) F0Model::frameLength && frameStride >= (std::size_t) model.denseInput && a.size() >= areas
        && b.size() >= areas && product.size() >= areas && im2col.size() >= model.im2colSize;
}

void runF0Network (const F0Model& model, F0Work& work, const float* frame, float* activations) noexcept
{
    runF0Networks (model, work, &frame, &activations, 1);
}

// A count outside 1 to maxFrames returns with the activations untouched. A model that is not
// loaded, or work that does not fit it, gives all zeros. Each frame has its own area in a, b and
// product, but the frames share im2col.
void runF0Networks (const F0Model& model, F0Work& work, const float* const* frames, float* const* activations, int count) noexcept
{
    static_assert (F0Work::maxFrames <= F0SpectralConv::maxFrames);
    constexpr int n = F0Model::frameLength;
    if (count < 1 || count > F0Work::maxFrames)
        return;
    if (! model.loaded || ! work.fits (model))
    {
        for (int k = 0; k < count; ++k)
            std::fill (activations[k], activations[k] + F0Model::numBins, 0.0f);
        return;
    }

    const auto area = (long) work.frameStride;
    float* ins[F0Work::maxFrames] {};
    float* outs[F0Work::maxFrames] {};
    float* products[F0Work::maxFrames] {};
    for (int k = 0; k < count; ++k)
    {
        ins[k] = work.a.data() + k * area;
        outs[k] = work.b.data() + k * area;
        products[k] = work.product.data() + k * area;

        const float* frame = frames[k];
        double mean = 0.0;
        for (int i = 0; i < n; ++i)
            mean += frame[i];
        mean /= n;
        double var = 0.0;
        for (int i = 0; i < n; ++i)
            var += (frame[i] - mean) * (frame[i] - mean);
        // Each frame is brought to zero mean and unit deviation, so its level hardly matters to
        // the network. The lower limit avoids a division by zero: a constant frame becomes all
        // zeros.
        const double sd = std::max (std::sqrt (var / n), 1.0e-8);

        float* in = ins[k];
        for (int i = 0; i < n; ++i)
            in[i] = (float) ((frame[i] - mean) / sd);
    }

    for (const auto& L : model.layers)
    {
        const int stride = L.stride, cin = (int) L.inChannels, cout = L.outChannels;
        const int len = L.inputLength, outLen = L.outputLength, pad = L.paddingBefore;

        // The layer's position in the model's array selects its prepared convolution. Both
        // branches must leave channel-by-channel rows of outLen values in products, without bias,
        // since the pooling below reads either.
        auto* fast = work.spectral[(size_t) (&L - model.layers.data())].get();
        if (fast != nullptr)
        {
            fast->process (ins, products, count);
        }
        else
        {
            for (int k = 0; k < count; ++k)
            {
                const float* in = ins[k];
                // Row (c x taps + j), column p: input channel c at first + j - pad + stride x p, zero outside.
                const auto layer = (size_t) (&L - model.layers.data());
                const bool packed = ! work.tapWeights[layer].empty();
                const int firstTap = packed ? work.taps[layer].first : 0;
                const int tapCount = packed ? work.taps[layer].count : (int) L.kernel;
                const float* weights = packed ? work.tapWeights[layer].data() : L.weights.data();
                float* cols = work.im2col.data();
                for (int c = 0; c < cin; ++c)
                {
                    const float* src = in + (long) c * len;
                    for (int j = 0; j < tapCount; ++j)
                    {
                        float* row = cols + ((long) c * tapCount + j) * outLen;
                        const int first = firstTap + j - pad;
                        if (stride == 1)
                        {
                            // p0 to p1 are the outputs whose sample lies inside the input. With
                            // len and outLen 16 and first = -15, p0 is 15 and p1 is 16, so 15
                            // zeros are followed by src[0]. Clamping p1 to at least p0 keeps the
                            // copy from running backwards.
                            const int p0 = std::clamp (-first, 0, outLen);
                            const int p1 = std::clamp (len - first, p0, outLen);
                            std::fill (row, row + p0, 0.0f);
                            std::copy (src + first + p0, src + first + p1, row + p0);
                            std::fill (row + p1, row + outLen, 0.0f);
                        }
                        else
                        {
                            for (int p = 0; p < outLen; ++p)
                            {
                                const int x = first + stride * p;
                                row[p] = (x >= 0 && x < len) ? src[x] : 0.0f;
                            }
                        }
                    }
                }

                // Row o of the weights times column p of cols is output channel o at position p.
                // The inner size must use tapCount, matching whichever weights were chosen above.
                neuralSgemm (cout, outLen, cin * tapCount, weights, cols, products[k]);
            }
        }

        const int pooled = L.pooledLength;
        for (int k = 0; k < count; ++k)
        {
            for (int o = 0; o < cout; ++o)
            {
                const float* p = products[k] + (long) o * outLen;
                const float bias = L.bias[(size_t) o], scale = L.scale[(size_t) o], shift = L.shift[(size_t) o];
                float* dst = outs[k] + (long) o * pooled;
                for (int q = 0; q < pooled; ++q)
                {
                    // Bias and the cut at zero come first, then scale and shift, then the larger
                    // of the pair. Taking the maximum earlier would differ for a negative scale.
                    // With bias 0.5, scale 2 and shift -1, the inputs -1 and 1 become -1 and 2,
                    // and 2 is kept.
                    const float v0 = std::max (0.0f, p[2 * q] + bias) * scale + shift;
                    const float v1 = std::max (0.0f, p[2 * q + 1] + bias) * scale + shift;
                    dst[q] = std::max (v0, v1);
                }
            }
            // Only pointers are swapped. After the last layer ins holds the result and outs is
            // free to take the flattened copy.
            std::swap (ins[k], outs[k]);
        }
    }

    // Flatten position by position: index = position x channels + channel.
    const auto& last = model.layers.back();
    const int channels = last.outChannels, positions = last.pooledLength;
    for (int k = 0; k < count; ++k)
        for (int c = 0; c < channels; ++c)
            for (int q = 0; q < positions; ++q)
                outs[k][q * channels + c] = ins[k][c * positions + q];

    dense (model, outs, activations, count);
}

// Takes the strongest bin, the lowest one on a tie, and averages the positions of the bins up to
// four either side, weighted by activation, which places the pitch between bins. Equal activations
// at bins 100 and 101 alone give bin 100.5, or 4007.4 cents above 10 Hz, about 101.2 Hz.
F0Decoded decodeF0 (const float* a) noexcept
{
    int best = 0;
    for (int j = 1; j < F0Model::numBins; ++j)
        if (a[j] > a[best])
            best = j;

    F0Decoded d;
    d.peak = a[best];
    double sum = 0.0, weighted = 0.0;
    // The window is cut short at the ends of the range, so a peak in bin 0 is averaged with the
    // bins above it only.
    for (int j = std::max (0, best - 4); j <= std::min (F0Model::numBins - 1, best + 4); ++j)
    {
        sum += a[j];
        weighted += a[j] * (kFirstBinCents + 20.0 * j);
    }
    // With no activation there is nothing to average, so hz keeps its initial value and the
    // division by zero is avoided.
    if (sum > 0.0)
        d.hz = 10.0 * std::pow (2.0, weighted / sum / 1200.0);
    return d;
}

// Gives the strongest activation within reachCents of a frequency, using the inverse of the
// mapping in decodeF0. It is 0 when no bin lies in reach, as for a frequency far outside the
// network's range.
float activationNear (const float* a, double hz, double reachCents) noexcept
{
    // Written as a negated comparison so that NaN is turned away too, before the logarithm and the
    // conversions to int.
    if (! (hz > 0.0) || ! std::isfinite (hz))
        return 0.0f;
    const double bin = (1200.0 * std::log2 (hz / 10.0) - kFirstBinCents) / 20.0;
    // Rounding inwards keeps only bins truly within reach. At bin position 100.3 with a reach of
    // 50 cents, or 2.5 bins, the limits 97.8 and 102.8 become bins 98 to 102.
    const int first = std::max (0, (int) std::ceil (bin - reachCents / 20.0));
    const int last = std::min (F0Model::numBins - 1, (int) std::floor (bin + reachCents / 20.0));
    float best = 0.0f;
    for (int j = first; j <= last; ++j)
        best = std::max (best, a[j]);
    return best;
}

} // namespace zarvik::dsp
