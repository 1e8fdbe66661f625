#include "dsp/hwcore/VoicesDoubler.h"
#include "dsp/FastSine.h"
#include "dsp/FiniteGuard.h"
#include "dsp/LaneMath.h"
#include "dsp/DspMath.h"

#include <juce_core/juce_core.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <type_traits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace zarvik::dsp::hwcore
{
namespace
{
constexpr int spliceProducts = 96;
} // namespace

VoicesDoubler::VoicesDoubler()
{
    constexpr bool on[numVoices] { true, false, true, false };
    constexpr float pan[numVoices] { -0.7f, -0.3f, 0.3f, 0.7f };
    constexpr float delay[numVoices] { 9.4f, 16.0f, 23.7f, 31.0f };
    constexpr float detune[numVoices] { 6.0f, -5.0f, -6.0f, 4.0f };
    for (int v = 0; v < numVoices; ++v)
        voices[(size_t) v] = { on[v], -6.0f, pan[v], delay[v], detune[v] };
}

//==============================================================================
void VoicesDoubler::prepare (double newSampleRate)
{
    sampleRate = newSampleRate > 1000.0 ? newSampleRate : 48000.0;
    const double r = sampleRate;
    window = 0.024 * r;
    searchRange = 0.01 * r;

    const int size = juce::nextPowerOfTwo ((int) std::ceil (0.143 * r) + 8);
    line.assign ((size_t) size, 0.0f);
    mask = size - 1;

    s20 = (float) (1.0 - std::exp (-1.0 / (0.02 * r)));
    s50 = (float) (1.0 - std::exp (-1.0 / (0.05 * r)));
    meterDecay = (float) std::exp (-1.0 / (0.12 * r));

    reset();
}

VoicesDoubler::VoiceTargets VoicesDoubler::targetsOf (int v) const noexcept
{
    const auto& settings = voices[(size_t) v];
    const double angle = ((double) settings.pan * width + 1.0) * pi / 4.0;
    return { settings.delay * 0.001 * sampleRate,
             1.0 - std::pow (2.0, settings.detune / 1200.0),
             settings.on ? (float) dbToGain ((double) settings.gain) : 0.0f,
             (float) std::cos (angle),
             (float) std::sin (angle),
             std::abs (settings.detune) > 0.01f ? 1.0f : 0.0f };
}

void VoicesDoubler::reset() noexcept
{
    std::fill (line.begin(), line.end(), 0.0f);
    writePos = 0;
    for (int v = 0; v < numVoices; ++v)
    {
        const auto t = targetsOf (v);
        auto& s = state[(size_t) v];
        s.direction = 0;
        s.reseek = true;
        s.phase = 0.0;
        s.tapA = 0.0;
        s.tapB = 0.012 * sampleRate;
        s.delay = t.delay;
        s.gain = t.gain;
        s.blend = t.blend;
        s.panCos = s.panSin = 0.0f;
        s.meter = 0.0f;
        s.randomPrevious = s.randomNext = s.lastPhase = 0.0f;
        voiceMeters[(size_t) v].store (0.0f, std::memory_order_relaxed);
    }
    smoothDirect = direct ? 1.0f : 0.0f;
    smoothMix = mix;
    smoothOutput = output;
    modPhase = 0.0;
}

//==============================================================================
namespace
{
/** std::floor for values well inside the range of an int, without a call: the truncation, one
    less where it rounded a negative value up. The same number as std::floor there. */
inline double floorOf (double x) noexcept
{
    const double truncated = (double) (long long) x;
    return truncated > x ? truncated - 1.0 : truncated;
}

constexpr int maxRun = 64; // samples a pass takes at a time

} // namespace

[[gnu::always_inline]] inline float VoicesDoubler::readDelayedAt (double d, int at) const noexcept
{
    d = limitNaNLow (d, 0.0, (double) mask - 4.0);
    if (d < 2.0)
    {
        const int whole = (int) d;
        const float f = (float) (d - whole);
        const float a = line[(size_t) ((at - whole) & mask)], b = line[(size_t) ((at - whole - 1) & mask)];
        return a + f * (b - a);
    }

    return readCubicAt (d, at);
}

[[gnu::always_inline]] inline float VoicesDoubler::readCubicAt (double d, int at) const noexcept
{
    const double position = (double) at - d;
    const double whole = floorOf (position);
    const int n = (int) whole;
    const float f = (float) (position - whole);
    const float xm1 = line[(size_t) ((n - 1) & mask)];
    const float x0 = line[(size_t) (n & mask)];
    const float x1 = line[(size_t) ((n + 1) & mask)];
    const float x2 = line[(size_t) ((n + 2) & mask)];
    return x0 + f * (0.5f * (x1 - xm1) + f * (xm1 - 2.5f * x0 + 2.0f * x1 - 0.5f * x2 + f * (0.5f * (x2 - xm1) + 1.5f * (x0 - x1))));
}

#if defined(__SSE2__)
[[gnu::always_inline]] inline __m128 VoicesDoubler::readCubicFour (const double* delays, const int* at) const noexcept
{
    // The positions, floors and fractions two by two in double lanes, the cubic four by four.
    __m128i whole[2];
    __m128 fraction[2];
    const SinePair one { 1.0, 1.0 };
    for (int p = 0; p < 2; ++p)
    {
        const SinePair position = SinePair { (double) at[2 * p], (double) at[2 * p + 1] } - SinePair { delays[2 * p], delays[2 * p + 1] };
        const SinePair truncated = (SinePair) _mm_cvtepi32_pd (_mm_cvttpd_epi32 ((__m128d) position));
        const SinePair floored = truncated - (SinePair) ((SinePairMask) one & (SinePairMask) (truncated > position));
        whole[p] = _mm_cvttpd_epi32 ((__m128d) floored);
        fraction[p] = _mm_cvtpd_ps ((__m128d) (position - floored));
    }
    alignas (16) int n[4];
    _mm_store_si128 ((__m128i*) n, _mm_unpacklo_epi64 (whole[0], whole[1]));
    const __m128 f = _mm_movelh_ps (fraction[0], fraction[1]);
    const auto lineAt = [&] (int offset)
    {
        return _mm_setr_ps (line[(size_t) ((n[0] + offset) & mask)], line[(size_t) ((n[1] + offset) & mask)],
                            line[(size_t) ((n[2] + offset) & mask)], line[(size_t) ((n[3] + offset) & mask)]);
    };
    const __m128 xm1 = lineAt (-1), x0 = lineAt (0), x1 = lineAt (1), x2 = lineAt (2);
    return cubicOfFour (xm1, x0, x1, x2, f);
}
#endif

float VoicesDoubler::readDelayed (double d) const noexcept
{
    return readDelayedAt (d, writePos);
}

int VoicesDoubler::findSplice (double base, double windowStart, double referenceTap) const noexcept
{
    return findSpliceAt (base, windowStart, referenceTap, writePos);
}

int VoicesDoubler::findSpliceAt (double base, double windowStart, double referenceTap, int at) const noexcept
{
    const int referenceBack = (int) std::lround ((float) (std::clamp (referenceTap, 0.0, window + searchRange) + base));
    const int baseBack = (int) std::lround ((float) base);

    // The scores of four candidates at once, each summed in the same order as alone: four chains
    // of additions side by side instead of one waiting on itself.
    constexpr int lanes = 4;
    const auto scoreOf = [&] (const int* candidates, double* scores)
    {
        double products[lanes] {}, energy[lanes] {};
        for (int j = 0; j < spliceProducts; ++j)
        {
            const float ref = line[(size_t) ((at - (referenceBack + 2 * j)) & mask)];
            for (int q = 0; q < lanes; ++q)
            {
                const float cand = line[(size_t) ((at - (candidates[q] + baseBack + 2 * j)) & mask)];
                products[q] += (double) ref * cand;
                energy[q] += (double) cand * cand;
            }
        }
        for (int q = 0; q < lanes; ++q)
            scores[q] = products[q] / std::sqrt (1.0e-12 + energy[q]);
    };

    const int first = (int) windowStart;
    const int last = (int) (windowStart + searchRange);
    int best = (first + last) / 2;
    double bestScore = 0.0;
    int group[lanes];
    double scores[lanes];

    // The middle candidate, then every third from the first, scored a group at a time and judged
    // in that order; a group short of candidates repeats its last.
    bool middleScored = false;
    for (int c = first; ! middleScored || c <= last;)
    {
        int n = 0;
        if (! middleScored)
            group[n++] = best;
        for (; n < lanes && c <= last; c += 3)
            group[n++] = c;
        for (int q = n; q < lanes; ++q)
            group[q] = group[n - 1];
        scoreOf (group, scores);

        int q = 0;
        if (! middleScored)
        {
            bestScore = scores[q++] + 1.0e-9;
            middleScored = true;
        }
        for (; q < n; ++q)
            if (scores[q] > bestScore)
            {
                bestScore = scores[q];
                best = group[q];
            }
    }

    // Then each candidate next to the best, for as long as it lies within two of the best so far.
    for (int c = std::max (first, best - 2); c <= std::min (last, best + 2);)
    {
        int n = 0;
        for (; n < lanes && c + n <= last; ++n)
            group[n] = c + n;
        for (int q = n; q < lanes; ++q)
            group[q] = group[n - 1];
        scoreOf (group, scores);

        for (int q = 0; q < n && c <= std::min (last, best + 2); ++q, ++c)
            if (scores[q] > bestScore)
            {
                bestScore = scores[q];
                best = c;
            }
    }
    return best;
}

VoicesDoubler::ShiftPlan VoicesDoubler::planFor (double s) const noexcept
{
    ShiftPlan plan;
    plan.magnitude = std::abs (s);
    plan.period = std::min (0.4 * sampleRate, window / std::max (plan.magnitude, 1.0e-9));
    plan.span = plan.magnitude * plan.period;
    plan.windowStart = s < 0.0 ? plan.span : 0.0;
    plan.direction = (s > 0.0) - (s < 0.0);
    plan.step = 1.0 / plan.period;
    return plan;
}

[[gnu::always_inline]] inline void VoicesDoubler::stepShifter (ShifterTaps& taps, double d, double s, const ShiftPlan& plan, float blend, int at,
                                                               double& delayA, double& delayB) const noexcept
{
    const double span = plan.span;
    const double windowStart = plan.windowStart;
    const int direction = plan.direction;
    const double base = std::max (0.0, d - (span + searchRange) * 0.5);
    const double tapLimit = window + searchRange;

    if (direction != taps.direction)
    {
        taps.direction = direction;
        taps.phase = 0.0;
        if (taps.tapB < 0.0 || taps.tapB > tapLimit || blend < 0.001f || taps.reseek)
            taps.tapB = (span + searchRange) * 0.5;
        taps.reseek = false;
        taps.tapA = findSpliceAt (base, windowStart, taps.tapB, at);
    }

    // The taps drift by s samples per sample, which moves the pitch by -1200 log2 (1 - s) cents;
    // each tap is re-spliced where its crossfade weight is zero.
    taps.tapA += s;
    taps.tapB += s;
    const double before = taps.phase;
    taps.phase += plan.step;
    if (taps.phase >= 1.0)
    {
        taps.phase -= 1.0;
        taps.tapA = findSpliceAt (base, windowStart, taps.tapB, at);
    }
    if (before < 0.5 && taps.phase >= 0.5)
        taps.tapB = findSpliceAt (base, windowStart, taps.tapA, at);

    delayA = base + std::clamp (taps.tapA, 0.0, tapLimit);
    delayB = base + std::clamp (taps.tapB, 0.0, tapLimit);
}

void VoicesDoubler::shiftTaps (int v, double d, double s, const ShiftPlan& plan, double& delayA, double& delayB, double& phase) noexcept
{
    auto& st = state[(size_t) v];
    ShifterTaps taps { st.tapA, st.tapB, st.phase, st.direction, st.reseek };
    stepShifter (taps, d, s, plan, st.blend, writePos, delayA, delayB);
    st.tapA = taps.tapA;
    st.tapB = taps.tapB;
    st.phase = taps.phase;
    st.direction = taps.direction;
    st.reseek = taps.reseek;
    phase = taps.phase;
}

float VoicesDoubler::crossfadeWeight (double phase) noexcept
{
    const double sine = fastSin (pi * phase);
    return (float) (sine * sine);
}

float VoicesDoubler::pitchShift (int v, double d, double s) noexcept
{
    double delayA = 0.0, delayB = 0.0, phase = 0.0;
    shiftTaps (v, d, s, planFor (s), delayA, delayB, phase);
    const float weight = crossfadeWeight (phase);
    const float a = readDelayed (delayA);
    const float b = readDelayed (delayB);
    return weight * a + (1.0f - weight) * b;
}

//==============================================================================
namespace
{
/** True when one step of a smoother toward `target` leaves `value` as it is, to the bit: it then
    stays there for as long as the target does. */
template <typename T, typename C>
inline bool heldBy (T value, T target, C coeff) noexcept
{
    const T next = value + (target - value) * coeff;
    return std::memcmp (&next, &value, sizeof (T)) == 0;
}
} // namespace

void VoicesDoubler::process (float* left, float* right, int numSamples) noexcept
{
    if (numSamples < 1 || left == nullptr || line.empty())
        return;

    VoiceTargets targets[numVoices];
    ShiftPlan plans[numVoices];
    for (int v = 0; v < numVoices; ++v)
    {
        targets[v] = targetsOf (v);
        plans[v] = planFor (targets[v].drift);
    }
    const double increment = modRate / sampleRate;
    const double depthSamples = modDepth * 2.0 * 0.001 * sampleRate;
    const float directTarget = direct ? 1.0f : 0.0f;

    // A run goes in three passes: first, sample by sample, the line's writes, the smoothers and
    // the modulation; then voice by voice the shifter's taps and every read; then the mix. The
    // taps and reads may wait for the whole run only while none of them (the splice searches
    // included) reaches a slot the run's later writes have overwritten, which the longest delay
    // a voice can reach in the run decides; otherwise a run is one sample, the plain order.
    const double tapLimit = window + searchRange;
    double longest = 0.0;
    for (int v = 0; v < numVoices; ++v)
        longest = std::max (longest, std::max (state[(size_t) v].delay, targets[v].delay));
    longest = longest + depthSamples + tapLimit + 8.0 + 2.0 * spliceProducts;
    const int runLimit = longest * 1.001 + (double) maxRun + 8.0 < (double) (mask + 1) ? maxRun : 1;

    enum : unsigned char { skipped = 0, plain = 1, shifted = 2 };
    unsigned char kinds[numVoices][maxRun];
    double delays[numVoices][maxRun];
    float blends[numVoices][maxRun], gains[numVoices][maxRun];
    float pansCos[numVoices][maxRun], pansSin[numVoices][maxRun];
    float directs[maxRun], mixes[maxRun], outputs[maxRun], wetL[maxRun], wetR[maxRun];
    int writes[maxRun + 3];
#if defined(__SSE2__)
    float outs[maxRun + 3];
    double delaysA[maxRun + 3], delaysB[maxRun + 3], phases[maxRun + 3];
#endif

    // A voice's settings at one sample, into `slot` of its rows: whether and how it is read, at
    // which delay, with which gain and pan.
    const auto settle = [&] (int v, int slot)
    {
        auto& st = state[(size_t) v];
        const auto& t = targets[v];
        if (st.gain < 0.00001f && t.gain == 0.0f)
        {
            kinds[v][slot] = skipped;
            return;
        }

        double modulation = 0.0;
        if (depthSamples > 0.0)
        {
            double p = modPhase + 0.25 * v;
            p -= floorOf (p);
            double value;
            if (modShape == 0)
                value = fastSin (twoPi * p);
            else if (modShape == 1)
                value = p < 0.5 ? 4.0 * p - 1.0 : 3.0 - 4.0 * p;
            else
            {
                if ((float) p < st.lastPhase)
                {
                    st.randomPrevious = st.randomNext;
                    randomState = randomState * 1664525u + 1013904223u;
                    st.randomNext = (float) ((double) ((randomState >> 8) & 0xFFFFu) / 32767.5 - 1.0);
                }
                value = st.randomPrevious + (st.randomNext - st.randomPrevious) * (0.5 - 0.5 * fastCos (pi * p));
                st.lastPhase = (float) p;
            }
            modulation = value * depthSamples;
        }

        unsigned char kind = 0;
        if (st.blend < 0.9999f)
            kind |= plain;
        if (st.blend > 0.0001f)
            kind |= shifted;
        kinds[v][slot] = kind == 0 ? (unsigned char) 4 : kind; // neither read: silent but metered
        delays[v][slot] = std::max (0.0, st.delay + modulation);
        blends[v][slot] = st.blend;
        gains[v][slot] = st.gain;
        pansCos[v][slot] = st.panCos;
        pansSin[v][slot] = st.panSin;
    };

    for (int start = 0; start < numSamples; start += runLimit)
    {
        const int count = std::min (runLimit, numSamples - start);

        // A smoother one step of which changes nothing rests there for the block. A voice whose
        // smoothers all rest has, without modulation, the same settings at every sample of the
        // run: they are worked out once, into slot 0 of its rows.
        bool held[numVoices], perSample[numVoices];
        for (int v = 0; v < numVoices; ++v)
        {
            const auto& st = state[(size_t) v];
            const auto& t = targets[v];
            held[v] = heldBy (st.blend, t.blend, s20) && heldBy (st.gain, t.gain, s20) && heldBy (st.panCos, t.panCos, s20)
                   && heldBy (st.panSin, t.panSin, s20) && heldBy (st.delay, t.delay, s50);
            perSample[v] = ! held[v] || depthSamples > 0.0;
            if (! perSample[v])
                settle (v, 0);
        }
        bool anyPerSample = false;
        for (int v = 0; v < numVoices; ++v)
            anyPerSample = anyPerSample || perSample[v];
        const bool levelsHeld = heldBy (smoothDirect, directTarget, s20) && heldBy (smoothMix, mix, s20) && heldBy (smoothOutput, output, s20);

        for (int j = 0; j < count; ++j)
        {
            const int i = start + j;
            const float xL = left[i];
            const float xR = right != nullptr ? right[i] : xL;

            line[(size_t) writePos] = 0.5f * (xL + xR);
            writes[j] = writePos;

            if (! levelsHeld)
            {
                smoothDirect += (directTarget - smoothDirect) * s20;
                smoothMix += (mix - smoothMix) * s20;
                smoothOutput += (output - smoothOutput) * s20;
            }
            directs[j] = smoothDirect;
            mixes[j] = smoothMix;
            outputs[j] = smoothOutput;
            modPhase += increment;
            if (modPhase >= 1.0)
                modPhase -= 1.0;

            for (int v = 0; anyPerSample && v < numVoices; ++v)
            {
                if (! perSample[v])
                    continue;
                if (! held[v])
                {
                    auto& st = state[(size_t) v];
                    const auto& t = targets[v];
                    st.blend += (t.blend - st.blend) * s20;
                    st.gain += (t.gain - st.gain) * s20;
                    st.panCos += (t.panCos - st.panCos) * s20;
                    st.panSin += (t.panSin - st.panSin) * s20;
                    st.delay += (t.delay - st.delay) * s50;
                }
                settle (v, j);
            }

            writePos = (writePos + 1) & mask;
        }

        std::fill (wetL, wetL + count, 0.0f);
        std::fill (wetR, wetR + count, 0.0f);
        for (int v = 0; v < numVoices; ++v)
        {
            auto& st = state[(size_t) v];
            const int step = perSample[v] ? 1 : 0;
            float meter = st.meter;
            if (step == 0 && kinds[v][0] == skipped)
            {
                // A silent voice's meter only decays, and from zero not even that.
                if (meter != 0.0f)
                    for (int j = 0; j < count; ++j)
                        meter *= meterDecay;
                st.meter = meter;
                continue;
            }

            const auto& plan = plans[v];
            const double drift = targets[v].drift;
            ShifterTaps taps { st.tapA, st.tapB, st.phase, st.direction, st.reseek };
            if (step == 0 && kinds[v][0] == shifted)
            {
                // Held settings of a voice that is only shifted (as at a detune's full blend), in
                // locals: the same steps as below without asking at every sample.
                const double d = delays[v][0];
                const float blend = blends[v][0], gain = gains[v][0], panCos = pansCos[v][0], panSin = pansSin[v][0];
                // The taps read from base to base + tapLimit behind; where all of that lies two
                // samples and more behind and inside the line, the reads need no limits, and the
                // voice goes in two loops: its taps, which wait on each other from sample to
                // sample, then the weights and reads four samples at a time in vector lanes (each
                // lane with the steps of one sample alone), then its meter and pans.
#if defined(__SSE2__)
                const double base = std::max (0.0, d - (plan.span + searchRange) * 0.5);
                if (base >= 2.0 && base + tapLimit < (double) mask - 4.0)
                {
                    for (int j = 0; j < count; ++j)
                    {
                        stepShifter (taps, d, drift, plan, blend, writes[j], delaysA[j], delaysB[j]);
                        phases[j] = taps.phase;
                    }
                    // Lanes past the run's end repeat its last sample and are never used.
                    const int lanesEnd = (count + 3) & ~3;
                    for (int j = count; j < lanesEnd; ++j)
                    {
                        delaysA[j] = delaysA[count - 1];
                        delaysB[j] = delaysB[count - 1];
                        phases[j] = phases[count - 1];
                        writes[j] = writes[count - 1];
                    }

                    const __m128 zero = _mm_setzero_ps(), one = _mm_set1_ps (1.0f), blends4 = _mm_set1_ps (blend), gains4 = _mm_set1_ps (gain);
                    for (int j = 0; j < lanesEnd; j += 4)
                    {
                        const SinePair sineLow = fastSinPair (SinePair { phases[j], phases[j + 1] } * pi);
                        const SinePair sineHigh = fastSinPair (SinePair { phases[j + 2], phases[j + 3] } * pi);
                        const __m128 weight = _mm_movelh_ps (_mm_cvtpd_ps ((__m128d) (sineLow * sineLow)), _mm_cvtpd_ps ((__m128d) (sineHigh * sineHigh)));
                        const __m128 a = readCubicFour (delaysA + j, writes + j);
                        const __m128 b = readCubicFour (delaysB + j, writes + j);
                        const __m128 blended = _mm_add_ps (_mm_mul_ps (weight, a), _mm_mul_ps (_mm_sub_ps (one, weight), b));
                        _mm_storeu_ps (outs + j, _mm_mul_ps (gains4, _mm_add_ps (zero, _mm_mul_ps (blends4, blended))));
                    }

                    for (int j = 0; j < count; ++j)
                    {
                        const float out = outs[j];
                        meter = std::abs (out) > meter ? std::abs (out) : meter * meterDecay;
                        wetL[j] += out * panCos;
                        wetR[j] += out * panSin;
                    }
                }
                else
#endif
                {
                    for (int j = 0; j < count; ++j)
                    {
                        const int at = writes[j];
                        double delayA, delayB;
                        stepShifter (taps, d, drift, plan, blend, at, delayA, delayB);
                        const float weight = crossfadeWeight (taps.phase);
                        const float a = readDelayedAt (delayA, at);
                        const float b = readDelayedAt (delayB, at);
                        float sum = 0.0f;
                        sum += blend * (weight * a + (1.0f - weight) * b);

                        const float out = gain * sum;
                        meter = std::abs (out) > meter ? std::abs (out) : meter * meterDecay;
                        wetL[j] += out * panCos;
                        wetR[j] += out * panSin;
                    }
                }
            }
            else
            {
                for (int j = 0; j < count; ++j)
                {
                    const int k = j * step;
                    const unsigned char kind = kinds[v][k];
                    if (kind == skipped)
                    {
                        meter *= meterDecay;
                        continue;
                    }

                    const int at = writes[j];
                    const double d = delays[v][k];
                    const float blend = blends[v][k];
                    float sum = 0.0f;
                    if ((kind & plain) != 0)
                        sum = (1.0f - blend) * readDelayedAt (d, at);
                    if ((kind & shifted) != 0)
                    {
                        double delayA, delayB;
                        stepShifter (taps, d, drift, plan, blend, at, delayA, delayB);
                        const float weight = crossfadeWeight (taps.phase);
                        const float a = readDelayedAt (delayA, at);
                        const float b = readDelayedAt (delayB, at);
                        sum += blend * (weight * a + (1.0f - weight) * b);
                    }

                    const float out = gains[v][k] * sum;
                    meter = std::abs (out) > meter ? std::abs (out) : meter * meterDecay;
                    wetL[j] += out * pansCos[v][k];
                    wetR[j] += out * pansSin[v][k];
                }
            }
            st.tapA = taps.tapA;
            st.tapB = taps.tapB;
            st.phase = taps.phase;
            st.direction = taps.direction;
            st.reseek = taps.reseek;
            st.meter = meter;
        }

        for (int j = 0; j < count; ++j)
        {
            const int i = start + j;
            const float xL = left[i];
            left[i] = (xL * directs[j] + wetL[j] * mixes[j]) * outputs[j];
        }
        if (right != nullptr)
            for (int j = 0; j < count; ++j)
            {
                const int i = start + j;
                const float xR = right[i];
                right[i] = (xR * directs[j] + wetR[j] * mixes[j]) * outputs[j];
            }
    }

    for (int v = 0; v < numVoices; ++v)
        voiceMeters[(size_t) v].store (std::min (state[(size_t) v].meter, 1.0f), std::memory_order_relaxed);
}

} // namespace zarvik::dsp::hwcore
