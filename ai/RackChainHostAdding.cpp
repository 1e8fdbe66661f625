/*
 * Turns a request for an effect or a named plug-in into a change to the rack: a plug-in loaded
 * into a free hosted slot, a built-in unit replaced or switched on, or a hand-over to a send bus.
 * addPlugin settles what to load first, then reads the place from chainEntries, and only then
 * loads and positions the slot, so a bad name or place leaves the rack as it was. addEffect starts
 * from a job word and falls back step by step, using addPluginAfter for the plain insert. A slot's
 * place is the combination of its bus, anchor, position and order, and these are set after
 * insertPlugin has filled the slot.
 */
#include "ai/RackChainHost.h"

#include <cstring>

namespace zarvik::host
{
namespace
{
// Both values sit below -1, so they can't be confused with a unit index (0 and up) or with the -1
// that setAnchor takes for a slot tied to no unit.
constexpr int addAtStartAnchor = -2;
constexpr int addAtEndAnchor = -3;

/** The built-in unit word of each job word add_effect knows. */
juce::String addEffectUnit (const juce::String& job)
{
    // The match is exact and on lower case, so callers pass text already lower-cased and trimmed.
    // "autotune" gives "pitch", while a phrase such as "big reverb" gives an empty string.
    static const std::vector<std::pair<const char*, const char*>> table {
        { "eq", "eq" },           { "equalizer", "eq" },    { "comp", "comp" },   { "compressor", "comp" }, { "deesser", "deesser" },
        { "de-esser", "deesser" }, { "verb", "verb" },      { "reverb", "verb" }, { "delay", "delay" },     { "echo", "delay" },
        { "sat", "sat" },         { "saturation", "sat" },  { "limiter", "limiter" }, { "gate", "gate" },   { "pitch", "pitch" },
        { "tune", "pitch" },      { "autotune", "pitch" },  { "width", "width" }, { "chorus", "chorus" },   { "air", "air" },
    };
    for (const auto& [word, unit] : table)
        if (job == word)
            return unit;
    return {};
}

/** A plug-in's name without its last bracketed part ("Comp (Mono)" is "Comp"). */
juce::String nameBeforeLastBracket (const juce::String& name)
{
    // A name that begins with the bracket would be cut to nothing, so it is kept whole. With two
    // brackets only the last goes.
    const auto cut = name.upToLastOccurrenceOf (" (", false, false);
    return name.contains (" (") && cut.isNotEmpty() ? cut : name;
}

/** Where a new plug-in goes: after the chain entry `entry` (-1: at the start), as `where` says. */
struct AddPlace
{
    int entry = -1;
    juce::String where;
};
} // namespace

//==============================================================================
int RackChainHost::firstPreSlot (int exclude) const
{
    // A slot counts as "pre" when it is loaded, on no bus, tied to no unit (anchor -1) and at
    // position 0. The lowest order among those runs first; -1 means there is none.
    int found = -1;
    for (int slot = 0; slot < HostedRack::numSlots; ++slot)
        if (slot != exclude && rack.slotInstance (slot) != nullptr && rack.slotBus (slot) < 0 && rack.slotAnchor (slot) == -1 && rack.slotPosition (slot) == 0
            && (found < 0 || rack.slotOrder (slot) < rack.slotOrder (found)))
            found = slot;
    return found;
}

// Finds the loaded slot with the smallest order above the reference's: with orders 2, 5 and 9 and
// the reference at 5, it is the slot at 9. Bus and anchor are not looked at, since order runs over
// all slots. A result of -1, handed on to moveSlot, means there is no slot to go in front of.
int RackChainHost::slotAfterInOrder (int exclude, int reference) const
{
    int found = -1;
    const int after = rack.slotOrder (reference);
    for (int slot = 0; slot < HostedRack::numSlots; ++slot)
        if (slot != reference && slot != exclude && rack.slotInstance (slot) != nullptr && rack.slotOrder (slot) > after
            && (found < 0 || rack.slotOrder (slot) < rack.slotOrder (found)))
            found = slot;
    return found;
}

//==============================================================================
juce::var RackChainHost::addPlugin (const juce::String& whatText, const juce::String& whereText)
{
    const auto what = whatText.trim();
    const auto where = whereText.trim();

    if (what.toLowerCase().contains ("demon"))
        return addEffect ("demon", {});
    // A space effect goes to a send bus only when no place was named; with a place it carries on
    // below as an insert in the chain.
    if (spaceEffectKind (what).isNotEmpty() && where.isEmpty())
        return addEffectBus (what);

    const auto kind = effectKindWord (what);
    std::optional<juce::PluginDescription> chosen;
    if (kind.isEmpty())
    {
        // An empty kind means the text is no known job word, so it is taken as a plug-in's name.
        // Returning a void value, not an error object, tells the caller that no plug-in of that
        // name was matched.
        chosen = findInstalledPlugin (what);
        if (! chosen)
            return {};
        const auto name = normalisedName (chosen->name);
        const auto wanted = normalisedName (what);
        // The lookup's answer is accepted only if one name holds the other: the found name
        // contains the asked text, or the asked text contains the found name without its bracket.
        if (! name.contains (wanted) && ! wanted.contains (normalisedName (chosen->name.upToFirstOccurrenceOf (" (", false, false))))
            return {};
    }
    else
    {
        chosen = bestInstalledForKind (kind);
        if (! chosen)
            return errorResult ("No " + what + " plugin is installed");
    }

    // The place is read from the chain as it stands before the new plug-in joins it.
    const auto entries = chainEntries();
    const int count = entries.size();
    AddPlace place;
    if (where.equalsIgnoreCase ("start") || where.equalsIgnoreCase ("first") || where.equalsIgnoreCase ("pre"))
    {
        place = { -1, "at the start" };
    }
    else if (where.isEmpty() || where.equalsIgnoreCase ("end") || where.equalsIgnoreCase ("last") || where.equalsIgnoreCase ("post"))
    {
        // On an empty chain this is -1 as well, so the start branch below does the placing.
        place = { count - 1, "at the end" };
    }
    else
    {
        // Reduces the phrase to a bare number or name. "before the slot 2" sets before, then loses
        // "the " and "slot " to become "2"; "after the second one" becomes "second". Without a
        // leading "before " the place means after.
        auto w = where.toLowerCase();
        bool before = false;
        if (w.startsWith ("before "))
        {
            before = true;
            w = w.substring (7);
        }
        else if (w.startsWith ("after "))
        {
            w = w.substring (6);
        }
        w = w.trim();
        // Each lead word is tried once, in list order, so "the " has to come ahead of the words
        // that may follow it.
        for (const char* lead : { "the ", "my ", "that ", "number ", "no ", "slot ", "effect ", "plugin ", "position " })
            if (w.startsWith (lead))
                w = w.substring ((int) strlen (lead)).trim();
        for (const char* tail : { " one", " effect", " plugin", " in the chain", " slot" })
            if (w.length() > (int) strlen (tail) && w.endsWith (tail))
                w = w.dropLastCharacters ((int) strlen (tail)).trim();
        // Rewriting "last" as the count lets the number branch below resolve it.
        if (w == "last")
            w = juce::String (count);

        int named = -1;
        if (const int n = parseOrdinal (w); n >= 1)
        {
            if (n > count)
                return errorResult ("The chain only has " + juce::String (count) + " effects");
            // People count from 1 and entries from 0: "after 3" gives index 2.
            named = n - 1;
        }
        else
        {
            const auto key = normalisedName (w);
            // The first matching entry in chain order wins. Partial matches need at least three
            // characters on the contained side, otherwise a one-letter key would hit almost any
            // name.
            for (int i = 0; i < count && named < 0 && key.isNotEmpty(); ++i)
            {
                const auto e = normalisedName (entries[i]["name"].toString().upToFirstOccurrenceOf (" (", false, false));
                const auto m = normalisedName (entries[i]["module"].toString());
                if (e == key || m == key || (key.length() >= 3 && e.contains (key)) || (e.length() >= 3 && key.contains (e)))
                    named = i;
            }
            // Tried only after names have failed, so a plug-in whose name matches is preferred to
            // one that merely does the job.
            if (const auto job = effectKindWord (w); named < 0 && job.isNotEmpty())
                for (int i = 0; i < count && named < 0; ++i)
                {
                    const int fx = entries[i]["fx"];
                    const int slot = entries[i]["slot"];
                    // An insert also carries an fx, that of the unit it is tied to, but it isn't
                    // that unit; it can match only through its own plug-in's role.
                    if ((fx >= 0 && effectKey (fx).equalsIgnoreCase (job) && entries[i]["kind"].toString() != "insert")
                        || (slot >= 0 && matchesRole (entries[i]["name"].toString(), job)))
                        named = i;
                }
            if (named < 0)
            {
                const auto quoted = where.containsChar (' ') ? where.fromFirstOccurrenceOf (" ", false, false) : where;
                return errorResult ("I couldn't find '" + quoted + "' in the chain");
            }
        }
        // "Before" is stored as after the previous entry: before index 2 gives 1, and before index
        // 0 gives -1, the start.
        place = { before ? named - 1 : named, (before ? "before " : "after ") + nameBeforeLastBracket (entries[named]["name"].toString()) };
    }

    const int slot = firstFreeSlot();
    if (slot < 0)
        return errorResult ("All " + juce::String (HostedRack::numSlots) + " hosted slots are in use; remove one first");
    juce::String error;
    // Loaded at the end first; the steps below then give it its real place, which needs a filled
    // slot.
    if (! insertPlugin (slot, *chosen, addAtEndAnchor, false, error))
        return errorResult (error);
    rack.setBus (slot, -1);

    // Every slot's order is kept, so undoing the add puts the others back as they ran.
    saveSlotOrders();
    const int anchorEntry = place.entry;
    if (anchorEntry < 0)
    {
        rack.setAnchor (slot, -1, false);
        rack.setPosition (slot, 0);
        // Goes in front of the slot that ran first until now. The new slot is excluded because it
        // already meets the "pre" test after the two lines above.
        rack.moveSlot (slot, firstPreSlot (slot));
    }
    else
    {
        // The index still fits because entries was taken before the insert.
        const auto& entry = entries.getReference (anchorEntry);
        const auto entryKind = entry["kind"].toString();
        const int fx = entry["fx"];
        const int entrySlot = entry["slot"];
        if (entryKind == "module" || entryKind == "replace")
        {
            rack.setAnchor (slot, fx, false);
            // Looks for the earliest slot already tied to this unit, so the new one runs directly
            // after the unit and ahead of them. A replacing slot is skipped because it stands in
            // for the unit itself. With none found, next stays -1 and the slot goes last in order.
            int next = -1;
            for (int other = 0; other < HostedRack::numSlots; ++other)
                if (other != slot && rack.slotInstance (other) != nullptr && rack.slotBus (other) < 0 && rack.slotAnchor (other) == fx && ! rack.slotReplaces (other)
                    && (next < 0 || rack.slotOrder (other) < rack.slotOrder (next)))
                    next = other;
            rack.moveSlot (slot, next);
        }
        else if (entryKind == "insert")
        {
            // Sharing the insert's unit keeps both in the same group; the order then puts the new
            // slot right behind it.
            rack.setAnchor (slot, fx, false);
            rack.moveSlot (slot, slotAfterInOrder (slot, entrySlot));
        }
        else
        {
            rack.setAnchor (slot, -1, false);
            // Position 0 is the group ahead of the units and 1 the group after them, so the new
            // slot joins the group of the entry it follows.
            rack.setPosition (slot, entryKind == "pre" ? 0 : 1);
            rack.moveSlot (slot, slotAfterInOrder (slot, entrySlot));
        }
        // After the last entry means the end of the whole chain, so the placing above is
        // overruled: the slot leaves any unit and becomes the last of the "post" group. If the
        // last entry is already "post", it was placed there above.
        if (anchorEntry == count - 1 && entryKind != "post")
        {
            rack.setAnchor (slot, -1, false);
            rack.setPosition (slot, 1);
            rack.moveSlot (slot, -1);
        }
    }

    const auto shown = nameBeforeLastBracket (chosen->name);
    ensureTurn().changeLines.add (shown + " placed " + place.where);
    return makeVarObject ({ { "slot", slot },
                            { "plugin", chosen->name },
                            { "where", place.where },
                            { "chosen_from", kind.isEmpty() ? "named" : "installed plugins" },
                            { "reply", "I added " + shown + " " + place.where + "." } });
}

// Loads a plug-in behind a unit, behind another hosted plug-in, or at either end. The anchor is
// worked out before loading, so an unknown place returns an error with the rack unchanged.
juce::var RackChainHost::addPluginAfter (const juce::String& pluginText, const juce::String& after)
{
    const auto chosen = findInstalledPlugin (pluginText);
    if (! chosen)
        return notInstalledResult (pluginText);
    const int slot = firstFreeSlot();
    if (slot < 0)
        return errorResult ("All " + juce::String (HostedRack::numSlots) + " hosted slots are in use; replace or remove one first");

    // Words for the ends are tested first, then unit names, then hosted plug-ins. A hosted target
    // lends its own unit as the anchor; if it is tied to none, the new plug-in goes to the end.
    int anchor = addAtEndAnchor;
    if (after.equalsIgnoreCase ("pre") || after.equalsIgnoreCase ("start") || after.equalsIgnoreCase ("first"))
        anchor = addAtStartAnchor;
    else if (after.isEmpty() || after.equalsIgnoreCase ("post") || after.equalsIgnoreCase ("end") || after.equalsIgnoreCase ("last"))
        anchor = addAtEndAnchor;
    else if (const int unit = builtinEffectIndex (after); unit >= 0)
        anchor = unit;
    else if (const int hosted = hostedSlotForTarget (rack, after); hosted >= 0)
        anchor = rack.slotAnchor (hosted) >= 0 ? rack.slotAnchor (hosted) : addAtEndAnchor;
    else
        return errorResult ("'" + after + "' is not a module in builtin_order");

    juce::String error;
    if (! insertPlugin (slot, *chosen, anchor, false, error))
        return errorResult (error);
    return makeVarObject ({ { "slot", slot },
                            { "plugin", chosen->name },
                            { "maker", chosen->manufacturerName },
                            { "after", anchor == addAtStartAnchor ? juce::String ("start") : anchor == addAtEndAnchor ? juce::String ("end") : effectKey (anchor) } });
}

// Tries in turn: the demon module, a send bus for space effects, a bus that already does the job,
// an installed plug-in, and last the built-in unit. An installed plug-in is therefore preferred to
// the built-in one.
juce::var RackChainHost::addEffect (const juce::String& kindText, const juce::String& after)
{
    const auto k = kindText.toLowerCase().trim();
    if (k.contains ("demon"))
    {
        const auto result = setModuleOn ("demon", true);
        return makeVarObject ({ { "module", "demon" }, { "plugin", "KIV Demon (Zuri built-in)" }, { "result", result } });
    }
    if (spaceEffectKind (k).isNotEmpty())
        return addEffectBus (k);

    // Delay is tested first, so text naming both delay and reverb is taken as a delay.
    const juce::String busWord = containsAny (k, { "delay", "echo" }) ? "Delay" : k.contains ("verb") ? "Reverb" : "";
    if (busWord.isNotEmpty())
        if (const int bus = hostedBusOfKind (busWord); bus >= 0)
        {
            const auto name = hostedBusName (bus);
            return makeVarObject ({ { "bus", name }, { "unchanged", true }, { "note", "The " + name + " already does this: nothing added. Raise its send for more." } });
        }

    const auto unitWord = addEffectUnit (k);
    if (const auto chosen = bestInstalledForKind (k))
    {
        // With no place given, the plug-in takes over the matching unit, provided no slot replaces
        // that unit yet. If replacing fails, control drops through and the plug-in is added as an
        // insert instead.
        if (after.isEmpty() && unitWord.isNotEmpty())
            if (const int unit = builtinEffectIndex (unitWord); unit >= 0 && rack.replacingSlotFor (unit) < 0)
            {
                auto replaced = replaceModule (unitWord, chosen->name);
                if (auto* object = replaced.getDynamicObject(); object != nullptr && ! replaced.hasProperty ("error"))
                {
                    object->setProperty ("chosen_from", "installed plugins");
                    return replaced;
                }
            }
        auto added = addPluginAfter (chosen->name, after);
        if (auto* object = added.getDynamicObject())
            object->setProperty ("chosen_from", "installed plugins");
        return added;
    }

    if (unitWord.isNotEmpty())
    {
        // A job word such as "eq" names no switch itself: the unit that does the job is switched.
        const int unit = builtinEffectIndex (unitWord);
        const auto result = setModuleOn (unit >= 0 ? effectKey (unit) : unitWord, true);
        return makeVarObject ({ { "module", unitWord }, { "chosen_from", "built-in (no installed plugin for this job)" }, { "result", result } });
    }
    return errorResult ("Don't know the effect '" + kindText + "'");
}

} // namespace zarvik::host
