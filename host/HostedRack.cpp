#include "host/HostedRack.h"

namespace zarvik::host
{

// No slot can hold a plug-in yet, so the rack adds no processing and no latency.

void HostedRack::prepare (double rate, int size, int numChannels)
{
    sampleRate = rate;
    blockSize = size;
    channels = numChannels;
    const int before = totalLatency.exchange (0);
    if (before != 0 && onLatencyChanged)
        onLatencyChanged();
}

bool HostedRack::isReplaced (int) { return false; }

void HostedRack::processAt (juce::AudioBuffer<float>&, int, bool) {}

void HostedRack::captureSends (const juce::AudioBuffer<float>&) noexcept {}

void HostedRack::processUnanchored (juce::AudioBuffer<float>&, int) noexcept {}

void HostedRack::processBuses (juce::AudioBuffer<float>&) noexcept {}

juce::var HostedRack::saveState() const
{
    const juce::ScopedLock sl (slotStateLock);
    juce::Array<juce::var> copy;
    for (const auto& entry : slotState)
        copy.add (entry.clone());
    return juce::var (copy);
}

void HostedRack::restoreState (const juce::var& slots)
{
    juce::Array<juce::var> entries;
    if (const auto* list = slots.getArray())
        for (const auto& entry : *list)
            if (entry.isObject() && entries.size() < numSlots)
                entries.add (entry.clone());

    const juce::ScopedLock sl (slotStateLock);
    slotState.swapWith (entries);
}

juce::var HostedRack::allParamsToJson() const
{
    return juce::var (juce::Array<juce::var>());
}

juce::var HostedRack::setSlotParameter (int, const juce::var&, const juce::var&)
{
    return {};
}

} // namespace zarvik::host
