/*
 * Checks the slot edits of a HostedRack by making a change and reading the result back through its
 * getters. Each test has its own rack, filled where needed with in-memory test plug-ins. Bad slot
 * numbers and values are mixed in to pin down which are ignored, which are clamped and which reset
 * a setting.
 */
#include "HostedTestPlugins.h"

#include <gtest/gtest.h>

using zarvik::host::HostedRack;
using zarvik::test::TestInstance;

TEST (SlotEdits, MoveSlotPutsASlotBeforeItsTarget)
{
    HostedRack rack;
    // The order becomes 0, 4, 1, 2, 3, 5 and so on: slot 4 takes place 1, and slots 1 to 3 each
    // move back by one.
    rack.moveSlot (4, 1);
    for (const auto& [slot, order] : std::vector<std::pair<int, int>> { { 0, 0 }, { 1, 2 }, { 2, 3 }, { 3, 4 }, { 4, 1 }, { 5, 5 }, { 15, 15 } })
        EXPECT_EQ (rack.slotOrder (slot), order) << slot;

    rack.moveSlot (4, 16); // no such target: last
    EXPECT_EQ (rack.slotOrder (4), 15);
    EXPECT_EQ (rack.slotOrder (1), 1);

    int changes = 0;
    rack.onRackChanged = [&changes] { ++changes; };
    // A move onto itself and moves of slots that do not exist must not notify.
    rack.moveSlot (3, 3);
    rack.moveSlot (16, 0);
    rack.moveSlot (-1, 0);
    EXPECT_EQ (changes, 0);
    rack.moveSlot (0, -5);
    EXPECT_EQ (changes, 1);
    EXPECT_EQ (rack.slotOrder (0), 15);
    EXPECT_EQ (rack.slotOrder (-1), 0);
}

TEST (SlotEdits, BusAndAnchorInterplay)
{
    HostedRack rack;
    rack.prepare (48000.0, 512, 2);
    zarvik::test::installTest (rack, 2, std::make_unique<TestInstance> ("Latent", 2, 2, 64));
    EXPECT_EQ (rack.totalLatency.load(), 64);

    rack.setAnchor (2, 5, true);
    rack.setBus (2, 2);
    EXPECT_EQ (rack.slotBus (2), 2);
    EXPECT_EQ (rack.slotAnchor (2), -1);
    EXPECT_FALSE (rack.slotReplaces (2));
    EXPECT_EQ (rack.totalLatency.load(), 0); // bus slots add no inline latency

    rack.setAnchor (2, 9, false); // anchoring takes it off the bus
    EXPECT_EQ (rack.slotBus (2), -1);
    EXPECT_EQ (rack.slotAnchor (2), 9);
    EXPECT_EQ (rack.totalLatency.load(), 64);

    for (const int bus : { 8, -3, 100 })
    {
        // Starting from a valid bus each time shows that the bad number itself cleared it.
        rack.setBus (2, 1);
        rack.setBus (2, bus);
        EXPECT_EQ (rack.slotBus (2), -1) << bus;
    }

    // Unchecked values never land in a slot.
    rack.setAnchor (2, 75, true);
    rack.setAnchor (2, -2, true);
    EXPECT_EQ (rack.slotAnchor (2), -1);
    rack.setAnchor (2, 74, true);
    EXPECT_EQ (rack.slotAnchor (2), 74);
    EXPECT_EQ (rack.replacingSlotFor (74), 2);
    rack.setPosition (2, 0);
    // A bad position is ignored and the old one stays, unlike the mix below, which is clamped.
    rack.setPosition (2, 7);
    EXPECT_EQ (rack.slotPosition (2), 0);
    rack.setMix (2, 1.7f);
    EXPECT_EQ (rack.getSlot (2).mix.load(), 1.0f);
    rack.setMix (2, -0.2f);
    EXPECT_EQ (rack.getSlot (2).mix.load(), 0.0f);
    // NaN fails every ordered comparison, so a simple clamp could let it through.
    rack.setMix (2, std::numeric_limits<float>::quiet_NaN());
    EXPECT_EQ (rack.getSlot (2).mix.load(), 0.0f);

    // A slot that is not ready never replaces, whatever its flags say.
    rack.getSlot (6).anchor = 74;
    rack.getSlot (6).replace = true;
    rack.clearSlot (2);
    EXPECT_EQ (rack.replacingSlotFor (74), -1);
    EXPECT_EQ (rack.slotAnchor (2), -1);
    EXPECT_EQ (rack.getSlot (2).mix.load(), 1.0f);
    EXPECT_EQ (rack.slotPosition (2), 0); // kept
    EXPECT_EQ (rack.totalLatency.load(), 0);
}

TEST (SlotEdits, ReadersAndFirstFreeSlot)
{
    HostedRack rack;
    rack.prepare (48000.0, 512, 2);
    EXPECT_EQ (rack.firstFreeSlot(), 0);
    for (int slot = 0; slot < HostedRack::numSlots; ++slot)
        if (slot != 11)
            zarvik::test::installTest (rack, slot, std::make_unique<TestInstance> ("P" + juce::String (slot)));
    EXPECT_EQ (rack.firstFreeSlot(), 11);
    zarvik::test::installTest (rack, 11, std::make_unique<TestInstance> ("Last"));
    EXPECT_EQ (rack.firstFreeSlot(), -1);

    EXPECT_EQ (rack.slotAnchor (16), -1);
    EXPECT_EQ (rack.slotBus (-4), -1);
    EXPECT_FALSE (rack.slotReplaces (99));
    EXPECT_EQ (rack.busSendDb (8), -90.0f);
    // A gain of 1.2 is about +1.6 dB, but the reader stops at 0 dB.
    rack.sendGain[1] = 1.2f;
    EXPECT_EQ (rack.busSendDb (1), 0.0f);
}
