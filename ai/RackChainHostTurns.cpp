/*
 * Keeps the log of AI turns and takes them back. beginTurn opens a turn together with a group in
 * changeHistory, the save and record methods store in it what stood before a change, and endTurn
 * closes both and drops a turn that changed nothing. Saving has to come before the change it
 * guards, and the first save in a turn wins. undoTurn walks from the newest turn back to the one
 * asked for, and undoOne restores a turn's parts in a fixed order. The list turns and the flag
 * turnOpen are shared by these methods.
 */
#include "ai/RackChainHost.h"

#include "ui/PrefsStore.h"

#include <algorithm>

namespace zarvik::host
{
namespace
{
constexpr int defaultHistoryTurns = 50;
constexpr int fewestHistoryTurns = 5;
constexpr int mostHistoryTurns = 200;
constexpr int mostFinishedTurnLines = 12;

// Decides whether a closed turn stays in the history. Saved state counts as a change even if the
// values ended up the same, so a new kind of saved state must be added here or turns holding just
// that are dropped.
bool changedSomething (const AiTurn& turn)
{
    return ! turn.paramChanges.empty() || ! turn.slotSnapshots.empty() || ! turn.hostedParamChanges.empty()
        || turn.orderSaved || turn.busesSaved || ! turn.settingChanges.empty() || turn.sendsSaved || turn.slotOrdersSaved;
}

bool isStepped (const juce::AudioProcessorParameter& param)
{
    // A continuous parameter may report the default step count, which is very large, so a smaller
    // count above 1 also marks a parameter as stepped.
    const int steps = param.getNumSteps();
    return param.isDiscrete() || param.isBoolean() || (steps > 1 && steps < juce::AudioProcessor::getDefaultNumParameterSteps());
}
} // namespace

//==============================================================================
void RackChainHost::beginTurn (const juce::String& request)
{
    // A turn left open keeps its entry, but its level of the history's group is closed here:
    // otherwise every later turn would nest inside it and the group would never end.
    if (turnOpen)
        changeHistory.endGroup();

    AiTurn turn;
    // The counter goes up even if endTurn later drops the turn, so an id is not given out twice.
    turn.id = "ai_" + juce::String (turnCounter++);
    turn.request = request;
    turn.time = juce::Time::currentTimeMillis();
    turns.push_back (std::move (turn));
    turnOpen = true;
    changeHistory.beginGroup ("AI: " + request);
}

// Returns the open turn, starting one for a tool call made outside a request, so the save and
// record methods always have a place to write. The reference points into turns: do not hold it
// across a call that adds or removes entries.
AiTurn& RackChainHost::ensureTurn()
{
    if (! turnOpen)
        beginTurn ("Manual AI tool call");
    return turns.back();
}

juce::var RackChainHost::endTurn (const juce::String& reply)
{
    if (! turnOpen)
        return {};
    // Cleared before the callbacks run, because undoTurn refuses to work while a turn is open.
    turnOpen = false;
    changeHistory.endGroup();

    auto& turn = turns.back();
    turn.reply = reply;
    // Built before the turn may be dropped below, so the caller gets the reply even when nothing
    // changed.
    auto entry = historyEntry (turn);

    if (changedSomething (turn))
    {
        if (onHistoryChanged)
            onHistoryChanged();
        if (onChainChanged)
            onChainChanged();
    }
    else
    {
        turns.pop_back();
    }
    trimHistory();
    return entry;
}

// Drops the oldest turns beyond the user's limit, which is held between 5 and 200. With 53 turns
// and a limit of 50, the first 3 go and can no longer be undone from here.
void RackChainHost::trimHistory()
{
    const int limit = juce::jlimit (fewestHistoryTurns, mostHistoryTurns, (int) ui::PrefsStore::get ("undoHistory", defaultHistoryTurns));
    if ((int) turns.size() > limit)
        turns.erase (turns.begin(), turns.begin() + ((int) turns.size() - limit));
}

//==============================================================================
void RackChainHost::snapshotSlot (int slot)
{
    // Call this before the slot is changed. A second snapshot in the same turn is skipped, since
    // it would already contain the turn's own edits.
    auto& turn = ensureTurn();
    if (turn.slotSnapshots.count (slot) == 0)
        turn.slotSnapshots[slot] = rack.slotStateEntry (slot);
    // Loading a plug-in, the new one or the restored one, puts the slot last in the processing
    // order: the orders are kept too, so that undo puts the slot back where it ran.
    saveSlotOrders();
}

void RackChainHost::saveOrder()
{
    auto& turn = ensureTurn();
    if (turn.orderSaved)
        return;
    // Without a hook to ask, the default order is taken as the one in force.
    turn.savedOrder = orderHooks.getEffectOrder ? orderHooks.getEffectOrder() : defaultEffectOrderKeys();
    turn.orderSaved = true;
}

void RackChainHost::saveSlotOrders()
{
    auto& turn = ensureTurn();
    if (turn.slotOrdersSaved)
        return;
    for (int slot = 0; slot < HostedRack::numSlots; ++slot)
        turn.savedSlotOrders[(size_t) slot] = rack.slotOrder (slot);
    turn.slotOrdersSaved = true;
}

void RackChainHost::saveBuses()
{
    auto& turn = ensureTurn();
    if (turn.busesSaved)
        return;
    // The values are listed in the order of the saved struct's fields, and undoOne reads them back
    // by name; a new bus property has to be added in both places.
    for (int bus = 0; bus < HostedRack::numBuses; ++bus)
        turn.savedBuses[(size_t) bus] = { rack.busName[(size_t) bus],
                                          rack.busSendDb (bus),
                                          rack.busReturnDb (bus),
                                          rack.busPre[(size_t) bus].load(),
                                          rack.busMute[(size_t) bus].load(),
                                          rack.busSolo[(size_t) bus].load(),
                                          rack.busBypassed[(size_t) bus].load() };
    turn.busesSaved = true;
}

void RackChainHost::saveSends()
{
    if (! ensureTurn().sendsSaved)
        saveSends (currentSends());
}

// For callers that took the state themselves before changing it. Like the other save methods it
// keeps the first state of the turn and ignores later ones.
void RackChainHost::saveSends (const SendState& before)
{
    auto& turn = ensureTurn();
    if (turn.sendsSaved)
        return;
    turn.savedSendRoutes = before.routes;
    turn.savedSendNames = before.names;
    turn.savedRemoved = before.removed;
    turn.sendsSaved = true;
}

void RackChainHost::recordHostedParamChange (int slot, int index, float before, float after)
{
    auto& turn = ensureTurn();
    // The last field tells whether the slot's snapshot was taken before this change. If so,
    // restoring the snapshot undoes it too. If the change came first, say 0.2 to 0.5, the snapshot
    // holds 0.5 and undo must still bring back 0.2.
    turn.hostedParamChanges.push_back ({ slot, index, before, after, turn.slotSnapshots.count (slot) != 0 });
}

void RackChainHost::recordSettingChange (const juce::String& key, const juce::var& before)
{
    ensureTurn().settingChanges.push_back ({ key, before });
}

//==============================================================================
void RackChainHost::recordFinishedTurn (const juce::String& request, const juce::String& reply, std::vector<ParamChange> changes)
{
    // Adds a turn whose parameter changes have already been made, with no group in changeHistory.
    // It is ignored while another turn is open, as turns.back() must remain that open turn.
    if (turnOpen || changes.empty())
        return;

    AiTurn turn;
    turn.id = "ai_" + juce::String (turnCounter++);
    turn.request = request;
    turn.reply = reply;
    turn.time = juce::Time::currentTimeMillis();

    for (const auto& change : changes)
    {
        // The list is cut for display; paramChanges below still keeps the full set for undo. With
        // 15 known parameters, 12 lines are followed by "and 3 more".
        if (turn.changeLines.size() >= mostFinishedTurnLines)
            break;
        auto* param = dynamic_cast<juce::RangedAudioParameter*> (paramTree.getParameter (change.id));
        if (param == nullptr)
            continue;
        // The change holds a value in the parameter's real range, while getText expects 0 to 1.
        const auto normalised = param->convertTo0to1 (change.after);
        turn.changeLines.add (param->getName (64) + " " + param->getText (normalised, 32) + param->getLabel());
    }
    if ((int) changes.size() > mostFinishedTurnLines)
        turn.changeLines.add ("and " + juce::String ((int) changes.size() - mostFinishedTurnLines) + " more");

    // Moved last, because the loop and the count above still read the list.
    turn.paramChanges = std::move (changes);
    turns.push_back (std::move (turn));
    trimHistory();
    if (onHistoryChanged)
        onHistoryChanged();
}

//==============================================================================
juce::var RackChainHost::historyEntry (const AiTurn& turn) const
{
    juce::Array<juce::var> lines;
    for (const auto& line : turn.changeLines)
        lines.add (line);
    return makeVarObject ({ { "id", turn.id },
                            { "request", turn.request },
                            { "reply", turn.reply },
                            { "time", juce::Time (turn.time).toISO8601 (true) },
                            { "changes", lines },
                            { "undone", turn.undone } });
}

// Lists the newest turn first, the reverse of how turns is stored.
juce::var RackChainHost::historyJson() const
{
    juce::Array<juce::var> entries;
    for (auto it = turns.rbegin(); it != turns.rend(); ++it)
        entries.add (historyEntry (*it));
    return entries;
}

//==============================================================================
juce::var RackChainHost::undoTurn (const juce::String& id)
{
    // An open turn is still collecting changes, so undoing now would restore a half-recorded
    // state.
    if (turnOpen)
        return errorResult ("AI is still working");

    // An id that names no turn would otherwise undo the whole history, with no way back.
    const bool known = std::any_of (turns.begin(), turns.end(), [&] (const AiTurn& t) { return t.id == id; });
    if (! known)
        return errorResult ("No AI turn has the id " + id.quoted());

    juce::Array<juce::var> undoneIds;
    // Newest first, because the values a turn saved are those its predecessor left. With turns 1
    // to 4 and 3 already undone, asking for 2 undoes 4, passes over 3 and undoes 2. If the turn
    // asked for is itself undone, the newer ones are still taken back.
    for (auto it = turns.rbegin(); it != turns.rend(); ++it)
    {
        if (it->undone)
        {
            if (it->id == id)
                break;
            continue;
        }
        undoOne (*it);
        it->undone = true;
        undoneIds.add (it->id);
        if (it->id == id)
            break;
    }

    if (onHistoryChanged)
        onHistoryChanged();
    return makeVarObject ({ { "undone", undoneIds }, { "history", historyJson() } });
}

// Puts back what one turn saved. Snapshots go first, because restoring them drops the slot's
// glides, including those queued further down for single parameters.
void RackChainHost::undoOne (AiTurn& turn)
{
    if (! turn.paramChanges.empty())
    {
        std::vector<ParamValue> values;
        // Listed backwards so that the oldest value comes last: a parameter that went from 1 to 2
        // to 3 appears with 2 and then with 1.
        for (auto it = turn.paramChanges.rbegin(); it != turn.paramChanges.rend(); ++it)
            values.push_back ({ it->id, it->before });
        changeHistory.commit (values, 3, "Undo AI: " + turn.request);

        // The intent still holds the turn's values and would bring them back with the next
        // request: hand it the restored ones as the user's own.
        if (absorbManualEdits)
            absorbManualEdits();
        if (applyParameterValue)
            for (const auto& change : turn.paramChanges)
                if (auto* value = paramTree.getRawParameterValue (change.id))
                    applyParameterValue (change.id, value->load());
    }

    for (const auto& [slot, snapshot] : turn.slotSnapshots)
    {
        // Glides are dropped on both sides of the restore, so that no movement meant for the
        // replaced state goes on in the restored plug-in.
        dropGlides (slot);
        rack.restoreSlot (slot, snapshot);
        dropGlides (slot);
    }

    if (turn.slotOrdersSaved)
    {
        // The saved numbers go back as they were, so a slot that a restore loaded again (which
        // puts it last) runs where it ran before.
        for (int slot = 0; slot < HostedRack::numSlots; ++slot)
            rack.getSlot (slot).order = turn.savedSlotOrders[(size_t) slot];
        rack.rebuildOrder();
        if (rack.onRackChanged)
            rack.onRackChanged();
    }

    for (auto it = turn.hostedParamChanges.rbegin(); it != turn.hostedParamChanges.rend(); ++it)
    {
        if (it->coveredBySnapshot)
            continue;
        // A stepped parameter gliding back would pass through other options on its way.
        bool glide = glidesEnabled;
        // An empty slot or an index out of range gives null here, and the general glide setting
        // then stands.
        if (auto* instance = rack.slotInstance (it->slot))
            if (auto* param = instance->getParameters()[it->index])
                glide = glide && ! isStepped (*param);
        queueGlide (it->slot, it->index, glide, it->before);
    }

    if (turn.orderSaved && orderHooks.setEffectOrder)
        orderHooks.setEffectOrder (turn.savedOrder);

    // Names are written straight into the rack, the other values through its setters.
    if (turn.busesSaved)
        for (int bus = 0; bus < HostedRack::numBuses; ++bus)
        {
            const auto& saved = turn.savedBuses[(size_t) bus];
            rack.busName[(size_t) bus] = saved.name;
            rack.setBusSendDb (bus, saved.sendDb);
            rack.setBusReturnDb (bus, saved.returnDb);
            rack.setBusPre (bus, saved.pre);
            rack.setBusMute (bus, saved.mute);
            rack.setBusSolo (bus, saved.solo);
            rack.setBusBypassed (bus, saved.bypassed);
        }

    if (turn.sendsSaved)
        restoreSends (turn);

    for (auto it = turn.settingChanges.rbegin(); it != turn.settingChanges.rend(); ++it)
    {
        // Asking with an empty value is a query: a non-void answer means the chain owns this key
        // and takes the old value, otherwise it belongs to the stored preferences. The list runs
        // backwards so that the earliest value lands last.
        if (chainSetting && ! chainSetting (it->key, {}).isVoid())
            chainSetting (it->key, it->before);
        else
            ui::PrefsStore::set (it->key, it->before);
    }
}

void RackChainHost::restoreSends (const AiTurn& turn)
{
    if (setModuleSend)
    {
        const auto saved = turn.savedSendRoutes;
        const auto current = sendAssignments ? sendAssignments() : juce::var();
        // Modules that have a send now but had none before are set to 0 first; writing the saved
        // routes alone would leave them connected.
        if (auto* now = current.getDynamicObject())
            for (const auto& property : now->getProperties())
                if (! saved.hasProperty (property.name))
                    setModuleSend (property.name.toString(), 0);
        if (auto* before = saved.getDynamicObject())
            for (const auto& property : before->getProperties())
                setModuleSend (property.name.toString(), (int) property.value);
    }

    if (setSendName)
        for (int send = 1; send <= turn.savedSendNames.size(); ++send)
            setSendName (send, turn.savedSendNames[send - 1]);

    if (setModuleRemoved && removedModules)
    {
        // Taken off and put back in the saved order, so the list reads as it did.
        for (const auto& key : removedModules())
            setModuleRemoved (key, false);
        for (const auto& key : turn.savedRemoved)
            setModuleRemoved (key, true);
    }
}

// Since the newer turns are already undone, passing on the newest remaining id takes back exactly
// one turn. While a turn is open, the result is the error from undoTurn.
juce::var RackChainHost::undoLastTurn()
{
    for (auto it = turns.rbegin(); it != turns.rend(); ++it)
        if (! it->undone)
            return undoTurn (it->id);
    return errorResult ("Nothing to undo");
}

bool RackChainHost::canUndo() const
{
    return std::any_of (turns.begin(), turns.end(), [] (const AiTurn& t) { return ! t.undone; });
}

juce::int64 RackChainHost::lastUndoableTime() const
{
    for (auto it = turns.rbegin(); it != turns.rend(); ++it)
        if (! it->undone)
            return it->time;
    // Zero means that there is nothing to undo; otherwise the time is in milliseconds since 1970.
    return 0;
}

// The request is read before the undo, as afterwards the same search would find an older turn. An
// empty result means that nothing was undone.
juce::String RackChainHost::undoLastTurnText()
{
    juce::String request;
    for (auto it = turns.rbegin(); it != turns.rend(); ++it)
        if (! it->undone)
        {
            request = it->request;
            break;
        }

    const auto result = undoLastTurn();
    if (result.hasProperty ("error"))
        return {};
    // Final full stops go, so that "Make it warmer." reads as "Undid Make it warmer." with a
    // single one.
    while (request.endsWithChar ('.'))
        request = request.dropLastCharacters (1);
    return "Undid " + request + ".";
}

} // namespace zarvik::host
