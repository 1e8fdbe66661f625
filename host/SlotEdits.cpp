/*
 * Changes what a rack slot holds and how it is routed, and opens the window of its plug-in. A bad
 * slot number makes an edit return silently. Routing values are atomics that are stored without
 * the slot's lock, while clearSlot takes that lock to move the plug-in out. Anchor and bus exclude
 * each other: giving a slot one of them resets the other to -1. Edits that alter the chain's delay
 * call updateLatency, and those that alter its contents or order call notifyRackChanged last.
 */
#include "host/HostedRack.h"

#include <algorithm>
#include <cmath>

namespace zarvik::host
{

// Listeners are told and the window is closed while the plug-in still exists, because its editor
// must go before it does. The bypass flag and the position keep their values. An empty slot takes
// the same path with a null `previous`.
void HostedRack::clearSlot (int slot)
{
    if (! validSlot (slot))
        return;

    notifySlotListeners (slot);
    auto& s = getSlot (slot);
    closeSlotWindow (s);

    // Declared outside the locked block so that the plug-in reaches doom after the lock is
    // released; under the lock there is just a pointer move.
    std::unique_ptr<juce::AudioPluginInstance> previous;
    {
        const juce::ScopedLock sl (s.lock);
        s.ready.store (false);
        previous = std::move (s.instance);
        s.description = {};
    }

    s.anchor.store (-1);
    s.replace.store (false);
    s.bus.store (-1);
    s.mix.store (1.0f);
    s.lowLatencyNote = {};

    doom (std::move (previous));
    updateLatency();
    notifyRackChanged();
}

void HostedRack::setBypassed (int slot, bool shouldBeBypassed)
{
    if (! validSlot (slot))
        return;
    getSlot (slot).bypassed.store (shouldBeBypassed);
    updateLatency();
}

void HostedRack::setPosition (int slot, int position)
{
    if (validSlot (slot) && (position == 0 || position == 1))
        getSlot (slot).position.store (position);
}

// An anchor of -1 takes the slot off its module; anything below that, or from numEffectPositions
// up, changes nothing.
void HostedRack::setAnchor (int slot, int anchor, bool replaceModule)
{
    if (! validSlot (slot) || anchor < -1 || anchor >= numEffectPositions)
        return;

    // A slot at a module and on a bus would run twice in one block: anchoring takes it off its bus.
    auto& s = getSlot (slot);
    // Stored before the anchor, so a thread that has seen the new anchor also finds the matching
    // flag.
    s.replace.store (replaceModule);
    s.anchor.store (anchor);
    // The exchange clears the bus and returns the old one in a single step; latency is recomputed
    // just when the slot really left a bus.
    if (anchor >= 0 && s.bus.exchange (-1) >= 0)
        updateLatency();
}

// NaN has to be refused before the clamp, since jlimit would let it through. A share of 1.5 is
// stored as 1.0 and -0.2 as 0.0.
void HostedRack::setMix (int slot, float wetShare)
{
    if (validSlot (slot) && std::isfinite (wetShare))
        getSlot (slot).mix.store (juce::jlimit (0.0f, 1.0f, wetShare));
}

void HostedRack::setBus (int slot, int bus)
{
    if (! validSlot (slot))
        return;

    auto& s = getSlot (slot);
    // Any number that is not a valid bus means "off the bus"; the anchor is then left alone.
    const int stored = validBus (bus) ? bus : -1;
    s.bus.store (stored);
    if (stored >= 0)
    {
        s.anchor.store (-1);
        s.replace.store (false);
    }
    updateLatency();
}

// Puts the slot directly in front of `target`, or at the end when the target is not a valid slot.
// From the order 0, 1, 2, 3, moving 3 to 1 gives 0, 3, 1, 2, and moving 0 to 2 gives 1, 0, 2, 3.
void HostedRack::moveSlot (int slot, int target)
{
    if (! validSlot (slot) || slot == target)
        return;

    const auto& current = orderTable[(size_t) orderIndex.load()];
    std::vector<int> sequence;
    for (const auto& entry : current)
        if (const int s = entry.load(); s != slot)
            sequence.push_back (s);

    const auto at = std::find (sequence.begin(), sequence.end(), target);
    sequence.insert (validSlot (target) ? at : sequence.end(), slot);

    // Renumbers the whole sequence from 0 without gaps, so that no two slots in it share an order
    // value when rebuildOrder runs.
    for (int position = 0; position < (int) sequence.size(); ++position)
        getSlot (sequence[(size_t) position]).order = position;
    rebuildOrder();
    notifyRackChanged();
}

void HostedRack::showSlotWindow (int slot)
{
    if (! validSlot (slot) || getSlot (slot).instance == nullptr)
        return;

    auto& s = getSlot (slot);
    if (s.window != nullptr)
    {
        s.window->setVisible (true);
        s.window->toFront (true);
        return;
    }

    // Comes before the getActiveEditor check, so an editor that a listener closes in response no
    // longer counts as open.
    notifySlotListeners (slot);

    auto& plugin = *s.instance;
    juce::AudioProcessorEditor* editor = nullptr;
    if (plugin.hasEditor() && plugin.getActiveEditor() == nullptr)
        editor = plugin.createEditorIfNeeded();
    // Reached when the plug-in has no editor, failed to make one, or already has one open
    // elsewhere.
    if (editor == nullptr)
        editor = new juce::GenericAudioProcessorEditor (plugin);

    auto window = std::make_unique<HostedWindow> (s.description.name + "  (KIV Zuri slot " + juce::String (slot + 1) + ")",
                                                  juce::Colours::black,
                                                  juce::DocumentWindow::minimiseButton | juce::DocumentWindow::closeButton);
    window->setUsingNativeTitleBar (true);
    // The window now owns the editor and takes its size from it, which is the size centred below.
    window->setContentOwned (editor, true);
    window->setResizable (editor->isResizable(), false);
    window->setAlwaysOnTop (true);
    window->centreWithSize (window->getWidth(), window->getHeight());
    window->setVisible (true);
    s.window = std::move (window);
}

//==============================================================================
int HostedRack::firstFreeSlot() const
{
    // Goes by the ready flag instead of the instance pointer, so it can be asked without the
    // slot's lock. The lowest free number wins.
    for (int slot = 0; slot < numSlots; ++slot)
        if (! getSlot (slot).ready.load())
            return slot;
    return -1;
}

// For a bad slot number these getters give neutral answers: order 0, no anchor, no bus, not
// replacing.
int HostedRack::slotOrder (int slot) const { return validSlot (slot) ? getSlot (slot).order : 0; }
int HostedRack::slotAnchor (int slot) const { return validSlot (slot) ? getSlot (slot).anchor.load() : -1; }
int HostedRack::slotBus (int slot) const { return validSlot (slot) ? getSlot (slot).bus.load() : -1; }
bool HostedRack::slotReplaces (int slot) const { return validSlot (slot) && getSlot (slot).replace.load(); }

// If several slots replace the same module, the lowest slot number wins, whatever their rack
// order. An emptied slot is passed over because its ready flag is false.
int HostedRack::replacingSlotFor (int module) const
{
    for (int slot = 0; slot < numSlots; ++slot)
    {
        const auto& s = getSlot (slot);
        if (s.ready.load() && s.replace.load() && s.anchor.load() == module)
            return slot;
    }
    return -1;
}

} // namespace zarvik::host
