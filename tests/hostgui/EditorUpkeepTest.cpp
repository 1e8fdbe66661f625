// The editor's window upkeep and mouse forwarding, and the page's face requests: window mode on
// X11, child-window mode and its way out through the scriptable native layer, the late host
// window on a hand-driven clock, the mouse poll on a scripted pointer, and a real zam-plugins
// face over the page on the virtual X server.

#include "host/HostEventLog.h"
#include "host/HostedRack.h"
#include "host/HostedTestPlugins.h"
#include "host/ScriptedPlugin.h"
#include "support/EditorTesting.h"
#include "support/FakeNativeFace.h"
#include "support/ManualClock.h"
#include "ui/PlimFxEditor.h"
#include "ui/PrefsStore.h"
#include "XWindowProbe.h"

#include <gtest/gtest.h>

namespace zarvik::test
{
namespace
{
/** A pointer the test moves, presses and holds keys on. */
struct ScriptedPointer
{
    juce::Point<float> position;
    juce::ModifierKeys keys;
    bool anyDown = false, leftDown = false, overWindow = true, foreground = true;

    ui::PlimFxEditor::PointerSource source()
    {
        ui::PlimFxEditor::PointerSource s;
        s.position = [this] { return position; };
        s.modifiers = [this] { return keys; };
        s.anyButtonDown = [this] { return anyDown; };
        s.leftDownWithoutControl = [this] { return leftDown; };
        s.overWindow = [this] (juce::Component*) { return overWindow; };
        s.foreground = [this] { return foreground; };
        return s;
    }
};

juce::var facePayload (int slot, bool visible, double x, double y, double w, double h)
{
    auto* object = new juce::DynamicObject();
    object->setProperty ("slot", slot);
    object->setProperty ("visible", visible);
    object->setProperty ("x", x);
    object->setProperty ("y", y);
    object->setProperty ("w", w);
    object->setProperty ("h", h);
    return juce::var (object);
}

/** An editor on the virtual screen whose clock, pointer and native layer the test drives. */
struct EditorUpkeepTest : EditorBridgeTest
{
    ManualClock clock;
    ScriptedPointer pointer;
    FakeNativeFace fake;
    host::FaceClock savedClock = ui::PlimFxEditor::editorClock();
    ui::PlimFxEditor::PointerSource savedPointer = ui::PlimFxEditor::pointerSource();

    EditorUpkeepTest()
    {
        ui::PrefsStore::set ("hostEventLog", true);
        ui::PlimFxEditor::editorClock() = { [this] { return clock.now(); },
                                            [this] (int ms, std::function<void()> f) { clock.callAfter (ms, std::move (f)); } };
        ui::PlimFxEditor::pointerSource() = pointer.source();
    }

    ~EditorUpkeepTest() override
    {
        for (int slot = 0; slot < host::HostedRack::numSlots; ++slot)
            processor.getHostedRack().clearSlot (slot);
        ui::PlimFxEditor::editorClock() = savedClock;
        ui::PlimFxEditor::pointerSource() = savedPointer;
        ui::PrefsStore::set ("hostEventLog", false);
    }

    /** An editor at (0, 0) of the screen, on the desktop and visible. */
    std::unique_ptr<ui::PlimFxEditor> openOnScreen()
    {
        auto editor = open();
        editor->setTopLeftPosition (0, 0);
        editor->addToDesktop (0);
        editor->setVisible (true);
        return editor;
    }

    void loadScripted (int slot, const juce::String& name)
    {
        auto instance = std::make_unique<ScriptedInstance> (name);
        instance->withEditor = true;
        instance->addScripted ("gain", "Gain");
        juce::PluginDescription description;
        instance->fillInPluginDescription (description);
        processor.getHostedRack().installInstance (slot, std::move (instance), description);
    }

    static juce::var call (ui::PlimFxEditor& editor, const char* op, const juce::var& payload)
    {
        juce::var answer;
        int completions = 0;
        editor.handleKivHost ({ juce::var (op), payload }, [&] (juce::var result)
        {
            answer = result;
            ++completions;
        });
        EXPECT_EQ (completions, 1) << op;
        return answer;
    }

    static int logLinesContaining (const juce::String& text)
    {
        int n = 0;
        for (const auto& line : juce::StringArray::fromLines (host::hostEventLogFile().loadFileAsString()))
            n += line.contains (text) ? 1 : 0;
        return n;
    }

