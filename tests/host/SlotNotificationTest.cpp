#include "HostedTestPlugins.h"
#include "support/MessageLoop.h"

#include <gtest/gtest.h>

#include <thread>

using zarvik::host::HostedRack;
using zarvik::test::TestInstance;

namespace
{
/** A rack whose hooks write what they were called with into `calls` ("5" for slot 5, "end"). */
struct HookedRack
{
    HookedRack()
    {
        rack.prepare (48000.0, 512, 2);
        rack.onSlotConfigured = [this] (int slot) { calls.add (juce::String (slot)); };
        rack.onHoldEnded = [this] { calls.add ("end"); };
    }

    /** Installs a plug-in, which announces it. */
    void load (int slot, const juce::String& name)
    {
        zarvik::test::installTest (rack, slot, std::make_unique<TestInstance> (name));
    }

    HostedRack rack;
    juce::StringArray calls;
};
} // namespace

TEST (SlotNotifications, HoldsNestAndReplayEveryLoadedSlotThenEnd)
{
    HookedRack h;
    h.load (2, "Before");
    EXPECT_EQ (h.calls, juce::StringArray ({ "2" }));
    h.calls.clear();

    h.rack.beginFaceHold();
    h.rack.beginFaceHold();
    h.load (7, "Seven");
    h.load (5, "Five");
    h.rack.endFaceHold();
    ASSERT_TRUE (zarvik::test::drainMessages());
    EXPECT_TRUE (h.calls.isEmpty()); // still held

    h.rack.endFaceHold();
    EXPECT_TRUE (h.calls.isEmpty()); // the end-of-hold action comes one message later
    ASSERT_TRUE (zarvik::test::drainMessages());
    EXPECT_EQ (h.calls, juce::StringArray ({ "2", "5", "7", "end" }));

    // A hold with nothing configured only ends.
    h.calls.clear();
    h.rack.beginFaceHold();
    h.rack.endFaceHold();
    ASSERT_TRUE (zarvik::test::drainMessages());
    EXPECT_EQ (h.calls, juce::StringArray ({ "end" }));

    // A hold that begins before the end-of-hold action runs takes the pending replay back.
    h.calls.clear();
    h.rack.beginFaceHold();
    h.rack.slotConfigured (5);
    h.rack.endFaceHold();
    h.rack.beginFaceHold();
    ASSERT_TRUE (zarvik::test::drainMessages());
    EXPECT_TRUE (h.calls.isEmpty());
    h.rack.endFaceHold();
    ASSERT_TRUE (zarvik::test::drainMessages());
    EXPECT_EQ (h.calls, juce::StringArray ({ "2", "5", "7", "end" }));
}

TEST (SlotNotifications, AutoTuneIsAnnouncedOneMessageLaterAndNotAtAllWhenEmptiedMeanwhile)
{
    HookedRack h;
    h.load (3, "Auto-Tune Pro");
    EXPECT_TRUE (h.calls.isEmpty());
    ASSERT_TRUE (zarvik::test::drainMessages());
    EXPECT_EQ (h.calls, juce::StringArray ({ "3" }));

    h.calls.clear();
    h.load (4, "AUTO-TUNE Access");
    h.rack.clearSlot (4);
    ASSERT_TRUE (zarvik::test::drainMessages());
    EXPECT_TRUE (h.calls.isEmpty());

    // Other plug-ins, empty slots and numbers beyond the rack are passed on at once.
    h.rack.slotConfigured (9);
    h.rack.slotConfigured (20);
    h.rack.slotConfigured (-1);
    EXPECT_EQ (h.calls, juce::StringArray ({ "9", "20", "-1" }));

    // Off the message thread the hook runs on the calling thread, Auto-Tune or not.
    h.calls.clear();
    std::thread ([&h] { h.rack.slotConfigured (3); }).join();
    EXPECT_EQ (h.calls, juce::StringArray ({ "3" }));
}

TEST (SlotNotifications, PostedMessagesOutlivingTheRackDoNothing)
{
    juce::StringArray calls;
    {
        HookedRack h;
        h.load (1, "Auto-Tune EFX");
        h.rack.beginFaceHold();
        h.rack.endFaceHold();
        h.rack.onSlotConfigured = [&calls] (int) { calls.add ("late"); };
        h.rack.onHoldEnded = [&calls] { calls.add ("late"); };
    }
    ASSERT_TRUE (zarvik::test::drainMessages());
    EXPECT_TRUE (calls.isEmpty());
}

TEST (SlotNotifications, ListenersRunOverACopyOfTheList)
{
    HostedRack rack;
    juce::StringArray calls;
    int a = 0, b = 0;
    rack.addSlotListener (&a, [&] (int slot)
    {
        calls.add ("a" + juce::String (slot));
        rack.removeSlotListener (&a);
        rack.removeSlotListener (&b);
        rack.addSlotListener (&calls, [&] (int) { calls.add ("new"); });
    });
    rack.addSlotListener (&b, [&] (int slot) { calls.add ("b" + juce::String (slot)); });
    rack.addSlotListener (&b, {}); // no callback: passed over

    rack.notifySlotListeners (4);
    EXPECT_EQ (calls, juce::StringArray ({ "a4", "b4" }));
    rack.notifySlotListeners (5);
    EXPECT_EQ (calls, juce::StringArray ({ "a4", "b4", "new" }));
    EXPECT_EQ (rack.slotListeners.size(), 1u);
}

TEST (SlotNotifications, WithoutHooksNothingIsCalledAndNothingFails)
{
    HostedRack rack;
    rack.prepare (48000.0, 512, 2);
    zarvik::test::installTest (rack, 0, std::make_unique<TestInstance> ("Auto-Tune Hybrid"));
    rack.slotConfigured (1);
    rack.beginFaceHold();
    rack.slotConfigured (0);
    rack.endFaceHold();
    rack.endFaceHold(); // without a matching begin
    EXPECT_TRUE (zarvik::test::drainMessages());
    EXPECT_EQ (rack.faceHoldCount, 0);
    EXPECT_FALSE (rack.faceRefreshPending);
}
