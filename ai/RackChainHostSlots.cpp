/*
 * Loads, removes, replaces and moves plug-ins in the hosted rack and keeps these steps undoable.
 * The functions at the top look up installed plug-ins and match names; the methods check their
 * input, then go through insertPlugin, removeSlot or moveSlot. Those three store a snapshot in the
 * current turn before the rack changes, and add a line that describes the change. Slots are
 * counted from 0 inside, but from 1 in moveSlot's arguments and in the change lines.
 */
#include "ai/RackChainHost.h"

#include "host/PluginCatalog.h"

namespace zarvik::host
{
namespace
{
constexpr int mostFoundPlugins = 15;
// These two are requests to insertPlugin and don't stay on the slot: it turns them into position 0
// or 1 and an anchor of -1. An anchor of 0 or more is the index of a built-in effect.
constexpr int firstInChainAnchor = -2;
constexpr int lastInChainAnchor = -3;

bool isSlotIndex (int slot)
{
    return slot >= 0 && slot < HostedRack::numSlots;
}
} // namespace

//==============================================================================
std::optional<juce::PluginDescription> findInstalledPlugin (const juce::String& text)
{
    const auto* catalog = PluginCatalog::shared();
    if (auto byId = catalog->findById (text))
        return byId;
    return catalog->resolve (text);
}

juce::var findPlugins (const juce::String& query)
{
    return PluginCatalog::shared()->toText (query, mostFoundPlugins);
}

juce::var notInstalledResult (const juce::String& name)
{
    // Searches by the first word alone: for 'Velvet Hall 3' the suggestions come from 'Velvet'.
    const auto firstWord = name.upToFirstOccurrenceOf (" ", false, false);
    return makeVarObject ({ { "error", "'" + name + "' is not installed (or can't load here)" }, { "similar", findPlugins (firstWord) } });
}

bool slotNameMatches (const HostedRack& rack, const juce::String& name, int slot)
{
    const auto* instance = rack.slotInstance (slot);
    if (instance == nullptr)
        return false;
    const auto own = instance->getName();
    // Matches in both directions: 'plate' finds 'Big Plate (Stereo)', and so does 'the big plate
    // please', because the plug-in's name without its bracket is looked for in the request.
    if (own.containsIgnoreCase (name))
        return true;
    const auto head = own.upToFirstOccurrenceOf (" (", false, false);
    return name.containsIgnoreCase (head);
}

bool isMoveRequest (const juce::String& text)
{
    auto t = text.toLowerCase();
    for (const char* mark : { ",", ".", "!", "?" })
        t = t.replace (mark, " ");
    t = " " + t + " ";
    if (! containsAny (t, { " move ", " put " }))
        return false;
    if (t.contains (" slot ") && t.contains (" to slot "))
        return true;
    // 'put the delay before the reverb' is a move, but 'put a delay before the reverb' asks for a
    // new plug-in.
    return containsAny (t, { " before ", " after ", " in front " }) && ! containsAny (t, { " put a ", " put an ", " add " });
}

//==============================================================================
int RackChainHost::firstFreeSlot() const
{
    for (int slot = 0; slot < HostedRack::numSlots; ++slot)
        if (rack.slotInstance (slot) == nullptr)
            return slot;
    return -1;
}

// Loads a plug-in into a slot and places it by its anchor. On failure it returns false with the
// reason in error.
bool RackChainHost::insertPlugin (int slot, const juce::PluginDescription& description, int anchor, bool replace, juce::String& error)
{
    if (! isSlotIndex (slot))
    {
        error = "Bad slot";
        return false;
    }

    // A load that fails changes nothing, so its snapshot would only make an empty turn undoable.
    const bool hadSnapshot = turnOpen && turns.back().slotSnapshots.count (slot) != 0;
    const bool hadOrders = turnOpen && turns.back().slotOrdersSaved;
    snapshotSlot (slot);
    if (! rack.loadSlot (slot, description, error))
    {
        // An earlier change in this turn may have stored the snapshot already, and undo still
        // needs that one, so only what this call added is taken back.
        if (! hadSnapshot)
            turns.back().slotSnapshots.erase (slot);
        if (! hadOrders)
            turns.back().slotOrdersSaved = false;
        return false;
    }
    // Comes after the load check, so a failed load leaves the slot's glides alone.
    dropGlides (slot);

    rack.setAnchor (slot, anchor, replace);
    juce::String place;
    if (anchor == firstInChainAnchor)
    {
        rack.setPosition (slot, 0);
        place = "first in chain";
        rack.setAnchor (slot, -1, false);
        rack.setBypassed (slot, false);
    }
    else if (anchor >= 0)
    {
        rack.setBypassed (slot, false);
        place = replace ? "in place of built-in " + effectKey (anchor) : "after " + effectKey (anchor);
    }
    else
    {
        rack.setPosition (slot, 1);
        place = "last in chain";
        rack.setAnchor (slot, -1, false);
        rack.setBypassed (slot, false);
    }

    ensureTurn().changeLines.add ("Slot " + juce::String (slot + 1) + ": " + description.name + " (" + description.manufacturerName + ") " + place);
    return true;
}

void RackChainHost::removeSlot (int slot)
{
    auto* instance = rack.slotInstance (slot);
    if (instance == nullptr)
        return;
    // The snapshot and the name have to be taken while the plug-in is still in the slot, so
    // clearSlot comes last.
    snapshotSlot (slot);
    ensureTurn().changeLines.add ("Slot " + juce::String (slot + 1) + ": removed " + instance->getName());
    dropGlides (slot);
    rack.clearSlot (slot);
}

//==============================================================================
juce::var RackChainHost::removePlugin (int slot)
{
    if (rack.slotInstance (slot) == nullptr)
        return errorResult ("Slot " + juce::String (slot) + " is already empty");
    removeSlot (slot);
    return makeVarObject ({ { "slot", slot }, { "removed", true } });
}

juce::var RackChainHost::removePluginNamed (int slot, const juce::String& nameText)
{
    const auto name = nameText.trim();
    // The given slot is checked first, so with the same plug-in in two slots the number decides.
    // If that slot doesn't match, the first slot that fits the name is used instead.
    if (name.isNotEmpty() && ! slotNameMatches (rack, name, slot))
    {
        int named = -1;
        for (int s = 0; s < HostedRack::numSlots && named < 0; ++s)
            if (slotNameMatches (rack, name, s))
                named = s;
        // The slot number was given with a name that is not in it: removing it would take out
        // another plug-in than the one asked for.
        if (named < 0 && rack.slotInstance (slot) != nullptr)
            return errorResult ("No slot holds '" + name + "'; slot " + juce::String (slot) + " holds " + rack.slotInstance (slot)->getName()
                                + ", so nothing was removed");
        if (named >= 0)
            slot = named;
    }
    return removePlugin (slot);
}

juce::var RackChainHost::replacePlugin (int slot, const juce::String& pluginText)
{
    if (! isSlotIndex (slot))
        return errorResult ("Bad slot number");
    const auto description = findInstalledPlugin (pluginText);
    if (! description)
        return notInstalledResult (pluginText);

    int anchor = lastInChainAnchor;
    // The new plug-in takes over the place of the old one: the same built-in anchor, else the
    // front, else the end. In an empty slot it goes to the end.
    if (rack.slotInstance (slot) != nullptr)
        anchor = rack.slotAnchor (slot) >= 0 ? rack.slotAnchor (slot) : rack.slotPosition (slot) == 0 ? firstInChainAnchor : lastInChainAnchor;

    juce::String error;
    if (! insertPlugin (slot, *description, anchor, rack.slotReplaces (slot), error))
        return errorResult (error);
    return makeVarObject ({ { "slot", slot }, { "plugin", description->name } });
}

juce::var RackChainHost::replaceModule (const juce::String& module, const juce::String& pluginText)
{
    const int index = builtinEffectIndex (module);
    if (index < 0)
        return errorResult ("'" + module + "' is not a built-in module (see builtin_order)");

    // A request to replace this module loads nothing: pluginText is ignored and the module is
    // switched on.
    if (effectKey (index).equalsIgnoreCase ("demon"))
    {
        setModuleOn ("demon", true);
        return makeVarObject ({ { "module", "demon" },
                                { "note", "The demon effect always uses KIV Demon (Zuri's own); it was turned on instead of a third-party plugin." } });
    }

    const auto description = findInstalledPlugin (pluginText);
    if (! description)
        return notInstalledResult (pluginText);

    // A slot that already replaces this module is used again, so a second request swaps the
    // plug-in instead of filling another slot.
    int slot = rack.replacingSlotFor (index);
    if (slot < 0)
        slot = firstFreeSlot();
    if (slot < 0)
        return errorResult ("All " + juce::String (HostedRack::numSlots) + " hosted slots are in use; remove one first");

    juce::String error;
    if (! insertPlugin (slot, *description, index, true, error))
        return errorResult (error);
    return makeVarObject ({ { "slot", slot }, { "plugin", description->name }, { "replaces", effectKey (index) } });
}

juce::var RackChainHost::restoreModule (const juce::String& module)
{
    const int index = builtinEffectIndex (module);
    if (index < 0)
        return errorResult ("'" + module + "' is not a built-in module");
    // Restoring means removing the hosted plug-in that took the module's place; without one there
    // is nothing to restore.
    const int slot = rack.replacingSlotFor (index);
    if (slot < 0)
        return errorResult ("The built-in " + effectKey (index) + " is not replaced");

    removeSlot (slot);
    ensureTurn().changeLines.add ("Restored built-in " + effectKey (index));
    return makeVarObject ({ { "module", effectKey (index) }, { "restored", true } });
}

//==============================================================================
juce::String RackChainHost::moveSlot (int from, int to)
{
    // The arguments count from 1 and the rack from 0, so slot 3 is index 2. The refusals return
    // their text before a turn is touched and leave no undo step.
    const auto range = [] (int n) { return n >= 1 && n <= HostedRack::numSlots; };
    if (! range (from) || ! range (to))
        return "Slots only go from 1 to " + juce::String (HostedRack::numSlots) + ".";
    if (from == to)
        return "That's already slot " + juce::String (from) + ".";
    auto* moving = rack.slotInstance (from - 1);
    if (moving == nullptr)
        return "Slot " + juce::String (from) + " is empty.";
    if (rack.slotInstance (to - 1) == nullptr)
        return "Slot " + juce::String (to) + " is empty, so there's nowhere to move it in front of.";
    if (const int bus = rack.slotBus (from - 1); bus >= 0 && rack.slotBus (to - 1) != bus)
        return "Slot " + juce::String (from) + " is on a bus and slot " + juce::String (to) + " isn't the same bus. Say which chain you mean.";

    // Inside a turn that is already open the move joins it, and closing it is left to whoever
    // opened it.
    const bool ownTurn = ! turnOpen;
    if (ownTurn)
        beginTurn ("Move slot " + juce::String (from) + " to slot " + juce::String (to));
    // The slot and every slot's order are kept so that the move can be undone on its own.
    snapshotSlot (from - 1);
    saveSlotOrders();
    // The name is read through 'moving' afterwards, so the rack must keep the instance alive
    // during the move.
    rack.moveSlot (from - 1, to - 1);
    const auto reply = "Moved " + moving->getName() + " to slot " + juce::String (to) + ".";
    ensureTurn().changeLines.add (reply);
    if (ownTurn)
        endTurn (reply);
    if (onChainChanged)
        onChainChanged();
    return reply;
}

} // namespace zarvik::host
