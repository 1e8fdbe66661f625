#pragma once

#include "processor/DspModule.h"
#include "processor/MuteGuard.h"

#include <atomic>
#include <functional>

namespace zarvik::host
{

/** Runs plug-ins of other makers in 16 slots and 8 buses around and inside the chain.
    Its slots run at chain positions through the insert hook. */
class HostedRack final : public dsp::InsertHook
{
public:
    static constexpr int numSlots = 16;
    static constexpr int numBuses = 8;

    HostedRack() = default;
    ~HostedRack() override = default;

    //==============================================================================
    void prepare (double sampleRate, int blockSize, int channels);

    bool isReplaced (int effectIndex) override;
    void processAt (juce::AudioBuffer<float>& buffer, int effectIndex, bool replace) override;

    /** Audio thread: copies the block for buses tapped before the chain. */
    void captureSends (const juce::AudioBuffer<float>& buffer) noexcept;
    /** Audio thread: runs the slots with no anchor at position 0 (before) or 1 (after the chain). */
    void processUnanchored (juce::AudioBuffer<float>& buffer, int position) noexcept;
    /** Audio thread: runs the send buses and adds their returns. */
    void processBuses (juce::AudioBuffer<float>& buffer) noexcept;

    /** The "hosted_slots" state: one entry per slot that holds a plug-in. */
    juce::var saveState() const;

    /** One entry {"slot", "plugin", "params"} per slot that holds a plug-in. Message thread. */
    juce::var allParamsToJson() const;

    /** Sets a parameter of the plug-in in `slot` (0..15) by index or by id or name, from a
        normalised number or {"text": ...}; its new text, or void when there is no such
        parameter. Message thread. */
    juce::var setSlotParameter (int slot, const juce::var& id, const juce::var& value);

    /** Empties the rack, then loads the slots of a "hosted_slots" array (anything else leaves
        it empty). Message thread. */
    void restoreState (const juce::var& slots);

    //==============================================================================
    std::function<void()> onLatencyChanged, onRackChanged, onSlotConfigured, onHoldEnded;

    /** Sum of the latencies of the active inline slots. */
    std::atomic<int> totalLatency { 0 };

    /** Silences the plug-in's output while a state, preset or rack is being loaded. */
    MuteGuard stateLoadGuard;

    double getSampleRate() const noexcept { return sampleRate; }
    int getBlockSize() const noexcept { return blockSize; }
    int getChannels() const noexcept { return channels; }

private:
    double sampleRate = 48000.0;
    int blockSize = 0;
    int channels = 2;

    // No plug-in can be loaded here yet: the slot entries are kept as they came, so a save
    // gives back what the last restore was handed.
    juce::CriticalSection slotStateLock;
    juce::Array<juce::var> slotState;

    JUCE_DECLARE_NON_COPYABLE (HostedRack)
};

} // namespace zarvik::host