    static std::vector<juce::var> mice (const ui::PlimFxEditor& editor) { return events (editor, "plimFxMouse"); }
};

/** The same with child windows possible, as on a platform whose windows carry them. */
struct ChildWindowUpkeepTest : EditorUpkeepTest
{
    EditorTestEnvVar childWindowsAllowed { "KIV_NO_CHILDWIN", std::nullopt };

    ChildWindowUpkeepTest()
    {
        fake.childWindowsPossible = true;
        ui::PrefsStore::set ("childWindows", true);
    }
};
} // namespace

TEST (MouseInFaceSpot, HoldsLeftAndTopEdgesButNotRightAndBottomNorOverlays)
{
    const juce::Array<juce::Rectangle<int>> overlays { juce::Rectangle<int> (40, 40, 10, 10) };
    struct Case
    {
        juce::Point<int> point;
        bool inside;
    };
    const Case cases[] = {
        { { 10, 20 }, true },  { { 109, 79 }, true }, { { 110, 50 }, false }, { { 50, 80 }, false },
        { { 9, 50 }, false },  { { 40, 40 }, false }, { { 49, 49 }, false },  { { 50, 50 }, true },
        { { 39, 45 }, true },
    };
    for (const auto& c : cases)
        EXPECT_EQ (ui::mouseInFaceSpot (c.point, { 10, 20 }, { 100, 60 }, overlays), c.inside) << c.point.toString();
    EXPECT_FALSE (ui::mouseInFaceSpot ({ 0, 0 }, { 0, 0 }, { 0, 0 }, {}));
}

TEST_F (EditorUpkeepTest, OnX11TheEditorKeepsFaceAndWebViewAsItsChildrenEvenWithThePreferenceOn)
{
    EditorTestEnvVar childWindowsAllowed { "KIV_NO_CHILDWIN", std::nullopt };
    ui::PrefsStore::set ("childWindows", true);
    auto editor = openOnScreen();
    EXPECT_FALSE (editor->inChildWindowMode());
    EXPECT_EQ (editor->getWebView()->getParentComponent(), editor.get());
    EXPECT_EQ (editor->getFace()->getParentComponent(), editor.get());

    editor->upkeepHostWindow();
    EXPECT_FALSE (editor->getWebView()->isOnDesktop());
    EXPECT_EQ (fake.count ("attachFaceChildWindow"), 0);
}

TEST_F (EditorUpkeepTest, TheFaceRequestRoundsItsSpotClipsItToTheEditorAndReportsTheFit)
{
    loadScripted (2, "Face Fixture");
    auto editor = openOnScreen();
    const auto bounds = editor->getLocalBounds();

    auto shown = call (*editor, "face", facePayload (2, true, -10.5, 20.4, 200.5, 100.5));
    EXPECT_EQ (editor->getFaceSpot(), juce::Rectangle<int> (-11, 20, 201, 101).getIntersection (bounds));
    EXPECT_TRUE ((bool) shown["shown"]);
    EXPECT_FALSE ((bool) shown["detached"]);
    EXPECT_TRUE ((bool) shown["overlay"]);
    EXPECT_GT ((int) shown["w"], 0);
    EXPECT_DOUBLE_EQ ((double) shown["scale"], (double) editor->getFace()->lastFit().scale);
    EXPECT_TRUE (editor->getFaceSpot().contains (juce::Rectangle<int> ((int) shown["x"], (int) shown["y"], (int) shown["w"], (int) shown["h"])));

    // The page hears where the face is drawn.
    const auto fits = events (*editor, "kivFaceFit");
    ASSERT_FALSE (fits.empty());
    EXPECT_EQ ((int) fits.back()["slot"], 2);
    EXPECT_EQ ((int) fits.back()["w"], (int) shown["w"]);
    EXPECT_EQ ((double) fits.back()["scale"], (double) shown["scale"]);

    // Hidden by a bad slot or visible false; the answer still completes with the face's state.
    for (const auto& payload : { facePayload (-1, true, 0, 0, 100, 100), facePayload (2, false, 0, 0, 100, 100) })
    {
        call (*editor, "face", payload);
        clock.advance (150);
        EXPECT_FALSE (editor->getFace()->showsEditor());
        call (*editor, "face", facePayload (2, true, 10, 10, 300, 200));
        EXPECT_TRUE (editor->getFace()->showsEditor());
    }
    // Garbage coordinates read as 0: an empty spot hides the face.
    auto garbage = facePayload (2, true, 0, 0, 0, 0);
    garbage.getDynamicObject()->setProperty ("w", "wide");
    garbage.getDynamicObject()->setProperty ("h", std::numeric_limits<double>::infinity());
    call (*editor, "face", garbage);
    clock.advance (150);
    EXPECT_FALSE (editor->getFace()->showsEditor());
    EXPECT_TRUE (editor->getFaceSpot().isEmpty());
}

TEST_F (EditorUpkeepTest, TheFirstPollAlwaysSendsAndLaterOnesOnlyOnMovementOrAButtonChange)
{
    auto editor = openOnScreen();
    const auto web = editor->getWebView()->getScreenBounds().toFloat();
    ASSERT_GT (web.getWidth(), 0.0f);
    pointer.position = web.getCentre();

    editor->emitMouse();
    ASSERT_EQ (mice (*editor).size(), 1u);
    EXPECT_NEAR ((double) mice (*editor).back()["u"], 0.5, 1.0e-3);
    EXPECT_NEAR ((double) mice (*editor).back()["v"], 0.5, 1.0e-3);

    editor->emitMouse();
    pointer.position.x += 0.00005f * web.getWidth();
    editor->emitMouse();
    EXPECT_EQ (mice (*editor).size(), 1u);

    pointer.position.x += 0.01f * web.getWidth();
    editor->emitMouse();
    EXPECT_EQ (mice (*editor).size(), 2u);

    pointer.leftDown = pointer.anyDown = true;
    editor->emitMouse();
    ASSERT_EQ (mice (*editor).size(), 3u);
    EXPECT_TRUE ((bool) mice (*editor).back()["down"]);

    // A press outside the editor's window is not a press on the page.
    pointer.overWindow = false;
    editor->emitMouse();
    ASSERT_EQ (mice (*editor).size(), 4u);
    EXPECT_FALSE ((bool) mice (*editor).back()["down"]);

    // A web view with no width gives u = 0.
    editor->getWebView()->setSize (0, editor->getHeight());
    editor->emitMouse();
    EXPECT_EQ ((double) mice (*editor).back()["u"], 0.0);
}

TEST_F (EditorUpkeepTest, AltReportsAnOptionHoldThatFollowsAPressInsideThePage)
{
    auto editor = openOnScreen();
    pointer.position = editor->getWebView()->getScreenBounds().toFloat().getCentre();
    const auto alt = [&]
    {
        editor->emitMouse();
        return (bool) mice (*editor).back()["alt"];
    };

    // Option alone without an earlier press inside the page.
    pointer.keys = juce::ModifierKeys (juce::ModifierKeys::altModifier);
    EXPECT_FALSE (alt());

    // A press inside the page, released, then Option alone.
    pointer.keys = {};
    pointer.anyDown = pointer.leftDown = true;
    alt();
    pointer.anyDown = pointer.leftDown = false;
    alt();
    pointer.keys = juce::ModifierKeys (juce::ModifierKeys::altModifier);
    EXPECT_TRUE (alt());

    // Option with Shift, or Option while a button is down, is not an Option hold.
    pointer.keys = juce::ModifierKeys (juce::ModifierKeys::altModifier | juce::ModifierKeys::shiftModifier);
    EXPECT_FALSE (alt());
    pointer.keys = juce::ModifierKeys (juce::ModifierKeys::altModifier);
    EXPECT_TRUE (alt());
    pointer.anyDown = pointer.leftDown = true;
    EXPECT_FALSE (alt());
    pointer.anyDown = pointer.leftDown = false;

    // Another application in front drops the press.
    pointer.foreground = false;
    pointer.keys = {};
    alt();
    pointer.keys = juce::ModifierKeys (juce::ModifierKeys::altModifier);
    EXPECT_FALSE (alt());
}

TEST_F (EditorUpkeepTest, ThePollerRunsOnlyWhileTheEditorIsVisibleAndLateCallsAfterDeletionDoNothing)
{
    auto editor = openOnScreen();
    EXPECT_TRUE (editor->isMousePollerRunning());
    editor->setVisible (false);
    EXPECT_FALSE (editor->isMousePollerRunning());
    editor->setVisible (true);
    EXPECT_TRUE (editor->isMousePollerRunning());

    // A re-parenting posts an upkeep; the editor is gone before it runs.
    juce::Component parent;
    parent.addChildComponent (*editor);
    editor.reset();
    EXPECT_TRUE (drainMessages());
}

TEST_F (ChildWindowUpkeepTest, ChildWindowModeTakesFaceAndPageOntoTheDesktopAndClickThroughWaitsForTheButton)
{
    fake.attachResult = 1;
    fake.windowShowing = true;
    loadScripted (1, "Face Fixture");
    auto editor = openOnScreen();
    ASSERT_TRUE (editor->inChildWindowMode());
    EXPECT_EQ (editor->getFace()->ownHost, editor.get());

    // A face asked for before its window exists waits for the upkeep.
    call (*editor, "face", facePayload (1, true, 100, 80, 400, 300));
    EXPECT_TRUE (editor->getFace()->isOnDesktop());
    EXPECT_TRUE (editor->getWebView()->isOnDesktop());
    EXPECT_EQ (editor->getWebView()->getBounds(), editor->getScreenBounds());
    EXPECT_TRUE (editor->getFace()->showsEditor());
    EXPECT_GE (fake.count ("attachFaceChildWindow"), 2);
    EXPECT_GE (fake.count ("fixOverlayOrder"), 1);

    // Click-through where the face shows, not under an overlay, and unchanged while dragging.
    const auto reported = editor->getFace()->lastReportedRect();
    ASSERT_FALSE (reported.isEmpty());
    pointer.position = editor->localPointToGlobal (reported.getCentre()).toFloat();
    editor->upkeepHostWindow();
    EXPECT_EQ (fake.ignoresMouse, std::optional<bool> (true));

    auto* rects = new juce::DynamicObject();
    auto* overlay = new juce::DynamicObject();
    overlay->setProperty ("x", reported.getCentreX() - 5);
    overlay->setProperty ("y", reported.getCentreY() - 5);
    overlay->setProperty ("w", 10);
    overlay->setProperty ("h", 10);
    rects->setProperty ("rects", juce::Array<juce::var> { juce::var (overlay) });
    call (*editor, "overlay", juce::var (rects));
    EXPECT_TRUE (fake.lastWebFaceRect.isEmpty());   // child windows: the overlays alone
    EXPECT_EQ (fake.lastWebOverlays.size(), 1);

    pointer.anyDown = true;
    const auto before = fake.count ("setWindowIgnoresMouse");
    editor->upkeepHostWindow();
    EXPECT_EQ (fake.count ("setWindowIgnoresMouse"), before);
    EXPECT_EQ (fake.ignoresMouse, std::optional<bool> (true));
    pointer.anyDown = false;
    editor->upkeepHostWindow();
    EXPECT_EQ (fake.ignoresMouse, std::optional<bool> (false));

    editor.reset();
    drainMessages();
}

TEST_F (ChildWindowUpkeepTest, AnOutOfProcessViewLeavesChildWindowModeAndShowsTheSlotAgain)
{
    fake.attachResult = 1;
    loadScripted (3, "Face Fixture");
    auto editor = openOnScreen();
    call (*editor, "face", facePayload (3, true, 50, 50, 400, 300));
    ASSERT_TRUE (editor->getFace()->isOnDesktop());

    fake.componentRemote = true;
    editor->upkeepHostWindow();
    EXPECT_FALSE (editor->inChildWindowMode());
    EXPECT_FALSE (editor->getWebView()->isOnDesktop());
    EXPECT_FALSE (editor->getFace()->isOnDesktop());
    EXPECT_EQ (editor->getWebView()->getParentComponent(), editor.get());
    EXPECT_EQ (editor->getFace()->getParentComponent(), editor.get());
    EXPECT_EQ (editor->getWebView()->getBounds(), editor->getLocalBounds());
    EXPECT_EQ (editor->getFace()->ownHost, nullptr);
    EXPECT_EQ (editor->getFace()->getSlot(), 3);
    EXPECT_TRUE (editor->getFace()->showsEditor());

    // Left for good.
    fake.componentRemote = false;
    editor->upkeepHostWindow();
    EXPECT_FALSE (editor->inChildWindowMode());
    EXPECT_FALSE (editor->getWebView()->isOnDesktop());
}

TEST_F (ChildWindowUpkeepTest, AHostWindowThatComesOnScreenLateReattachesTheFaceOnceWithinItsTimeWindow)
{
    const auto lateReattachments = [] { return logLinesContaining ("the host window came on screen after the editor was made"); };
    fake.attachResult = 1;
    loadScripted (4, "Face Fixture");

    for (const int hostLateMs : { 3000, 20000 })
    {
        fake.windowShowing = false;
        auto editor = openOnScreen();
        call (*editor, "face", facePayload (4, true, 50, 50, 400, 300));
        ASSERT_TRUE (editor->getFace()->showsEditor());
        const auto before = lateReattachments();

        clock.advance (hostLateMs);
        fake.windowShowing = true;
        editor->upkeepHostWindow();
        editor->upkeepHostWindow();
        EXPECT_EQ (lateReattachments() - before, hostLateMs < 15000 ? 1 : 0) << hostLateMs;

        // Hidden and shown again: a new appearance, but the time window is over.
        fake.windowShowing = false;
        editor->upkeepHostWindow();
        clock.advance (15000);
        fake.windowShowing = true;
        editor->upkeepHostWindow();
        EXPECT_EQ (lateReattachments() - before, hostLateMs < 15000 ? 1 : 0) << hostLateMs;

        editor.reset();
        drainMessages();
        clock.advance (1000);
    }
}

TEST_F (EditorUpkeepTest, AZamPluginsFaceShowsItsPixelsInItsSpotAboveThePage)
{
    // The real page in WebKit, the real ZamComp editor over its spot.
    compat::WebBrowserComponent::optionsSupported() = false;
    EditorTestEnvVar childWindowsAllowed { "KIV_NO_CHILDWIN", std::nullopt };
    ui::PrefsStore::set ("childWindows", true);

    juce::PluginDescription description;
    auto instance = test::loadVst3 (test::zamPlugin ("ZamComp"), description);
    ASSERT_NE (instance, nullptr);
    processor.getHostedRack().installInstance (5, std::move (instance), description);

    const juce::Rectangle<int> spot (100, 100, 1200, 760);
    const auto grab = [] (juce::Rectangle<int> area)
    {
        runMessageLoopFor (300);
        return xprobe::grabScreen (area.getX(), area.getY(), area.getWidth(), area.getHeight());
    };
    // The plug-in settles on its size: a face follows until its rectangle holds still.
    const auto settle = [this] (host::EmbeddedFace& face)
    {
        juce::Rectangle<int> drawn;
        runMessageLoopUntil ([&]
        {
            clock.advance (250);
            face.timerCallback();
            runMessageLoopFor (50);
            const auto now = face.lastReportedRect();
            const bool still = ! face.isSettling() && now == drawn && ! now.isEmpty();
            drawn = now;
            return still;
        }, 20000);
        return drawn;
    };

    // What the editor alone looks like: its face over a plain black window.
    std::vector<unsigned int> alone;
    juce::Rectangle<int> aloneRect;
    {
        struct Plain : juce::Component
        {
            void paint (juce::Graphics& g) override { g.fillAll (juce::Colours::black); }
        } plain;
        plain.setBounds (0, 0, 1536, 948);
        plain.addToDesktop (0);
        plain.setVisible (true);
        host::EmbeddedFace reference (processor.getHostedRack(), ui::PlimFxEditor::editorClock());
        plain.addChildComponent (reference);
        reference.show (5, spot);
        ASSERT_TRUE (reference.showsEditor());
        aloneRect = settle (reference);
        ASSERT_FALSE (aloneRect.isEmpty());
        alone = grab (aloneRect);
        reference.hide();
        clock.advance (150);
    }
    ASSERT_TRUE (drainMessages());

    auto editor = openOnScreen();
    ASSERT_NE (editor->getWebView(), nullptr);
    ASSERT_FALSE (editor->inChildWindowMode());
    bool ready = false;
    editor->getWebView()->onPageEvent = [&ready] (const juce::Identifier&, const juce::var& payload)
    {
        ready = ready || payload["action"].toString() == "ready";
    };
    ASSERT_TRUE (runMessageLoopUntil ([&] { return ready; }, 30000));

    call (*editor, "face", facePayload (5, true, spot.getX(), spot.getY(), spot.getWidth(), spot.getHeight()));
    ASSERT_TRUE (editor->getFace()->showsEditor());
    const auto drawn = settle (*editor->getFace());
    ASSERT_FALSE (drawn.isEmpty());
    ASSERT_TRUE (spot.contains (drawn)) << drawn.toString() << " in " << editor->getScreenBounds().toString();
    ASSERT_EQ (drawn.withZeroOrigin(), aloneRect.withZeroOrigin());

    // Inside its rectangle the screen shows the editor as it looks alone, page or no page; around
    // it the page shows.
    std::vector<unsigned int> overPage;
    const auto sameShare = [&]
    {
        int same = 0;
        for (size_t i = 0; i < alone.size() && i < overPage.size(); ++i)
            same += alone[i] == overPage[i] ? 1 : 0;
        return (double) same / (double) std::max<size_t> (1, alone.size());
    };
    EXPECT_TRUE (runMessageLoopUntil ([&] { overPage = grab (drawn); return sameShare() > 0.95; }, 20000))
        << "share of the editor's own pixels: " << sameShare();

    const auto withFace = grab (spot);
    int pageLit = 0, around = 0;
    for (int y = 0; y < spot.getHeight(); ++y)
        for (int x = 0; x < spot.getWidth(); ++x)
            if (! drawn.expanded (2).contains (spot.getX() + x, spot.getY() + y))
            {
                ++around;
                pageLit += withFace[(size_t) (y * spot.getWidth() + x)] != 0 ? 1 : 0;
            }
    EXPECT_GT (pageLit, around / 20) << "the page around the face";

    // For review: the screen with the face over the page.
    juce::Image shot (juce::Image::RGB, spot.getWidth(), spot.getHeight(), false);
    for (int y = 0; y < spot.getHeight(); ++y)
        for (int x = 0; x < spot.getWidth(); ++x)
            shot.setPixelAt (x, y, juce::Colour ((juce::uint32) (0xff000000u | withFace[(size_t) (y * spot.getWidth() + x)])));
    const auto file = juce::File (ZURI_BINARY_DIR).getChildFile ("screenshots").getChildFile ("face-over-page.png");
    file.getParentDirectory().createDirectory();
    file.deleteFile();
    juce::FileOutputStream out (file);
    ASSERT_TRUE (out.openedOk());
    juce::PNGImageFormat().writeImageToStream (shot, out);

    editor.reset();
    drainMessages();
}

} // namespace zarvik::test

