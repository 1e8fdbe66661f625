// The rack page in WebKit with a zam-plugins editor over the spot the page itself reports: the
// editor shows the face, the page opens its face spot for that slot and asks for the face at the
// spot's own rectangle, and the screen (the virtual X server's root window) shows the plug-in's
// pixels inside that spot and the page around it. The screenshot is written to the build folder.

#include "host/EmbeddedFace.h"
#include "host/HostedRack.h"
#include "host/HostedTestPlugins.h"
#include "support/EditorTesting.h"
#include "ui/PlimFxEditor.h"
#include "XWindowProbe.h"

#include <gtest/gtest.h>

#include <set>
#include <vector>

namespace zarvik::test
{
namespace
{
struct HostedFacePageTest : EditorBridgeTest
{
    ~HostedFacePageTest() override
    {
        for (int slot = 0; slot < host::HostedRack::numSlots; ++slot)
            processor.getHostedRack().clearSlot (slot);
    }

    static std::vector<unsigned int> grab (juce::Rectangle<int> area)
    {
        runMessageLoopFor (300);
        return xprobe::grabScreen (area.getX(), area.getY(), area.getWidth(), area.getHeight());
    }

    /** Waits until the face has settled and its rectangle holds still; the rectangle. */
    static juce::Rectangle<int> settle (host::EmbeddedFace& face)
    {
        juce::Rectangle<int> drawn;
        runMessageLoopUntil ([&]
        {
            runMessageLoopFor (250);
            const auto now = face.lastReportedRect();
            const bool still = ! face.isSettling() && now == drawn && ! now.isEmpty();
            drawn = now;
            return still;
        }, 20000);
        return drawn;
    }

    static void writePng (const std::vector<unsigned int>& pixels, int width, int height, const juce::String& name)
    {
        juce::Image shot (juce::Image::RGB, width, height, false);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                shot.setPixelAt (x, y, juce::Colour ((juce::uint32) (0xff000000u | pixels[(size_t) (y * width + x)])));
        const auto file = juce::File (ZURI_BINARY_DIR).getChildFile ("screenshots").getChildFile (name);
        file.getParentDirectory().createDirectory();
        file.deleteFile();
        juce::FileOutputStream out (file);
        ASSERT_TRUE (out.openedOk());
        juce::PNGImageFormat().writeImageToStream (shot, out);
    }
};
} // namespace

TEST_F (HostedFacePageTest, AZamPluginsEditorShowsInsideTheSpotThePageReportsWithThePageAroundIt)
{
    ASSERT_TRUE (zamPluginsInstalled ({ zamPlugin ("ZamComp") }));
    compat::WebBrowserComponent::optionsSupported() = false;   // the real page in WebKit
    constexpr int slot = 5;
    ASSERT_TRUE (installVst3 (processor.getHostedRack(), slot, zamPlugin ("ZamComp")));

    auto editor = open();
    editor->setTopLeftPosition (0, 0);
    editor->addToDesktop (0);
    editor->setVisible (true);
    ASSERT_NE (editor->getWebView(), nullptr);
    ASSERT_TRUE (editor->getWebView()->hasNativeView());
    const auto bounds = editor->getScreenBounds();

    // The page's calls, as the editor receives them.
    bool ready = false;
    editor->getWebView()->onPageEvent = [&ready] (const juce::Identifier&, const juce::var& payload)
    {
        ready = ready || payload["action"].toString() == "ready";
    };
    ASSERT_TRUE (runMessageLoopUntil ([&] { return ready; }, 30000));
    ASSERT_TRUE (runMessageLoopUntil ([&] { return editor->getWebView()->getEmittedEvents().size() > 0; }, 10000));
    runMessageLoopFor (1500);   // the page asks for the rack listing with the first state push

    // The editor shows the slot's face somewhere (large enough for it, or it would go to a window
    // of its own); the page follows it with its own spot.
    const juce::Rectangle<int> provisional (20, 20, 900, 200);
    callKivHost (*editor, "face", { { "slot", slot }, { "visible", true }, { "x", 20 }, { "y", 20 }, { "w", 900 }, { "h", 200 } });
    ASSERT_TRUE (runMessageLoopUntil ([&] { return editor->getFaceSpot() != provisional && ! editor->getFaceSpot().isEmpty(); }, 20000))
        << "the page never reported its spot";
    const auto spot = editor->getFaceSpot();
    ASSERT_TRUE (bounds.withZeroOrigin().contains (spot)) << spot.toString();
    // The spot lies in the opened-unit panel: below the chain, left of the side column.
    EXPECT_GT (spot.getY(), bounds.getHeight() / 4);
    EXPECT_LT (spot.getRight(), bounds.getWidth() - 300);
    EXPECT_GT (spot.getWidth(), 400);
    EXPECT_GT (spot.getHeight(), 150);

    auto* face = editor->getFace();
    ASSERT_NE (face, nullptr);
    ASSERT_TRUE (face->showsEditor());
    const auto drawn = settle (*face);
    ASSERT_FALSE (drawn.isEmpty());
    ASSERT_TRUE (spot.contains (drawn)) << drawn.toString() << " in " << spot.toString();
    // Nothing of the page lies over the face.
    EXPECT_TRUE (editor->getOverlayRects().isEmpty());

    const auto screen = grab (bounds);
    ASSERT_EQ (screen.size(), (size_t) (bounds.getWidth() * bounds.getHeight()));
    writePng (screen, bounds.getWidth(), bounds.getHeight(), "hosted-face-over-page.png");
    const auto at = [&] (int x, int y) { return screen[(size_t) (y * bounds.getWidth() + x)]; };

    // Around the face the page shows: every panel and the background are drawn, nothing is black.
    int around = 0, pageLit = 0;
    for (int y = 0; y < bounds.getHeight(); y += 2)
        for (int x = 0; x < bounds.getWidth(); x += 2)
            if (! drawn.expanded (2).contains (x, y))
            {
                ++around;
                pageLit += at (x, y) != 0 ? 1 : 0;
            }
    EXPECT_GT (pageLit, around * 9 / 10) << "the page around the face";

    // Inside the face the screen shows the plug-in's editor as it looks alone.
    std::vector<unsigned int> overPage;
    for (int y = drawn.getY(); y < drawn.getBottom(); ++y)
        for (int x = drawn.getX(); x < drawn.getRight(); ++x)
            overPage.push_back (at (x, y));

    editor.reset();
    ASSERT_TRUE (drainMessages());

    std::vector<unsigned int> alone;
    {
        struct Plain : juce::Component
        {
            void paint (juce::Graphics& g) override { g.fillAll (juce::Colours::black); }
        } plain;
        plain.setBounds (bounds);
        plain.addToDesktop (0);
        plain.setVisible (true);
        host::EmbeddedFace reference (processor.getHostedRack(), ui::PlimFxEditor::editorClock());
        plain.addChildComponent (reference);
        reference.show (slot, spot);
        ASSERT_TRUE (reference.showsEditor());
        const auto aloneRect = settle (reference);
        ASSERT_EQ (aloneRect, drawn);
        alone = grab (aloneRect);
        reference.hide();
    }
    ASSERT_EQ (alone.size(), overPage.size());
    int same = 0;
    for (size_t i = 0; i < alone.size(); ++i)
        same += alone[i] == overPage[i] ? 1 : 0;
    EXPECT_GT ((double) same / (double) alone.size(), 0.95) << "share of the editor's own pixels";
    // And the editor draws something of its own there, not the page's dark background.
    std::set<unsigned int> colours (alone.begin(), alone.end());
    EXPECT_GT (colours.size(), 16u);
}

} // namespace zarvik::test
