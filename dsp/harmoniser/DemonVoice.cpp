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
    const float r = ratioRamp.next();
    if (! sameBits (periodSamples, lengthForPeriod))
    {
        lengthForPeriod = periodSamples;
        cachedLength = grainLength (periodSamples);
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
    float y = readTaps (taps, input, advance, length);

    if (crossfadeCountdown > 0)
    {
        const float z = readTaps (fading, input, advance, length);
        const float share = (float) crossfadeCountdown / (float) crossfadeLength;
        y += (z - y) * share * share;
        --crossfadeCountdown;
    }

    // Within a quarter semitone of unison the input itself, at the shifter's delay, takes over.
    const float w = std::clamp ((float) (1.0 - 4.0 * semitones), 0.0f, 1.0f);
    if (w > 0.0f)
    {
        const float direct = input.ago (baseDelay);
        y = w >= 1.0f ? direct : y + (direct - y) * w;
    }
    return y;
}

float DemonVoice::readTaps (TapState& state, const DemonRing& input, double advance, double length) const noexcept
{
    const double q = state.phase + advance / (0.5 * (state.lengthA + state.lengthB));

    // A tap takes up a new grain length only when its sweep wraps.
    if (std::floor (state.phase) != std::floor (q))
        state.lengthA = length;
    const double f1 = q - std::floor (q);
    const float y1 = input.readDelayed (f1 * state.lengthA + baseDelay);
    const auto w1 = (float) fastSin (pi * f1);

    if (std::floor (state.phase + 0.5) != std::floor (q + 0.5))
        state.lengthB = length;
    const double f2 = q + 0.5 - std::floor (q + 0.5);
    const float y2 = input.readDelayed (f2 * state.lengthB + baseDelay);
    const auto w2 = (float) fastSin (pi * f2);

    state.phase = f1;
    const float sum = w1 * w1 + w2 * w2;
    if (sum > 0.001f)
        return (w2 * w2 * y2 + w1 * w1 * y1) / sum;
    return input.ago (baseDelay);
}

} // namespace zarvik::dsp
