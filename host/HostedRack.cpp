#include "host/HostedRack.h"

#include <cmath>

namespace zarvik::host
{

namespace
{
int latencyOf (const juce::AudioPluginInstance* instance) noexcept
{
    return instance != nullptr ? juce::jmax (0, instance->getLatencySamples()) : 0;
}

void setSizeIfDifferent (juce::AudioBuffer<float>& buffer, int channels, int frames)
{
    if (buffer.getNumChannels() != channels || buffer.getNumSamples() != frames)
        buffer.setSize (channels, frames, false, true, false);
}

} // namespace

HostedRack::HostedRack()
    : life (std::make_shared<Life>()), grave (std::make_shared<Grave>())
{
    life->rack.store (this);

    for (int b = 0; b < numBuses; ++b)
    {
        sendGain[(size_t) b].store (0.25118864f);
        returnGain[(size_t) b].store (1.0f);
        busPre[(size_t) b].store (false);
        busMute[(size_t) b].store (false);
        busSolo[(size_t) b].store (false);
        busBypassed[(size_t) b].store (false);
        busUnitKind[(size_t) b].store (busUnitNone);
        busUnitIndex[(size_t) b].store (0);
    }

    for (int i = 0; i < numSlots; ++i)
    {
        slots[(size_t) i] = std::make_unique<HostedSlot>();
        slots[(size_t) i]->order = i;
        orderTable[0][(size_t) i].store (i);
        orderTable[1][(size_t) i].store (i);
    }
    orderIndex.store (1);
    rebuildOrder();

    pluginScratch.setSize (8, minimumFrames);
    for (auto* buffer : { &dryCopy, &postCapture, &busWork, &preCapture, &busInputCopy })
        buffer->setSize (2, minimumFrames);
}

HostedRack::~HostedRack()
{
    life->alive.store (false);
    life->rack.store (nullptr);

    std::array<std::unique_ptr<juce::AudioPluginInstance>, numSlots> taken;
    for (int i = 0; i < numSlots; ++i)
    {
        auto& slot = *slots[(size_t) i];
        const juce::ScopedLock sl (slot.lock);
        slot.ready.store (false);
        taken[(size_t) i] = std::move (slot.instance);
    }
    for (int i = numSlots; --i >= 0;)
        taken[(size_t) i].reset();
}

//==============================================================================
void HostedRack::prepare (double newSampleRate, int newBlockSize, int channelCount)
{
    sampleRate = newSampleRate;
    blockSize = newBlockSize;
    const int channels = channelCount >= 2 ? channelCount : 1;
    numChannels = channels;

    int need = channels;
    for (auto& slot : slots)
    {
        const juce::ScopedLock sl (slot->lock);
        if (slot->instance != nullptr)
            need = juce::jmax (need, slot->instance->getTotalNumInputChannels(), slot->instance->getTotalNumOutputChannels());
    }

    const int frames = juce::jmax (blockSize, minimumFrames);
    setSizeIfDifferent (pluginScratch, juce::jmax (need, 8), frames);

    const int stereoWidth = juce::jmax (channels, 2);
    for (auto* buffer : { &dryCopy, &postCapture, &busWork, &preCapture, &busInputCopy })
        setSizeIfDifferent (*buffer, stereoWidth, frames);

    const int alignFrames = (int) std::ceil (busAlignSeconds * juce::jmax (1.0, sampleRate)) + 1;
    for (int b = 0; b < numBuses; ++b)
    {
        setSizeIfDifferent (busAlignDelay[(size_t) b], stereoWidth, alignFrames);
        busAlignDelay[(size_t) b].clear();
        busAlignWritePos[(size_t) b] = 0;
    }

    for (auto& unit : busDemons)
        unit.prepareModule ({ sampleRate, (juce::uint32) frames, (juce::uint32) stereoWidth });

    emptyMidi.ensureSize (256);

    for (auto& slot : slots)
    {
        const juce::ScopedLock sl (slot->lock);
        if (slot->instance != nullptr)
        {
            slot->instance->setRateAndBufferSizeDetails (sampleRate, blockSize);
            slot->instance->prepareToPlay (sampleRate, blockSize);
        }
    }

    for (auto& slot : slots)
        prepareSlot (*slot);

    for (size_t b = 0; b < (size_t) numBuses; ++b)
    {
        sendSmoothed[b] = sendGain[b].load();
        returnSmoothed[b] = returnGain[b].load();
    }

    updateLatency();
}

void HostedRack::prepareSlot (HostedSlot& slot)
{
    const juce::ScopedLock sl (slot.lock);
    const int latency = latencyOf (slot.instance.get());
    slot.preparedLatency = latency;

    const int channels = juce::jmax (1, numChannels);
    if (slot.dryDelay.getNumChannels() != channels || slot.dryDelay.getNumSamples() != latency + 1)
        slot.dryDelay.setSize (channels, latency + 1, false, true, false);
    slot.dryDelay.clear();
    slot.dryWritePos = 0;
}

void HostedRack::updateLatency()
{
    int total = 0;
    for (auto& slot : slots)
    {
        const juce::ScopedLock sl (slot->lock);
        if (slot->instance != nullptr && ! slot->bypassed.load() && slot->bus.load() < 0)
            total += latencyOf (slot->instance.get());
    }

    const int before = totalLatency.exchange (total);
    if (before != total && onLatencyChanged)
        onLatencyChanged();
}

void HostedRack::refreshSlotLatencies()
{
    for (auto& slot : slots)
    {
        bool changed = false;
        {
            const juce::ScopedLock sl (slot->lock);
            changed = slot->instance != nullptr && latencyOf (slot->instance.get()) != slot->preparedLatency;
        }
        if (changed)
            prepareSlot (*slot);
    }
    updateLatency();
}

juce::var HostedRack::latencyReport() const
{
    juce::Array<juce::var> report;
    for (auto& slot : slots)
    {
        const juce::ScopedLock sl (slot->lock);
        const int latency = latencyOf (slot->instance.get());
        if (slot->instance == nullptr || slot->bus.load() >= 0 || latency <= 0)
            continue;

        auto entry = std::make_unique<juce::DynamicObject>();
        entry->setProperty ("name", slot->instance->getName());
        entry->setProperty ("samples", latency);
        report.add (juce::var (entry.release()));
    }
    return juce::var (report);
}

void HostedRack::doom (std::unique_ptr<juce::AudioPluginInstance> instance)
{
    if (instance == nullptr)
        return;

    auto* mm = juce::MessageManager::getInstanceWithoutCreating();
    if (mm == nullptr || ! mm->isThisTheMessageThread())
        return; // deleted here, on the calling thread, which is not the audio thread

    grave->doomed.push_back (std::move (instance));
    if (grave->pending)
        return;

    grave->pending = true;
    const auto bury = [] (Grave& g)
    {
        g.pending = false;
        auto doomed = std::move (g.doomed);
        g.doomed.clear();
        while (! doomed.empty())
            doomed.pop_back(); // newest first
    };

    // The message owns the grave too, so it deletes the instances even after the rack is gone.
    // When the queue refuses the message (the message manager is shutting down), this is the
    // last chance: delete now rather than leave the grave pending for ever.
    if (! juce::MessageManager::callAsync ([g = grave, bury] { bury (*g); }))
        bury (*grave);
}

void HostedRack::rebuildOrder()
{
    const int h = 1 - orderIndex.load();
    auto& half = orderTable[(size_t) h];

    std::array<int, numSlots> entries {};
    for (int k = 0; k < numSlots; ++k)
        entries[(size_t) k] = k;

    for (int i = 1; i < numSlots; ++i)
    {
        const int entry = entries[(size_t) i];
        int j = i;
        for (; j > 0 && slots[(size_t) entries[(size_t) j - 1]]->order > slots[(size_t) entry]->order; --j)
            entries[(size_t) j] = entries[(size_t) j - 1];
        entries[(size_t) j] = entry;
    }

    for (int k = 0; k < numSlots; ++k)
        half[(size_t) k].store (entries[(size_t) k], std::memory_order_relaxed);

    orderIndex.store (h, std::memory_order_release);
}

void HostedRack::notifyRackChanged()
{
    if (onRackChanged)
        onRackChanged();
}

} // namespace zarvik::host
