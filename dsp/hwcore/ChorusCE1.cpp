#include "dsp/hwcore/ChorusCE1.h"
#include "dsp/FastSine.h"
#include "dsp/FastTanh.h"
#include "dsp/FiniteGuard.h"
#include "dsp/DspMath.h"

#include <juce_core/juce_core.h>

#include <algorithm>
#include <cmath>

namespace zarvik::dsp::hwcore
{
namespace
{
constexpr double baseDelayMs = 2.345;
constexpr double chorusRateHz = 3.3;
constexpr float chorusDepthMs = 1.61f;
constexpr float chorusDepthExponent = 1.3f;
constexpr float vibratoMinDepthMs = 0.2f, vibratoMaxDepthMs = 1.8f;
constexpr float vibratoMinRateHz = 0.3f, vibratoMaxRateHz = 6.0f;
constexpr float chorusWet = 0.9f;
constexpr float rightPhaseDegrees = 92.0f;
constexpr float companderReference = 0.08f;
constexpr float saturationDrive = 1.2f;


void glide (float& value, float target, float coeff) noexcept
{
    value += (target - value) * coeff;
    if (std::abs (target - value) < 1.0e-7f)
        value = target;
}
} // namespace

//==============================================================================
void ChorusCE1::prepare (double newSampleRate)
{
    sampleRate = newSampleRate > 0.0 ? newSampleRate : 48000.0;

    const double longestMs = std::max ((double) vibratoMaxDepthMs, (double) chorusDepthMs) + baseDelayMs;
    const int needed = (int) ((longestMs * 0.001 + 0.002) * sampleRate) + 8;
    const int size = juce::nextPowerOfTwo (needed);
    delayLine.assign ((size_t) size, 0.0f);
    gainLine.assign ((size_t) size, 1.0f);
    mask = size - 1;

    const double edge = std::min (9600.0, 0.45 * sampleRate);
    constexpr double butterworthQ = 0.70710678;
    inputHighPass.setHighPass (40.0, butterworthQ, sampleRate);
    inputLowPass.setLowPass (edge, butterworthQ, sampleRate);
    for (auto& channel : outputLowPass)
        for (auto& section : channel)
            section.setLowPass (edge, butterworthQ, sampleRate);

    attackCoeff = dsp::onePoleCoefficient (0.004, sampleRate);
    releaseCoeff = dsp::onePoleCoefficient (0.040, sampleRate);
    fastCoeff = dsp::onePoleCoefficient (0.010, sampleRate);
    midCoeff = dsp::onePoleCoefficient (0.030, sampleRate);
    slowCoeff = dsp::onePoleCoefficient (0.060, sampleRate);
    activityCoeff = dsp::onePoleCoefficient (0.120, sampleRate);
    noiseAmplitude = (float) (dbToGain (-86.0) * 1.7320508);
    activityHold = (int) (0.5 * sampleRate);

    reset();
}

void ChorusCE1::reset() noexcept
{
    std::fill (delayLine.begin(), delayLine.end(), 0.0f);
    std::fill (gainLine.begin(), gainLine.end(), 1.0f);
    writeIndex = 0;

    inputHighPass.clear();
    inputLowPass.clear();
    for (auto& channel : outputLowPass)
        for (auto& section : channel)
            section.clear();

    const auto t = targets();
    smoothRate = t.rate;
    smoothDepth = t.depth;
    smoothPhaseOffset = t.phaseOffset;
    smoothDry = t.dry;
    smoothWet = t.wet;
    smoothOutGain = t.outGain;

    lfoPhase = 0.0;
    envelope = companderReference;
    activityCount = 0;
    activity = 0.0f;
    noiseState = 625341585u;
}

ChorusCE1::Targets ChorusCE1::targets() const noexcept
{
    Targets t {};
    float depthMs;
    if (mode == 0)
    {
        t.rate = (float) chorusRateHz;
        depthMs = chorusDepthMs * std::pow (intensity, chorusDepthExponent);
        t.dry = routedToSend ? 0.0f : 1.0f;
        t.wet = chorusWet;
    }
    else
    {
        t.rate = vibratoMinRateHz * std::pow (vibratoMaxRateHz / vibratoMinRateHz, vibRate);
        depthMs = vibratoMinDepthMs + (vibratoMaxDepthMs - vibratoMinDepthMs) * vibDepth;
        t.dry = 0.0f;
        t.wet = 1.0f;
    }
    t.depth = (float) (depthMs * 0.001 * sampleRate);
    t.phaseOffset = rightPhaseDegrees * 0.0174532924f;
    t.outGain = (2.0f * level) * (2.0f * level);
    t.mix = mix;
    return t;
}

float ChorusCE1::nextNoise() noexcept
{
    noiseState ^= noiseState << 13;
    noiseState ^= noiseState >> 17;
    noiseState ^= noiseState << 5;
    return (float) (noiseState >> 8) * (1.0f / 8388608.0f) - 1.0f;
}

void ChorusCE1::process (float* left, float* right, int numSamples) noexcept
{
    if (numSamples < 1 || left == nullptr || delayLine.empty())
        return;

    const auto t = targets();
    const float baseDelay = (float) (baseDelayMs * 0.001 * sampleRate);

    for (int i = 0; i < numSamples; ++i)
    {
        const float inL = left[i];
        const float inR = right != nullptr ? right[i] : inL;

        glide (smoothRate, t.rate, slowCoeff);
        glide (smoothPhaseOffset, t.phaseOffset, slowCoeff);
        glide (smoothDepth, t.depth, midCoeff);
        glide (smoothDry, t.dry, fastCoeff);
        glide (smoothWet, t.wet, fastCoeff);
        glide (smoothOutGain, t.outGain, fastCoeff);
        glide (smoothMix, t.mix, fastCoeff);

        if (std::abs (inL) > 1.0e-5f || std::abs (inR) > 1.0e-5f)
            activityCount = activityHold;
        else if (activityCount > 0)
            --activityCount;
        const float activityTarget = activityCount > 0 ? 1.0f : 0.0f;

        const float y = inputLowPass.process (inputHighPass.process (0.5f * (inL + inR)));

        const float magnitude = std::abs (y);
        envelope += (magnitude - envelope) * (magnitude > envelope ? attackCoeff : releaseCoeff);
        activity += (activityTarget - activity) * activityCoeff;
        if (activity < 1.0e-6f)
            activity = 0.0f;

        // The compressor gain travels beside the audio so the expander undoes exactly the
        // gain that was applied when the sample was written.
        const float gain = std::clamp (std::sqrt (companderReference / std::max (envelope, 1.0e-9f)), 0.25f, 4.0f);
        delayLine[(size_t) writeIndex] = fastTanh (saturationDrive * gain * y) / saturationDrive;
        gainLine[(size_t) writeIndex] = gain;
        writeIndex = (writeIndex + 1) & mask;

        lfoPhase += twoPi * smoothRate / sampleRate;
        if (lfoPhase > twoPi)
            lfoPhase -= twoPi;
        const float sines[2] = { (float) fastSin (lfoPhase), (float) fastSin (lfoPhase + smoothPhaseOffset) };

        float wet[2];
        for (int ch = 0; ch < 2; ++ch)
        {
            const float d = limitNaNLow (sines[ch] * smoothDepth + baseDelay, 2.0f, (float) (mask - 4));
            const float position = (float) writeIndex - d;
            const float whole = std::floor (position);
            const float f = position - whole;
            const int n = (int) whole;

            const float xm1 = delayLine[(size_t) ((n - 1) & mask)];
            const float x0 = delayLine[(size_t) (n & mask)];
            const float x1 = delayLine[(size_t) ((n + 1) & mask)];
            const float x2 = delayLine[(size_t) ((n + 2) & mask)];
            const float c1 = 0.5f * (x1 - xm1);
            const float c2 = xm1 - 2.5f * x0 + 2.0f * x1 - 0.5f * x2;
            const float c3 = 0.5f * (x2 - xm1) + 1.5f * (x0 - x1);
            const float value = ((c3 * f + c2) * f + c1) * f + x0;

            const float g0 = gainLine[(size_t) (n & mask)];
            const float g1 = gainLine[(size_t) ((n + 1) & mask)];
            const float delayedGain = g0 + (g1 - g0) * f;

            const float noise = nextNoise();
            float w = (value + noise * noiseAmplitude * activity + 1.0e-20f) / delayedGain;
            w = outputLowPass[ch][0].process (w);
            wet[ch] = outputLowPass[ch][1].process (w);
        }

        const float yL = (smoothDry * inL + smoothWet * wet[0]) * smoothOutGain;
        left[i] = inL + (yL - inL) * smoothMix;
        if (right != nullptr)
        {
            const float yR = (smoothDry * inR + smoothWet * wet[1]) * smoothOutGain;
            right[i] = inR + (yR - inR) * smoothMix;
        }
    }
}

} // namespace zarvik::dsp::hwcore
