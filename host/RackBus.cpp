/*
 * Mixes parallel send buses into the rack's audio block and keeps their settings. captureSends may
 * copy the block at an early point; processBuses later cuts a long block into pieces for
 * processBusChunk, which scales the tapped signal by the send gain, runs the bus's hosted slots or
 * built-in unit, and adds the result to the block at the return gain. captureSends has to come
 * first in each block, because its preCaptured flag decides which copy a bus reads. The level and
 * flag setters and the JSON methods take no lock: they work on atomics that the audio code loads
 * as it goes.
 */
#include "host/HostedRack.h"

#include <cmath>

namespace zarvik::host
{

namespace
{
// True makes the bus subtract its own input from the plug-in output. The match ignores case and
// accepts parts of a name: "Reverb" matches through "verb", while a name containing "demon" gives
// false even if it also contains "delay".
bool returnsEffectOnly (const juce::String& name) noexcept
{
    return ! name.containsIgnoreCase ("demon") && (name.containsIgnoreCase ("delay") || name.containsIgnoreCase ("verb"));
}

// The unit's settings are plain members that it reads at the start of its block; each is
// stored whole so the audio thread never sees half a value.
template <typename T>
void storeSetting (T& setting, T value) noexcept
{
    std::atomic_ref<T> (setting).store (value, std::memory_order_relaxed);
}

// Counterpart of storeSetting with the same relaxed access: each value is read whole, but nothing
// is promised about the order in which different settings become visible.
template <typename T>
T loadSetting (T& setting) noexcept
{
    return std::atomic_ref<T> (setting).load (std::memory_order_relaxed);
}
} // namespace

//==============================================================================
void HostedRack::captureSends (const juce::AudioBuffer<float>& buffer) noexcept
{
    // Cleared first, so each early return below leaves the flag false and processBusChunk falls
    // back to postCapture instead of reading an old block.
    preCaptured.store (false);

    bool wanted = false;
    for (auto& slot : slots)
    {
        const int b = slot->bus.load();
        if (b >= 0 && b < numBuses && slot->ready.load() && busPre[(size_t) b].load())
        {
            wanted = true;
            break;
        }
    }

    const int n = buffer.getNumSamples();
    const int c = buffer.getNumChannels();
    // A block larger than preCapture is not copied, because growing the buffer here would allocate
    // on the audio thread.
    if (! wanted || n > preCapture.getNumSamples() || c > preCapture.getNumChannels())
        return;

    for (int ch = 0; ch < c; ++ch)
        preCapture.copyFrom (ch, 0, buffer, ch, 0, n);
    preCaptured.store (true);
}

// Cuts a block longer than postCapture into pieces that fit it. With a capacity of 512, a block of
// 1200 samples runs as 512, 512 and 176.
void HostedRack::processBuses (juce::AudioBuffer<float>& buffer) noexcept
{
    const int chunk = postCapture.getNumSamples();
    const int n = buffer.getNumSamples();
    if (chunk > 0 && n > chunk)
    {
        if (buffer.getNumChannels() > postCapture.getNumChannels())
            return;
        for (int start = 0; start < n; start += chunk)
        {
            // The piece refers to the caller's samples from start onwards, so what processBusChunk
            // adds to it lands directly in buffer.
            juce::AudioBuffer<float> piece (buffer.getArrayOfWritePointers(), buffer.getNumChannels(),
                                            start, juce::jmin (chunk, n - start));
            processBusChunk (piece);
        }
        return;
    }
    processBusChunk (buffer);
}

void HostedRack::processBusChunk (juce::AudioBuffer<float>& buffer) noexcept
{
    const int n = buffer.getNumSamples();
    const int numCh = buffer.getNumChannels();

    bool anyUnit = false;
    for (auto& kind : busUnitKind)
        anyUnit = anyUnit || kind.load() != busUnitNone;
    bool anySlot = false;
    for (auto& slot : slots)
        anySlot = anySlot || (slot->ready.load() && slot->bus.load() >= 0);
    if (! anyUnit && ! anySlot)
        return;

    if (n <= 0 || numCh > postCapture.getNumChannels() || n > busInputCopy.getNumSamples())
        return;

    // Taken before any bus adds its return, so the buses run in parallel: bus 1 does not hear what
    // bus 0 has just mixed into buffer.
    for (int c = 0; c < numCh; ++c)
        postCapture.copyFrom (c, 0, buffer, c, 0, n);

    bool anySolo = false;
    for (auto& solo : busSolo)
        anySolo = anySolo || solo.load();

    // Per-sample step of a one-pole ramp with a 30 ms time constant. At 48000 Hz it is 1 -
    // exp(-1/1440), about 0.00069, so a gain covers some 63 % of the way to its target in 1440
    // samples. Without a usable sample rate k is 1 and the gain jumps at once.
    const float k = sampleRate > 1.0 ? 1.0f - std::exp (-1.0f / (0.03f * (float) sampleRate)) : 1.0f;
    // The index is loaded once, so all buses in this chunk walk the same half of the table even if
    // the index changes meanwhile.
    const auto& half = orderTable[(size_t) orderIndex.load (std::memory_order_acquire)];

    for (int b = 0; b < numBuses; ++b)
    {
        const auto bi = (size_t) b;
        bool hasSlots = false;
        for (auto& slot : slots)
            hasSlots = hasSlots || (slot->bus.load() == b && slot->ready.load());

        const int unitKind = busUnitKind[bi].load();
        if (! hasSlots && unitKind == busUnitNone)
            continue;
        // A bypassed bus adds nothing, and its smoothed gains keep their values, so the ramps
        // continue from there afterwards.
        if (busBypassed[bi].load())
            continue;

        // Mute wins over solo: with bus 0 soloed, bus 1 falls silent, and so does bus 0 once it is
        // muted. A silent bus is still processed with targets of zero, so it fades out instead of
        // clicking off.
        const bool silent = busMute[bi].load() || (anySolo && ! busSolo[bi].load());
        const auto& source = (busPre[bi].load() && preCaptured.load()) ? preCapture : postCapture;

        juce::AudioBuffer<float> bus (busWork.getArrayOfWritePointers(), numCh, n);

        const float sendTarget = silent ? 0.0f : sendGain[bi].load();
        float g = sendSmoothed[bi];
        for (int c = 0; c < numCh; ++c)
        {
            // Each channel starts from the same stored gain, so all channels follow an identical
            // ramp; the end value is kept once, after the loop.
            g = sendSmoothed[bi];
            const float* in = source.getReadPointer (c);
            float* out = bus.getWritePointer (c);
            for (int i = 0; i < n; ++i)
            {
                g += (sendTarget - g) * k;
                out[i] = in[i] * g;
            }
        }
        sendSmoothed[bi] = g;

        if (hasSlots)
        {
            bool subtract = false;
            for (auto& slot : slots)
            {
                if (slot->bus.load() != b)
                    continue;
                // A try-lock, because the audio thread must not wait; a slot whose lock is held
                // elsewhere is left out of this check. One matching slot is enough to make the
                // whole bus subtract.
                const juce::ScopedTryLock tryLock (slot->lock);
                if (tryLock.isLocked() && slot->instance != nullptr && returnsEffectOnly (slot->instance->getName()))
                    subtract = true;
            }

            // Copied after the send gain, so the later subtraction removes the input at the level
            // the plug-ins received.
            if (subtract)
                for (int c = 0; c < numCh; ++c)
                    busInputCopy.copyFrom (c, 0, bus, c, 0, n);

            // The slots run in series, so latencies add up: 64 and 128 samples give 192. A slot
            // for which processSlot returns false contributes nothing.
            int latency = 0;
            for (const auto& entry : half)
            {
                auto& slot = *slots[(size_t) entry.load (std::memory_order_relaxed)];
                int slotLatency = 0;
                if (slot.bus.load() == b && processSlot (slot, bus, slotLatency))
                    latency += slotLatency;
            }

            // The plug-ins' output is late by their latency, so the input they passed through is
            // subtracted just as late; an input that cannot be aligned is left in.
            if (subtract && latency < busAlignDelay[bi].getNumSamples())
            {
                alignBusInput (b, latency, numCh, n);
                for (int c = 0; c < numCh; ++c)
                    bus.addFrom (c, 0, busInputCopy, c, 0, n, -1.0f);
            }
        }
        else if (unitKind == busUnitDemon)
        {
            const int unit = busUnitIndex[bi].load();
            if (unit == 0 || unit == 1)
                busDemons[(size_t) unit].processModule (bus);
        }

        const float returnTarget = silent ? 0.0f : returnGain[bi].load();
        g = returnSmoothed[bi];
        for (int c = 0; c < numCh; ++c)
        {
            g = returnSmoothed[bi];
            const float* in = bus.getReadPointer (c);
            float* out = buffer.getWritePointer (c);
            for (int i = 0; i < n; ++i)
            {
                g += (returnTarget - g) * k;
                out[i] += in[i] * g;
            }
        }
        returnSmoothed[bi] = g;
    }
}

// Delays busInputCopy in place by latency samples through the bus's ring buffer, whose write
// position carries over to the next call. latency must be below the ring's length, which the
// caller checks, because the read position is wrapped just once.
void HostedRack::alignBusInput (int bus, int latency, int numChannelsToUse, int numSamples) noexcept
{
    auto& line = busAlignDelay[(size_t) bus];
    auto& writePos = busAlignWritePos[(size_t) bus];
    const int length = line.getNumSamples();
    const int channels = juce::jmin (numChannelsToUse, line.getNumChannels());
    if (length <= 0)
        return;

    int pos = writePos;
    for (int i = 0; i < numSamples; ++i)
    {
        // With a length of 8, pos 2 and latency 3, r is -1 and wraps to 7, the place written three
        // samples ago.
        int r = pos - latency;
        if (r < 0)
            r += length;
        for (int c = 0; c < channels; ++c)
        {
            // Written before it is read: with latency 0, r equals pos and the sample just stored
            // comes straight back.
            line.setSample (c, pos, busInputCopy.getSample (c, i));
            busInputCopy.setSample (c, i, line.getSample (c, r));
        }
        if (++pos >= length)
            pos = 0;
    }
    writePos = pos;
}

//==============================================================================
void HostedRack::setBusSendDb (int bus, float db)
{
    // NaN is refused because std::fmin in sendGainFromDb would return its other argument and turn
    // it into 0 dB, the full send level.
    if (validBus (bus) && ! std::isnan (db))
        sendGain[(size_t) bus].store (sendGainFromDb (db));
}

void HostedRack::setBusReturnDb (int bus, float db)
{
    // Here a NaN would end up as the +6 dB ceiling.
    if (validBus (bus) && ! std::isnan (db))
        returnGain[(size_t) bus].store (returnGainFromDb (db));
}

float HostedRack::busSendDb (int bus) const
{
    return validBus (bus) ? sendDbFromGain (sendGain[(size_t) bus].load()) : -90.0f;
}

float HostedRack::busReturnDb (int bus) const
{
    return validBus (bus) ? returnDbFromGain (returnGain[(size_t) bus].load()) : -60.0f;
}

void HostedRack::setBusPre (int bus, bool pre)
{
    if (validBus (bus))
        busPre[(size_t) bus].store (pre);
}

void HostedRack::setBusMute (int bus, bool mute)
{
    if (validBus (bus))
        busMute[(size_t) bus].store (mute);
}

void HostedRack::setBusSolo (int bus, bool solo)
{
    if (validBus (bus))
        busSolo[(size_t) bus].store (solo);
}

void HostedRack::setBusBypassed (int bus, bool bypass)
{
    if (validBus (bus))
        busBypassed[(size_t) bus].store (bypass);
}

void HostedRack::resetBuses()
{
    for (size_t b = 0; b < (size_t) numBuses; ++b)
    {
        busName[b] = {};
        // 0.25118864 is -12 dB, as 10 to the power -12/20 is about 0.2512. The smoothed gains are
        // not touched here, so a running bus glides to the new levels.
        sendGain[b].store (0.25118864f);
        returnGain[b].store (1.0f);
        busPre[b].store (false);
        busBypassed[b].store (false);
        busMute[b].store (false);
        busSolo[b].store (false);
    }
    clearBusUnits();
    for (auto& unit : busDemons)
        unit.resetModule();
}

void HostedRack::clearBusUnit (int bus)
{
    // Changing the kind is enough, since processBusChunk looks at the unit index only for
    // busUnitDemon.
    if (validBus (bus))
        busUnitKind[(size_t) bus].store (busUnitNone);
}

void HostedRack::clearBusUnits()
{
    for (size_t b = 0; b < (size_t) numBuses; ++b)
    {
        busUnitKind[b].store (busUnitNone);
        busUnitIndex[b].store (0);
    }
}

void HostedRack::setBusDemon (int bus, int unit, bool upper)
{
    if (! validBus (bus) || unit < 0 || unit > 1)
        return;

    // The index is stored ahead of the kind, so audio code that sees the new kind also finds the
    // right unit number.
    busUnitIndex[(size_t) bus].store (unit);
    busUnitKind[(size_t) bus].store (busUnitDemon);

    auto& d = busDemons[(size_t) unit];
    storeSetting (d.lowerSemitones, -12.0f);
    storeSetting (d.upperSemitones, 12.0f);
    // upper picks one voice: its mix is 1, the other voice and the dry signal are 0, and the
    // formant shift follows with 12 or -12.
    storeSetting (d.lowerMix, upper ? 0.0f : 1.0f);
    storeSetting (d.upperMix, upper ? 1.0f : 0.0f);
    storeSetting (d.dryMix, 0.0f);
    storeSetting (d.formantShift, upper ? 12.0f : -12.0f);
    storeSetting (d.growl, 0.0f);
    storeSetting (d.sub, 0.0f);
    storeSetting (d.width, 0.0f);
    d.bypassed = false;
    d.snapPending.store (true);
}

void HostedRack::resyncBusDemons()
{
    for (size_t b = 0; b < (size_t) numBuses; ++b)
    {
        const int unit = busUnitIndex[b].load();
        if (busUnitKind[b].load() != busUnitDemon || unit < 0 || unit > 1)
            continue;
        auto& d = busDemons[(size_t) unit];
        // Derives the shift again from the voice in use, by the same rule as setBusDemon.
        storeSetting (d.formantShift, loadSetting (d.lowerMix) > 0.0f ? -12.0f : 12.0f);
    }
}

void HostedRack::busToJson (int bus, juce::DynamicObject& target) const
{
    // An unknown bus still gets every key, with -60 dB and false flags, so the object keeps its
    // shape.
    const bool valid = validBus (bus);
    const auto flag = [&] (const std::array<std::atomic<bool>, numBuses>& field)
    { return valid && field[(size_t) bus].load(); };

    target.setProperty ("returnDb", busReturnDb (bus));
    target.setProperty ("busPre", flag (busPre));
    target.setProperty ("busTap", flag (busPre) ? "pre" : "post");
    target.setProperty ("busMute", flag (busMute));
    target.setProperty ("busSolo", flag (busSolo));
    target.setProperty ("busBypassed", flag (busBypassed));
}

void HostedRack::busFromJson (int bus, const juce::var& entry)
{
    const auto returnDb = entry.getProperty ("returnDb", {});
    const auto tap = entry.getProperty ("busTap", {});
    const bool bypass = (bool) entry.getProperty ("busBypassed", false);
    const bool mute = (bool) entry.getProperty ("busMute", false);
    const bool solo = (bool) entry.getProperty ("busSolo", false);
    if (! validBus (bus))
        return;

    const auto b = (size_t) bus;
    // A missing or NaN level becomes a gain of 1.0, which is 0 dB. Missing flags likewise become
    // false rather than keeping the bus's present setting.
    const float db = returnDb.isVoid() ? 0.0f : (float) (double) returnDb;
    returnGain[b].store (returnDb.isVoid() || std::isnan (db) ? 1.0f : returnGainFromDb (db));
    // busTap alone decides the tap on reading: a missing value or "post" gives post, any other
    // text gives pre.
    busPre[b].store (! tap.isVoid() && tap.toString() != "post");
    busBypassed[b].store (bypass);
    busMute[b].store (mute);
    busSolo[b].store (solo);
}

} // namespace zarvik::host
