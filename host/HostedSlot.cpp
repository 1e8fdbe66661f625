/*
 * Runs hosted plug-ins on an audio block in place and hands their levels to a reader. processAt
 * and processUnanchored walk one half of the order table and pick the slots that belong at one
 * point of the chain; processSlot then copies the block to scratch, runs the plug-in there, mixes
 * in the delayed dry signal and writes the result back. The scratch, dry and MIDI buffers are
 * shared by all slots, so slots must run one after another. Levels travel through each slot's
 * FIFO: processSlot pushes, popMeterPairs drains.
 */
#include "host/HostedRack.h"

#include <cmath>

namespace zarvik::host
{

// Bypass is not looked at: a bypassed replacement still counts, and processSlot then leaves the
// block as it was.
bool HostedRack::isReplaced (int effectIndex) noexcept
{
    for (auto& slot : slots)
        if (slot->ready.load() && slot->replace.load() && slot->anchor.load() == effectIndex && slot->bus.load() < 0)
            return true;
    return false;
}

bool HostedRack::hostsAnyInsert() noexcept
{
    for (auto& slot : slots)
        if (slot->ready.load() && slot->anchor.load() >= 0 && slot->bus.load() < 0)
            return true;
    return false;
}

void HostedRack::processAt (juce::AudioBuffer<float>& buffer, int effectIndex, bool replace) noexcept
{
    // The acquire load lets the relaxed entry reads below see what was written before a release
    // store of the index. Taking the half once keeps the whole walk on one order.
    const auto& half = orderTable[(size_t) orderIndex.load (std::memory_order_acquire)];
    for (const auto& entry : half)
    {
        auto& slot = *slots[(size_t) entry.load (std::memory_order_relaxed)];
        // A slot on a bus runs in the bus pass; running it here as well would run one instance twice.
        if (slot.anchor.load() == effectIndex && slot.replace.load() == replace && slot.bus.load() < 0)
            processSlot (slot, buffer);
    }
}

void HostedRack::processUnanchored (juce::AudioBuffer<float>& buffer, int position) noexcept
{
    const auto& half = orderTable[(size_t) orderIndex.load (std::memory_order_acquire)];
    for (const auto& entry : half)
    {
        auto& slot = *slots[(size_t) entry.load (std::memory_order_relaxed)];
        if (slot.anchor.load() < 0 && slot.bus.load() < 0 && slot.position.load() == position)
            processSlot (slot, buffer);
    }
}

bool HostedRack::processSlot (HostedSlot& slot, juce::AudioBuffer<float>& buffer) noexcept
{
    int latency = 0;
    return processSlot (slot, buffer, latency);
}

// Each false return comes before the first write to the buffer, so the block passes through
// unchanged and latencyOut keeps its old value.
bool HostedRack::processSlot (HostedSlot& slot, juce::AudioBuffer<float>& buffer, int& latencyOut) noexcept
{
    if (! slot.ready.load() || slot.bypassed.load())
        return false;

    // Waiting here could stall the audio, so a slot whose lock is taken is skipped for this block.
    // The instance is tested again under the lock because it may have gone since the ready test.
    const juce::ScopedTryLock tryLock (slot.lock);
    if (! tryLock.isLocked() || slot.instance == nullptr)
        return false;

    auto& plugin = *slot.instance;
    const int n = buffer.getNumSamples();
    const int numIn = buffer.getNumChannels();
    const int latency = slot.preparedLatency;
    const float m = juce::jlimit (0.0f, 1.0f, slot.mix.load());
    const bool mixing = m < 0.9999f;

    if (n <= 0 || numIn <= 0)
        return false;

    const int ins = plugin.getTotalNumInputChannels();
    const int outs = plugin.getTotalNumOutputChannels();
    // The plug-in works in place, so the view needs the larger of both counts: 4 inputs with 2
    // outputs need 4 channels.
    const int width = juce::jmax (1, ins, outs);
    // The buffers are not grown here, as that could allocate on the audio thread; a block that
    // does not fit is refused.
    if (width > pluginScratch.getNumChannels() || n > pluginScratch.getNumSamples())
        return false;
    if (mixing && (n > dryCopy.getNumSamples() || numIn > dryCopy.getNumChannels()))
        return false;

    if (mixing)
    {
        for (int c = 0; c < numIn; ++c)
            dryCopy.copyFrom (c, 0, buffer, c, 0, n);

        auto& line = slot.dryDelay;
        const int length = line.getNumSamples();
        // The line must be longer than the latency, or the read position would land on the sample
        // just written.
        if (latency > 0 && length > latency)
        {
            const int k = juce::jmin (line.getNumChannels(), numIn);
            if (k == 0)
            {
                slot.dryWritePos = (slot.dryWritePos + n) % length;
            }
            else
            {
                for (int i = 0; i < n; ++i)
                {
                    // With length 8, latency 3 and write position 1, r is -2 and wraps to 6.
                    int r = slot.dryWritePos - latency;
                    if (r < 0)
                        r += length;
                    for (int c = 0; c < k; ++c)
                    {
                        // The dry sample goes into the line before the next statement overwrites
                        // it with the delayed one.
                        line.setSample (c, slot.dryWritePos, dryCopy.getSample (c, i));
                        dryCopy.setSample (c, i, line.getSample (c, r));
                    }
                    if (++slot.dryWritePos >= length)
                        slot.dryWritePos = 0;
                }
            }
        }
    }

    for (int c = 0; c < width; ++c)
    {
        // Channels past the inputs exist only to receive output and start silent. A fold-down
        // route on a mono block ends in the last branch, where -2 is clamped to channel 0.
        const int source = c >= ins ? HostedSlot::fromSilence
                                    : (c < HostedSlot::routedInputs ? slot.inputRoute[(size_t) c] : c);
        if (source == HostedSlot::fromSilence)
            pluginScratch.clear (c, 0, n);
        else if (source == HostedSlot::fromFoldDown && numIn >= 2)
        {
            pluginScratch.copyFrom (c, 0, buffer.getReadPointer (0), n, 0.5f);
            pluginScratch.addFrom (c, 0, buffer, 1, 0, n, 0.5f);
        }
        else
            pluginScratch.copyFrom (c, 0, buffer, juce::jlimit (0, numIn - 1, source), 0, n);
    }

    // At most 32 channels: the view keeps its channel pointers inline and allocates nothing.
    juce::AudioBuffer<float> view (pluginScratch.getArrayOfWritePointers(), width, n);

    // Input energy is summed before processBlock, which overwrites the same channels.
    double inE = 0.0;
    for (int c = 0; c < juce::jmax (ins, 1); ++c)
    {
        const float* data = view.getReadPointer (juce::jmin (c, width - 1));
        for (int i = 0; i < n; ++i)
            inE += (double) data[i] * data[i];
    }

    emptyMidi.clear();
    plugin.processBlock (view, emptyMidi);

    // A plug-in that blows up must not carry NaN or infinity into the next stage.
    double outE = 0.0;
    for (int c = 0; c < width; ++c)
    {
        float* data = view.getWritePointer (c);
        for (int i = 0; i < n; ++i)
        {
            if (! std::isfinite (data[i]))
                data[i] = 0.0f;
            if (c < juce::jmax (outs, 1))
                outE += (double) data[i] * data[i];
        }
    }

    // Dividing by the channel count makes mono and stereo levels comparable.
    slot.inEnergy += inE / juce::jmax (ins, 1);
    slot.outEnergy += outE / juce::jmax (outs, 1);
    slot.meterSamples += n;
    // A window closes at the first block end past 50 ms: at 48 kHz with 512-sample blocks that is
    // 5 blocks, 2560 samples, and the level divides by that real count.
    if (slot.meterSamples >= (int) std::floor (0.05 * sampleRate))
    {
        // The 1e-12 keeps the logarithm finite, so silence reads -120 dB.
        const auto level = [&] (double energy)
        { return (float) (10.0 * std::log10 (energy / slot.meterSamples + 1e-12)); };
        pushMeterPair (slot, { level (slot.inEnergy), level (slot.outEnergy) });
        slot.inEnergy = slot.outEnergy = 0.0;
        slot.meterSamples = 0;
    }

    // A mono plug-in has lastOut 0, so each block channel gets its single output.
    const int lastOut = juce::jmax (outs, 1) - 1;
    for (int c = 0; c < numIn; ++c)
        buffer.copyFrom (c, 0, view, juce::jmin (c, lastOut), 0, n);

    if (mixing)
    {
        // Linear mix: m = 0.25 gives a quarter wet and three quarters dry.
        buffer.applyGain (0, n, m);
        for (int c = 0; c < numIn; ++c)
            buffer.addFrom (c, 0, dryCopy, c, 0, n, 1.0f - m);
    }
    latencyOut = latency;
    return true;
}

void HostedRack::pushMeterPair (HostedSlot& slot, MeterPair pair) noexcept
{
    // The scope commits on destruction, after the pair is stored. With a full FIFO both block
    // sizes are 0 and the pair is dropped.
    const auto scope = slot.meterFifo.write (1);
    if (scope.blockSize1 > 0)
        slot.meterPairs[(size_t) scope.startIndex1] = pair;
    else if (scope.blockSize2 > 0)
        slot.meterPairs[(size_t) scope.startIndex2] = pair;
}

int HostedRack::popMeterPairs (int slotIndex, MeterPair* destination, int maximum)
{
    if (! validSlot (slotIndex) || destination == nullptr || maximum <= 0)
        return 0;

    auto& slot = getSlot (slotIndex);
    // A read that wraps comes in two pieces: 5 pairs from index 1022 are 2 at the end and 3 from
    // index 0, joined in order in the destination.
    const auto scope = slot.meterFifo.read (maximum);
    for (int i = 0; i < scope.blockSize1; ++i)
        destination[i] = slot.meterPairs[(size_t) (scope.startIndex1 + i)];
    for (int i = 0; i < scope.blockSize2; ++i)
        destination[scope.blockSize1 + i] = slot.meterPairs[(size_t) (scope.startIndex2 + i)];
    return scope.blockSize1 + scope.blockSize2;
}

} // namespace zarvik::host