namespace zarvik::test
{
TEST_F (EditorUpkeepTest, ABusPanelSizesOnlyContentOfItsOwnMakingWithinItsLimits)
{
    loadScripted (6, "Bus Fixture");
    auto editor = openOnScreen();
    auto size = [] (double w, double h)
    {
        auto* object = new juce::DynamicObject();
        object->setProperty ("w", w);
        object->setProperty ("h", h);
        return juce::var (object);
    };
    auto slot = [] (int s)
    {
        auto* object = new juce::DynamicObject();
        object->setProperty ("slot", s);
        return juce::var (object);
    };

    // No window: nothing to size, and the call still completes with true.
    EXPECT_TRUE ((bool) call (*editor, "busFaceSize", size (500, 400)));

    call (*editor, "pluginWindow", slot (-1));
    auto* windows = editor->getDetachedWindows();
    ASSERT_NE (windows, nullptr);
    windows->editorFactory = [] (int)
    {
        auto content = std::make_unique<juce::Component>();
        content->setSize (300, 200);
        return content;
    };
    ASSERT_TRUE ((bool) call (*editor, "pluginWindow", slot (6)));
    ASSERT_TRUE (windows->customEditor);
    auto* content = windows->getWindow()->getContentComponent();

    struct Case
    {
        double w, h;
        int width, height;
    };
    for (const auto& c : { Case { 100, 5000, 240, 1200 }, Case { 800, 500, 800, 500 }, Case { 9000, -3, 1600, 160 } })
    {
        EXPECT_TRUE ((bool) call (*editor, "busFaceSize", size (c.w, c.h)));
        EXPECT_EQ (content->getWidth(), c.width);
        EXPECT_EQ (content->getHeight(), c.height);
    }

    // A plug-in's own editor keeps its size.
    windows->editorFactory = nullptr;
    call (*editor, "pluginWindow", slot (-1));
    ASSERT_TRUE ((bool) call (*editor, "pluginWindow", slot (6)));
    ASSERT_FALSE (windows->customEditor);
    const auto own = windows->getWindow()->getContentComponent()->getBounds();
    call (*editor, "busFaceSize", size (800, 500));
    EXPECT_EQ (windows->getWindow()->getContentComponent()->getBounds(), own);
}
} // namespace zarvik::test
