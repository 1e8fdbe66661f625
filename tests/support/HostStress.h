#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <cstdint>
#include <functional>

namespace zarvik::test
{

/** One run of host-style stress: what a host does to a plug-in while it plays. */
struct StressRun
{
    std::uint32_t seed = 1;
    double sampleRate = 48000.0;
    int blockSize = 512;
    int numBlocks = 32;

    /** Only the parameters a host may automate, or every parameter the processor lists. */
    bool automatableOnly = true;

    /** Share of parameter writes that send a hostile value (NaN, an infinity, or a value
        outside 0..1) instead of a random one. */
    float hostileValueShare = 0.0f;

    /** Share of input blocks that carry a NaN or an infinity at a random sample. */
    float hostileInputShare = 0.0f;

    /** Switches the processing mode mid-play (a third of the way in when set). */
    std::function<void (juce::AudioProcessor&)> switchMode;

    /** Lets the message thread catch up after a state restore (restores post work there). */
    std::function<void (juce::AudioProcessor&)> afterRestore;
};

/** What the output did during a run. */
struct StressOutcome
{
    int nonFiniteSamples = 0;
    float peak = 0.0f;
    /** Block index and sample of the first fault, for the failure message. */
    juce::String firstFault;
};

/** The level the output must never exceed: +24 dBFS. */
constexpr float stressCeiling = 15.848932f;

/** Prepares `p` for the run's rate and block size, then plays seeded white noise at -6 dBFS
    through it, block by block, writing a random value to every chosen parameter before every
    block. The state is saved a quarter of the way in and restored mid-play at three quarters;
    the processing mode switches at a third. */
StressOutcome runHostStress (juce::AudioProcessor& p, const StressRun& run);

/** "seed 3, 48000 Hz, block 17" and so on: names a run in failure messages. */
juce::String describe (const StressRun& run);

} // namespace zarvik::test
