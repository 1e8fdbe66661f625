/*
 * Plays a processor block by block through seeded noise while its parameters jump about, its state
 * is saved and restored and its mode may switch, and scans each block's output as it comes. All
 * random choices are drawn from one generator seeded by the run, so a change in the number or
 * order of draws changes all that follows. The outcome is only reported here; judging it is left
 * to the caller, with describe naming the run.
 */
#include "support/HostStress.h"

#include <cmath>
#include <limits>
#include <random>

namespace zarvik::test
{
namespace
{
float hostileValue (std::mt19937& rng)
{
    // The last three are finite but outside 0..1, so a check for finiteness alone lets them
    // through.
    constexpr float values[] { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                               -std::numeric_limits<float>::infinity(), -0.5f, 1.5f, 1.0e30f };
    return values[std::uniform_int_distribution<int> (0, (int) std::size (values) - 1) (rng)];
}
} // namespace

juce::String describe (const StressRun& run)
{
    return "seed " + juce::String (run.seed) + ", " + juce::String (run.sampleRate) + " Hz, block " + juce::String (run.blockSize)
           + (run.automatableOnly ? ", automatable parameters" : ", every parameter");
}

StressOutcome runHostStress (juce::AudioProcessor& p, const StressRun& run)
{
    p.releaseResources();
    // prepareToPlay does not itself store the rate and block size that getSampleRate and
    // getBlockSize report, so they are set first.
    p.setRateAndBufferSizeDetails (run.sampleRate, run.blockSize);
    p.prepareToPlay (run.sampleRate, run.blockSize);

    std::vector<juce::AudioProcessorParameter*> chosen;
    for (auto* param : p.getParameters())
        if (! run.automatableOnly || param->isAutomatable())
            chosen.push_back (param);

    std::mt19937 rng (run.seed);
    std::uniform_real_distribution<float> unit (0.0f, 1.0f);
    // At least one channel, so that the random channel index below has a valid range even without
    // audio inputs or outputs.
    const int channels = juce::jmax (1, juce::jmax (p.getTotalNumInputChannels(), p.getTotalNumOutputChannels()));
    juce::AudioBuffer<float> buffer (channels, run.blockSize);
    juce::MidiBuffer midi;
    juce::MemoryBlock saved;
    StressOutcome outcome;

    // With 32 blocks this saves at 8, switches at 10 and restores at 24, so the restore brings
    // back a state from before the switch.
    const int saveAt = run.numBlocks / 4, switchAt = run.numBlocks / 3, restoreAt = (3 * run.numBlocks) / 4;
    for (int b = 0; b < run.numBlocks; ++b)
    {
        for (auto* param : chosen)
            param->setValue (unit (rng) < run.hostileValueShare ? hostileValue (rng) : unit (rng));

        if (b == saveAt)
            p.getStateInformation (saved);
        if (b == switchAt && run.switchMode)
            run.switchMode (p);
        if (b == restoreAt && saved.getSize() > 0)
        {
            p.setStateInformation (saved.getData(), (int) saved.getSize());
            if (run.afterRestore)
                run.afterRestore (p);
        }

        // White noise at -6 dBFS, uncorrelated channels.
        for (int ch = 0; ch < channels; ++ch)
            for (int i = 0; i < run.blockSize; ++i)
                buffer.setSample (ch, i, unit (rng) - 0.5f);
        if (run.hostileInputShare > 0.0f && unit (rng) < run.hostileInputShare)
            buffer.setSample (std::uniform_int_distribution<int> (0, channels - 1) (rng),
                              std::uniform_int_distribution<int> (0, run.blockSize - 1) (rng), hostileValue (rng));

        midi.clear();
        p.processBlock (buffer, midi);

        for (int ch = 0; ch < p.getTotalNumOutputChannels(); ++ch)
            for (int i = 0; i < run.blockSize; ++i)
            {
                const float x = buffer.getSample (ch, i);
                const bool finite = std::isfinite (x);
                if (finite)
                    outcome.peak = juce::jmax (outcome.peak, std::abs (x));
                else
                    ++outcome.nonFiniteSamples;
                // Only the first fault is described, while the peak and the count go on to the end
                // of the run.
                if ((! finite || std::abs (x) > stressCeiling) && outcome.firstFault.isEmpty())
                    outcome.firstFault = "block " + juce::String (b) + ", channel " + juce::String (ch) + ", sample "
                                         + juce::String (i) + ": " + juce::String (x);
            }
    }
    p.releaseResources();
    return outcome;
}

} // namespace zarvik::test
