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

    // The four envelope followers (full, low, mid, high) run side by side in the lanes of one
    // vector: lane for lane the same operations in the same order as one follower alone.
    typedef float F4 __attribute__ ((vector_size (16)));
    typedef std::int32_t I4 __attribute__ ((vector_size (16)));
    const I4 magnitude { 0x7fffffff, 0x7fffffff, 0x7fffffff, 0x7fffffff };
    const F4 attacks { attack, attack, attack, attack }, releases { release, release, release, release };
    F4 env { envFull, envLow, envMid, envHigh };
    // The states live in locals: the block's samples could alias the members for all the
    // compiler knows, which would send every state through memory on every sample.
    float lowState = lowPassState, highState = highPassState, slow = slowMid, onset = onsetValue;
    const bool stereo = numChannels >= 2;
    for (int i = 0; i < numSamples; ++i)
    {
        const float x = stereo ? 0.5f * (channels[0][i] + channels[1][i]) : channels[0][i];
        lowState += (x - lowState) * c250;
        highState += (x - highState) * c3k;
        // |x|, |low|, |high - low|, |x - high|: subtracting 0 leaves a lane as it is.
        const F4 from { x, lowState, highState, x }, minus { 0.0f, 0.0f, lowState, highState };
        const F4 v = (F4) ((I4) (from - minus) & magnitude);
        const I4 rising = v > env;
        const F4 coefficient = (F4) (((I4) attacks & rising) | ((I4) releases & ~rising));
        env += (v - env) * coefficient;

        const float mid = env[2];
        slow += (mid - slow) * slowCoefficient;
        const float d = mid - 1.8f * slow;
        if (d > 0.004f)
            onset = std::min (onset + 40.0f * d, 1.0f);
        else
            onset -= onset * onsetDecay;
    }
    lowPassState = lowState;
    highPassState = highState;
    slowMid = slow;
    onsetValue = onset;
    envFull = env[0];
    envLow = env[1];
    envMid = env[2];
    envHigh = env[3];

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
