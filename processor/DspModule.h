#pragma once

#include <juce_dsp/juce_dsp.h>

#include <atomic>

namespace zarvik::dsp
{

/** A flag written on one thread and read on another: reads and writes as a plain bool,
    stored as a relaxed atomic so neither side ever tears or races. */
class AtomicFlag
{
public:
    AtomicFlag (bool initial = false) noexcept : value (initial) {}
    AtomicFlag (const AtomicFlag&) = delete;
    AtomicFlag& operator= (const AtomicFlag& other) noexcept { return *this = (bool) other; }

    AtomicFlag& operator= (bool b) noexcept
    {
        value.store (b, std::memory_order_relaxed);
        return *this;
    }

    operator bool() const noexcept { return value.load (std::memory_order_relaxed); }

private:
    std::atomic<bool> value;
};

/** Interface of every built-in audio module, with a bypass flag and a 30 ms bypass crossfade. */
class DspModule
{
public:
    virtual ~DspModule() = default;

    /** The module's name; a hardware unit returns its instance key such as "pre1073x3". */
    virtual const char* name() const = 0;

    /** Delay in samples that the module adds to the signal. */
    virtual int getLatencySamples() const { return 0; }

    /** The same delay with its fraction, for aligning dry paths; getLatencySamples is its
        nearest whole number. */
    virtual double getExactLatencySamples() const { return (double) getLatencySamples(); }

    virtual void prepare (const juce::dsp::ProcessSpec& spec) = 0;
    virtual void reset() = 0;
    virtual void process (juce::AudioBuffer<float>& buffer) = 0;

    //==============================================================================
    /** Stores the rate, block size and channel count, sizes the crossfade buffer, snaps the fade to the bypass state, prepares. */
    void prepareModule (const juce::dsp::ProcessSpec& newSpec);

    /** Ends any running fade, then clears the module's signal state. */
    void resetModule();

    /** Runs the module, crossfading with its input for 30 ms whenever the bypass flag changes. */
    void processModule (juce::AudioBuffer<float>& buffer) noexcept;

    //==============================================================================
    juce::dsp::ProcessSpec spec { 44100.0, 512, 2 };
    AtomicFlag bypassed { false }; // written by the parameter pull, read by the chain and the wrapper
    float fadeValue = 0.0f; // 0 = module output only, 1 = unprocessed input only
    float fadeStep = 1.0f / (44100.0f * 0.03f);
    juce::AudioBuffer<float> dryCopy;
    /** Moves on every prepare and reset, after which settings written before count as unknown. */
    std::uint32_t settingsEpoch = 0;

private:
    /** process() between two passes that silence non-finite samples; a non-finite output also resets the module. */
    void processGuarded (juce::AudioBuffer<float>& buffer, int n) noexcept;
};

/** The door through which the chain lets the hosted rack run plug-ins at an effect position. */
class InsertHook
{
public:
    virtual ~InsertHook() = default;

    /** True when hosted processing takes the place of this effect in this block. */
    virtual bool isReplaced (int effectIndex) = 0;

    /** Runs the hosted processing that replaces the effect (replace) or follows it (!replace). */
    virtual void processAt (juce::AudioBuffer<float>& buffer, int effectIndex, bool replace) = 0;

    /** False when no effect position has hosted processing this block, so that the chain can
        leave every position's calls out; true when it cannot tell. */
    virtual bool hostsAnyInsert() { return true; }
};

} // namespace zarvik::dsp
