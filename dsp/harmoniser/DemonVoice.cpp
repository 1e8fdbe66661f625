#include "dsp/harmoniser/DemonVoice.h"
#include "dsp/FastSine.h"
#include "dsp/DspMath.h"
#include "dsp/SameBits.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace zarvik::dsp
{
namespace
{
// The input's own sample this many before the newest: the shifter's fixed minimum delay.
constexpr int baseDelay = 3;

double semitonesOf (float ratio) noexcept
{
    return std::abs (12.0 * std::log2 (std::max ((double) ratio, 1.0e-6)));
}

/** floor (x), by two comparisons over the sweeps' own range of -1 to 2, where it is exact: the
    sweep moves by far less than a turn a sample, and the floor sits in each sample's chain. */
inline double sweepFloor (double x) noexcept
{
    if (x >= -1.0 && x < 2.0)
        return x >= 1.0 ? 1.0 : (x < 0.0 ? -1.0 : 0.0);
    return std::floor (x);
}

#if defined(__SSE2__)
/** readDelayedFrom for four samples side by side, the one at index `newest + k` with `delays[k]`:
    the limits, positions, floors and fractions two by two in double lanes, each lane with the
    steps of one sample alone, then the cubic four by four. */
inline __m128 readFourDelayed (const DemonRing& input, std::int64_t newest, const double* delays) noexcept
{
    // Adding and taking away 1.5 * 2^52 rounds a double below 2^51 to the nearest integer; one
    // less where that lies above gives the floor, and the sum's low bits hold it as an integer.
    const __m128d magic = _mm_set1_pd (6755399441055744.0), one = _mm_set1_pd (1.0), zero = _mm_setzero_pd();
    const __m128d limit = _mm_set1_pd ((double) input.mask - 3.0);
    __m128i whole[2];
    __m128 fraction[2];
    for (int p = 0; p < 2; ++p)
    {
        __m128d d = _mm_loadu_pd (delays + 2 * p);
        d = _mm_and_pd (_mm_cmpgt_pd (d, zero), _mm_min_pd (d, limit));
        const __m128d at = _mm_setr_pd ((double) (newest + 2 * p), (double) (newest + 2 * p + 1));
        const __m128d position = _mm_sub_pd (at, d);
        const __m128d rounded = _mm_sub_pd (_mm_add_pd (position, magic), magic);
        const __m128d floored = _mm_sub_pd (rounded, _mm_and_pd (one, _mm_cmpgt_pd (rounded, position)));
        whole[p] = _mm_shuffle_epi32 (_mm_castpd_si128 (_mm_add_pd (floored, magic)), _MM_SHUFFLE (2, 0, 2, 0));
        fraction[p] = _mm_cvtpd_ps (_mm_sub_pd (position, floored));
    }
    alignas (16) std::uint32_t n[4];
    _mm_store_si128 ((__m128i*) n, _mm_unpacklo_epi64 (whole[0], whole[1]));
    const __m128 t = _mm_movelh_ps (fraction[0], fraction[1]);
    const auto mask = (std::uint32_t) input.mask;
    const float* data = input.data.data();
    const auto lineAt = [&] (std::uint32_t offset)
    {
        return _mm_setr_ps (data[(n[0] + offset) & mask], data[(n[1] + offset) & mask],
                            data[(n[2] + offset) & mask], data[(n[3] + offset) & mask]);
    };
    const __m128 xm1 = lineAt ((std::uint32_t) -1), x0 = lineAt (0), x1 = lineAt (1), x2 = lineAt (2);
    const __m128 half = _mm_set1_ps (0.5f), oneAndHalf = _mm_set1_ps (1.5f), two = _mm_set1_ps (2.0f), twoAndHalf = _mm_set1_ps (2.5f);
    const __m128 c3 = _mm_add_ps (_mm_mul_ps (half, _mm_sub_ps (x2, xm1)), _mm_mul_ps (oneAndHalf, _mm_sub_ps (x0, x1)));
    const __m128 c2 = _mm_sub_ps (_mm_add_ps (_mm_sub_ps (xm1, _mm_mul_ps (twoAndHalf, x0)), _mm_mul_ps (two, x1)), _mm_mul_ps (half, x2));
    const __m128 inner = _mm_add_ps (c2, _mm_mul_ps (t, c3));
    const __m128 middle = _mm_add_ps (_mm_mul_ps (half, _mm_sub_ps (x1, xm1)), _mm_mul_ps (t, inner));
    return _mm_add_ps (x0, _mm_mul_ps (t, middle));
}
#endif
} // namespace

void DemonVoice::prepare (double sampleRate, float ratio)
{
    rate = sampleRate > 0.0 ? sampleRate : 48000.0;
    ratioRamp.setLength ((int) std::round (0.04 * rate));
    crossfadeLength = std::max (1, (int) std::round (0.0015 * rate));
    reset (ratio);
}

void DemonVoice::reset (float ratio) noexcept
{
    taps = { 0.014 * rate, 0.014 * rate, 0.0 };
    fading = taps;
    crossfadeCountdown = 0;
    rephasePending = false;
    ratioRamp.snapTo (ratio);
    lengthForPeriod = semitonesForRatio = -1.0f;
}

double DemonVoice::grainLength (float periodSamples) const noexcept
{
    double length = 0.014 * rate;
    if (periodSamples > 0.0f)
    {
        const double p = periodSamples;
        length = std::max (1.0, std::ceil (0.006 * rate / p)) * 2.0 * p;
    }
    return std::max (std::min (length, 0.045 * rate), 0.008 * rate);
}

float DemonVoice::process (const DemonRing& input, float periodSamples) noexcept
{
    float y = 0.0f;
    processRun (input, input.writeCount, &periodSamples, nullptr, &y, 1);
    return y;
}

void DemonVoice::processRun (const DemonRing& input, std::int64_t newest, const float* periods,
                             const bool* rephase, float* out, int n) noexcept
{
    n = std::min (n, maxRun);
    TapRead reads[maxRun], fadingReads[maxRun];
    float shares[maxRun], directs[maxRun], w1s[maxRun], w2s[maxRun];
    bool anyFade = false;

    // First the sweeps, sample by sample: the ratio ramp, the grain length, onsets and both
    // sweeps' phases, which is all that depends on the sample before. The state lives in locals
    // meanwhile, where no store to the scratch can alias it.
    LinearRamp ramp = ratioRamp;
    TapState now = taps, old = fading;
    int countdown = crossfadeCountdown;
    bool pending = rephasePending;
    float periodFor = lengthForPeriod, ratioFor = semitonesForRatio;
    double length = cachedLength, semitones = cachedSemitones;
    for (int j = 0; j < n; ++j)
    {
        if (rephase != nullptr && rephase[j])
            pending = true;

        const float r = ramp.next();
        if (! sameBits (periods[j], periodFor))
        {
            periodFor = periods[j];
            length = grainLength (periods[j]);
        }
        if (! sameBits (r, ratioFor))
        {
            ratioFor = r;
            semitones = semitonesOf (r);
        }

        if (pending)
        {
            pending = false;
            if (semitones >= 0.25)
            {
                old = now;
                countdown = crossfadeLength;
                now.phase = r < 1.0f ? 0.25 : 0.7;
                now.lengthA = now.lengthB = length;
            }
        }

        const double advance = 1.0 - (double) r;
        reads[j] = advanceTaps (now, advance, length);

        shares[j] = 0.0f;
        if (countdown > 0)
        {
            fadingReads[j] = advanceTaps (old, advance, length);
            shares[j] = (float) countdown / (float) crossfadeLength;
            --countdown;
            anyFade = true;
        }

        // Within a quarter semitone of unison the input itself, at the shifter's delay, takes over.
        directs[j] = std::clamp ((float) (1.0 - 4.0 * semitones), 0.0f, 1.0f);
    }
    ratioRamp = ramp;
    taps = now;
    fading = old;
    crossfadeCountdown = countdown;
    rephasePending = pending;
    lengthForPeriod = periodFor;
    semitonesForRatio = ratioFor;
    cachedLength = length;
    cachedSemitones = semitones;

    // Then the crossfade shapes, side by side: sin of pi f for f in 0..1, folded onto a quarter
    // turn as fastSin folds it, so the same values to the bit.
#if defined(__SSE2__)
    // Both of a sample's shapes side by side in double lanes, each lane with the steps of one.
    using Pair = double __attribute__ ((vector_size (16)));
    using PairMask = long long __attribute__ ((vector_size (16)));
    for (int j = 0; j < n; ++j)
    {
        const Pair t = pi * Pair { reads[j].f1, reads[j].f2 };
        const Pair high = pi - t;
        const PairMask above = t > 0.5 * pi;
        const Pair folded = (Pair) (((PairMask) high & above) | ((PairMask) t & ~above));
        const __m128 w = _mm_cvtpd_ps ((__m128d) sinSeries (folded));
        w1s[j] = _mm_cvtss_f32 (w);
        w2s[j] = _mm_cvtss_f32 (_mm_shuffle_ps (w, w, _MM_SHUFFLE (1, 1, 1, 1)));
    }
#else
    for (int j = 0; j < n; ++j)
    {
        const double t1 = pi * reads[j].f1, t2 = pi * reads[j].f2;
        w1s[j] = (float) sinSeries (t1 > 0.5 * pi ? pi - t1 : t1);
        w2s[j] = (float) sinSeries (t2 > 0.5 * pi ? pi - t2 : t2);
    }
#endif

    // And the reads, which no longer wait on one another: the blends four samples at a time
    // in vector lanes where the processor has them.
    float blends[maxRun];
    int first = 0;
#if defined(__SSE2__)
    for (; first + 4 <= n; first += 4)
    {
        alignas (16) double delays1[4], delays2[4];
        for (int k = 0; k < 4; ++k)
        {
            delays1[k] = reads[first + k].delay1;
            delays2[k] = reads[first + k].delay2;
        }
        const std::int64_t at = newest + first;
        const __m128 y1 = readFourDelayed (input, at, delays1), y2 = readFourDelayed (input, at, delays2);
        const __m128 w1 = _mm_loadu_ps (w1s + first), w2 = _mm_loadu_ps (w2s + first);
        const __m128 w1w1 = _mm_mul_ps (w1, w1), w2w2 = _mm_mul_ps (w2, w2);
        const __m128 sum = _mm_add_ps (w1w1, w2w2);
        _mm_storeu_ps (blends + first, _mm_div_ps (_mm_add_ps (_mm_mul_ps (w2w2, y2), _mm_mul_ps (w1w1, y1)), sum));
        alignas (16) float sums[4];
        _mm_store_ps (sums, sum);
        for (int k = 0; k < 4; ++k)
            if (! (sums[k] > 0.001f))
                blends[first + k] = input.at (at + k - baseDelay);
    }
#endif
    for (int j = first; j < n; ++j)
        blends[j] = blendTaps (reads[j], w1s[j], w2s[j], input, newest + j);

    for (int j = 0; j < n; ++j)
    {
        const std::int64_t at = newest + j;
        float y = blends[j];

        if (anyFade && shares[j] > 0.0f)
        {
            const float z = blendTaps (fadingReads[j], input, at);
            const float share = shares[j];
            y += (z - y) * share * share;
        }

        const float w = directs[j];
        if (w > 0.0f)
        {
            const float direct = input.at (at - baseDelay);
            y = w >= 1.0f ? direct : y + (direct - y) * w;
        }
        out[j] = y;
    }
}

DemonVoice::TapRead DemonVoice::advanceTaps (TapState& state, double advance, double length) noexcept
{
    const double q = state.phase + advance / (0.5 * (state.lengthA + state.lengthB));

    // A tap takes up a new grain length only when its sweep wraps.
    const double whole = sweepFloor (q), wholeHalf = sweepFloor (q + 0.5);
    if (sweepFloor (state.phase) != whole)
        state.lengthA = length;
    const double f1 = q - whole;

    if (sweepFloor (state.phase + 0.5) != wholeHalf)
        state.lengthB = length;
    const double f2 = q + 0.5 - wholeHalf;

    state.phase = f1;
    return { f1, f2, f1 * state.lengthA + baseDelay, f2 * state.lengthB + baseDelay };
}

float DemonVoice::blendTaps (const TapRead& read, const DemonRing& input, std::int64_t newest) noexcept
{
    return blendTaps (read, (float) fastSin (pi * read.f1), (float) fastSin (pi * read.f2), input, newest);
}

float DemonVoice::blendTaps (const TapRead& read, float w1, float w2, const DemonRing& input, std::int64_t newest) noexcept
{
    const float y1 = input.readDelayedFrom (newest, read.delay1);
    const float y2 = input.readDelayedFrom (newest, read.delay2);
    const float sum = w1 * w1 + w2 * w2;
    if (sum > 0.001f)
        return (w2 * w2 * y2 + w1 * w1 * y1) / sum;
    return input.at (newest - baseDelay);
}

} // namespace zarvik::dsp
