/*
 * Convolves a stereo signal with an impulse in place and without added delay, using partitioned
 * FFT blocks. The constructor turns the impulse into spectra once: a head of short blocks and,
 * when the impulse outlasts one long block, a tail of long ones. process cuts its input into
 * segments, has the head answer each one immediately and adds tail output that was computed when
 * the previous long block filled. Each level works on a frame of two blocks, the older one first:
 * fill, analyse, accumulate, synthesise, then advance once the newer block is full. Only the last
 * half of an inverse transform is ever heard.
 */
#include "dsp/GhostConvolver.h"

#include <juce_core/juce_core.h>

#include <algorithm>
#include <cmath>

namespace plimghost
{
namespace
{
// The butterflies of one group of a stage. Separate functions with restrict parameters, so that
// the compiler vectorises them.
void forwardButterflies (float* __restrict ar, float* __restrict ai, float* __restrict br, float* __restrict bi,
                         const float* __restrict wr, const float* __restrict wi, int h) noexcept
{
    for (int j = 0; j < h; ++j)
    {
        // Both inputs are read before either is written, because the results replace them. a
        // becomes a + b and b becomes (a - b) w; the two are halves of one group, so they never
        // overlap as restrict demands.
        const float xr = ar[j], xi = ai[j], yr = br[j], yi = bi[j];
        ar[j] = xr + yr;
        ai[j] = xi + yi;
        const float dr = xr - yr, di = xi - yi;
        br[j] = dr * wr[j] - di * wi[j];
        bi[j] = dr * wi[j] + di * wr[j];
    }
}

// Undoes forwardButterflies except for a factor of two: b is first multiplied by the conjugate
// twiddle, then the sum and difference are taken. From a = x + y and b = (x - y) w it returns 2x
// and 2y.
void inverseButterflies (float* __restrict ar, float* __restrict ai, float* __restrict br, float* __restrict bi,
                         const float* __restrict wr, const float* __restrict wi, int h) noexcept
{
    for (int j = 0; j < h; ++j)
    {
        const float yr = br[j] * wr[j] + bi[j] * wi[j];
        const float yi = bi[j] * wr[j] - br[j] * wi[j];
        const float xr = ar[j], xi = ai[j];
        ar[j] = xr + yr;
        ai[j] = xi + yi;
        br[j] = xr - yr;
        bi[j] = xi - yi;
    }
}

/** sum += x h over the bins, complex, on separate real and imaginary arrays. */
void multiplyAdd (float* __restrict sr, float* __restrict si, const float* __restrict xr, const float* __restrict xi,
                  const float* __restrict hr, const float* __restrict hi, int bins) noexcept
{
    for (int k = 0; k < bins; ++k)
    {
        sr[k] += xr[k] * hr[k] - xi[k] * hi[k];
        si[k] += xr[k] * hi[k] + xi[k] * hr[k];
    }
}
} // namespace

//==============================================================================
GhostConvolver::Transform::Transform (int n) : size (n)
{
    // Twiddles e^(-2 pi i j / len) of every stage from len = n down to len = 8, largest first,
    // so that the stage of length len starts at n - len.
    for (int len = n; len >= 8; len >>= 1)
        for (int j = 0; j < len / 2; ++j)
        {
            // For n = 64 the stages store 32 + 16 + 8 + 4 = 60 entries, so length 32 starts at 32
            // and length 8 at 56. The angle is computed in double and only the result is rounded
            // to float.
            const double angle = -2.0 * 3.14159265358979323846 * (double) j / (double) len;
            twiddleRe.push_back ((float) std::cos (angle));
            twiddleIm.push_back ((float) std::sin (angle));
        }

    // bits ends as log2 of n, which has to be a power of two. The table mirrors that many bits of
    // each index: with n = 8, index 1 (001) maps to 4 (100) and 3 (011) to 6 (110).
    int bits = 0;
    while ((1 << bits) < n)
        ++bits;
    reversed.resize ((size_t) n);
    for (int k = 0; k < n; ++k)
    {
        int r = 0;
        for (int b = 0; b < bits; ++b)
            r |= ((k >> b) & 1) << (bits - 1 - b);
        reversed[(size_t) k] = r;
    }
}

// Works in place on size values in each array. The output is left in bit-reversed order to save a
// reordering pass, so bin k must be read at reversed[k].
void GhostConvolver::Transform::forward (float* re, float* im) const noexcept
{
    // Decimation in frequency: natural order in, bit-reversed order out.
    for (int len = size; len >= 8; len >>= 1)
    {
        const int h = len / 2;
        for (int s = 0; s < size; s += len)
            forwardButterflies (re + s, im + s, re + s + h, im + s + h, twiddleRe.data() + (size - len), twiddleIm.data() + (size - len), h);
    }

    // The stages of length 4 and 2 together; their twiddles are 1 and -i.
    for (int s = 0; s < size; s += 4)
    {
        float* r = re + s;
        float* i = im + s;
        const float y0r = r[0] + r[2], y0i = i[0] + i[2];
        const float y2r = r[0] - r[2], y2i = i[0] - i[2];
        const float y1r = r[1] + r[3], y1i = i[1] + i[3];
        // Multiplying a + ib by -i gives b - ia, hence the swapped parts and the reversed
        // subtraction.
        const float y3r = i[1] - i[3], y3i = r[3] - r[1];
        r[0] = y0r + y1r;
        i[0] = y0i + y1i;
        r[1] = y0r - y1r;
        i[1] = y0i - y1i;
        r[2] = y2r + y3r;
        i[2] = y2i + y3i;
        r[3] = y2r - y3r;
        i[3] = y2i - y3i;
    }
}

// Expects the bit-reversed order that forward leaves. It does not scale: forward followed by
// inverse multiplies the signal by size, which the Level constructor cancels in the impulse
// spectra.
void GhostConvolver::Transform::inverse (float* re, float* im) const noexcept
{
    // Decimation in time with conjugate twiddles: bit-reversed order in, natural order out.
    for (int s = 0; s < size; s += 4)
    {
        float* r = re + s;
        float* i = im + s;
        const float y0r = r[0] + r[1], y0i = i[0] + i[1];
        const float y1r = r[0] - r[1], y1i = i[0] - i[1];
        const float y2r = r[2] + r[3], y2i = i[2] + i[3];
        const float y3r = r[2] - r[3], y3i = i[2] - i[3];
        const float br = -y3i, bi = y3r; // times i
        r[0] = y0r + y2r;
        i[0] = y0i + y2i;
        r[2] = y0r - y2r;
        i[2] = y0i - y2i;
        r[1] = y1r + br;
        i[1] = y1i + bi;
        r[3] = y1r - br;
        i[3] = y1i - bi;
    }

    for (int len = 8; len <= size; len <<= 1)
    {
        const int h = len / 2;
        for (int s = 0; s < size; s += len)
            inverseButterflies (re + s, im + s, re + s + h, im + s + h, twiddleRe.data() + (size - len), twiddleIm.data() + (size - len), h);
    }
}

//==============================================================================
GhostConvolver::Level::Level (const float* left, const float* right, int offset, int length, int blockSize)
    : block (blockSize), bins (blockSize + 1), partitions (std::max (1, (length + blockSize - 1) / blockSize)), transform (2 * blockSize)
{
    // Spectra lie one after another, bin k of partition p at p * bins + k. A length of 3000 with
    // blocks of 1024 gives three partitions, the last holding 952 samples; a length of 0 still
    // gives one, all zeros.
    const auto spectra = (size_t) partitions * (size_t) bins;
    for (auto* v : { &irLeftRe, &irLeftIm, &irRightRe, &irRightIm, &inLeftRe, &inLeftIm, &inRightRe, &inRightIm })
        v->assign (spectra, 0.0f);
    for (auto* v : { &frameLeft, &frameRight, &re, &im })
        v->assign ((size_t) (2 * block), 0.0f);
    for (auto* v : { &sumLeftRe, &sumLeftIm, &sumRightRe, &sumRightIm })
        v->assign ((size_t) bins, 0.0f);

    // The impulse's partitions go through the same transform and unpacking as the input, with
    // the inverse's 1 / size folded in.
    for (int p = 0; p < partitions; ++p)
    {
        // Only the first half of the frame receives impulse samples. The zero half keeps the
        // circular convolution from wrapping into the second half of the output, which is the half
        // that is played.
        std::fill (frameLeft.begin(), frameLeft.end(), 0.0f);
        std::fill (frameRight.begin(), frameRight.end(), 0.0f);
        for (int i = 0; i < block; ++i)
        {
            const int at = p * block + i;
            if (at >= length)
                break;
            frameLeft[(size_t) i] = left[offset + at];
            frameRight[(size_t) i] = right[offset + at];
        }
        // analyse writes to the input spectra at slot, so slot is pointed at partition p for the
        // call and those arrays serve as scratch space.
        const int keep = slot;
        slot = p;
        analyse();
        slot = keep;
        const float scale = 1.0f / (float) (2 * block);
        for (size_t k = 0; k < (size_t) bins; ++k)
        {
            const size_t at = (size_t) p * (size_t) bins + k;
            irLeftRe[at] = inLeftRe[at] * scale;
            irLeftIm[at] = inLeftIm[at] * scale;
            irRightRe[at] = inRightRe[at] * scale;
            irRightIm[at] = inRightIm[at] * scale;
        }
    }
    // The input spectra still hold the impulse from the loop above. Without this they would count
    // as past input and sound in the first blocks.
    clear();
}

// Forgets the signal but keeps the impulse spectra. re and im need no clearing, since analyse
// overwrites them completely.
void GhostConvolver::Level::clear() noexcept
{
    for (auto* v : { &inLeftRe, &inLeftIm, &inRightRe, &inRightIm, &frameLeft, &frameRight, &sumLeftRe, &sumLeftIm, &sumRightRe, &sumRightIm })
        std::fill (v->begin(), v->end(), 0.0f);
    slot = 0;
    filled = 0;
}

// Transforms both channels with one complex FFT and stores their spectra at slot, overwriting what
// was there. It can therefore run repeatedly while a block is still filling.
void GhostConvolver::Level::analyse() noexcept
{
    std::copy (frameLeft.begin(), frameLeft.end(), re.begin());
    std::copy (frameRight.begin(), frameRight.end(), im.begin());
    transform.forward (re.data(), im.data());

    // The left channel rode as the real part and the right as the imaginary part; bin k and
    // bin n - k together give each channel's half spectrum.
    const int n = 2 * block;
    const int* rev = transform.reversed.data();
    const size_t base = (size_t) slot * (size_t) bins;
    for (int k = 0; k <= block; ++k)
    {
        // The mask maps k = 0 to itself, as n - 0 would lie outside the table. With n = 64, bin 5
        // pairs with 59, and bin 32 is its own mirror.
        const int a = rev[k], b = rev[(n - k) & (n - 1)];
        const float zr = re[(size_t) a], zi = im[(size_t) a], mr = re[(size_t) b], mi = im[(size_t) b];
        inLeftRe[base + (size_t) k] = 0.5f * (zr + mr);
        inLeftIm[base + (size_t) k] = 0.5f * (zi - mi);
        inRightRe[base + (size_t) k] = 0.5f * (zi + mi);
        inRightIm[base + (size_t) k] = 0.5f * (mr - zr);
    }
}

// Sums input spectra times impulse partitions from first onwards, pairing partition p with the
// input of p blocks ago. Passing 1 leaves out the newest block, which synthesise can add later.
void GhostConvolver::Level::accumulate (int first) noexcept
{
    for (auto* v : { &sumLeftRe, &sumLeftIm, &sumRightRe, &sumRightIm })
        std::fill (v->begin(), v->end(), 0.0f);

    for (int p = first; p < partitions; ++p)
    {
        // Adding partitions before the modulo keeps the index from going negative: with 8
        // partitions, slot 2 and p = 5 it gives 5, the slot written five blocks earlier.
        const int from = (slot - p + partitions) % partitions;
        const size_t x = (size_t) from * (size_t) bins, h = (size_t) p * (size_t) bins;
        multiplyAdd (sumLeftRe.data(), sumLeftIm.data(), inLeftRe.data() + x, inLeftIm.data() + x, irLeftRe.data() + h, irLeftIm.data() + h, bins);
        multiplyAdd (sumRightRe.data(), sumRightIm.data(), inRightRe.data() + x, inRightIm.data() + x, irRightRe.data() + h, irRightIm.data() + h, bins);
    }
}

void GhostConvolver::Level::synthesise (bool withNewest) noexcept
{
    const int n = 2 * block;
    const int* rev = transform.reversed.data();
    const size_t x = (size_t) slot * (size_t) bins;
    for (int k = 0; k <= block; ++k)
    {
        float lr = sumLeftRe[(size_t) k], li = sumLeftIm[(size_t) k], rr = sumRightRe[(size_t) k], ri = sumRightIm[(size_t) k];
        // Adds the newest input times partition 0 to local copies, leaving the sums intact for the
        // next segment of the same block.
        if (withNewest)
        {
            const size_t at = x + (size_t) k, h = (size_t) k;
            lr += inLeftRe[at] * irLeftRe[h] - inLeftIm[at] * irLeftIm[h];
            li += inLeftRe[at] * irLeftIm[h] + inLeftIm[at] * irLeftRe[h];
            rr += inRightRe[at] * irRightRe[h] - inRightIm[at] * irRightIm[h];
            ri += inRightRe[at] * irRightIm[h] + inRightIm[at] * irRightRe[h];
        }
        // Packed again as left + i right: bin k, and its mirror n - k from the conjugates.
        const auto a = (size_t) rev[k];
        re[a] = lr - ri;
        im[a] = li + rr;
        // Bins 0 and block are their own mirrors, and writing them again would replace the values
        // just stored.
        if (k > 0 && k < block)
        {
            const auto b = (size_t) rev[n - k];
            re[b] = lr + ri;
            im[b] = rr - li;
        }
    }
    transform.inverse (re.data(), im.data());
}

// Makes the newer block the older one and zeroes its place, so samples that have not arrived count
// as silence. The next slot is the one holding the oldest spectrum, which no partition needs any
// more.
void GhostConvolver::Level::advance() noexcept
{
    std::copy (frameLeft.begin() + block, frameLeft.end(), frameLeft.begin());
    std::copy (frameRight.begin() + block, frameRight.end(), frameRight.begin());
    std::fill (frameLeft.begin() + block, frameLeft.end(), 0.0f);
    std::fill (frameRight.begin() + block, frameRight.end(), 0.0f);
    slot = (slot + 1) % partitions;
    filled = 0;
}

//==============================================================================
GhostConvolver::GhostConvolver (const float* left, const float* right, int length, int maxBlock) : impulseLength (std::max (length, 0))
{
    // A mono impulse serves both channels.
    if (right == nullptr)
        right = left;
    // A power of two is required by the transform and by the index mask in analyse. A maxBlock of
    // 480 gives 512, and zero or less gives 32.
    const int headBlock = std::max (32, juce::nextPowerOfTwo (std::max (maxBlock, 1)));

    // The tail's partitions are eight host blocks long (at least 1024), and the head's short
    // partitions cover exactly one of them, so the tail's output is always ready in time.
    int tailBlock = 1024;
    while (tailBlock < 8 * maxBlock && tailBlock < (1 << 16))
        tailBlock <<= 1;
    // Keeps the long block a multiple of the short one even where the loop stopped at its cap. For
    // a maxBlock of 512 both are settled already: tail blocks of 4096 and head blocks of 512.
    tailBlock = std::max (tailBlock, 4 * headBlock);

    // Stands in for the pointers of an empty impulse and is never read, as the length passed is
    // then 0. The head level exists in that case too and outputs silence.
    static const float silence[1] {};
    const int headLength = std::min (impulseLength, tailBlock);
    levels.emplace_back (impulseLength > 0 ? left : silence, impulseLength > 0 ? right : silence, 0, headLength, headBlock);
    if (impulseLength > tailBlock)
    {
        // Starts where the head ends, so each impulse sample belongs to exactly one level. With
        // 48000 samples and a tail block of 4096, the head has 8 partitions of 512 and the tail 11
        // of 4096.
        levels.emplace_back (left, right, tailBlock, impulseLength - tailBlock, tailBlock);
        tailOutLeft.assign ((size_t) tailBlock, 0.0f);
        tailOutRight.assign ((size_t) tailBlock, 0.0f);
    }
}

void GhostConvolver::reset() noexcept
{
    for (auto& level : levels)
        level.clear();
    std::fill (tailOutLeft.begin(), tailOutLeft.end(), 0.0f);
    std::fill (tailOutRight.begin(), tailOutRight.end(), 0.0f);
    tailPosition = 0;
}

// Replaces n input samples with the head's output for them. n must not exceed the room left in the
// current block; process sees to that.
void GhostConvolver::processHead (float* left, float* right, int n) noexcept
{
    auto& head = levels.front();
    const int b = head.block;
    std::copy (left, left + n, head.frameLeft.begin() + b + head.filled);
    if (right != nullptr)
        std::copy (right, right + n, head.frameRight.begin() + b + head.filled);

    head.analyse();
    // The older blocks stay the same while this one fills, so their products are summed once at
    // its start. Only the newest spectrum changes with each segment.
    if (head.filled == 0)
        head.accumulate (1);
    head.synthesise (true);

    // The unfilled rest of the frame is zero, but it affects only later outputs, so these n
    // samples are already final.
    const float* outLeft = head.re.data() + b + head.filled;
    const float* outRight = head.im.data() + b + head.filled;
    std::copy (outLeft, outLeft + n, left);
    if (right != nullptr)
        std::copy (outRight, outRight + n, right);

    head.filled += n;
    if (head.filled == b)
        head.advance();
}

void GhostConvolver::process (float* left, float* right, int numSamples) noexcept
{
    if (left == nullptr || numSamples < 1 || levels.empty())
        return;

    const bool hasTail = levels.size() > 1;
    int done = 0;
    while (done < numSamples)
    {
        // Segments never cross a head block, and so never a tail block either (the tail's block
        // is a multiple of the head's).
        auto& head = levels.front();
        // Input of any length is accepted: with head blocks of 512, a call of 700 samples runs as
        // 512 and 188, and the next one begins with 324 to complete that block.
        const int n = std::min (numSamples - done, head.block - head.filled);
        float* l = left + done;
        float* r = right != nullptr ? right + done : nullptr;
        if (! hasTail)
        {
            processHead (l, r, n);
        }
        else
        {
            // The tail takes the input before the head overwrites it.
            auto& tail = levels.back();
            const int b = tail.block;
            std::copy (l, l + n, tail.frameLeft.begin() + b + tail.filled);
            if (r != nullptr)
                std::copy (r, r + n, tail.frameRight.begin() + b + tail.filled);
            processHead (l, r, n);
            for (int i = 0; i < n; ++i)
                l[i] += tailOutLeft[(size_t) (tail.filled + i)];
            if (r != nullptr)
                for (int i = 0; i < n; ++i)
                    r[i] += tailOutRight[(size_t) (tail.filled + i)];
            // Advanced only after the mixing above, which reads the tail output at the old
            // position. When the block is full, all of that output has been played and can be
            // replaced.
            tail.filled += n;
            if (tail.filled == b)
            {
                // A whole long block is in: its convolution with the tail plays over the next one.
                tail.analyse();
                // The tail's impulse starts one long block late, so input from samples 0 to 4095
                // first sounds through it at 4096, just as the next block begins. The newest block
                // is therefore included in the sum here.
                tail.accumulate (0);
                tail.synthesise (false);
                std::copy (tail.re.begin() + b, tail.re.end(), tailOutLeft.begin());
                std::copy (tail.im.begin() + b, tail.im.end(), tailOutRight.begin());
                tail.advance();
            }
        }
        done += n;
    }
}

} // namespace plimghost
