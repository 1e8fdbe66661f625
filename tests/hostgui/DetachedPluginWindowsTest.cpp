#include "host/DetachedPluginWindows.h"
#include "host/HostEventLog.h"
#include "host/HostedRack.h"
#include "host/ScriptedPlugin.h"
#include "support/MessageLoop.h"
#include "support/TempHome.h"
#include "ui/PrefsStore.h"

#include <gtest/gtest.h>

using namespace zarvik;
using test::ScriptedInstance;

namespace
{
class DetachedWindows : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ui::PrefsStore::set ("hostEventLog", true);
        rack.prepare (48000.0, 512, 2);
        windows = std::make_unique<host::DetachedPluginWindows> (rack);
    }

    void TearDown() override
    {
        windows.reset();
        for (int slot = 0; slot < host::HostedRack::numSlots; ++slot)
            rack.clearSlot (slot);
        test::drainMessages();
        ui::PrefsStore::set ("hostEventLog", false);
    }

    void load (int slot, const juce::String& name)
    {
        auto p = std::make_unique<ScriptedInstance> (name);
        p->withEditor = true;
        p->addScripted ("gain", "Gain");
        juce::PluginDescription d;
        p->fillInPluginDescription (d);
        rack.installInstance (slot, std::move (p), d);
    }

    int linesContaining (const juce::String& text) const
    {
        int n = 0;
        for (const auto& line : juce::StringArray::fromLines (host::hostEventLogFile().loadFileAsString()))
            n += line.contains (text) ? 1 : 0;
        return n;
    }

    static juce::Rectangle<int> userAreaAtOrigin()
    {
        return juce::Desktop::getInstance().getDisplays().getDisplayForRect ({ 0, 0, 10, 10 })->userArea;
    }

    static std::function<std::unique_ptr<juce::Component> (int)> plainEditorOfSize (int w, int h)
    {
        return [w, h] (int)
        {
            auto c = std::make_unique<juce::Component>();
            c->setSize (w, h);
            return c;
        };
    }

    test::TempHome home;
    host::HostedRack rack;
    std::unique_ptr<host::DetachedPluginWindows> windows;
};
} // namespace

TEST_F (DetachedWindows, OpenNearTheEditorShowAgainAndReplace)
{
    load (0, "One");
    load (1, "Two");
    const juce::Rectangle<int> near { 200, 150, 600, 400 };

    ASSERT_TRUE (windows->open (0, near));
    auto* first = windows->getWindow();
    ASSERT_NE (first, nullptr);
    EXPECT_FALSE (windows->customEditor);
    EXPECT_EQ (first->getName(), "One");
    EXPECT_TRUE (first->isOnDesktop());
    EXPECT_TRUE (first->isVisible());
    EXPECT_TRUE (first->isAlwaysOnTop()) << "floating above the editor";
    EXPECT_LE (std::abs (first->getBounds().getCentreX() - near.getCentreX()), 1);
    EXPECT_LE (std::abs (first->getBounds().getCentreY() - near.getCentreY()), 1);
    EXPECT_EQ (windows->placed, first->getBounds());
    const auto content = first->getContentComponent();
    ASSERT_NE (content, nullptr);
    EXPECT_EQ (linesContaining ("plugin window opened: slot 0 One " + juce::String (content->getWidth()) + "x"
                                + juce::String (content->getHeight()) + " at "),
               1);

    first->setVisible (false);
    ASSERT_TRUE (windows->open (0, near));
    EXPECT_EQ (windows->getWindow(), first) << "the same window and editor";
    EXPECT_TRUE (first->isVisible());
    EXPECT_EQ (linesContaining ("plugin window shown again: slot 0 at "), 1);

    ASSERT_TRUE (windows->open (1, near));
    EXPECT_NE (windows->getWindow(), nullptr);
    EXPECT_EQ (windows->getWindowSlot(), 1);
    EXPECT_EQ (windows->getWindow()->getName(), "Two");
    EXPECT_EQ (linesContaining ("plugin window closed: slot 0 (another plugin opened)"), 1);

    EXPECT_FALSE (windows->open (7, near)) << "an empty slot";
    EXPECT_EQ (windows->getWindow(), nullptr);
    EXPECT_EQ (windows->getWindowSlot(), -1);
    EXPECT_FALSE (windows->open (-1, near));
    EXPECT_FALSE (windows->open (16, near));
}

