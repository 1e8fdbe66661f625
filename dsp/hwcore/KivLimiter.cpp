/*
 * Holds a signal at or below a ceiling by delaying it while a gain worked out from the undelayed
 * input comes down ahead of each peak. Each sample passes through drive, required gain, window
 * minimum, release and a running average, which scales the delayed sample before optional
 * quantising and metering. The buffers must be sized by prepare before process does any work.
 * Threshold, ceiling and manual release reach process only through updateDerived, so it must
 * follow a change to them.
 */
#include "dsp/hwcore/KivLimiter.h"
#include "dsp/DspMath.h"

#include <algorithm>
#include <cmath>

namespace zarvik::dsp::hwcore
{

KivLimiter::KivLimiter() { updateDerived(); }

void KivLimiter::updateDerived() noexcept
{
    ceilingGain = dbToGain (ceiling);
    // Equal settings give a drive of exactly 1. A ceiling of -1 dB with a threshold of -7 dB
    // drives the input by 6 dB.
    driveGain = ceiling == threshold ? 1.0f : dbToGain (ceiling - threshold);
    // One-pole decay per sample: 400 ms at 48 kHz is 19200 samples for the distance to the target
    // to fall to 1/e.
    releaseCoeff = std::exp (-1.0 / ((double) release * sampleRate * 0.001));
    currentReleaseCoeff = releaseCoeff;
    meterCoeffs = { 1.0 - std::exp (-1.0 / (0.5 * sampleRate)), 1.0 - std::exp (-1.0 / (0.3 * sampleRate)) };
}

void KivLimiter::prepare (double newSampleRate)
{
    sampleRate = newSampleRate > 0.0 ? newSampleRate : 48000.0;
    latencySamples = (int) std::lround (sampleRate * 64.0 / 48000.0);
    if (latencySamples < 2)
        latencySamples = 1;

    const auto l = (size_t) latencySamples;
    delayLeft.assign (l, 0.0f);
    delayRight.assign (l, 0.0f);
    // One entry more than the delay, so a peak's required gain still counts in the newest averaged
    // gain when that peak leaves the delay line.
    window.assign (l + 1, 1.0f);
    ring.assign (l, 1.0f);
    updateDerived();
    clearState();
}

// Does not touch the buffers: callers must also fill the ring with ones, or ringSum and ringCount
// would no longer describe it.
void KivLimiter::clearState() noexcept
{
    delayIndex = windowIndex = ringIndex = 0;
    windowMinAge = 0;
    ringCount = 0;
    ringSum = latencySamples;
    gain = 1.0;
    windowMin = 1.0f;
    applied = 1.0f;
    reductionAvgDb = reductionPeakDb = 0.0f;
    for (auto& e : errors)
        e = { 0.0f, 0.0f };
}

void KivLimiter::reset() noexcept
{
    std::fill (delayLeft.begin(), delayLeft.end(), 0.0f);
    std::fill (delayRight.begin(), delayRight.end(), 0.0f);
    std::fill (window.begin(), window.end(), 1.0f);
    std::fill (ring.begin(), ring.end(), 1.0f);
    clearState();
}

float KivLimiter::quantise (float x, int channel, float step, float limit) noexcept
{
    auto& e = errors[(size_t) channel];
    // Subtracting past errors pushes the rounding noise towards high frequencies, with a
    // first-order difference for 1 and a second-order one for 2.
    float shaped = x;
    if (shaping == 1)
        shaped = x - e[0];
    else if (shaping == 2)
        shaped = x - (2.0f * e[0] - e[1]);

    float noise = 0.0f;
    if (dither)
    {
        ditherState = ditherState * 1664525u + 1013904223u;
        // The top 24 bits scaled by 2^-24 give a value from 0 to just below 1; two of them minus 1
        // make triangular noise within one step either way.
        const float u1 = (float) (ditherState >> 8) * (1.0f / 16777216.0f);
        ditherState = ditherState * 1664525u + 1013904223u;
        const float u2 = (float) (ditherState >> 8) * (1.0f / 16777216.0f);
        noise = (u1 + u2 - 1.0f) * step;
    }

    // Rounds half away from zero; 0.49999997 keeps values just below one half from rounding up.
    float q = (shaped + noise) / step;
    q = std::trunc (q + std::copysign (0.49999997f, q)) * step;

    // Only the rounding error is fed back. Feeding back what the ceiling limit cuts off makes
    // the error grow for as long as the signal sits on the ceiling (without bound in the
    // second-order shaper), and it comes out as a full-scale spike when the signal leaves.
    e[1] = e[0];
    e[0] = q - shaped;
    return std::clamp (q, -limit, limit);
}

void KivLimiter::process (float* left, float* right, int numSamples) noexcept
{
    const int l = latencySamples;
    if (left == nullptr || l <= 0 || numSamples <= 0 || delayLeft.size() != (size_t) l)
        return;

    const int bits = quantize == 1 ? 24 : quantize == 2 ? 20 : 16;
    const float step = std::ldexp (1.0f, 1 - bits);
    // Rounded down to a whole number of steps, so clamping a quantised sample keeps it on the grid
    // and under the ceiling.
    const float limit = std::floor (ceilingGain / step) * step;

    for (int i = 0; i < numSamples; ++i)
    {
        float a = left[i] * driveGain;
        float b = right != nullptr ? right[i] * driveGain : a;

        const float level = std::max (std::abs (a), std::abs (b));
        const float w = level > ceilingGain ? ceilingGain / level : 1.0f;
        window[(size_t) windowIndex] = w;
        const int newest = windowIndex;
        windowIndex = windowIndex == l ? 0 : windowIndex + 1;

        // An equal value also restarts the age, which keeps the newest of tied minima and puts off
        // the rescan below.
        if (w <= windowMin)
        {
            windowMin = w;
            windowMinAge = 0;
        }
        else if (windowMinAge++ >= l)
        {
            // The minimum has left the window: find the smallest entry still in it.
            windowMin = 1.0f;
            windowMinAge = 0;
            for (int age = 0; age <= l; ++age)
            {
                int index = newest - age;
                if (index < 0)
                    index += l + 1;
                if (window[(size_t) index] < windowMin)
                {
                    windowMin = window[(size_t) index];
                    windowMinAge = age;
                }
            }
        }

        // The gain drops at once; the average over the ring turns that into a ramp. With 64
        // entries, a step from 1 to 0.5 applies 0.75 after 32 samples and 0.5 after 64.
        if (gain > windowMin)
            gain = windowMin;
        else
        {
            gain = windowMin + currentReleaseCoeff * (gain - windowMin);
            if (1.0 - gain < 1.0e-9)
                gain = 1.0;
        }

        const float oldEntry = ring[(size_t) ringIndex];
        const float newEntry = (float) gain;
        ring[(size_t) ringIndex] = newEntry;
        ringCount += (newEntry != 1.0f ? 1 : 0) - (oldEntry != 1.0f ? 1 : 0);
        ringIndex = ringIndex + 1 == l ? 0 : ringIndex + 1;
        // When every entry is 1 the sum is set afresh, which discards the rounding error gathered
        // by the running additions.
        if (ringCount != 0)
        {
            ringSum += (double) newEntry - (double) oldEntry;
            applied = (float) std::min (ringSum / l, 1.0);
        }
        else
        {
            applied = 1.0f;
            ringSum = l;
        }

        float dl = delayLeft[(size_t) delayIndex], dr = delayRight[(size_t) delayIndex];
        if (applied != 1.0f)
        {
            dl *= applied;
            dr *= applied;
        }
        delayLeft[(size_t) delayIndex] = a;
        delayRight[(size_t) delayIndex] = b;
        delayIndex = delayIndex + 1 == l ? 0 : delayIndex + 1;

        // Catches rounding in the averaged gain, and delayed samples whose gain was worked out for
        // an earlier, higher ceiling.
        dl = std::clamp (dl, -ceilingGain, ceilingGain);
        dr = std::clamp (dr, -ceilingGain, ceilingGain);

        if (quantize != 0)
        {
            dl = quantise (dl, 0, step, limit);
            dr = quantise (dr, 1, step, limit);
        }

        left[i] = dl;
        if (right != nullptr)
            right[i] = dr;

        const float r = applied < 1.0f ? -20.0f * std::log10 (std::max (applied, 1.0e-6f)) : 0.0f;
        reductionAvgDb += (r - reductionAvgDb) * (float) meterCoeffs[0];
        if (r > reductionPeakDb)
            reductionPeakDb = r;
        else
            reductionPeakDb += (r - reductionPeakDb) * (float) meterCoeffs[1];

        if (autoRelease)
        {
            // The release time grows with the average reduction: 3 dB gives 275 ms, and 6 dB or
            // more gives 500 ms. It takes effect from the next sample.
            const float ratio = reductionAvgDb / 6.0f;
            const double t = ratio < 0.0f ? 50.0 : 50.0 + 450.0 * std::min (ratio, 1.0f);
            currentReleaseCoeff = std::exp (-1.0 / (t * sampleRate * 0.001));
        }
        else
            currentReleaseCoeff = releaseCoeff;
    }
}

} // namespace zarvik::dsp::hwcore
