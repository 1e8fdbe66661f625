/*
 * Passes on news about slots. Slot listeners are called at once, while onSlotConfigured can be
 * held back: as long as faceHoldCount is above zero, such calls shrink to one pending flag, and
 * when the last hold ends finishFaceHold repeats them for the occupied slots and then calls
 * onHoldEnded. Posted messages carry the shared Life record instead of the rack, so one that
 * arrives after the rack is marked dead does nothing.
 */
#include "host/HostedRack.h"

namespace zarvik::host
{
namespace
{
// Asks without creating a MessageManager; when there is none, the answer is false.
bool onMessageThread()
{
    auto* mm = juce::MessageManager::getInstanceWithoutCreating();
    return mm != nullptr && mm->isThisTheMessageThread();
}

HostedRack* liveRack (const std::shared_ptr<HostedRack::Life>& life)
{
    return life != nullptr && life->alive.load() ? life->rack.load() : nullptr;
}
} // namespace

void HostedRack::addSlotListener (const void* owner, std::function<void (int)> callback)
{
    slotListeners.push_back ({ owner, std::move (callback) });
}

void HostedRack::removeSlotListener (const void* owner)
{
    slotListeners.erase (std::remove_if (slotListeners.begin(), slotListeners.end(),
                                         [owner] (const SlotListener& l) { return l.owner == owner; }),
                         slotListeners.end());
}

void HostedRack::notifySlotListeners (int slot)
{
    // Works on a copy, so a callback may add or remove listeners without upsetting the loop. A
    // listener removed during the pass is still called in it.
    const auto pass = slotListeners;
    for (const auto& listener : pass)
        if (listener.callback)
            listener.callback (slot);
}

void HostedRack::slotConfigured (int slot)
{
    if (faceHoldCount > 0)
    {
        faceRefreshPending = true;
        return;
    }

    // An Auto-Tune shows its editor properly only after it has settled in for one message.
    if (validSlot (slot) && getSlot (slot).description.name.containsIgnoreCase ("Auto-Tune") && onMessageThread() && life != nullptr)
    {
        postSlotConfigured (life, slot);
        return;
    }

    if (onSlotConfigured)
        onSlotConfigured (slot);
}

void HostedRack::postSlotConfigured (std::shared_ptr<Life> lifeRecord, int slot)
{
    juce::MessageManager::callAsync ([lifeRecord, slot]
    {
        auto* rack = liveRack (lifeRecord);
        if (rack == nullptr)
            return;
        // Checked again on arrival, because a hold may have begun, or the slot been emptied, since
        // the message was posted.
        if (rack->faceHoldCount > 0)
        {
            rack->faceRefreshPending = true;
            return;
        }
        if (rack->validSlot (slot) && rack->getSlot (slot).instance != nullptr && rack->onSlotConfigured)
            rack->onSlotConfigured (slot);
    });
}

void HostedRack::beginFaceHold()
{
    ++faceHoldCount;
}

void HostedRack::endFaceHold()
{
    // With two holds the first call goes from 2 to 1 and returns; the second reaches 0 and goes
    // on. At 0 the count is not lowered further.
    if (faceHoldCount > 0 && --faceHoldCount > 0)
        return;

    const bool pending = faceRefreshPending;
    faceRefreshPending = false;
    if (life == nullptr)
        return;

    if (onMessageThread())
    {
        auto lifeRecord = life;
        // Off the message thread, or when posting fails, the hold is finished directly below.
        if (juce::MessageManager::callAsync ([lifeRecord, pending] { finishFaceHold (lifeRecord, pending); }))
            return;
    }
    finishFaceHold (life, pending);
}

void HostedRack::finishFaceHold (std::shared_ptr<Life> lifeRecord, bool pending)
{
    auto* rack = liveRack (lifeRecord);
    if (rack == nullptr)
        return;

    // A new hold began before the message arrived: the pending flag goes back to the rack, and
    // that hold's end will deliver it.
    if (rack->faceHoldCount > 0)
    {
        if (pending)
            rack->faceRefreshPending = true;
        return;
    }

    // Goes through slotConfigured, so an Auto-Tune slot may be posted once more and be reported
    // after onHoldEnded.
    if (pending && rack->onSlotConfigured)
        for (int slot = 0; slot < numSlots; ++slot)
            if (rack->getSlot (slot).instance != nullptr)
                rack->slotConfigured (slot);

    if (rack->onHoldEnded)
        rack->onHoldEnded();
}

} // namespace zarvik::host
