/*
 * Reports how the effect chain is laid out and finds the slot, unit or bus that a text refers to.
 * listChain and chainEntries both walk the current order: plug-ins at the front, then each module
 * or its replacement followed by its inserts, then plug-ins at the end. The bus methods work out a
 * kind and a shown name from the stored name and the plug-ins on the bus, and hostedSlotOfKind
 * builds on them. nudgeBusSend is the one that changes a level.
 */
#include "ai/RackChainHost.h"

#include "params/ParamSpec.h"
#include "processor/EffectKeys.h"

#include <algorithm>

namespace zarvik::host
{
namespace
{
const char* const howToTarget =
    "set_param target: 'builtin:<module>' for a built-in, or a hosted plugin's name (e.g. 'CLA-76') or 'slot:<n>'. "
    "replace_module puts a plugin in a module's place; restore_module brings the built-in back; add_plugin inserts after a "
    "module; remove_plugin deletes a hosted slot.";

bool validBus (int bus) { return bus >= 0 && bus < HostedRack::numBuses; }
} // namespace

//==============================================================================
juce::StringArray RackChainHost::currentOrder() const
{
    return orderHooks.getEffectOrder ? orderHooks.getEffectOrder() : defaultEffectOrderKeys();
}

// A module counts as on if it has no enable parameter or if the parameter tree doesn't hold that
// parameter.
bool RackChainHost::unitEnabled (const juce::String& key) const
{
    const char* enable = moduleEnableParam (key);
    if (enable == nullptr)
        return true;
    auto* raw = paramTree.getRawParameterValue (enable);
    return raw == nullptr || raw->load() > 0.5f;
}

juce::String RackChainHost::builtinName (const juce::String& key) const
{
    for (const auto& row : moduleInfos())
        if (key == row.id)
            return row.longName;
    return key;
}

juce::var RackChainHost::slotEntry (int slot, const juce::String& role) const
{
    auto* instance = rack.slotInstance (slot);
    return makeVarObject ({ { "slot", slot },
                            { "plugin", instance != nullptr ? instance->getName() : juce::String() },
                            { "role", role },
                            { "bypassed", rack.slotBypassed (slot) } });
}

//==============================================================================
juce::var RackChainHost::listChain()
{
    juce::Array<juce::var> chain;
    auto loaded = [this] (int slot) { return rack.slotInstance (slot) != nullptr; };

    // Anchor -1 means the plug-in isn't tied to a module, and position 0 puts it at the front.
    // Plug-ins on a send bus are left out here and listed with their bus below.
    for (int slot = 0; slot < HostedRack::numSlots; ++slot)
        if (loaded (slot) && rack.slotAnchor (slot) == -1 && rack.slotPosition (slot) == 0 && rack.slotBus (slot) == -1)
            chain.add (slotEntry (slot, "first in chain"));

    const auto order = currentOrder();
    for (const auto& key : order)
    {
        const int index = effectKeyIndex (key);
        // A key without an effect index can't have a replacement or inserts, so it is listed as a
        // plain module.
        const int replacing = index >= 0 ? rack.replacingSlotFor (index) : -1;
        if (replacing >= 0)
        {
            auto entry = slotEntry (replacing, "replaces built-in " + key);
            entry.getDynamicObject()->setProperty ("module", key);
            chain.add (entry);
        }
        else
        {
            chain.add (makeVarObject ({ { "module", key }, { "name", builtinName (key) }, { "on", unitEnabled (key) } }));
        }
        // The slotReplaces test keeps a replacing plug-in from being listed a second time as an
        // insert.
        for (int slot = 0; slot < HostedRack::numSlots; ++slot)
            if (index >= 0 && loaded (slot) && rack.slotAnchor (slot) == index && ! rack.slotReplaces (slot))
                chain.add (slotEntry (slot, "inserted after " + key));
    }

    for (int slot = 0; slot < HostedRack::numSlots; ++slot)
        if (loaded (slot) && rack.slotAnchor (slot) == -1 && rack.slotPosition (slot) == 1 && rack.slotBus (slot) == -1)
            chain.add (slotEntry (slot, "last in chain"));

    int freeSlots = 0;
    for (int slot = 0; slot < HostedRack::numSlots; ++slot)
        freeSlots += loaded (slot) ? 0 : 1;

    juce::Array<juce::var> buses;
    for (int bus = 0; bus < HostedRack::numBuses; ++bus)
    {
        juce::Array<juce::var> plugins;
        for (int slot = 0; slot < HostedRack::numSlots; ++slot)
            if (loaded (slot) && rack.slotBus (slot) == bus)
                plugins.add (slotEntry (slot, "on send bus"));
        // A bus without a loaded plug-in is not reported.
        if (! plugins.isEmpty())
            buses.add (makeVarObject ({ { "bus", bus }, { "name", hostedBusName (bus) }, { "send_db", rack.busSendDb (bus) }, { "plugins", plugins } }));
    }

    juce::Array<juce::var> removed, builtinOrder;
    // removedModules may be unset, and calling an empty std::function would throw. The list then
    // stays empty.
    if (removedModules)
        for (const auto& key : removedModules())
            removed.add (key);
    for (const auto& key : order)
        builtinOrder.add (key);

    return makeVarObject ({ { "chain", chain },
                            { "buses", buses },
                            { "v3_sends", sendsJson() },
                            { "removed_from_rack", removed },
                            { "builtin_order", builtinOrder },
                            { "free_slots", freeSlots },
                            { "how_to_target", howToTarget } });
}

std::vector<int> RackChainHost::chainSlots (const std::function<bool (int slot)>& filter) const
{
    std::vector<int> picked;
    for (int slot = 0; slot < HostedRack::numSlots; ++slot)
        if (rack.slotInstance (slot) != nullptr && rack.slotBus (slot) == -1 && filter (slot))
            picked.push_back (slot);
    // The stable sort keeps slots of equal order in slot number order: orders 2, 1, 1 for slots 0,
    // 1, 2 give 1, 2, 0.
    std::stable_sort (picked.begin(), picked.end(), [this] (int a, int b) { return rack.slotOrder (a) < rack.slotOrder (b); });
    return picked;
}

void RackChainHost::appendChainEntry (juce::Array<juce::var>& entries, int slot, const juce::String& kind, int fx) const
{
    auto* instance = rack.slotInstance (slot);
    entries.add (makeVarObject ({ { "slot", slot }, { "fx", fx }, { "kind", kind }, { "name", instance != nullptr ? instance->getName() : juce::String() } }));
}

juce::Array<juce::var> RackChainHost::chainEntries() const
{
    // Unlike listChain, this leaves out modules that are switched off and sorts each group by
    // slotOrder. Built-in modules carry slot -1, and plug-ins at the front or end carry fx -1.
    juce::Array<juce::var> entries;
    for (int slot : chainSlots ([this] (int s) { return rack.slotAnchor (s) == -1 && rack.slotPosition (s) == 0; }))
        appendChainEntry (entries, slot, "pre", -1);

    for (const auto& key : currentOrder())
    {
        const int index = effectKeyIndex (key);
        const int replacing = index >= 0 ? rack.replacingSlotFor (index) : -1;
        if (replacing >= 0)
            appendChainEntry (entries, replacing, "replace", index);
        else if (unitEnabled (key))
            entries.add (makeVarObject ({ { "slot", -1 }, { "fx", index }, { "kind", "module" }, { "name", builtinName (key) }, { "module", key } }));
        if (index < 0)
            continue;
        for (int slot : chainSlots ([this, index] (int s) { return rack.slotAnchor (s) == index && ! rack.slotReplaces (s); }))
            appendChainEntry (entries, slot, "insert", index);
    }

    // Every position other than 0 counts as the end here, so each chain plug-in without an anchor
    // lands in one of the two groups.
    for (int slot : chainSlots ([this] (int s) { return rack.slotAnchor (s) == -1 && rack.slotPosition (s) != 0; }))
        appendChainEntry (entries, slot, "post", -1);
    return entries;
}

juce::var RackChainHost::sendsJson() const
{
    // Each property pairs a unit key with a send number from 1 to 4, and a unit with another
    // number is on none of them. Without the hook the value is void and has no object, so the
    // result is empty.
    const auto assignments = sendAssignments ? sendAssignments() : juce::var();
    const auto names = sendNames ? sendNames() : juce::StringArray { "SEND A", "SEND B", "SEND C", "SEND D" };
    auto rawOf = [this] (const juce::String& id, float fallback)
    {
        auto* raw = paramTree.getRawParameterValue (id);
        return raw != nullptr ? raw->load() : fallback;
    };

    juce::Array<juce::var> sends;
    for (int send = 1; send <= 4; ++send)
    {
        juce::Array<juce::var> units;
        if (auto* object = assignments.getDynamicObject())
            for (const auto& property : object->getProperties())
                if ((int) property.value == send)
                    units.add (property.name.toString());
        if (units.isEmpty())
            continue;
        const auto prefix = "send" + juce::String (send);
        // The letter follows from the number: send 3 gives 'A' + 3 - 1, which is 'C'. If the hook
        // returns fewer than four names, the missing ones come out as empty strings.
        sends.add (makeVarObject ({ { "send", send },
                                    { "name", names[send - 1] },
                                    { "letter", juce::String ("SEND ") + (char) ('A' + send - 1) },
                                    { "level_db", rawOf (prefix + "_level", 0.0f) },
                                    { "units", units },
                                    { "bypassed", rawOf (prefix + "_bypass", 0.0f) > 0.5f },
                                    { "muted", rawOf (prefix + "_mute", 0.0f) > 0.5f } }));
    }
    return sends;
}

int RackChainHost::hostedSlotForTarget (const HostedRack& rack, const juce::String& target)
{
    // The number is returned as given, so the caller has to check that the slot exists and holds a
    // plug-in, as setKey does.
    if (target.startsWithIgnoreCase ("slot:"))
        return target.fromFirstOccurrenceOf (":", false, false).getIntValue();
    if (target.startsWithIgnoreCase ("builtin:") || target.length() < 3)
        return -1;

    const auto n = normalisedName (target);
    for (int slot = 0; slot < HostedRack::numSlots; ++slot)
        if (auto* instance = rack.slotInstance (slot))
        {
            const auto name = normalisedName (instance->getName());
            // The match works both ways: the target may be the beginning of the plug-in's name, or
            // it may begin with the name up to its first bracket. So 'Echo left' finds a plug-in
            // called 'Echo (m)'. An empty head has to be ruled out because every text starts with
            // it.
            const auto head = normalisedName (instance->getName().upToFirstOccurrenceOf ("(", false, false));
            if (name.startsWith (n) || (head.isNotEmpty() && n.startsWith (head)))
                return slot;
        }
    return -1;
}

//==============================================================================
juce::String RackChainHost::resolveUnits (const juce::String& word, bool activeCopy, bool freeCopy) const
{
    const auto cleaned = word.toLowerCase().trim().replace ("builtin:", "").replace ("kiv ", "");
    const auto assignments = sendAssignments ? sendAssignments() : juce::var();
    const auto removed = removedModules ? removedModules() : juce::StringArray();
    auto onSend = [&] (const juce::String& key) { return (int) assignments.getProperty (key, 0) != 0; };
    // Unlike in unitEnabled, a unit without an enable parameter counts as off here, so it can be
    // picked as free but not as active.
    auto switchedOn = [&] (const juce::String& key)
    {
        const char* enable = moduleEnableParam (key);
        auto* raw = enable != nullptr ? paramTree.getRawParameterValue (enable) : nullptr;
        return raw != nullptr && raw->load() >= 0.5f;
    };

    // A text that already names an exact unit skips the alias lookup. If a free copy is wanted and
    // this unit is on a send, the answer is empty and no other copy is offered.
    if (directUnitKeys().contains (cleaned) || modelledUnitKinds().contains (stripInstanceSuffix (cleaned)))
        return freeCopy && (int) assignments.getProperty (cleaned, 0) > 0 ? juce::String() : cleaned;

    auto aliases = unitsForAlias (word);
    if (aliases.isEmpty())
    {
        const auto again = word.toLowerCase().trim().replace ("builtin:", "");
        if (again.isEmpty() || moduleEnableParam (again) == nullptr)
            return {};
        aliases.add (again);
    }

    juce::StringArray candidates;
    // Each alias comes before its copies, so the original is preferred: 'abc' gives abc, abcx2,
    // abcx3 and abcx4 if it is a modelled kind.
    for (const auto& key : aliases)
    {
        candidates.add (key);
        if (modelledUnitKinds().contains (key))
            for (const char* copy : { "x2", "x3", "x4" })
                candidates.add (key + copy);
    }

    // If both flags are set, activeCopy wins. When no copy is switched on, it still answers with
    // the first alias, whereas freeCopy gives an empty string if nothing is free.
    if (activeCopy)
    {
        for (const auto& key : candidates)
            if (switchedOn (key) && ! removed.contains (key))
                return key;
        return aliases[0];
    }
    if (freeCopy)
    {
        // Free means on no send and either switched off or taken out of the rack.
        for (const auto& key : candidates)
            if (! onSend (key) && (! switchedOn (key) || removed.contains (key)))
                return key;
        return {};
    }
    return aliases[0];
}

//==============================================================================
juce::String RackChainHost::busKindOf (int bus) const
{
    juce::StringArray plugins;
    // An invalid bus number collects no plug-ins and passes an empty name, so rack.busName is
    // never read out of range.
    for (int slot = 0; slot < HostedRack::numSlots; ++slot)
        if (auto* instance = rack.slotInstance (slot); instance != nullptr && validBus (bus) && rack.slotBus (slot) == bus)
            plugins.add (instance->getName());
    return busKind (validBus (bus) ? rack.busName[(size_t) bus] : juce::String(), plugins);
}

juce::String RackChainHost::hostedBusName (int bus) const
{
    if (! validBus (bus) || rack.busName[(size_t) bus].isEmpty())
        return {};
    const auto& stored = rack.busName[(size_t) bus];
    // A leading '=' marks a name that is shown as written: '=Space' reads 'Space'. Other stored
    // names only help to work out the kind.
    if (stored.startsWith ("="))
        return stored.substring (1).trim();

    // Buses of one kind are numbered in bus order, counting only those with a stored name. One
    // delay bus reads 'Delay Bus', two read 'Delay Bus 1' and 'Delay Bus 2'. A shown name can thus
    // change when another bus comes or goes, so it can't serve as a lasting key.
    const auto kind = busKindOf (bus);
    int count = 0, position = 0;
    for (int other = 0; other < HostedRack::numBuses; ++other)
        if (rack.busName[(size_t) other].isNotEmpty() && busKindOf (other) == kind)
        {
            ++count;
            if (other == bus)
                position = count;
        }
    return count < 2 ? kind + " Bus" : kind + " Bus " + juce::String (position);
}

int RackChainHost::hostedBusOfKind (const juce::String& kind) const
{
    // The lowest matching bus wins. It needs both a stored name and at least one loaded plug-in.
    for (int bus = 0; bus < HostedRack::numBuses; ++bus)
    {
        const auto& stored = rack.busName[(size_t) bus];
        if (stored.isEmpty())
            continue;
        juce::StringArray plugins;
        for (int slot = 0; slot < HostedRack::numSlots; ++slot)
            if (auto* instance = rack.slotInstance (slot); instance != nullptr && rack.slotBus (slot) == bus)
                plugins.add (instance->getName());
        // A user's name says nothing of the kind: only the plug-ins decide.
        if (! plugins.isEmpty() && busKind (stored.startsWith ("=") ? juce::String() : stored, plugins) == kind)
            return bus;
    }
    return -1;
}

int RackChainHost::hostedSlotOfKind (const juce::String& kind) const
{
    // This dereferences the instance, so callers must test the slot for a loaded plug-in first.
    auto kindOfPlugin = [this] (int slot) { return busKind ({}, juce::StringArray (rack.slotInstance (slot)->getName())); };
    if (const int bus = hostedBusOfKind (kind); bus >= 0)
    {
        // On a bus of the right kind, a plug-in that is itself of that kind is preferred, and
        // otherwise the first one on the bus is taken. Bypassed plug-ins count here.
        int first = -1;
        for (int slot = 0; slot < HostedRack::numSlots; ++slot)
            if (rack.slotInstance (slot) != nullptr && rack.slotBus (slot) == bus)
            {
                if (kindOfPlugin (slot) == kind)
                    return slot;
                if (first < 0)
                    first = slot;
            }
        return first;
    }
    // Without such a bus, only plug-ins in the main chain that are not bypassed are considered.
    for (int slot = 0; slot < HostedRack::numSlots; ++slot)
        if (rack.slotInstance (slot) != nullptr && rack.slotBus (slot) == -1 && ! rack.slotBypassed (slot) && kindOfPlugin (slot) == kind)
            return slot;
    return -1;
}

void RackChainHost::nudgeBusSend (int bus, float changeDb)
{
    if (! validBus (bus))
        return;
    // saveBuses has to run before the level changes, so that it still sees the old one.
    saveBuses();
    // The request is held between -60 and 6 dB: a send at -59 dB lowered by 3 asks for -60, not
    // -62.
    const float wanted = juce::jlimit (-60.0f, 6.0f, rack.busSendDb (bus) + changeDb);
    rack.setBusSendDb (bus, wanted);
    // The rack keeps sends at 0 dB or below: the line tells the level it really holds.
    ensureTurn().changeLines.add (hostedBusName (bus) + " send " + juce::String (rack.busSendDb (bus), 1) + " dB");
}

} // namespace zarvik::host
