/*
 * Turns the loudest high-passed channel sample into a peak envelope, decides from its level
 * whether the gate is open, and smooths one gain shared by the gated channels, so their balance
 * does not shift. The coefficients from prepare must exist before process runs, and the running
 * state carries over from block to block until a reset. Thresholds and gain time constants are
 * derived afresh for each block.
 */
#include "dsp/GateModule.h"
#include "dsp/DspMath.h"

#include <cmath>

namespace zarvik::dsp
{

void GateModule::prepare (const juce::dsp::ProcessSpec& newSpec)
{
    sampleRate = newSpec.sampleRate > 0.0 ? (float) newSpec.sampleRate : 48000.0f;
    const float fs = sampleRate;
    const float rc = 0.0019894368f; // 1 / (2 pi 80 Hz)
    // About 0.9896 at 48 kHz; a higher rate brings it closer to 1 and keeps the corner in place.
    hpCoeff = rc / (rc + 1.0f / fs);
    envAttack = 1.0f - std::exp (-1.0f / (0.0002f * fs));
    envRelease = 1.0f - std::exp (-1.0f / (0.040f * fs));
    reset();
}

void GateModule::reset()
{
    envelope = 0.0f;
    open = false;
    holdCounter = 0;
    // The gate starts closed and opens at the attack rate.
    gateGain = 0.0f;
    for (int ch = 0; ch < maxChannels; ++ch)
        hpPrevIn[ch] = hpPrevOut[ch] = 0.0f;
}

void GateModule::process (juce::AudioBuffer<float>& buffer) noexcept
{
    const int n = buffer.getNumSamples();
    const int c = juce::jmin (buffer.getNumChannels(), maxChannels);
    float* channels[maxChannels] {};
    for (int ch = 0; ch < c; ++ch)
        channels[ch] = buffer.getWritePointer (ch);

    const float fs = sampleRate;
    const float openDb = thresholdDb;
    const float closeDb = hysteresis ? openDb - 4.0f : openDb;
    const auto holdLength = (std::int32_t) (0.001f * holdMs * fs);
    const float attackCoeff = 1.0f - std::exp (-1.0f / (0.001f * attackMs * fs));
    const float releaseCoeff = 1.0f - std::exp (-1.0f / (0.001f * releaseMs * fs));
    // An envelope this far above the opening threshold opens the gate whatever the rounding of
    // its level in dB, so the logarithm is only taken near and below the threshold.
    const float surelyOpen = (float) (dsp::dbToGain ((double) openDb) * 1.0001);

    for (int i = 0; i < n; ++i)
    {
        float p = 0.0f;
        for (int ch = 0; ch < c; ++ch)
        {
            const float x = channels[ch][i];
            const float y = (hpPrevOut[ch] + x - hpPrevIn[ch]) * hpCoeff;
            hpPrevIn[ch] = x;
            hpPrevOut[ch] = y;
            p = juce::jmax (p, std::abs (y));
        }

        envelope += (p - envelope) * (p > envelope ? envAttack : envRelease);

        // Shortcut for the open case: it must update the state and the gain just as the path below
        // does for a level above openDb.
        if (envelope > surelyOpen)
        {
            open = true;
            holdCounter = holdLength;
            gateGain += (1.0f - gateGain) * (1.0f > gateGain ? attackCoeff : releaseCoeff);
            for (int ch = 0; ch < c; ++ch)
                channels[ch][i] *= gateGain;
            continue;
        }

        const float level = envelope > 0.0f ? juce::jmax (-120.0f, 20.0f * std::log10 (envelope)) : -120.0f;

        float target = 1.0f;
        if (level > openDb)
        {
            open = true;
            holdCounter = holdLength;
        }
        else if (level < closeDb)
        {
            // The hold runs down only below the closing threshold. Between the two thresholds both
            // the state and the counter stay as they are.
            if (holdCounter <= 0)
                open = false;
            else
                --holdCounter;
        }

        if (! open)
        {
            // With the defaults a level of -50 dB gives -10 * 3 = -30 dB, and from about -66.7 dB
            // down the range limits it to -80 dB.
            const float db = juce::jmax ((level - openDb) * (ratio - 1.0f), rangeDb);
            target = juce::Decibels::decibelsToGain (db);
        }

        gateGain += (target - gateGain) * (target > gateGain ? attackCoeff : releaseCoeff);

        for (int ch = 0; ch < c; ++ch)
            channels[ch][i] *= gateGain;
    }

    openForDisplay.store (open, std::memory_order_relaxed);
    // The floor of 1e-6 keeps the logarithm finite and caps the reading at 120 dB.
    reductionDb.store (-20.0f * std::log10 (juce::jmax (gateGain, 1.0e-6f)), std::memory_order_relaxed);
}

} // namespace zarvik::dsp
