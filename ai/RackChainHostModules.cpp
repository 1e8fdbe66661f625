/*
 * Switches built-in modules on and off, takes them out of the rack, reorders them and moves hosted
 * plug-ins among them, answering with a result object or a sentence. setModuleTool decides from
 * the request text whether a word means a switch, a send unit, an effect bus or a lower mix; the
 * switch roads and removeBuiltin meet in setModuleOn, which writes the enable parameter through
 * setBuiltinParam. State from before a change must be kept first: saveSends runs ahead of the
 * removal and send hooks, and moveModule takes its snapshots ahead of the move. Hooks such as
 * setModuleRemoved may be unset and are tested before use.
 */
#include "ai/RackChainHost.h"

#include "params/ParamSpec.h"
#include "processor/EffectKeys.h"
#include "ui/PrefsStore.h"

namespace zarvik::host
{
namespace
{
/** The seven built-in modules at the head of the effect keys are always in the chain. */
constexpr int alwaysInChain = 7;

/** Words in the names of hosted plug-ins that do a module's job: switching the module off leaves them running. */
const std::vector<const char*>* hostedJobWords (const juce::String& moduleId)
{
    // The words are lower case because they are compared with a lower-cased plug-in name. The
    // table is static, so the pointer handed out stays valid after the return.
    static const std::vector<std::pair<const char*, std::vector<const char*>>> table {
        { "comp", { "comp", "cla-76", "1176", "cla-2a", "pro-c" } },
        { "pitch", { "tune", "pitch" } },
    };
    for (const auto& [id, words] : table)
        if (moduleId == id)
            return &words;
    return nullptr;
}

// Finds the module by the text of its switch parameter, not by pointer. It gives an empty string
// when no row has that switch, and hostedJobWords then finds no words for it.
juce::String moduleOwning (const char* enableParam)
{
    for (const auto& row : moduleInfos())
        if (row.enableParam != nullptr && juce::String (row.enableParam) == enableParam)
            return row.id;
    return {};
}
} // namespace

//==============================================================================
juce::var RackChainHost::setModuleTool (const juce::var& args)
{
    const auto onArg = args.isObject() ? args.getProperty ("on", {}) : juce::var();
    // Text counts as on only when it is "true" in any letter case. A missing value is void, which
    // converts to false, so it asks for off.
    const bool on = onArg.isString() ? onArg.toString().equalsIgnoreCase ("true") : (bool) onArg;
    const auto module = args.isObject() ? args.getProperty ("module", {}).toString() : juce::String();
    const auto m = module.toLowerCase();
    const bool builtinPreference = (bool) ui::PrefsStore::get ("builtinOnly", false);

    // With the preference set, the word is first tried as a built-in unit; one that resolves to no
    // switch falls through to the general handling below.
    if (builtinPreference)
    {
        const auto key = resolveUnits (m, ! on, false);
        if (key.isNotEmpty() && moduleEnableParam (key) != nullptr)
        {
            // A removed unit has to be back in the rack before its switch is turned on, and the
            // sends are saved before the removal flag changes.
            if (on && setModuleRemoved)
            {
                saveSends();
                setModuleRemoved (key, false);
            }
            return setModuleOn (key, on);
        }
    }

    if (const auto key = sendUnitKey (m, builtinPreference); key.isNotEmpty())
        return setModuleOn (key, on);

    // Delay words are tested first, so a name holding both "delay" and "verb" becomes a Delay.
    // "verb" also covers "reverb". An empty kind means the module is switched inline.
    const juce::String kind = containsAny (m, { "delay", "echo" }) ? "Delay" : m.contains ("verb") ? "Reverb" : "";
    if (on)
    {
        if (kind.isEmpty())
            return setModuleOn (module, true);
        // A bus of the same kind is reported as unchanged instead of adding a second one for the
        // same job.
        if (const int bus = hostedBusOfKind (kind); bus >= 0)
        {
            const auto name = hostedBusName (bus);
            return makeVarObject ({ { "module", m },
                                    { "unchanged", true },
                                    { "bus", name },
                                    { "note", "There is already a " + name + ": it does this job. Turn the bus send up for more." } });
        }
        auto added = addEffectBus (kind == "Delay" ? "delay" : "reverb");
        // An error stays an object with the error alone.
        if (auto* object = added.getDynamicObject(); object != nullptr && ! added.hasProperty ("error"))
            object->setProperty ("note", "Time/space effects live on a bus: added that instead of the inline module");
        return added;
    }

    // Punctuation becomes spaces and the text is padded, so that whole words can be matched even
    // at the ends: "Turn it off." contains " off ".
    auto t = ensureTurn().request.toLowerCase();
    for (const char* mark : { ",", ".", "!", "?", "'" })
        t = t.replace (mark, " ");
    t = " " + t + " ";
    const bool reduce = containsAny (t, { " less ", " lower ", " too much ", " not as much ", " dial back ", " back off " });
    // "back off" is taken out before looking for "off", or "back off the reverb" would read as a
    // wish to switch it off. A request with both, such as "back off, no, turn it off", still
    // counts as off.
    const bool kill = containsAny (t.replace (" back off ", " "), { " off " })
                   || containsAny (t, { " remove ", " no ", " kill ", " bypass ", " disable ", " mute ", " without ", " get rid " });
    if (reduce && ! kill)
    {
        // Asking for less halves the mix instead of switching the module off: a mix of 0.4 is sent
        // as "20.0%". A module with no mix parameter, or with its mix already at zero, is switched
        // off below.
        const auto mix = m + "_mix";
        if (auto* raw = paramTree.getRawParameterValue (mix); raw != nullptr && raw->load() > 0.0f)
            return setParam ("builtin:" + m, mix, juce::String (50.0f * raw->load(), 1) + "%");
    }
    return setModuleOn (module, false);
}

// Writes the switch as an ordinary parameter change, so it gets the same checks, history and turn
// record as other values. An error or an "unchanged" answer from setBuiltinParam is passed on.
juce::var RackChainHost::setModuleOn (const juce::String& word, bool on)
{
    const char* enable = moduleEnableParam (word);
    if (enable == nullptr)
        return errorResult ("'" + word + "' has no on/off switch or is not a built-in module");

    // A switch kept as a 0..1 number (the ghost's) takes the number, not the word.
    const auto* spec = findParamSpec (enable);
    const bool wordSwitch = spec == nullptr || spec->type == paramBool;
    auto result = setBuiltinParam (enable, wordSwitch ? (on ? "on" : "off") : (on ? "1" : "0"));
    // A failed switch must not put a removed module back, so the error is tested first.
    if (on && setModuleRemoved && ! result.hasProperty ("error"))
    {
        // Dropping three characters takes the "_on" ending away: "comp_on" gives the key "comp".
        const auto key = juce::String (enable).dropLastCharacters (3);
        if (removedModules && removedModules().contains (key))
        {
            saveSends();
            setModuleRemoved (key, false);
        }
    }

    // Only the first hosted plug-in with a matching name is reported, whether its slot is on a bus
    // or not. Its note replaces an "already off" note from setBuiltinParam.
    if (! on && result.isObject())
        if (const auto id = moduleOwning (enable); const auto* words = hostedJobWords (id))
            for (int slot = 0; slot < HostedRack::numSlots; ++slot)
            {
                auto* instance = rack.slotInstance (slot);
                if (instance == nullptr)
                    continue;
                const auto name = instance->getName();
                for (const char* w : *words)
                    if (name.toLowerCase().contains (w))
                    {
                        result.getDynamicObject()->setProperty ("note", "Turned off the built-in " + id + ". The hosted plugin " + name + " in slot "
                                                                            + juce::String (slot) + " is still processing; to remove that plugin call remove_plugin with slot "
                                                                            + juce::String (slot) + ".");
                        return result;
                    }
            }
    return result;
}

// Takes a unit out of the rack: send to zero, switch off, then the removal flag. The limiter is
// refused by its resolved key, so other words that resolve to it are refused too.
juce::var RackChainHost::removeBuiltin (const juce::String& word)
{
    const auto key = resolveUnits (word, true, false);
    if (key == "limiter")
        return errorResult ("The output limiter is always in circuit; it can't be removed.");
    if (key.isEmpty() || moduleEnableParam (key) == nullptr)
        return errorResult ("I don't see a " + word + " in the rack.");

    // This must come before the send is zeroed, or the old amount would be gone by the time it is
    // saved.
    saveSends();
    if (setModuleSend)
        setModuleSend (key, 0);
    // The result is ignored on purpose of the sequence: a unit that was already off is still
    // removed.
    setModuleOn (key, false);
    if (setModuleRemoved)
        setModuleRemoved (key, true);
    ensureTurn().changeLines.add (unitDisplayName (key) + " removed");
    return makeVarObject ({ { "module", key }, { "reply", "Removed " + unitDisplayName (key) + "." } });
}

juce::var RackChainHost::reorderBuiltin (const juce::var& order)
{
    if (! orderHooks.getEffectOrder || ! orderHooks.setEffectOrder)
        return errorResult ("Reordering not available");

    // An order that is not an array leaves this list empty, so it fails the comparison with a
    // chain that has units.
    juce::StringArray list;
    if (const auto* items = order.getArray())
        for (const auto& item : *items)
            list.add (item.toString());
    const auto before = orderHooks.getEffectOrder();

    // Every key once and nothing else: a list that loses or repeats a unit is refused here
    // rather than left to the processor.
    auto sorted = list, expected = before;
    // Sorting copies makes the comparison ignore position but not repeats: a, b, b differs from a,
    // b, c. The unsorted list is what gets applied.
    sorted.sort (false);
    expected.sort (false);
    if (sorted == expected && orderHooks.setEffectOrder (list))
    {
        auto& turn = ensureTurn();
        // Only the order before the first reorder of a turn is kept; a second one must not
        // overwrite it with a halfway order.
        if (! turn.orderSaved)
        {
            turn.savedOrder = before;
            turn.orderSaved = true;
        }
        turn.changeLines.add ("Built-in order: " + list.joinIntoString (" > "));
        return makeVarObject ({ { "order", order } });
    }
    return errorResult ("Order must list all of: " + before.joinIntoString (", "));
}

//==============================================================================
juce::String RackChainHost::moveModule (const juce::String& subject, const juce::String& placeText)
{
    // Text with neither "after" nor "before" in front means before: "after the eq" sets after,
    // while "eq" alone leaves it false.
    const auto place = placeText.trim();
    bool after = false;
    auto target = place;
    if (place.startsWithIgnoreCase ("after "))
    {
        after = true;
        target = place.fromFirstOccurrenceOf (" ", false, false).trim();
    }
    else if (place.startsWithIgnoreCase ("before "))
    {
        target = place.fromFirstOccurrenceOf (" ", false, false).trim();
    }
    target = stripArticles (target);

    // A slot answers to a word by its plug-in's name, or by standing in for the built-in unit it
    // is anchored to. The anchor is tested before it is used as an index.
    auto matches = [this] (int slot, const juce::String& word)
    {
        auto* instance = rack.slotInstance (slot);
        if (instance == nullptr)
            return false;
        if (matchesRole (instance->getName(), word))
            return true;
        return rack.slotReplaces (slot) && rack.slotAnchor (slot) >= 0 && effectKey (rack.slotAnchor (slot)).equalsIgnoreCase (roleOf (word));
    };
    auto mainChain = [this] (int slot) { return rack.slotInstance (slot) != nullptr && rack.slotBus (slot) < 0; };

    // A bus number below zero means the main chain. The loop doesn't stop at a match, so the
    // highest matching slot wins in both variables.
    int mover = -1, busMatch = -1;
    for (int slot = 0; slot < HostedRack::numSlots; ++slot)
        if (matches (slot, subject))
            (rack.slotBus (slot) < 0 ? mover : busMatch) = slot;
    // An empty string tells the caller that no hosted plug-in matches the subject at all.
    if (mover < 0)
        return busMatch >= 0 ? "There's a " + subject + " on a bus and none in the main chain. Say which one, for example 'move the bus reverb'."
                             : juce::String();

    // Of several matches the earliest in chain order is the target. Leaving out the mover lets one
    // compressor be placed against another.
    int targetSlot = -1;
    for (int slot = 0; slot < HostedRack::numSlots; ++slot)
        if (slot != mover && mainChain (slot) && matches (slot, target) && (targetSlot < 0 || rack.slotOrder (slot) < rack.slotOrder (targetSlot)))
            targetSlot = slot;

    const auto name = rack.slotInstance (mover)->getName();
    const auto already = name + (after ? " is already after " : " is already in front of ") + target + ".";
    const int moverOrder = rack.slotOrder (mover);

    // The move is only prepared here, so the "already" and "don't see" answers return before a
    // turn is opened or a snapshot taken.
    std::function<void()> move;
    if (targetSlot >= 0)
    {
        const int targetOrder = rack.slotOrder (targetSlot);
        if (after)
        {
            // Going after the target is done by naming the slot that follows it: with the target
            // at order 2 and others at 5 and 7, that is the one at 5. It stays -1 when the target
            // is last.
            int next = -1;
            for (int slot = 0; slot < HostedRack::numSlots; ++slot)
                if (slot != mover && mainChain (slot) && rack.slotOrder (slot) > targetOrder && (next < 0 || rack.slotOrder (slot) < rack.slotOrder (next)))
                    next = slot;
            // "After" is already met only when no other main-chain slot lies between the two.
            // "Before" below is met by any earlier order, however far ahead.
            bool between = false;
            for (int slot = 0; slot < HostedRack::numSlots; ++slot)
                between = between || (slot != mover && mainChain (slot) && rack.slotOrder (slot) > targetOrder && rack.slotOrder (slot) < moverOrder);
            if (moverOrder > targetOrder && ! between)
                return already;
            move = [this, mover, next] { rack.moveSlot (mover, next); };
        }
        else
        {
            if (moverOrder < targetOrder)
                return already;
            move = [this, mover, targetSlot] { rack.moveSlot (mover, targetSlot); };
        }
    }
    else
    {
        const int unit = builtinEffectIndex (roleOf (target));
        if (unit < 0)
        {
            const auto what = target.containsIgnoreCase ("comp") ? juce::String ("compressor") : target;
            const auto it = subject.isEmpty() ? juce::String ("it") : subject;
            return "I don't see a " + what + " to put the " + it + (after ? " after." : " in front of.");
        }

        // The anchor is the built-in unit the slot comes after, and -1 stands for the head of the
        // chain.
        int anchor = -1;
        if (after)
            anchor = unit;
        else
        {
            const auto order = currentOrder();
            // Going before a unit means anchoring to the nearest unit ahead of it that is in the
            // chain. With the order a, b, c, d, target d and c switched off, where a and b are in
            // the chain, the anchor is b.
            for (int i = order.indexOf (effectKey (unit)) - 1; i >= 0 && anchor < 0; --i)
            {
                const int index = effectKeyIndex (order[i]);
                auto* raw = paramTree.getRawParameterValue (order[i] + "_on");
                if (index >= 0 && (index < alwaysInChain || (raw != nullptr && raw->load() >= 0.5f)))
                    anchor = index;
            }
        }

        // A slot that replaces its anchor unit is never "already" there, even with the same
        // anchor, because the move also clears the replacing.
        const bool replaces = rack.slotReplaces (mover);
        if (anchor >= 0 && ! replaces && rack.slotAnchor (mover) == anchor)
            return already;
        if (anchor < 0 && ! replaces && rack.slotAnchor (mover) < 0 && rack.slotPosition (mover) == 0)
            return already;
        move = [this, mover, anchor]
        {
            // At the head the anchor alone doesn't fix the place, so position 0 is set too; this
            // is the state the check above looks for.
            rack.setAnchor (mover, anchor, false);
            if (anchor < 0)
                rack.setPosition (mover, 0);
        };
    }

    const bool ownTurn = ! turnOpen;
    // Inside an open turn the move joins it; otherwise it opens a turn of its own, which must be
    // open before the snapshots and closed after the reply is recorded.
    if (ownTurn)
        beginTurn ("Move " + subject + (after ? " after " : " before ") + target);
    // The slot's placement and every slot's order are kept so that the move can be undone.
    snapshotSlot (mover);
    saveSlotOrders();
    move();
    const auto reply = "Moved " + name + (after ? " after " : " in front of ") + target + ".";
    ensureTurn().changeLines.add (reply);
    if (ownTurn)
        endTurn (reply);
    if (onChainChanged)
        onChainChanged();
    return reply;
}

} // namespace zarvik::host
