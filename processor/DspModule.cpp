#include "processor/DspModule.h"

namespace zarvik::dsp
{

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
    prepare (spec);
}

void DspModule::resetModule()
{
    fadeValue = bypassed ? 1.0f : 0.0f;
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
            process (buffer);
        return;
    }

    if (n > dryCopy.getNumSamples())
    {
        fadeValue = target;
        if (! off)
            process (buffer);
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
    process (buffer);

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

} // namespace zarvik::dsp
