/*
 * Turns the hosted rack into JSON and back. saveState writes an entry for each loaded slot, with
 * its plug-in state and bus settings, and one for each named bus without a plug-in. restoreState
 * empties the rack and rebuilds it from such a list through loadSlot, applySlotSettings and
 * applyBusEntry, while slotStateEntry, restoreSlot and duplicateSlot use the same entries for a
 * single slot. toJson gives a listing without plug-in state. Keys may be missing or hold wrong
 * types on the way in, so values are checked or replaced by a fallback.
 */
#include "host/HostedRack.h"
#include "host/PluginCatalog.h"
#include "host/RackBus.h"
#include "host/StateLayers.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace zarvik::host
{
namespace
{
/** An integer of a JSON value within lo..hi; wrong types, fractions and huge numbers give nothing. */
std::optional<int> intWithin (const juce::var& value, int lo, int hi)
{
    // Text and booleans are refused as well: 2 and 2.0 give 2, while 2.5, true and "2" give
    // nothing.
    double number = 0.0;
    if (value.isInt() || value.isInt64())
        number = (double) (juce::int64) value;
    else if (value.isDouble())
        number = (double) value;
    else
        return std::nullopt;
    // The range is tested before the cast, because converting a double that does not fit an int is
    // undefined behaviour.
    if (! std::isfinite (number) || number != std::floor (number) || number < lo || number > hi)
        return std::nullopt;
    return (int) number;
}

// Tells a missing key from one with an empty value, and is false for anything that is not an
// object.
bool has (const juce::var& entry, const char* key)
{
    auto* o = entry.getDynamicObject();
    return o != nullptr && o->hasProperty (key);
}

// Text and booleans count as missing, so "3" gives the fallback, as do NaN and infinity.
float numberOr (const juce::var& value, float fallback)
{
    if (! (value.isInt() || value.isInt64() || value.isDouble()))
        return fallback;
    const auto number = (double) value;
    return std::isfinite (number) ? (float) number : fallback;
}

juce::String positionText (int position)
{
    // Any position except 0 is written as "post"; applySlotSettings turns the text back into 0 or
    // 1.
    return position == 0 ? "pre" : "post";
}

// Gives nothing for a value that is not text, does not parse as XML or does not describe a
// plug-in, so restoreState can go on to look for the plug-in by other means.
std::optional<juce::PluginDescription> descriptionFromXml (const juce::var& text)
{
    if (! text.isString())
        return std::nullopt;
    if (auto xml = juce::parseXML (text.toString()))
    {
        juce::PluginDescription d;
        if (d.loadFromXml (*xml))
            return d;
    }
    return std::nullopt;
}

/** The saved plug-in state; a text that is not one (or absurd) loads the plug-in without it. */
juce::MemoryBlock savedStateOf (const juce::var& entry)
{
    juce::MemoryBlock state;
    if (const auto text = entry.getProperty ("state", {}); text.isString())
        decodeMemoryText (text.toString(), state);
    return state;
}
} // namespace

//==============================================================================
juce::var HostedRack::saveState() const
{
    // JUCE's VST3 hosting itself takes the message manager's lock to read a state; holding it for
    // the whole read keeps instances from being swapped or deleted meanwhile, without any slot
    // lock that a load or clear on the message thread would wait for.
    // A rack without plug-ins has nothing the message thread could pull away, and a host may
    // save it while its message thread waits for the saving thread.
    const bool anyInstance = std::any_of (slots.begin(), slots.end(), [] (const auto& s) { return s->instance != nullptr; });
    // Declared outside the if so that the lock, once taken, is held until the function returns. It
    // is not needed on the message thread itself, nor where no message manager exists.
    std::unique_ptr<juce::MessageManagerLock> messageLock;
    if (auto* mm = juce::MessageManager::getInstanceWithoutCreating(); anyInstance && mm != nullptr && ! mm->isThisTheMessageThread())
        messageLock = std::make_unique<juce::MessageManagerLock>();

    juce::Array<juce::var> entries;
    for (int slot = 0; slot < numSlots; ++slot)
    {
        const auto& s = getSlot (slot);
        if (s.instance == nullptr)
            continue;

        juce::MemoryBlock state;
        s.instance->getStateInformation (state);

        auto* o = new juce::DynamicObject();
        o->setProperty ("slot", slot);
        // The description is the first choice on restore; the identifier beside it lets
        // restoreState search the catalog when the description cannot be read.
        o->setProperty ("desc", s.description.createXml()->toString (juce::XmlElement::TextFormat().singleLine()));
        o->setProperty ("id", s.description.createIdentifierString());
        o->setProperty ("state", state.toBase64Encoding());
        o->setProperty ("bypassed", s.bypassed.load());
        o->setProperty ("position", positionText (s.position.load()));
        o->setProperty ("anchor", s.anchor.load());
        o->setProperty ("replace", s.replace.load());
        o->setProperty ("mix", (double) s.mix.load());
        const int bus = s.bus.load();
        o->setProperty ("bus", bus);
        o->setProperty ("order", s.order);
        // Bus settings are repeated in each slot that sits on the bus. Restoring applies them once
        // per slot, and as all of them were saved with equal values the repetition changes
        // nothing.
        if (bus >= 0)
        {
            o->setProperty ("sendDb", (double) busSendDb (bus));
            o->setProperty ("busName", validBus (bus) ? busName[(size_t) bus] : juce::String());
            busToJson (bus, *o);
        }
        entries.add (juce::var (o));
    }

    // A bus that carries a plug-in is already covered by its slots. Of the others only the named
    // ones are kept; an unnamed bus comes back with the defaults from resetBuses.
    for (int bus = 0; bus < numBuses; ++bus)
    {
        if (busName[(size_t) bus].isEmpty() || busCarriesPlugin (bus))
            continue;
        auto* o = new juce::DynamicObject();
        o->setProperty ("blankBus", bus);
        o->setProperty ("busName", busName[(size_t) bus]);
        o->setProperty ("sendDb", (double) busSendDb (bus));
        busToJson (bus, *o);
        entries.add (juce::var (o));
    }
    return juce::var (entries);
}

// Looks at the instance and not at the ready flag, so a plug-in that is loaded but not yet ready
// still claims its bus.
bool HostedRack::busCarriesPlugin (int bus) const
{
    for (const auto& s : slots)
        if (s->instance != nullptr && s->bus.load() == bus)
            return true;
    return false;
}

void HostedRack::applyBusEntry (int bus, const juce::var& entry)
{
    if (! validBus (bus))
        return;
    // A missing or unusable level keeps the current one, while a missing name clears the name.
    // sendGainFromDb caps the level, so +3 is stored as a gain of 1.
    sendGain[(size_t) bus].store (sendGainFromDb (numberOr (entry.getProperty ("sendDb", {}), busSendDb (bus))));
    busName[(size_t) bus] = entry.getProperty ("busName", juce::String()).toString();
    busFromJson (bus, entry);
}

// Callers run this after loadSlot has succeeded. Missing keys put bypass, position, anchor and
// replace back to false, post, -1 and false, whereas mix, bus and order are left as they are.
void HostedRack::applySlotSettings (int slot, const juce::var& entry)
{
    if (! validSlot (slot))
        return;

    auto& s = getSlot (slot);
    s.bypassed.store ((bool) entry.getProperty ("bypassed", false));
    updateLatency();
    s.position.store (entry.getProperty ("position", {}).toString() == "pre" ? 0 : 1);
    // An anchor outside the effect positions, a fraction or a text becomes -1, the same as a
    // missing one.
    s.anchor.store (intWithin (entry.getProperty ("anchor", -1), -1, numEffectPositions - 1).value_or (-1));
    s.replace.store ((bool) entry.getProperty ("replace", false));
    if (has (entry, "mix"))
        setMix (slot, numberOr (entry.getProperty ("mix", {}), s.mix.load()));

    if (has (entry, "bus"))
    {
        const auto bus = entry.getProperty ("bus", {});
        // A negative or non-numeric bus leaves the slot's bus alone. A number from 0 up that is no
        // real bus, such as 1.5, becomes -1: setBus receives that, and applyBusEntry returns
        // without changing a bus.
        if (numberOr (bus, -1.0f) >= 0.0f)
        {
            const int number = intWithin (bus, 0, numBuses - 1).value_or (-1);
            setBus (slot, number);
            applyBusEntry (number, entry);
        }
    }

    if (const auto order = intWithin (entry.getProperty ("order", {}), std::numeric_limits<int>::min(), std::numeric_limits<int>::max()))
    {
        s.order = *order;
        // processBusChunk walks orderTable and not the order fields, so a new order needs the
        // rebuild to be heard.
        rebuildOrder();
    }
}

void HostedRack::restoreState (const juce::var& entries)
{
    // Paired with endFaceHold at the end. The loop skips bad entries with continue, since a return
    // in between would leave the count raised.
    ++faceHoldCount;
    // Everything is emptied before the list is looked at, so a value that is not an array results
    // in an empty rack with default buses.
    for (int slot = 0; slot < numSlots; ++slot)
        clearSlot (slot);
    resetBuses();

    if (const auto* list = entries.getArray())
    {
        const auto catalog = PluginCatalog::acquire();
        for (const auto& entry : *list)
        {
            if (! entry.isObject())
                continue;

            if (has (entry, "blankBus"))
            {
                if (const auto bus = intWithin (entry.getProperty ("blankBus", {}), 0, numBuses - 1))
                    applyBusEntry (*bus, entry);
                continue;
            }

            // An entry without a slot of this rack would otherwise land in slot 0.
            const auto slot = intWithin (entry.getProperty ("slot", {}), 0, numSlots - 1);
            if (! slot.has_value())
                continue;

            const auto id = entry.getProperty ("id", {}).isString() ? entry.getProperty ("id", {}).toString() : juce::String();
            // The plug-in is looked for in three steps: the saved description, the catalog entry
            // for the identifier, then listFirstType. If all of them fail, the entry is skipped
            // and its slot stays empty.
            auto description = descriptionFromXml (entry.getProperty ("desc", {}));
            if (! description.has_value() && id.isNotEmpty())
                description = catalog->findById (id);
            if (! description.has_value())
                description = listFirstType (id);
            if (! description.has_value())
                continue;

            const auto state = savedStateOf (entry);
            juce::String error;
            bool loaded = loadSlot (*slot, *description, error, state);
            if (! loaded)
            {
                // When loading fails, the catalog is searched by name. The match must begin with
                // the saved name up to " (": "Echo (Mono)" is cut to "Echo", so "Echo Stereo" is
                // accepted and "Chorus" is not. The saved state goes along only within the same
                // format, as plug-in formats do not share one state layout.
                const auto savedName = description->name.contains (" (") ? description->name.upToFirstOccurrenceOf (" (", false, false) : description->name;
                if (const auto found = catalog->resolve (description->name); found.has_value() && found->name.startsWith (savedName))
                    loaded = loadSlot (*slot, *found, error, found->pluginFormatName == description->pluginFormatName ? state : juce::MemoryBlock());
            }
            if (loaded)
                applySlotSettings (*slot, entry);
        }
    }

    endFaceHold();
}

juce::var HostedRack::slotStateEntry (int slot) const
{
    // Builds the state of the whole rack, reading every loaded plug-in, to pick out one entry. An
    // empty slot has no entry, so the result for it is void.
    const auto all = saveState();
    for (const auto& entry : *all.getArray())
        if (! has (entry, "blankBus") && intWithin (entry.getProperty ("slot", {}), 0, numSlots - 1) == std::optional<int> (slot))
            return entry;
    return {};
}

void HostedRack::restoreSlot (int slot, const juce::var& entry)
{
    const auto description = entry.isObject() ? descriptionFromXml (entry.getProperty ("desc", {})) : std::nullopt;
    if (! description.has_value())
    {
        // A void entry, as slotStateEntry returns for an empty slot, therefore empties this slot.
        clearSlot (slot);
        return;
    }

    juce::String error;
    if (loadSlot (slot, *description, error, savedStateOf (entry)))
        applySlotSettings (slot, entry);
}

// Copies a loaded slot into the first free one and returns its number, or -1 if the source is
// empty, no slot is free or the copy does not load.
int HostedRack::duplicateSlot (int slot)
{
    if (! validSlot (slot) || getSlot (slot).instance == nullptr)
        return -1;

    const int target = firstFreeSlot();
    if (target < 0 || target == slot)
        return -1;

    // Read straight from the source, so the copy can be given the raw bytes in addition to the
    // text form held in the entry.
    juce::MemoryBlock state;
    getSlot (slot).instance->getStateInformation (state);

    const auto entry = slotStateEntry (slot);
    if (! entry.isObject())
        return -1;

    // The entry still names the source slot, but restoreSlot goes by target. It returns no result,
    // hence the check of the instance afterwards.
    restoreSlot (target, entry);
    auto& copy = getSlot (target);
    if (copy.instance == nullptr)
        return -1;

    if (state.getSize() > 0)
        giveState (*copy.instance, state, &copy.lock);
    // restoreSlot has taken over the source's replace flag with the other settings; on the copy it
    // is switched off again.
    copy.replace.store (false);
    copy.anchor.store (getSlot (slot).anchor.load());
    return target;
}

//==============================================================================
juce::var HostedRack::toJson() const
{
    juce::Array<juce::var> listing;
    // Unlike saveState, this lists empty slots too, with "empty" set and the plug-in's details
    // left out.
    for (int slot = 0; slot < numSlots; ++slot)
    {
        const auto& s = getSlot (slot);
        auto* o = new juce::DynamicObject();
        o->setProperty ("slot", slot);
        o->setProperty ("empty", s.instance == nullptr);
        if (s.instance != nullptr)
        {
            o->setProperty ("id", s.description.createIdentifierString());
            o->setProperty ("name", s.description.name);
            o->setProperty ("maker", s.description.manufacturerName);
            o->setProperty ("format", s.description.pluginFormatName);
            o->setProperty ("latency", s.instance->getLatencySamples());
            o->setProperty ("numParams", s.instance->getParameters().size());
        }
        o->setProperty ("bypassed", s.bypassed.load());
        o->setProperty ("position", positionText (s.position.load()));
        o->setProperty ("anchor", s.anchor.load());
        o->setProperty ("replace", s.replace.load());
        o->setProperty ("mix", (double) s.mix.load());
        const int bus = s.bus.load();
        o->setProperty ("bus", bus);
        o->setProperty ("order", s.order);
        if (bus >= 0)
        {
            o->setProperty ("busName", validBus (bus) ? busName[(size_t) bus] : juce::String());
            o->setProperty ("sendDb", (double) busSendDb (bus));
            busToJson (bus, *o);
        }
        if (s.lowLatencyNote.isNotEmpty())
            o->setProperty ("lowLatency", s.lowLatencyNote);
        listing.add (juce::var (o));
    }

    for (int bus = 0; bus < numBuses; ++bus)
    {
        if (busName[(size_t) bus].isEmpty() || busCarriesPlugin (bus))
            continue;

        auto* o = new juce::DynamicObject();
        // Bus rows are numbered after the slots: with 8 slots, bus 2 gets 10, so it cannot clash
        // with a slot's number.
        o->setProperty ("slot", numSlots + bus);
        if (busUnitKind[(size_t) bus].load() != busUnitNone)
        {
            o->setProperty ("empty", false);
            o->setProperty ("name", "KIV Demon");
            o->setProperty ("maker", "theZarvik");
            o->setProperty ("builtinBus", true);
            o->setProperty ("builtinKind", "demon");
            const int unit = busUnitIndex[(size_t) bus].load();
            // The index is checked before it reaches the array; for any other value the row simply
            // has no voice mixes.
            if (unit == 0 || unit == 1)
            {
                const auto& demon = busDemons[(size_t) unit];
                o->setProperty ("lowerMix", (double) demon.lowerMix);
                o->setProperty ("upperMix", (double) demon.upperMix);
                o->setProperty ("dryMix", (double) demon.dryMix);
                o->setProperty ("mix", 1);
            }
        }
        else
        {
            o->setProperty ("empty", true);
            o->setProperty ("blankBus", true);
        }
        // Fixed values give this row the keys a slot row has. The bus's own bypass appears as
        // busBypassed, which busToJson adds below.
        o->setProperty ("bypassed", false);
        o->setProperty ("position", "post");
        o->setProperty ("anchor", -1);
        o->setProperty ("replace", false);
        o->setProperty ("mix", 1);
        o->setProperty ("bus", bus);
        o->setProperty ("order", 0);
        o->setProperty ("busName", busName[(size_t) bus]);
        o->setProperty ("sendDb", (double) busSendDb (bus));
        busToJson (bus, *o);
        listing.add (juce::var (o));
    }
    return juce::var (listing);
}

} // namespace zarvik::host
