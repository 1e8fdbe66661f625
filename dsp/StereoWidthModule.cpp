/*
 * Splits a stereo buffer into mid and side, adds the difference of two slowly modulated taps of a
 * mid delay line to the side, scales the result by the width and rebuilds left and right in place.
 * The block start hands the ramped parameters to smoothers that the sample loop then steps.
 * Preparation must come first: it sizes the line, and processing returns at once while the line is
 * empty.
 */
#include "dsp/StereoWidthModule.h"
#include "dsp/FiniteGuard.h"

#include <cmath>

namespace zarvik::dsp
{
namespace
{
constexpr double rate1 = 0.31, rate2 = 0.43;
} // namespace

StereoWidthModule::StereoWidthModule()
{
    spec = { 44100.0, 512, 2 };
}

void StereoWidthModule::prepare (const juce::dsp::ProcessSpec& newSpec)
{
    sampleRate = newSpec.sampleRate;
    const int needed = (int) newSpec.maximumBlockSize + (int) std::ceil (0.06 * sampleRate);
    // A power-of-two length lets the indices wrap with & mask. At 44100 Hz and blocks of 512, 2646
    // + 512 = 3158 samples round up to 4096, so mask is 4095.
    const int length = juce::nextPowerOfTwo (juce::jmax (1, needed));
    line.assign ((size_t) length, 0.0f);
    mask = length - 1;

    mixSmoothed.reset ((int) std::floor (0.03 * sampleRate));
    widthSmoothed.reset ((int) std::floor (0.03 * sampleRate));
    delaySmoothed.reset ((int) std::floor (0.2 * sampleRate));
    depthSmoothed.reset ((int) std::floor (0.2 * sampleRate));
    sideCoefficient = 1.0f - 753.98224f / (float) sampleRate;
    reset();
}

void StereoWidthModule::reset()
{
    std::fill (line.begin(), line.end(), 0.0f);
    writeIndex = 0;
    phase1 = 0.0;
    phase2 = 0.25;
    mixSmoothed.setCurrentAndTargetValue (doublerMix);
    widthSmoothed.setCurrentAndTargetValue (amount);
    delaySmoothed.setCurrentAndTargetValue ((float) (0.001 * delayMs * sampleRate));
    depthSmoothed.setCurrentAndTargetValue (0.0f);
    sidePrevOut = sidePrevIn = 0.0f;
    correlation = 1.0f;
}

float StereoWidthModule::readDelayed (float delaySamples) const noexcept
{
    // The position may be negative, and masking wraps it: base -3 with mask 4095 reads index 4093.
    // With writeIndex 10 and a delay of 2.25, position 7.75 blends a quarter of line[7] with three
    // quarters of line[8].
    const float position = (float) writeIndex - limitNaNLow (delaySamples, 0.0f, (float) (mask - 2));
    const float base = std::floor (position);
    const float frac = position - base;
    const int i0 = (int) base & mask;
    const int i1 = (i0 + 1) & mask;
    return line[(size_t) i0] + (line[(size_t) i1] - line[(size_t) i0]) * frac;
}

void StereoWidthModule::process (juce::AudioBuffer<float>& buffer)
{
    const int channels = buffer.getNumChannels();
    const int n = buffer.getNumSamples();
    if (channels < 2 || line.empty())
        return;

    mixSmoothed.setTargetValue (doublerMix);
    widthSmoothed.setTargetValue (juce::jmin (modeFactors[juce::jlimit (0, 2, mode)] * amount, 2.0f));
    delaySmoothed.setTargetValue ((float) (0.001 * delayMs * sampleRate));
    // The 0.31 Hz modulation reaches the set detune at its steepest point.
    depthSmoothed.setTargetValue ((float) ((std::pow (2.0, detuneCents / 1200.0) - 1.0) * sampleRate / 1.9477875));

    auto* left = buffer.getWritePointer (0);
    auto* right = buffer.getWritePointer (1);
    double sumSide = 0.0, sumMid = 0.0;
    const double step1 = rate1 / sampleRate, step2 = rate2 / sampleRate;
    constexpr float twoPi = juce::MathConstants<float>::twoPi;

    for (int i = 0; i < n; ++i)
    {
        const float m = 0.5f * (left[i] + right[i]);
        line[(size_t) writeIndex] = m;

        const float d = delaySmoothed.getNextValue();
        const float p = depthSmoothed.getNextValue();
        const float g = mixSmoothed.getNextValue();
        const float w = widthSmoothed.getNextValue();

        const float t1 = juce::jmax (d + p * std::sin (twoPi * (float) phase1), 1.0f);
        // Scaling the depth by 0.31 / 0.43 offsets the faster rate, so both taps reach the same
        // peak detune.
        const float t2 = juce::jmax (1.26f * d + p * (0.31f / 0.43f) * std::sin (twoPi * (float) phase2), 1.0f);
        const float tap1 = readDelayed (t1);
        const float tap2 = readDelayed (t2);
        phase1 += step1;
        if (phase1 >= 1.0)
            phase1 -= 1.0;
        phase2 += step2;
        if (phase2 >= 1.0)
            phase2 -= 1.0;

        const float s = 0.5f * (left[i] - right[i]);
        // Whatever goes into the side is added to left and subtracted from right, so left + right
        // stays 2m and the doubler vanishes in a mono sum.
        const float newSide = ((tap1 - tap2) * g * 0.5f + s) * w;
        float side = newSide;
        if (monoSafe)
        {
            // One-pole high-pass at 120 Hz keeps the low end mono.
            const float y = sideCoefficient * sidePrevOut + newSide - sidePrevIn;
            sidePrevOut = y;
            sidePrevIn = newSide;
            side = y;
        }

        left[i] = m + side;
        right[i] = m - side;
        sumSide += (double) side * side;
        sumMid += (double) m * m;
        writeIndex = (writeIndex + 1) & mask;
    }

    if (std::abs (sidePrevOut) < 1.0e-15f)
        sidePrevOut = 0.0f;
    if (std::abs (sidePrevIn) < 1.0e-15f)
        sidePrevIn = 0.0f;

    const double total = sumMid + sumSide;
    // Mid energy 3 and side energy 1 give (3 - 1) / 4 = 0.5; near silence reports 1 instead of
    // dividing by almost nothing.
    correlation = total > 1.0e-12 ? (float) ((sumMid - sumSide) / total) : 1.0f;

    if (n > 0)
        for (int ch = 2; ch < channels; ++ch)
            buffer.copyFrom (ch, 0, buffer, ch % 2, 0, n);
}

} // namespace zarvik::dsp
