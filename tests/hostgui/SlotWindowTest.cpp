/*
 * Follows a slot's window through its life: the first show creates it, closing only hides it,
 * showing again reuses it, and clearing the slot destroys it.
 */
#include "host/HostedRack.h"
#include "host/ScriptedPlugin.h"

#include <gtest/gtest.h>

using zarvik::host::HostedRack;
using zarvik::test::ScriptedInstance;

TEST (SlotWindow, OneWindowPerSlotThatItsPluginTakesAlong)
{
    HostedRack rack;
    rack.prepare (48000.0, 512, 2);
    auto plugin = std::make_unique<ScriptedInstance> ("Windowed");
    plugin->addScripted ("g", "Gain");
    juce::PluginDescription d;
    plugin->fillInPluginDescription (d);
    rack.installInstance (4, std::move (plugin), d);

    int told = 0;
    // The counter's address doubles as the key under which the listener is later removed.
    rack.addSlotListener (&told, [&told] (int) { ++told; });
    rack.showSlotWindow (4);
    auto* window = rack.getSlot (4).window.get();
    ASSERT_NE (window, nullptr);
    EXPECT_EQ (told, 1);
    // Slots count from 0 in code and from 1 in the title, so slot 4 reads as 5.
    EXPECT_EQ (window->getName(), "Windowed  (KIV Zuri slot 5)");
    EXPECT_TRUE (window->isVisible());
    EXPECT_TRUE (window->isAlwaysOnTop());
    EXPECT_NE (dynamic_cast<juce::GenericAudioProcessorEditor*> (window->getContentComponent()), nullptr);

    window->closeButtonPressed(); // hides, keeps
    EXPECT_FALSE (window->isVisible());
    rack.showSlotWindow (4);
    EXPECT_EQ (rack.getSlot (4).window.get(), window);
    EXPECT_TRUE (window->isVisible());
    // Still 1, since reopening the kept window tells the listeners nothing.
    EXPECT_EQ (told, 1);

    rack.showSlotWindow (5); // empty slot
    EXPECT_EQ (rack.getSlot (5).window, nullptr);

    rack.clearSlot (4);
    EXPECT_EQ (rack.getSlot (4).window, nullptr);
    rack.removeSlotListener (&told);
}
