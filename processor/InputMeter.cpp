#include "processor/InputMeter.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace zarvik
{
namespace
{
float coefficientFor (double ms, double rate) { return (float) (1.0 - std::exp (-1.0 / (ms * rate / 1000.0))); }

float toMeter (float e) noexcept
{
    if (e <= 0.0f)
        return 0.0f;
    return std::clamp ((std::max (20.0f * std::log10 (e), -60.0f) + 60.0f) / 60.0f, 0.0f, 1.0f);
}
} // namespace

void InputMeter::prepare (double rate) noexcept
{
    if (rate > 0.0)
    {
        const double twoPi = 2.0 * 3.14159265358979323846;
        c250 = (float) (1.0 - std::exp (-twoPi * 250.0 / rate));
        c3k = (float) (1.0 - std::exp (-twoPi * 3000.0 / rate));
        attack = coefficientFor (12.0, rate);
        release = coefficientFor (260.0, rate);
        onsetDecay = coefficientFor (220.0, rate);
        slowCoefficient = coefficientFor (900.0, rate);
    }
    else
    {
        c250 = c3k = attack = release = onsetDecay = slowCoefficient = 1.0f;
    }
    reset();
}

void InputMeter::reset() noexcept
{
    lowPassState = highPassState = 0.0f;
    envFull = envLow = envMid = envHigh = 0.0f;
    slowMid = onsetValue = 0.0f;
    for (auto* o : { &outFull, &outLow, &outMid, &outHigh, &outOnset })
        o->store (0.0f, std::memory_order_relaxed);
    active.store (false, std::memory_order_relaxed);
}

void InputMeter::process (const juce::AudioBuffer<float>& buffer) noexcept
{
    const int numChannels = buffer.getNumChannels();
    const int numSamples = buffer.getNumSamples();
    if (numChannels <= 0 || numSamples <= 0)
        return;
    const auto* const* channels = buffer.getArrayOfReadPointers();

    // The two split filters and the four envelope followers run side by side in the lanes of
    // vectors: lane for lane the same operations in the same order as each one alone. The
    // followers' lanes are full, high, low, mid and the splits' low, high, low, high, so that the
    // band values come from the splits with two shuffles:
    // |x - 0|, |x - high|, |low - 0|, |high - low|.
    typedef float F4 __attribute__ ((vector_size (16)));
    typedef std::int32_t I4 __attribute__ ((vector_size (16)));
    const I4 magnitude { 0x7fffffff, 0x7fffffff, 0x7fffffff, 0x7fffffff };
    const F4 attacks { attack, attack, attack, attack }, releases { release, release, release, release };
    const F4 splitCoefficients { c250, c3k, c250, c3k }, zero {};
    F4 env { envFull, envHigh, envLow, envMid };
    F4 splits { lowPassState, highPassState, lowPassState, highPassState };
    // The states live in locals: the block's samples could alias the members for all the
    // compiler knows, which would send every state through memory on every sample.
    float slow = slowMid, onset = onsetValue;
    const float slowStep = slowCoefficient, onsetStep = onsetDecay;
    const float* left = channels[0];
    const float* right = channels[numChannels >= 2 ? 1 : 0];
    const bool stereo = numChannels >= 2;
    // The input, mixed to mono a stretch at a time ahead of the followers, in vector lanes.
    constexpr int stretch = 64;
    float mono[stretch];
    for (int start = 0; start < numSamples; start += stretch)
    {
        const int count = std::min (stretch, numSamples - start);
        if (stereo)
            for (int k = 0; k < count; ++k)
                mono[k] = 0.5f * (left[start + k] + right[start + k]);
        else
            std::copy (left + start, left + start + count, mono);

        for (int k = 0; k < count; ++k)
        {
            const float x = mono[k];
            const F4 xs { x, x, x, x };
            splits += (xs - splits) * splitCoefficients;
            const F4 from = __builtin_shufflevector (xs, splits, 0, 1, 4, 5);
            const F4 minus = __builtin_shufflevector (splits, zero, 4, 1, 4, 0);
            const F4 v = (F4) ((I4) (from - minus) & magnitude);
            // e + (v - e) * attack where v > e, else e + (v - e) * release: with attack above
            // release, the rising step is the larger of the two where v - e > 0 and the falling
            // one where v - e < 0, and both are e where v = e, so the larger one is always it.
            const F4 step = v - env;
            const F4 up = env + step * attacks, down = env + step * releases;
            env = up > down ? up : down;

            const float mid = env[3];
            slow += (mid - slow) * slowStep;
            const float d = mid - 1.8f * slow;
            if (d > 0.004f)
                onset = std::min (onset + 40.0f * d, 1.0f);
            else
                onset -= onset * onsetStep;
        }
    }
    lowPassState = splits[0];
    highPassState = splits[1];
    slowMid = slow;
    onsetValue = onset;
    envFull = env[0];
    envHigh = env[1];
    envLow = env[2];
    envMid = env[3];

    outFull.store (toMeter (envFull), std::memory_order_relaxed);
    outLow.store (toMeter (envLow), std::memory_order_relaxed);
    outMid.store (toMeter (envMid), std::memory_order_relaxed);
    outHigh.store (toMeter (envHigh), std::memory_order_relaxed);
    outOnset.store (std::clamp (onsetValue, 0.0f, 1.0f), std::memory_order_relaxed);
    active.store (envFull > 0.0001f, std::memory_order_relaxed);
}

InputMeter::Snapshot InputMeter::snapshot() const noexcept
{
    const auto r = std::memory_order_relaxed;
    return { outFull.load (r), outLow.load (r), outMid.load (r), outHigh.load (r), outOnset.load (r), active.load (r) };
}

} // namespace zarvik