TEST_F (DetachedWindows, AnEditorBiggerThanTheScreenIsShrunkAndKeptInsideTheUserArea)
{
    load (2, "Huge");
    const auto area = userAreaAtOrigin();
    windows->editorFactory = plainEditorOfSize (area.getWidth() + 320, area.getHeight() + 300);

    ASSERT_TRUE (windows->open (2, {}));
    EXPECT_TRUE (windows->customEditor);
    auto* window = windows->getWindow();
    ASSERT_NE (window, nullptr);
    EXPECT_EQ (window->getContentComponent()->getWidth(), area.getWidth());
    EXPECT_EQ (window->getContentComponent()->getHeight(), area.getHeight() - 28);
    EXPECT_EQ (windows->screenArea, area);
    EXPECT_EQ (windows->placed.getX(), area.getX()) << "as wide as the area: clamped to its left edge";
    EXPECT_TRUE (area.contains (windows->placed));

    // A small editor without a rectangle to go near is centred on the user area.
    windows->editorFactory = plainEditorOfSize (300, 200);
    windows->close ("test");
    ASSERT_TRUE (windows->open (2, {}));
    EXPECT_LE (std::abs (windows->getWindow()->getBounds().getCentreX() - area.getCentreX()), 1);
    EXPECT_LE (std::abs (windows->getWindow()->getBounds().getCentreY() - area.getCentreY()), 1);
    EXPECT_EQ (linesContaining ("plugin window closed: slot 2 (test)"), 1);
}

TEST_F (DetachedWindows, TheWindowClosesWhenItsPluginChanges)
{
    load (3, "Before");
    ASSERT_TRUE (windows->open (3, { 0, 0, 800, 600 }));
    load (3, "After");
    EXPECT_EQ (windows->getWindow(), nullptr);
    EXPECT_EQ (linesContaining ("plugin window closed: slot 3 (its plugin changed (preset load / swap / remove))"), 1);

    // Another slot's change leaves the window alone.
    ASSERT_TRUE (windows->open (3, { 0, 0, 800, 600 }));
    load (4, "Elsewhere");
    EXPECT_NE (windows->getWindow(), nullptr);
}

TEST_F (DetachedWindows, ALateCloseClickOnAReplacedWindowIsIgnored)
{
    load (0, "Old");
    load (1, "New");
    ASSERT_TRUE (windows->open (0, { 0, 0, 800, 600 }));
    windows->getWindow()->closeButtonPressed();
    EXPECT_NE (windows->getWindow(), nullptr) << "never deleted inside its own click";
    ASSERT_TRUE (windows->open (1, { 0, 0, 800, 600 }));
    ASSERT_TRUE (test::drainMessages());
    EXPECT_NE (windows->getWindow(), nullptr);
    EXPECT_EQ (windows->getWindowSlot(), 1);

    windows->getWindow()->closeButtonPressed();
    ASSERT_TRUE (test::drainMessages());
    EXPECT_EQ (windows->getWindow(), nullptr);
    EXPECT_EQ (linesContaining ("plugin window closed: slot 1 (close button)"), 1);

    // A click still on its way when the manager goes finds nothing to close.
    ASSERT_TRUE (windows->open (0, { 0, 0, 800, 600 }));
    windows->getWindow()->closeButtonPressed();
    windows.reset();
    EXPECT_TRUE (test::drainMessages());
    EXPECT_EQ (linesContaining ("plugin window closed: slot 0 (Zuri editor closed)"), 1);
}
