#include "processor/DspModule.h"

#include "dsp/FiniteGuard.h"

#include <cmath>

namespace zarvik::dsp
{
namespace
{
/** Replaces every sample that is not a finite number by 0; true when there was one. */
bool silenceNonFinite (juce::AudioBuffer<float>& buffer, int n) noexcept
{
    if (buffer.hasBeenCleared())
        return false;
    bool found = false;
    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
        found = zeroNonFinite (buffer.getWritePointer (ch), n) || found;
    return found;
}
} // namespace

void DspModule::prepareModule (const juce::dsp::ProcessSpec& newSpec)
{
    spec = newSpec;
    // An unusable rate would make the step infinite; fade as at 48 kHz instead.
    const float rate = spec.sampleRate > 0.0 ? (float) spec.sampleRate : 48000.0f;
    fadeStep = 1.0f / (rate * 0.03f);

    const auto channels = (int) spec.numChannels;
    const auto samples = (int) spec.maximumBlockSize;
    if (dryCopy.getNumChannels() != channels || dryCopy.getNumSamples() != samples)
        dryCopy.setSize (channels, samples);
    if (! dryCopy.hasBeenCleared())
        dryCopy.clear();

    fadeValue = bypassed ? 1.0f : 0.0f;
    ++settingsEpoch;
    prepare (spec);
}

void DspModule::resetModule()
{
    fadeValue = bypassed ? 1.0f : 0.0f;
    ++settingsEpoch;
    reset();
}

void DspModule::processModule (juce::AudioBuffer<float>& buffer) noexcept
{
    const bool off = bypassed;
    const float target = off ? 1.0f : 0.0f;
    const int n = buffer.getNumSamples();
    if (n == 0)
        return;

    if (fadeValue == target)
    {
        if (! off)
            processGuarded (buffer, n);
        return;
    }

    if (n > dryCopy.getNumSamples())
    {
        fadeValue = target;
        if (! off)
            processGuarded (buffer, n);
        return;
    }

    const int c = juce::jmin (buffer.getNumChannels(), dryCopy.getNumChannels());
    const bool inputClear = buffer.hasBeenCleared();
    for (int ch = 0; ch < c; ++ch)
    {
        if (inputClear)
            dryCopy.clear (ch, 0, n);
        else
            dryCopy.copyFrom (ch, 0, buffer, ch, 0, n);
    }

    // The wet signal is needed for the fade whichever way it runs.
    processGuarded (buffer, n);

    if (c == 0)
        return;

    float d = fadeValue;
    for (int ch = 0; ch < c; ++ch)
    {
        d = fadeValue;
        auto* wet = buffer.getWritePointer (ch);
        const auto* dry = dryCopy.getReadPointer (ch);
        for (int i = 0; i < n; ++i)
        {
            d = d < target ? juce::jmin (target, d + fadeStep) : juce::jmax (target, d - fadeStep);
            wet[i] = (1.0f - d) * wet[i] + d * dry[i];
        }
    }
    fadeValue = d;
}

void DspModule::processGuarded (juce::AudioBuffer<float>& buffer, int n) noexcept
{
    // Whatever went before (a hosted plug-in at an insert, another module), this module only
    // ever sees finite samples; and whatever went wrong inside it, nothing that is not a
    // number leaves it, nor stays in its state to ring on in its tail.
    silenceNonFinite (buffer, n);
    process (buffer);
    if (silenceNonFinite (buffer, n))
        reset();
}

} // namespace zarvik::dsp
