/*
 * Brings plug-ins into slots. loadById finds a description and reloadSlot takes the slot's own;
 * both go through loadSlot, which checks it, gets an instance, sets its buses and state and
 * prepares it, and then installInstance swaps it in. Between beginInstanceReuse and
 * endInstanceReuse, the plug-ins taken out of the slots wait in a pool from which loadSlot picks
 * matching ones, so a whole rack can change without creating each plug-in anew. The default-state
 * cache serves to bring such a plug-in back to its initial settings.
 */
#include "host/HostedRack.h"
#include "host/OutOfProcessScan.h"
#include "host/PluginCatalog.h"
#include "host/StateLayers.h"
#include "host/WavesGuiScale.h"
#include "ui/PrefsStore.h"

#include <set>

namespace zarvik::host
{
namespace
{
/** Identifier strings of the VST3 types that the scanner child listed for a load in this process. */
std::set<juce::String>& childListedTypes()
{
    // Grows as listFirstType runs and lasts until the process ends, so a type listed once can be
    // loaded again without another listing.
    static std::set<juce::String> listed;
    return listed;
}

// A hosted plug-in gets its main input and output only: enabling every bus would switch on
// side-chain inputs that nothing feeds.
void enableMainBusesOnly (juce::AudioPluginInstance& instance)
{
    // Index 0 is the main bus in each direction; the buses after it are switched off.
    for (const bool isInput : { true, false })
        for (int i = instance.getBusCount (isInput); --i >= 0;)
            if (auto* bus = instance.getBus (isInput, i))
                bus->enable (i == 0);
}

// JUCE's VST3 host grows its per-block event and parameter lists in the first blocks a plug-in
// runs. Those blocks run here, on silence, so that the audio thread never allocates for them.
void warmUp (juce::AudioPluginInstance& instance, const juce::PluginDescription& description)
{
    if (description.pluginFormatName != "VST3")
        return;
    // processBlock uses one buffer for input and output, so it needs the larger channel count: 2
    // in and 6 out give 6. The lower limit of 1 keeps the buffer valid for a plug-in that reports
    // no channels.
    const int channels = juce::jmax (1, instance.getTotalNumInputChannels(), instance.getTotalNumOutputChannels());
    juce::AudioBuffer<float> silence (channels, juce::jmax (1, instance.getBlockSize()));
    juce::MidiBuffer midi;
    for (int i = 0; i < 4; ++i)
    {
        // The plug-in writes its output into the same buffer, so without clearing, the next block
        // would be fed that output instead of silence.
        silence.clear();
        midi.clear();
        instance.processBlock (silence, midi);
    }
    // Drops tails and other running state that the silent blocks left behind.
    instance.reset();
}

/** A VST3 description is trusted when the scan listed it or the child just did: anything else
    (a saved rack, a typed path) could name code that was never examined out of process. */
bool isKnownVst3 (const PluginCatalog& catalog, const juce::PluginDescription& description)
{
    const auto id = description.createIdentifierString();
    if (childListedTypes().count (id) != 0)
        return true;
    // A matching file is enough: a description whose identifier string differs from the listed one
    // still passes when its file is in the catalog.
    for (const auto& type : catalog.list.getTypes())
        if (type.createIdentifierString() == id || type.fileOrIdentifier == description.fileOrIdentifier)
            return true;
    return false;
}

// The preference holds one "type:scale" text per plug-in name, cut to 60 characters; "_" stands in
// for an empty name because a JUCE Identifier must not be empty.
void prepareWavesEditorSize (const juce::PluginDescription& description)
{
    const auto key = description.name.isEmpty() ? juce::String ("_") : description.name.substring (0, 60);
    auto saved = ui::PrefsStore::get ("wavesGuiSizes", juce::var()).getProperty (juce::Identifier (key), juce::var()).toString();
    if (saved.isEmpty() && description.name.startsWith ("SSLChannel"))
        saved = "SLCH:0.75";
    if (! saved.contains (":"))
        return;

    const auto type = saved.upToFirstOccurrenceOf (":", false, false);
    const auto scale = saved.fromFirstOccurrenceOf (":", false, false).getDoubleValue();
    const auto current = rackReadWavesGuiScale (type);
    // The scale is only ever lowered. With "SLCH:0.75" a current 1.0 becomes 0.75, while a current
    // 0.5 stays. Text that is not a number reads as 0 and is ignored; the 0.001 keeps rounding
    // differences from causing a write.
    if (scale > 0.0 && current > scale + 0.001)
        rackWriteWavesGuiScale (type, scale);
}
} // namespace

// State of a plug-in type as read right after its creation, keyed by identifier string. loadSlot
// fills it while reuse is active.
std::map<juce::String, juce::MemoryBlock>& defaultStateCache()
{
    static std::map<juce::String, juce::MemoryBlock> cache;
    return cache;
}

// Asks the formats in turn and returns the first type of the first one that lists any. VST3 files
// go through the helper scanner, and what it lists is remembered so that isKnownVst3 accepts the
// description in the loadSlot call that follows. Other formats list their types in this process.
std::optional<juce::PluginDescription> listFirstType (const juce::String& fileOrIdentifier)
{
    if (fileOrIdentifier.isEmpty())
        return std::nullopt;

    auto catalog = PluginCatalog::acquire();
    for (auto* format : catalog->formats.getFormats())
    {
        if (! format->fileMightContainThisPluginType (fileOrIdentifier))
            continue;

        juce::OwnedArray<juce::PluginDescription> types;
        if (format->getName() == "VST3")
        {
            makeHelperScanner()->findPluginTypesFor (*format, types, fileOrIdentifier);
            for (auto* type : types)
                childListedTypes().insert (type->createIdentifierString());
        }
        else
        {
            format->findAllTypesForFile (types, fileOrIdentifier);
        }

        if (! types.isEmpty())
            return *types[0];
    }
    return std::nullopt;
}

//==============================================================================
bool HostedRack::loadSlot (int slot, const juce::PluginDescription& description, juce::String& error, const juce::MemoryBlock& savedState)
{
    if (! validSlot (slot))
    {
        error = "Bad slot";
        return false;
    }

    // Held for the whole load, because its formats create the instance further down.
    const auto catalog = PluginCatalog::acquire();
    if (description.pluginFormatName == "VST3" && ! isKnownVst3 (*catalog, description))
    {
        error = "Plugin not found: " + description.createIdentifierString();
        return false;
    }

    juce::String reason;
    if (! PluginCatalog::isUsable (description, &reason))
    {
        error = reason;
        return false;
    }

    // Has to come before the instance is created, so that the scale is already in place when a new
    // plug-in starts.
    if (description.manufacturerName.containsIgnoreCase ("Waves"))
        prepareWavesEditorSize (description);

    const auto identifier = description.createIdentifierString();
    auto& cache = defaultStateCache();

    std::unique_ptr<juce::AudioPluginInstance> instance;
    // A parked plug-in still carries the settings of its last use, so the recorded default state
    // is given to it first. The erase invalidates the iterator, which is harmless because the loop
    // ends right after it.
    for (auto it = reusePool.begin(); it != reusePool.end(); ++it)
    {
        if (it->identifier != identifier || it->instance == nullptr)
            continue;
        instance = std::move (it->instance);
        reusePool.erase (it);
        ++reusedCount;
        if (auto fresh = cache.find (identifier); fresh != cache.end() && fresh->second.getSize() > 0)
            giveState (*instance, fresh->second);
        break;
    }

    if (instance == nullptr)
    {
        instance = catalog->formats.createPluginInstance (description, sampleRate, blockSize, error);
        if (instance == nullptr)
            return false;
        // Must be read before savedState is applied below; otherwise the settings of one saved
        // rack would be recorded as this type's defaults.
        if (reuseActive && cache.count (identifier) == 0)
            instance->getStateInformation (cache[identifier]);
    }

    // The rack's channel count is offered for both directions, and a plug-in that does not support
    // it keeps its own layout. Buses are settled before prepareToPlay, so that the plug-in
    // prepares for the channels it will run with.
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (juce::AudioChannelSet::canonicalChannelSet (numChannels));
    layout.outputBuses.add (juce::AudioChannelSet::canonicalChannelSet (numChannels));
    if (instance->getBusCount (true) > 0 && instance->checkBusesLayoutSupported (layout))
        instance->setBusesLayout (layout);
    enableMainBusesOnly (*instance);

    // Empty state means "keep the defaults". No slot lock is passed, since the instance is not in
    // a slot yet and no audio runs through it.
    if (savedState.getSize() != 0)
        giveState (*instance, savedState);

    juce::String note;
    instance->setRateAndBufferSizeDetails (sampleRate, blockSize);
    instance->prepareToPlay (sampleRate, blockSize);

    if (description.name.containsIgnoreCase ("Auto-Tune"))
    {
        if ((bool) ui::PrefsStore::get ("autotuneLowLatency", true))
            forceAutoTuneLowLatency (*instance, note);
        else
            note = "Low Latency left as saved (Settings > Plugins > Auto-Tune low latency is off)";
        // The text from this call is dropped, so the note stored with the slot speaks of low
        // latency alone.
        juce::String scratch;
        forceAutoTuneAutoMode (*instance, scratch);
    }

    // Checked late because the count is known just after the layout is settled. The slot has not
    // been touched up to here, so a refused load leaves its present plug-in in place.
    if (juce::jmax (instance->getTotalNumInputChannels(), instance->getTotalNumOutputChannels()) > slotChannelLimit())
    {
        error = "Too many channels for a Zuri slot";
        doom (std::move (instance));
        return false;
    }

    return installInstance (slot, std::move (instance), description, note);
}

// Takes ownership of a prepared instance, also on failure. The slow work happens outside the
// slot's lock, which covers just the exchange of pointer, description and route.
bool HostedRack::installInstance (int slot, std::unique_ptr<juce::AudioPluginInstance> instance,
                                  const juce::PluginDescription& description, const juce::String& note)
{
    if (! validSlot (slot) || instance == nullptr)
    {
        doom (std::move (instance));
        return false;
    }

    // Runs while the instance is still private to this call, so the audio thread cannot enter it
    // at the same time.
    warmUp (*instance, description);
    notifySlotListeners (slot);
    auto& s = getSlot (slot);
    closeSlotWindow (s);
    s.lowLatencyNote = note;
    s.mix.store (1.0f);

    // A plug-in entering an empty slot goes to the end of the chain: with ready slots at orders 0,
    // 1 and 4 it gets 5, and in an empty rack 0. Replacing a plug-in keeps the slot's place.
    if (! s.ready.load())
    {
        int highest = -1;
        for (const auto& other : slots)
            if (other->ready.load())
                highest = juce::jmax (highest, other->order);
        s.order = highest + 1;
        rebuildOrder();
    }

    const auto route = inputRouteFor (*instance, description);
    watchLatencyOf (*instance);

    std::unique_ptr<juce::AudioPluginInstance> previous;
    {
        // The ready flag is set last, once instance, description and route belong together.
        const juce::ScopedLock sl (s.lock);
        previous = std::move (s.instance);
        s.instance = std::move (instance);
        s.description = description;
        s.inputRoute = route;
        s.ready.store (true);
    }

    doom (std::move (previous));
    prepareSlot (s);
    updateLatency();
    notifyRackChanged();
    // During a reuse pass no slotConfigured call is made for single slots.
    if (! reuseActive)
        slotConfigured (slot);
    return true;
}

// The catalog is asked first; an id it does not know is then tried as a file or identifier to
// list.
bool HostedRack::loadById (int slot, const juce::String& id, juce::String& error)
{
    if (auto found = PluginCatalog::acquire()->findById (id))
        return loadSlot (slot, *found, error);
    if (auto listed = listFirstType (id))
        return loadSlot (slot, *listed, error);
    error = "Plugin not found: " + id;
    return false;
}

// The state is read from the running plug-in before the load replaces it. An empty slot returns
// false and leaves `error` as it was.
bool HostedRack::reloadSlot (int slot, juce::String& error)
{
    if (! validSlot (slot) || ! getSlot (slot).ready.load() || getSlot (slot).instance == nullptr)
        return false;

    auto& s = getSlot (slot);
    juce::MemoryBlock state;
    s.instance->getStateInformation (state);
    // A copy, because loadSlot takes the description by reference while installInstance assigns to
    // the slot's own.
    const auto description = s.description;
    const auto mix = s.mix.load();
    const bool loaded = loadSlot (slot, description, error, state);
    // installInstance sets the mix to 1.0, so the earlier share is put back afterwards.
    if (loaded)
        s.mix.store (mix);
    return loaded;
}

// The slot keeps ownership: the pointer must not be held across a clear, a load or
// beginInstanceReuse.
juce::AudioPluginInstance* HostedRack::slotInstance (int slot) const
{
    return validSlot (slot) ? getSlot (slot).instance.get() : nullptr;
}

// Empties the occupied slots into the pool and resets their routing, mix and bypass. Since they
// are no longer ready, later loads number them afresh in the order they arrive.
void HostedRack::beginInstanceReuse()
{
    reuseActive = true;
    reusedCount = 0;
    for (int slot = 0; slot < numSlots; ++slot)
    {
        auto& s = getSlot (slot);
        if (s.instance == nullptr)
            continue;

        notifySlotListeners (slot);
        closeSlotWindow (s);
        // The identifier is taken here because the description is cleared a few lines below.
        ParkedInstance parked { s.description.createIdentifierString(), nullptr };
        {
            const juce::ScopedLock sl (s.lock);
            s.ready.store (false);
            parked.instance = std::move (s.instance);
            s.description = {};
        }
        s.anchor.store (-1);
        s.replace.store (false);
        s.bus.store (-1);
        s.mix.store (1.0f);
        s.bypassed.store (false);
        reusePool.push_back (std::move (parked));
    }
}

// Ends the pass: plug-ins that no load picked up go to doom, and latency and rack listeners are
// brought up to date once for the whole change.
void HostedRack::endInstanceReuse()
{
    reuseActive = false;
    // Moved to a local list, so that the pool is already empty while the leftovers are disposed
    // of.
    auto leftovers = std::move (reusePool);
    reusePool.clear();
    for (auto& parked : leftovers)
        doom (std::move (parked.instance));
    updateLatency();
    notifyRackChanged();
}

} // namespace zarvik::host
