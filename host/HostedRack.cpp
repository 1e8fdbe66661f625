#include "host/HostedRack.h"

#include "host/AudioUnitRegistrar.h"
#include "processor/EffectKeys.h"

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

//==============================================================================
/** Polls the hosted latencies on the message thread and hears the plug-ins' own announcements
    (a VST3 restart with a new latency arrives as a latency change). */
class HostedRack::LatencyWatch final : public juce::Timer,
                                       public juce::AudioProcessorListener
{
public:
    explicit LatencyWatch (HostedRack& r) : rack (r) {}
    ~LatencyWatch() override { stopTimer(); }

    void timerCallback() override { rack.refreshSlotLatencies(); }

    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails& details) override
    {
        // Off the message thread (a plug-in may announce from its audio thread) the next tick
        // picks it up: nothing may be posted or locked from there.
        if (! details.latencyChanged)
            return;
        if (auto* mm = juce::MessageManager::getInstanceWithoutCreating(); mm != nullptr && mm->isThisTheMessageThread())
            rack.refreshSlotLatencies();
    }

    void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override {}

    void watch()
    {
        if (! isTimerRunning() && juce::MessageManager::getInstanceWithoutCreating() != nullptr)
            startTimer (latencyPollMs);
    }

private:
    HostedRack& rack;
};

/** Where each input channel of the plug-in takes its signal from. Side-chain inputs get silence:
    those on buses that could not be switched off, and those that a format puts into the main
    bus (JUCE's LV2 hosting puts ungrouped side-chain ports there). The main inputs get the
    block's channels in order, a single main input the fold-down; a plug-in whose every input
    is a side-chain gets the main signal on them. */
std::array<std::int8_t, HostedSlot::routedInputs> HostedRack::inputRouteFor (juce::AudioPluginInstance& instance,
                                                                             const juce::PluginDescription& description)
{
    const auto lv2Roles = description.pluginFormatName == "LV2" ? lv2SideChainInputs (description.fileOrIdentifier)
                                                                : std::vector<std::vector<bool>> {};
    std::vector<bool> sideChain;
    for (int b = 0; b < instance.getBusCount (true); ++b)
    {
        const auto* bus = instance.getBus (true, b);
        if (bus == nullptr || ! bus->isEnabled())
            continue;
        const int channels = bus->getNumberOfChannels();
        const bool known = (size_t) b < lv2Roles.size() && (int) lv2Roles[(size_t) b].size() == channels;
        for (int c = 0; c < channels; ++c)
            sideChain.push_back (known ? lv2Roles[(size_t) b][(size_t) c] : b > 0);
    }
    sideChain.resize ((size_t) juce::jmax (0, instance.getTotalNumInputChannels()), false);

    std::vector<int> mains;
    for (size_t c = 0; c < sideChain.size(); ++c)
        if (! sideChain[c])
            mains.push_back ((int) c);
    const bool onlySideChains = mains.empty();
    if (onlySideChains)
        for (size_t c = 0; c < sideChain.size(); ++c)
            mains.push_back ((int) c);

    auto route = HostedSlot::straightRoute();
    for (int c = 0; c < HostedSlot::routedInputs && (size_t) c < sideChain.size(); ++c)
        route[(size_t) c] = onlySideChains || ! sideChain[(size_t) c] ? (std::int8_t) c : HostedSlot::fromSilence;

    if (mains.size() == 1)
    {
        if (mains[0] < HostedSlot::routedInputs)
            route[(size_t) mains[0]] = HostedSlot::fromFoldDown;
    }
    else
    {
        for (size_t k = 0; k < mains.size(); ++k)
            if (mains[k] < HostedSlot::routedInputs)
                route[(size_t) mains[k]] = (std::int8_t) juce::jmin ((int) k, 127);
    }
    return route;
}

void HostedRack::watchLatencyOf (juce::AudioPluginInstance& instance)
{
    instance.addListener (latencyWatch.get());
    latencyWatch->watch();
}

HostedRack::HostedRack()
    : life (std::make_shared<Life>()), grave (std::make_shared<Grave>()), latencyWatch (std::make_unique<LatencyWatch> (*this))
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
    latencyWatch->stopTimer();

    std::array<std::unique_ptr<juce::AudioPluginInstance>, numSlots> taken;
    for (int i = 0; i < numSlots; ++i)
    {
        auto& slot = *slots[(size_t) i];
        const juce::ScopedLock sl (slot.lock);
        slot.ready.store (false);
        taken[(size_t) i] = std::move (slot.instance);
        if (taken[(size_t) i] != nullptr)
            taken[(size_t) i]->removeListener (latencyWatch.get());
    }
    for (int i = numSlots; --i >= 0;)
        taken[(size_t) i].reset();
    for (auto& parked : reusePool)
        if (parked.instance != nullptr)
            parked.instance->removeListener (latencyWatch.get());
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
    // The new line is made outside the lock; the lock covers only the exchange, so the audio
    // thread skips the plug-in for a block at most.
    const int latency = latencyOf (slot.instance.get());
    const int channels = juce::jmax (1, numChannels);
    juce::AudioBuffer<float> line (channels, latency + 1);
    line.clear();

    const juce::ScopedLock sl (slot.lock);
    slot.preparedLatency = latency;
    std::swap (slot.dryDelay, line);
    slot.dryWritePos = 0;
}

void HostedRack::updateLatency()
{
    // A read: only the message thread swaps instances, and a plug-in's latency is safe to read
    // from any thread.
    int total = 0;
    for (auto& slot : slots)
        if (slot->instance != nullptr && ! slot->bypassed.load() && slot->bus.load() < 0)
            total += latencyOf (slot->instance.get());

    const int before = totalLatency.exchange (total);
    if (before != total && onLatencyChanged)
        onLatencyChanged();
}

void HostedRack::refreshSlotLatencies()
{
    // Instances change only on this thread, so they are read here without the slot's lock; the
    // lock is taken only to re-size a delay line, which makes the audio thread skip that slot
    // for one block.
    for (auto& slot : slots)
        if (slot->instance != nullptr && latencyOf (slot->instance.get()) != slot->preparedLatency)
            prepareSlot (*slot);

    int total = 0;
    for (auto& slot : slots)
        if (slot->instance != nullptr && ! slot->bypassed.load() && slot->bus.load() < 0)
            total += latencyOf (slot->instance.get());
    if (total != totalLatency.load())
        updateLatency();
}

juce::var HostedRack::latencyReport() const
{
    juce::Array<juce::var> report;
    for (auto& slot : slots)
    {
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
    instance->removeListener (latencyWatch.get());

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
