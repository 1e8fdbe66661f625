/*
 * Clamps the public settings into a DemonSettings for the engine, runs the engine in place on the
 * first two channels and turns its peaks into dB meters. Each block applies the settings before
 * any pending snap of the ramps, so the snap lands on the new values. Preparing ends in a reset,
 * which puts the meters back to -90 dB.
 */
#include "dsp/DemonModule.h"

namespace zarvik::dsp
{
namespace
{
float levelDb (float peak) noexcept
{
    // Zero is tested first because its logarithm is minus infinity; a peak of 0.5 reads about -6
    // dB.
    return peak > 0.0f ? std::max (-90.0f, 20.0f * std::log10 (peak)) : -90.0f;
}

// Compare-and-swap loop: a plain load and store could overwrite a change another thread makes in
// between. A failed exchange reloads current, so the test runs again and a hold that is already
// higher stays.
void raise (std::atomic<float>& hold, float value) noexcept
{
    float current = hold.load (std::memory_order_relaxed);
    while (value > current && ! hold.compare_exchange_weak (current, value, std::memory_order_relaxed))
    {
    }
}
} // namespace

void DemonModule::prepare (const juce::dsp::ProcessSpec& newSpec)
{
    applySettings();
    engine.prepare (newSpec.sampleRate);
    reset();
}

void DemonModule::reset()
{
    applySettings();
    engine.reset();
    dryLevelDb = lowerLevelDb = upperLevelDb = subLevelDb = -90.0f;
    dryPeakDb.store (-90.0f);
    lowerPeakDb.store (-90.0f);
    upperPeakDb.store (-90.0f);
}

void DemonModule::applySettings() noexcept
{
    DemonSettings s;
    s.lowerSemitones = std::clamp (lowerSemitones, -12.0f, 12.0f);
    s.upperSemitones = std::clamp (upperSemitones, -12.0f, 12.0f);
    s.lowerMix = std::clamp (lowerMix, 0.0f, 1.0f);
    s.upperMix = std::clamp (upperMix, 0.0f, 1.0f);
    s.dryMix = std::clamp (dryMix, 0.0f, 1.0f);
    s.formantShift = std::clamp (formantShift, -12.0f, 12.0f);
    s.growl = std::clamp (growl, 0.0f, 1.0f);
    s.sub = std::clamp (sub, 0.0f, 1.0f);
    // Any value other than -12, not just -24, selects the divisor 4.
    s.subDivisor = subOctave == -12 ? 2 : 4;
    s.width = std::clamp (width, 0.0f, 1.0f);
    s.tone = std::clamp (tone, -1.0f, 1.0f);
    s.trimDb = std::clamp (trimDb, -24.0f, 24.0f);
    s.mode = std::clamp (mode, 0, 2);
    s.chorus = std::clamp (chorus, 0.0f, 1.0f);
    engine.setSettings (s);
}

void DemonModule::process (juce::AudioBuffer<float>& buffer) noexcept
{
    const int channels = buffer.getNumChannels();
    const int n = buffer.getNumSamples();
    if (channels <= 0 || n <= 0)
        return;

    applySettings();
    if (snapPending.exchange (false))
        engine.snapRamps();

    engine.process (buffer.getWritePointer (0), channels >= 2 ? buffer.getWritePointer (1) : nullptr, n);
    for (int ch = 2; ch < channels; ++ch)
        buffer.copyFrom (ch, 0, buffer, 0, 0, n);

    dryLevelDb = levelDb (engine.peakDry);
    lowerLevelDb = levelDb (engine.peakLower);
    upperLevelDb = levelDb (engine.peakUpper);
    subLevelDb = levelDb (engine.peakSub);
    raise (dryPeakDb, dryLevelDb);
    raise (lowerPeakDb, lowerLevelDb);
    raise (upperPeakDb, upperLevelDb);
}

} // namespace zarvik::dsp
