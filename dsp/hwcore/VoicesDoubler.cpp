#include "dsp/hwcore/VoicesDoubler.h"
#include "dsp/FastSine.h"
#include "dsp/FiniteGuard.h"
#include "dsp/DspMath.h"

#include <juce_core/juce_core.h>

#include <algorithm>
#include <cmath>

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

float VoicesDoubler::readDelayed (double d) const noexcept
{
    return readDelayedAt (d, writePos);
}

int VoicesDoubler::findSplice (double base, double windowStart, double referenceTap) const noexcept
{
    const int referenceBack = (int) std::lround ((float) (std::clamp (referenceTap, 0.0, window + searchRange) + base));
    const int baseBack = (int) std::lround ((float) base);

    const auto score = [&] (int c)
    {
        double products = 0.0, energy = 0.0;
        for (int j = 0; j < spliceProducts; ++j)
        {
            const float ref = lineAt (referenceBack + 2 * j);
            const float cand = lineAt (c + baseBack + 2 * j);
            products += (double) ref * cand;
            energy += (double) cand * cand;
        }
        return products / std::sqrt (1.0e-12 + energy);
    };

    const int first = (int) windowStart;
    const int last = (int) (windowStart + searchRange);
    int best = (first + last) / 2;
    double bestScore = score (best) + 1.0e-9;

    for (int c = first; c <= last; c += 3)
    {
        const double s = score (c);
        if (s > bestScore)
        {
            bestScore = s;
            best = c;
        }
    }

    for (int c = std::max (first, best - 2); c <= std::min (last, best + 2); ++c)
    {
        const double s = score (c);
        if (s > bestScore)
        {
            bestScore = s;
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

void VoicesDoubler::shiftTaps (int v, double d, double s, const ShiftPlan& plan, double& delayA, double& delayB, double& phase) noexcept
{
    auto& st = state[(size_t) v];
    const double span = plan.span;
    const double windowStart = plan.windowStart;
    const int direction = plan.direction;
    const double base = std::max (0.0, d - (span + searchRange) * 0.5);
    const double tapLimit = window + searchRange;

    if (direction != st.direction)
    {
        st.direction = direction;
        st.phase = 0.0;
        if (st.tapB < 0.0 || st.tapB > tapLimit || st.blend < 0.001f || st.reseek)
            st.tapB = (span + searchRange) * 0.5;
        st.reseek = false;
        st.tapA = findSplice (base, windowStart, st.tapB);
    }

    // The taps drift by s samples per sample, which moves the pitch by -1200 log2 (1 - s) cents;
    // each tap is re-spliced where its crossfade weight is zero.
    st.tapA += s;
    st.tapB += s;
    const double before = st.phase;
    st.phase += plan.step;
    if (st.phase >= 1.0)
    {
        st.phase -= 1.0;
        st.tapA = findSplice (base, windowStart, st.tapB);
    }
    if (before < 0.5 && st.phase >= 0.5)
        st.tapB = findSplice (base, windowStart, st.tapA);

    delayA = base + std::clamp (st.tapA, 0.0, tapLimit);
    delayB = base + std::clamp (st.tapB, 0.0, tapLimit);
    phase = st.phase;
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

    // A run goes in two passes: first, sample by sample, the line's writes, the smoothers, the
    // modulation and the shifters' taps (their splice searches read the line as it stands at
    // that sample, as before); then every read and the mix. The reads may wait for the whole run
    // only while no read of it reaches a slot the run's later writes have overwritten, which the
    // longest delay a voice can reach in the run decides; otherwise a run is one sample, the
    // plain order.
    const double tapLimit = window + searchRange;
    double longest = 0.0;
    for (int v = 0; v < numVoices; ++v)
        longest = std::max (longest, std::max (state[(size_t) v].delay, targets[v].delay));
    longest = longest + depthSamples + tapLimit + 8.0;
    const int runLimit = longest * 1.001 + (double) maxRun + 8.0 < (double) (mask + 1) ? maxRun : 1;

    enum : unsigned char { skipped = 0, plain = 1, shifted = 2 };
    unsigned char kinds[numVoices][maxRun];
    double plainDelays[numVoices][maxRun], delaysA[numVoices][maxRun], delaysB[numVoices][maxRun];
    double phases[numVoices][maxRun];
    float weights[numVoices][maxRun], blends[numVoices][maxRun], gains[numVoices][maxRun];
    float pansCos[numVoices][maxRun], pansSin[numVoices][maxRun];
    float directs[maxRun], mixes[maxRun], outputs[maxRun];
    int writes[maxRun];

    for (int start = 0; start < numSamples; start += runLimit)
    {
        const int count = std::min (runLimit, numSamples - start);

        for (int j = 0; j < count; ++j)
        {
            const int i = start + j;
            const float xL = left[i];
            const float xR = right != nullptr ? right[i] : xL;

            line[(size_t) writePos] = 0.5f * (xL + xR);
            writes[j] = writePos;

            smoothDirect += (directTarget - smoothDirect) * s20;
            smoothMix += (mix - smoothMix) * s20;
            smoothOutput += (output - smoothOutput) * s20;
            directs[j] = smoothDirect;
            mixes[j] = smoothMix;
            outputs[j] = smoothOutput;
            modPhase += increment;
            if (modPhase >= 1.0)
                modPhase -= 1.0;

            for (int v = 0; v < numVoices; ++v)
            {
                auto& st = state[(size_t) v];
                const auto& t = targets[v];
                st.blend += (t.blend - st.blend) * s20;
                st.gain += (t.gain - st.gain) * s20;
                st.panCos += (t.panCos - st.panCos) * s20;
                st.panSin += (t.panSin - st.panSin) * s20;
                st.delay += (t.delay - st.delay) * s50;

                if (st.gain < 0.00001f && t.gain == 0.0f)
                {
                    kinds[v][j] = skipped;
                    continue;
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

                const double d = std::max (0.0, st.delay + modulation);
                unsigned char kind = 0;
                if (st.blend < 0.9999f)
                {
                    kind |= plain;
                    plainDelays[v][j] = d;
                }
                if (st.blend > 0.0001f)
                {
                    kind |= shifted;
                    shiftTaps (v, d, t.drift, plans[v], delaysA[v][j], delaysB[v][j], phases[v][j]);
                }
                kinds[v][j] = kind == 0 ? (unsigned char) 4 : kind; // neither read: silent but metered
                blends[v][j] = st.blend;
                gains[v][j] = st.gain;
                pansCos[v][j] = st.panCos;
                pansSin[v][j] = st.panSin;
            }

            writePos = (writePos + 1) & mask;
        }

        // The crossfade weights in a pass of their own, where each sample's series need not
        // wait behind the taps of the one before.
        for (int v = 0; v < numVoices; ++v)
            for (int j = 0; j < count; ++j)
                if ((kinds[v][j] & shifted) != 0)
                    weights[v][j] = crossfadeWeight (phases[v][j]);

        for (int j = 0; j < count; ++j)
        {
            const int i = start + j;
            const int at = writes[j];
            float wetL = 0.0f, wetR = 0.0f;
            for (int v = 0; v < numVoices; ++v)
            {
                auto& st = state[(size_t) v];
                const unsigned char kind = kinds[v][j];
                if (kind == skipped)
                {
                    st.meter *= meterDecay;
                    continue;
                }

                const float blend = blends[v][j];
                float sum = 0.0f;
                if ((kind & plain) != 0)
                    sum = (1.0f - blend) * readDelayedAt (plainDelays[v][j], at);
                if ((kind & shifted) != 0)
                {
                    const float a = readDelayedAt (delaysA[v][j], at);
                    const float b = readDelayedAt (delaysB[v][j], at);
                    const float weight = weights[v][j];
                    sum += blend * (weight * a + (1.0f - weight) * b);
                }

                const float out = gains[v][j] * sum;
                st.meter = std::abs (out) > st.meter ? std::abs (out) : st.meter * meterDecay;
                wetL += out * pansCos[v][j];
                wetR += out * pansSin[v][j];
            }

            const float xL = left[i];
            const float xR = right != nullptr ? right[i] : xL;
            left[i] = (xL * directs[j] + wetL * mixes[j]) * outputs[j];
            if (right != nullptr)
                right[i] = (xR * directs[j] + wetR * mixes[j]) * outputs[j];
        }
    }

    for (int v = 0; v < numVoices; ++v)
        voiceMeters[(size_t) v].store (std::min (state[(size_t) v].meter, 1.0f), std::memory_order_relaxed);
}

} // namespace zarvik::dsp::hwcore
