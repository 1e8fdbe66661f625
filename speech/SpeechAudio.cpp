/*
 * Sample-level tools for the speech engine: a linear resampler, two power-of-two rings and a
 * detector that correlates played speech with the microphone. Played samples pass through
 * AudioRing between one producer and one consumer, while captured samples go into CaptureRing,
 * where a running total and a start mark decide what counts as held. EnvelopeTracker turns both
 * streams into group means, keeps running sums over them and raises or drops one flag. allocate
 * and prepare set the sizes and must come before the audio calls.
 */
#include "speech/SpeechAudio.h"

#include <algorithm>
#include <cmath>

namespace zarvik::speech
{
namespace
{
// Doubles up to the size so that positions can be wrapped with a mask: 384000 gives 524288.
// Not-a-number and infinity give 1, and the cap of 2^30 keeps the result within int.
size_t powerOfTwoAtLeast (double wanted)
{
    const double limited = std::isfinite (wanted) ? std::clamp (wanted, 1.0, (double) (1 << 30)) : 1.0;
    const auto n = (size_t) limited;
    size_t c = 1;
    while (c < n)
        c <<= 1;
    return c;
}
} // namespace

// `dst` must not be `src`, because it is resized before `src` is read. A rate that is not positive
// and finite, or an empty `src`, leaves `dst` empty.
void resampleLinear (const std::vector<float>& src, std::vector<float>& dst, double srcRate, double dstRate)
{
    if (! (srcRate > 0.0) || ! (dstRate > 0.0) || ! std::isfinite (srcRate) || ! std::isfinite (dstRate) || src.empty())
    {
        dst.clear();
        return;
    }
    if (std::abs (srcRate - dstRate) < 1.0e-6)
    {
        dst = src;
        return;
    }
    const double ratio = srcRate / dstRate;
    // From 48000 to 16000 the ratio is 3, so 480 samples become 160 and output 1 is read at
    // position 3. A fractional last sample is dropped.
    const double wanted = std::floor ((double) src.size() / ratio);
    // A rate pair far apart cannot ask for more than a bounded copy.
    const auto count = (size_t) std::min (wanted, (double) (1 << 28));
    dst.resize (count);
    const size_t last = src.size() - 1;
    for (size_t i = 0; i < count; ++i)
    {
        const double position = ratio * (double) i;
        const auto k = (size_t) position;
        const float a = src[std::min (k, last)];
        // Clamping holds the last value at the end: from 24000 to 48000 with 240 samples, output
        // 479 sits at 239.5 and reads sample 239 twice.
        const float b = src[std::min (k + 1, last)];
        dst[i] = a + (b - a) * (float) (position - (double) k);
    }
}

//==============================================================================
void AudioRing::allocate (double sampleRate, double seconds)
{
    storage.assign (powerOfTwoAtLeast (std::trunc (sampleRate * seconds)), 0.0f);
    mask = (int) storage.size() - 1;
    rate = sampleRate;
    writePos.store (0);
    readPos.store (0);
}

int AudioRing::size() const noexcept
{
    // The mask undoes the wrap: in a ring of 8 with the write position at 2 and the read position
    // at 6, -4 & 7 gives 4 held.
    return (writePos.load (std::memory_order_acquire) - readPos.load (std::memory_order_acquire)) & mask;
}

int AudioRing::space() const noexcept
{
    // One slot stays unused, since equal positions already mean empty; in a ring of 8, 4 held
    // leaves 3 free.
    return storage.empty() ? 0 : (readPos.load (std::memory_order_acquire) - writePos.load (std::memory_order_acquire) - 1) & mask;
}

int AudioRing::push (const float* src, int n) noexcept
{
    if (n <= 0 || src == nullptr || storage.empty())
        return 0;
    const int w = writePos.load (std::memory_order_relaxed);
    const int free = (readPos.load (std::memory_order_acquire) - w - 1) & mask;
    const int k = std::min (n, free);
    // The copy takes up to two runs, one to the end of the storage and one from its start.
    const int first = std::min (k, capacity() - w);
    std::copy (src, src + first, storage.data() + w);
    std::copy (src + first, src + k, storage.data());
    // Release makes the samples visible before the position that the consumer loads with acquire.
    writePos.store ((w + k) & mask, std::memory_order_release);
    return k;
}

int AudioRing::pop (float* dst, int n) noexcept
{
    if (n <= 0 || dst == nullptr || storage.empty())
        return 0;
    int r = readPos.load (std::memory_order_acquire);
    const int held = (writePos.load (std::memory_order_acquire) - r) & mask;
    const int k = std::min (n, held);
    const int first = std::min (k, capacity() - r);
    std::copy (storage.data() + r, storage.data() + r + first, dst);
    std::copy (storage.data(), storage.data() + (k - first), dst + first);
    if (k > 0 && ! readPos.compare_exchange_strong (r, (r + k) & mask, std::memory_order_acq_rel))
    {
        // Emptied meanwhile: what was copied belongs to dropped speech.
        std::fill (dst, dst + k, 0.0f);
        return 0;
    }
    return k;
}

void AudioRing::empty() noexcept
{
    readPos.store (writePos.load (std::memory_order_acquire), std::memory_order_release);
}

//==============================================================================
void CaptureRing::allocate (double sampleRate, double seconds)
{
    storage.assign (powerOfTwoAtLeast (std::trunc (sampleRate * seconds)), 0.0f);
    mask = storage.size() - 1;
    rate = sampleRate;
    pending = 0;
    total.store (0);
    start.store (0);
}

int CaptureRing::count() const noexcept
{
    // The total is read first, so a publish and a clear between the two loads can leave the mark
    // beyond it; that counts as nothing held.
    const auto t = total.load (std::memory_order_acquire);
    const auto s = start.load (std::memory_order_acquire);
    return s >= t ? 0 : (int) std::min<std::uint64_t> (t - s, storage.size());
}

void CaptureRing::snapshot (std::vector<float>& out) const
{
    const auto t = total.load (std::memory_order_acquire);
    const auto s = start.load (std::memory_order_acquire);
    // Once the ring has wrapped only the newest samples remain: a ring of 8 with a total of 10 and
    // the mark at 0 copies indices 2 to 9, from slots 2 to 7 and then 0 and 1.
    const auto n = s >= t ? 0 : std::min<std::uint64_t> (t - s, storage.size());
    out.resize ((size_t) n);
    for (std::uint64_t i = 0; i < n; ++i)
        out[(size_t) i] = storage[(size_t) ((t - n + i) & mask)];
}

//==============================================================================
void EnvelopeTracker::prepare (double rate) noexcept
{
    // At 48000 Hz this gives 262.5, rounded to 263 groups; 96000 Hz would give 525 and is held to
    // the 512 the arrays have room for.
    const double wanted = std::isfinite (rate) ? std::round (rate * 0.35 / groupSize) : 16.0;
    groups = (int) std::clamp (wanted, 16.0, (double) maxHistory);
    clear();
}

void EnvelopeTracker::clear() noexcept
{
    outRing.fill (0.0f);
    inRing.fill (0.0f);
    outPos = inPos = outFill = inFill = 0;
    outGroups = inGroups = 0;
    outSum = inSum = 0.0;
    outCount = inCount = 0;
    hold = 0;
    sumIn = sumOut = sumIn2 = sumOut2 = sumInOut = 0.0;
    flag.store (false, std::memory_order_release);
}

void EnvelopeTracker::setOut (int k, float v) noexcept
{
    // Corrects the sums by the difference between old and new, so the slot must keep its old value
    // until they are updated.
    const double old = outRing[(size_t) k], now = v;
    sumOut += now - old;
    sumOut2 += now * now - old * old;
    sumInOut += (double) inRing[(size_t) k] * (now - old);
    outRing[(size_t) k] = v;
}

void EnvelopeTracker::setIn (int k, float v) noexcept
{
    const double old = inRing[(size_t) k], now = v;
    sumIn += now - old;
    sumIn2 += now * now - old * old;
    sumInOut += (now - old) * (double) outRing[(size_t) k];
    inRing[(size_t) k] = v;
}

void EnvelopeTracker::resum() noexcept
{
    sumIn = sumOut = sumIn2 = sumOut2 = sumInOut = 0.0;
    for (int i = 0; i < groups; ++i)
    {
        const double a = inRing[(size_t) i], b = outRing[(size_t) i];
        sumIn += a;
        sumOut += b;
        sumIn2 += a * a;
        sumOut2 += b * b;
        sumInOut += a * b;
    }
}

void EnvelopeTracker::closeOutputGroup() noexcept
{
    setOut (outPos, (float) (outSum / groupSize));
    outPos = (outPos + 1) % groups;
    outFill = std::min (groups, outFill + 1);
    outCount = 0;
    outSum = 0.0;
    // Whichever side catches up with the other runs the test.
    if (++outGroups == inGroups)
        test();
}

namespace
{
/** The sum of |x| over n samples, in four interleaved sums so that the additions overlap. */
double sumOfMagnitudes (const float* x, int n) noexcept
{
    double a = 0.0, b = 0.0, c = 0.0, d = 0.0;
    int i = 0;
    for (; i + 4 <= n; i += 4)
    {
        a += std::abs ((double) x[i]);
        b += std::abs ((double) x[i + 1]);
        c += std::abs ((double) x[i + 2]);
        d += std::abs ((double) x[i + 3]);
    }
    for (; i < n; ++i)
        a += std::abs ((double) x[i]);
    return (a + b) + (c + d);
}
} // namespace

void EnvelopeTracker::feedOutput (const float* samples, int n) noexcept
{
    while (n > 0)
    {
        // Stops at the group border: with 48 already counted, 100 samples are taken as 16, 64 and
        // 20, closing two groups.
        const int k = std::min (n, groupSize - outCount);
        outSum += sumOfMagnitudes (samples, k);
        samples += k;
        n -= k;
        if ((outCount += k) == groupSize)
            closeOutputGroup();
    }
}

void EnvelopeTracker::feedOutputSilence (int n) noexcept
{
    while (n > 0)
    {
        // Silence adds nothing to outSum, but the count must advance to keep the output side in
        // step with the input.
        const int k = std::min (n, groupSize - outCount);
        n -= k;
        if ((outCount += k) == groupSize)
            closeOutputGroup();
    }
}

void EnvelopeTracker::feedInput (const float* mono, int n) noexcept
{
    while (n > 0)
    {
        const int k = std::min (n, groupSize - inCount);
        inSum += sumOfMagnitudes (mono, k);
        mono += k;
        n -= k;
        if ((inCount += k) == groupSize)
            closeInputGroup();
    }
}

void EnvelopeTracker::closeInputGroup() noexcept
{
    setIn (inPos, (float) (inSum / groupSize));
    inPos = (inPos + 1) % groups;
    // Runs after the new value is stored, so the fresh sums include it before the test below reads
    // them.
    if (inPos == 0)
        resum();
    inFill = std::min (groups, inFill + 1);
    if (hold > 0)
        --hold;
    if (++inGroups == outGroups)
        test();
    inSum = 0.0;
    inCount = 0;
}

void EnvelopeTracker::test() noexcept
{
    // Slots still zero from clear are not measurements, so nothing is judged until both histories
    // are full.
    if (inFill < groups || outFill < groups)
        return;

    const double n = groups;
    const double meanIn = sumIn / n, meanOut = sumOut / n;

    bool hearing = flag.load (std::memory_order_relaxed);
    // Near silence on either side gives no usable correlation; the flag may fall here but cannot
    // rise.
    if (meanOut < 1.0e-5 || meanIn < 1.0e-5)
    {
        if (hearing && hold < 1)
            flag.store (false, std::memory_order_release);
        return;
    }

    // These are n times the variances and the covariance; the factor cancels in r. A nearly flat
    // envelope leaves the flag as it was, since the division would be by almost nothing.
    const double varIn = sumIn2 - n * meanIn * meanIn;
    const double varOut = sumOut2 - n * meanOut * meanOut;
    const double cov = sumInOut - n * meanIn * meanOut;
    if (varIn < 1.0e-12 || varOut < 1.0e-12)
        return;

    const double r = cov / std::sqrt (varIn * varOut);
    if (! hearing)
    {
        const double levelDb = 20.0 * std::log10 (meanIn / meanOut);
        // Besides a strong match, the microphone level must be at least a tenth of the played one,
        // as -20 dB is a factor of 0.1.
        if (r >= 0.8 && levelDb >= -20.0)
        {
            hearing = true;
            hold = holdGroups;
            flag.store (true, std::memory_order_release);
        }
    }
    // The gap between 0.8 and 0.55 keeps the flag from flickering, and the hold of 256 input
    // groups, about 341 ms at 48000 Hz, must have run out too.
    if (hearing && r < 0.55 && hold < 1)
        flag.store (false, std::memory_order_release);
}

} // namespace zarvik::speech
