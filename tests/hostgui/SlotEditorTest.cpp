/*
 * Checks which editor a rack slot hands out: the plug-in's own if it has one, a generic JUCE
 * editor otherwise, and null when the slot is empty, out of range or already has its editor open.
 * The caller owns the editor, and the slot can give another once that one is destroyed. Scripted
 * plug-ins cover the rules, and an installed VST3 shows that a real one takes the same path.
 */
#include "host/HostedRack.h"
#include "host/HostedTestPlugins.h"
#include "host/ScriptedPlugin.h"

#include <gtest/gtest.h>

using zarvik::host::HostedRack;
using zarvik::test::ScriptedInstance;
using zarvik::test::installTest;

TEST (SlotEditor, OwnEditorOnceGenericWithoutOneAndTheSlotWindowCloses)
{
    HostedRack rack;
    rack.prepare (48000.0, 512, 2);

    auto own = std::make_unique<ScriptedInstance> ("With editor");
    own->withEditor = true;
    own->addScripted ("g", "Gain");
    installTest (rack, 0, std::move (own));
    installTest (rack, 1, std::make_unique<ScriptedInstance> ("Without editor"));

    auto first = rack.createSlotEditor (0);
    ASSERT_NE (first, nullptr);
    EXPECT_GT (first->getWidth(), 0);
    EXPECT_EQ (rack.createSlotEditor (0), nullptr); // its editor is still open elsewhere
    first.reset();
    // This editor is a temporary and is destroyed at the end of the statement, so slot 0 is free
    // again.
    EXPECT_NE (rack.createSlotEditor (0), nullptr);

    auto generic = rack.createSlotEditor (1);
    ASSERT_NE (generic, nullptr);
    EXPECT_NE (dynamic_cast<juce::GenericAudioProcessorEditor*> (generic.get()), nullptr);
    generic.reset();

    bool windowGone = false;
    // Sets the flag from its destructor. The window owns it as content, so the flag proves that
    // the window was really destroyed and not just hidden.
    struct Watch final : juce::Component
    {
        explicit Watch (bool& f) : flag (f) {}
        ~Watch() override { flag = true; }
        bool& flag;
    };
    rack.getSlot (1).window = std::make_unique<zarvik::host::HostedWindow> ("Old", juce::Colours::black, juce::DocumentWindow::closeButton);
    rack.getSlot (1).window->setContentOwned (new Watch (windowGone), false);
    auto again = rack.createSlotEditor (1);
    EXPECT_NE (again, nullptr);
    EXPECT_TRUE (windowGone);
    EXPECT_EQ (rack.getSlot (1).window, nullptr);

    // Slot 2 was never filled and -1 is no slot; both give null.
    EXPECT_EQ (rack.createSlotEditor (2), nullptr);
    EXPECT_EQ (rack.createSlotEditor (-1), nullptr);
}

TEST (SlotEditor, AZamPluginOpensItsOwnEditor)
{
    juce::PluginDescription description;
    // Loading also fills in the description, which the rack needs along with the instance.
    auto instance = test::loadVst3 (test::zamPlugin ("ZamComp"), description);
    ASSERT_NE (instance, nullptr);

    HostedRack rack;
    rack.prepare (48000.0, 512, 2);
    rack.installInstance (5, std::move (instance), description);
    auto editor = rack.createSlotEditor (5);
    ASSERT_NE (editor, nullptr);
    EXPECT_EQ (dynamic_cast<juce::GenericAudioProcessorEditor*> (editor.get()), nullptr);
    EXPECT_GT (editor->getWidth(), 0);
    editor.reset();
}
