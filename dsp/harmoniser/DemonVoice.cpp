#include "dsp/harmoniser/DemonVoice.h"
#include "dsp/FastSine.h"
#include "dsp/DspMath.h"
#include "dsp/SameBits.h"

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
    bool anyFade = false;

    // First the sweeps, sample by sample: the ratio ramp, the grain length, onsets and both
    // sweeps' phases, which is all that depends on the sample before.
    for (int j = 0; j < n; ++j)
    {
        if (rephase != nullptr && rephase[j])
            rephasePending = true;

        const float r = ratioRamp.next();
        if (! sameBits (periods[j], lengthForPeriod))
        {
            lengthForPeriod = periods[j];
            cachedLength = grainLength (periods[j]);
        }
        if (! sameBits (r, semitonesForRatio))
        {
            semitonesForRatio = r;
            cachedSemitones = semitonesOf (r);
        }
        const double length = cachedLength;
        const double semitones = cachedSemitones;

        if (rephasePending)
        {
            rephasePending = false;
            if (semitones >= 0.25)
            {
                fading = taps;
                crossfadeCountdown = crossfadeLength;
                taps.phase = r < 1.0f ? 0.25 : 0.7;
                taps.lengthA = taps.lengthB = length;
            }
        }

        const double advance = 1.0 - (double) r;
        runTaps[j] = advanceTaps (taps, advance, length);

        runShare[j] = 0.0f;
        if (crossfadeCountdown > 0)
        {
            runFading[j] = advanceTaps (fading, advance, length);
            runShare[j] = (float) crossfadeCountdown / (float) crossfadeLength;
            --crossfadeCountdown;
            anyFade = true;
        }

        // Within a quarter semitone of unison the input itself, at the shifter's delay, takes over.
        runDirect[j] = std::clamp ((float) (1.0 - 4.0 * semitones), 0.0f, 1.0f);
    }

    // Then the crossfade shapes, side by side: sin of pi f for f in 0..1, folded onto a quarter
    // turn as fastSin folds it, so the same values to the bit.
    for (int j = 0; j < n; ++j)
    {
        const double t1 = pi * runTaps[j].f1, t2 = pi * runTaps[j].f2;
        runW1[j] = (float) sinSeries (t1 > 0.5 * pi ? pi - t1 : t1);
        runW2[j] = (float) sinSeries (t2 > 0.5 * pi ? pi - t2 : t2);
    }

    // And the reads, which no longer wait on one another.
    for (int j = 0; j < n; ++j)
    {
        const std::int64_t at = newest + j;
        float y = blendTaps (runTaps[j], runW1[j], runW2[j], input, at);

        if (anyFade && runShare[j] > 0.0f)
        {
            const float z = blendTaps (runFading[j], input, at);
            const float share = runShare[j];
            y += (z - y) * share * share;
        }

        const float w = runDirect[j];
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
    if (std::floor (state.phase) != std::floor (q))
        state.lengthA = length;
    const double f1 = q - std::floor (q);

    if (std::floor (state.phase + 0.5) != std::floor (q + 0.5))
        state.lengthB = length;
    const double f2 = q + 0.5 - std::floor (q + 0.5);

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
