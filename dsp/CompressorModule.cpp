/*
 * Runs each buffer through one of two compressor models, then blends the result with the untouched
 * input and measures it. Work goes in runs of at most 64 samples: the trimmed input is copied to
 * scratch arrays, the chosen model compresses those in place, and the mix is written back over the
 * dry samples still in the buffer. Settings are taken once per block, before the first run, and
 * the ramps carry over from block to block. The rate must be set through prepare first, since ramp
 * lengths and model coefficients derive from it.
 */
#include "dsp/CompressorModule.h"
#include "dsp/MeterSums.h"

#include <cmath>

namespace zarvik::dsp
{

CompressorModule::CompressorModule()
{
    spec = { 44100.0, 512, 2 };
}

float CompressorModule::activeReductionDb() const noexcept
{
    return model == 2 ? opto.gainReductionDb() : fet.gainReductionDb();
}

void CompressorModule::prepare (const juce::dsp::ProcessSpec& newSpec)
{
    sampleRate = newSpec.sampleRate;
    // A rate of 0 or less leaves the ramps without steps: they jump.
    const auto steps = [this] (double seconds) { return sampleRate > 0.0 ? (int) std::floor (seconds * sampleRate) : 0; };
    // At 48000 Hz, 0.05 s gives 2400 steps.
    mixRamp.reset (steps (0.05));
    fet.prepare (sampleRate);
    opto.prepare (sampleRate);
    inputTrim.reset (steps (0.02));
    outputTrim.reset (steps (0.02));
    reset();
}

void CompressorModule::reset()
{
    gainReductionDb = 0.0f;
    // Only the reduction meter and the mix ramp restart here; model state, trims and the level
    // meter carry on.
    mixRamp.setCurrentAndTargetValue (juce::jlimit (0.0f, 1.0f, mix));
}

void CompressorModule::process (juce::AudioBuffer<float>& buffer)
{
    const int channels = buffer.getNumChannels();
    const int n = buffer.getNumSamples();
    if (channels == 0 || n == 0)
        return;

    // On the first block the trims jump to their settings instead of gliding up or down from 1.
    if (! modelsPrimed)
    {
        fet.prime();
        opto.prime();
        inputTrim.setCurrentAndTargetValue (juce::Decibels::decibelsToGain (inputTrimDb));
        outputTrim.setCurrentAndTargetValue (juce::Decibels::decibelsToGain (outputTrimDb));
        modelsPrimed = true;
    }

    // Any model value but 2 selects the FET. The model not chosen gets neither settings nor audio,
    // so its state stands still.
    if (model == 2)
        opto.setControls (peakReduction, optoGainDb, limitMode, hfEmphasis);
    else
        fet.setControls (fetInputDb, fetOutputDb, attackMs, releaseMs, ratio, allButtons);

    inputTrim.setTargetValue (juce::Decibels::decibelsToGain (inputTrimDb));
    outputTrim.setTargetValue (juce::Decibels::decibelsToGain (outputTrimDb));
    mixRamp.setTargetValue (juce::jlimit (0.0f, 1.0f, mix));

    auto* left = buffer.getWritePointer (0);
    auto* right = channels > 1 ? buffer.getWritePointer (1) : nullptr;
    // The model runs over runs of trimmed input; the mix with the dry signal follows.
    constexpr int run = 64;
    for (int start = 0; start < n; start += run)
    {
        const int length = juce::jmin (run, n - start);
        float* dryL = left + start;
        // In mono both model inputs are the left channel, and the second result is dropped.
        float* dryR = right != nullptr ? right + start : dryL;
        float xl[run], xr[run];
        if (inputTrim.isSmoothing())
        {
            for (int i = 0; i < length; ++i)
            {
                const float g = inputTrim.getNextValue();
                xl[i] = dryL[i] * g;
                xr[i] = dryR[i] * g;
            }
        }
        else
        {
            // At rest every sample's trim is the target: the same products, in vector registers.
            const float g = inputTrim.getTargetValue();
            for (int i = 0; i < length; ++i)
            {
                xl[i] = dryL[i] * g;
                xr[i] = dryR[i] * g;
            }
        }
        if (model == 2)
            opto.processBlock (xl, xr, length);
        else
            fet.processBlock (xl, xr, length);

        // Mono takes this path too, because the other one writes to the right channel. A ramp at
        // rest just repeats its target.
        if (mixRamp.isSmoothing() || outputTrim.isSmoothing() || right == nullptr)
        {
            for (int i = 0; i < length; ++i)
            {
                const float m = mixRamp.getNextValue();
                const float o = outputTrim.getNextValue();
                const float l = dryL[i], r = dryR[i];
                // The output trim scales the dry share too, the input trim does not. With mix
                // 0.25, wet 0.4, dry 0.8 and trim 1 this gives 0.1 + 0.6 = 0.7.
                dryL[i] = (xl[i] * m + l * (1.0f - m)) * o;
                if (right != nullptr)
                    dryR[i] = (xr[i] * m + r * (1.0f - m)) * o;
            }
        }
        else
        {
            // Mix and trim at rest: the same expression with both held, in vector registers.
            const float m = mixRamp.getTargetValue(), o = outputTrim.getTargetValue(), dryShare = 1.0f - m;
            float* const outR = right + start;
            for (int i = 0; i < length; ++i)
            {
                const float l = dryL[i], r = outR[i];
                dryL[i] = (xl[i] * m + l * dryShare) * o;
                outR[i] = (xr[i] * m + r * dryShare) * o;
            }
        }
    }

    gainReductionDb = activeReductionDb();

    double sumL = 0.0, sumR = 0.0;
    meterSums::stereoSumsOfSquares (left, right, n, sumL, sumR);
    const float u = (float) std::sqrt (juce::jmax (sumL, sumR) / n);
    // Share of the old mean that is kept, scaled by block length so the 50 ms decay doesn't depend
    // on it: 480 samples at 48000 Hz keep exp(-0.2), about 0.82.
    const float w = sampleRate > 0.0 ? (float) std::exp (-n / (0.05 * sampleRate)) : 0.0f;
    outputMeanSquare += (u * u - outputMeanSquare) * (1.0f - w);
    // A mean of zero has no logarithm, so it reads as the -90 dB floor.
    outputLevelDb = outputMeanSquare > 0.0f ? juce::jmax (20.0f * std::log10 (std::sqrt (outputMeanSquare)), -90.0f) : -90.0f;
}

} // namespace zarvik::dsp
