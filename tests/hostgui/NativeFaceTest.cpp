/*
 * Checks the host's free functions for a plug-in's native view from both sides: what the platform
 * layer answers when there is no such view, and what a fake layer answers when a test scripts one.
 * The calls answer from the layer that nativeFaceLayer() currently returns, so a fake in scope
 * changes every result without a change at the call. Small desktop windows supply real peers for
 * the checks on stacking, visibility and clicks. The layer outlives each test, so a test that
 * registers a monitor or watched components takes them out again before its locals go.
 */
#include "host/NativeFace.h"
#include "support/FakeNativeFace.h"
#include "support/MessageLoop.h"

#include <gtest/gtest.h>

#include "XWindowProbe.h"

using namespace zarvik;

namespace
{
/** A window of its own on the (virtual) desktop. */
struct DesktopWindow : juce::Component
{
    // The area is in screen coordinates. Opacity is set before the window goes on the desktop
    // because JUCE picks the peer's transparency style at that moment, and paint() keeps the
    // promise by filling everything.
    explicit DesktopWindow (juce::Rectangle<int> area)
    {
        setBounds (area);
        setOpaque (true);
        addToDesktop (juce::ComponentPeer::windowIsTemporary);
        setVisible (true);
    }
    ~DesktopWindow() override { removeFromDesktop(); }
    void paint (juce::Graphics& g) override { g.fillAll (juce::Colours::black); }
};

// The peer's native handle is the X window id on this platform, carried as a pointer and turned
// back into a number here. A component without a peer gives 0, which is no valid window.
unsigned long xWindowOf (juce::Component& c)
{
    auto* peer = c.getPeer();
    return peer != nullptr ? (unsigned long) (juce::pointer_sized_uint) peer->getNativeHandle() : 0;
}

// JUCE lists desktop components from back to front, so a larger index is nearer the viewer. A
// component that is not on the desktop gives -1.
int desktopIndexOf (juce::Component* c)
{
    auto& desktop = juce::Desktop::getInstance();
    for (int i = 0; i < desktop.getNumComponents(); ++i)
        if (desktop.getComponent (i) == c)
            return i;
    return -1;
}

// Feeds a left press and its release straight to the peer, in window coordinates, without moving
// the real pointer. The release carries no button modifier, which is how JUCE sees that the button
// went up, and comes 1 ms later so the two stay in order. The window must be on the desktop, as
// its peer is used unchecked.
void clickAt (juce::Component& window, juce::Point<float> where)
{
    auto* peer = window.getPeer();
    const auto t = juce::Time::currentTimeMillis();
    const auto mouse = juce::MouseInputSource::InputSourceType::mouse;
    peer->handleMouseEvent (mouse, where, juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier), juce::MouseInputSource::defaultPressure, 0.0f, t);
    peer->handleMouseEvent (mouse, where, juce::ModifierKeys(), juce::MouseInputSource::defaultPressure, 0.0f, t + 1);
}
} // namespace

TEST (NativeFaceLayer, EveryViewQueryGivesItsEmptyAnswer)
{
    DesktopWindow window ({ 40, 40, 300, 200 });
    juce::Component loose;
    loose.setSize (100, 100);
    auto gone = std::make_unique<juce::Component>();
    // Reads as null once the component is gone, so the "deleted" case passes what a caller holding
    // a SafePointer would pass.
    juce::Component::SafePointer<juce::Component> deleted (gone.get());
    gone.reset();
    // Keeps its initial 0 x 0 bounds but reaches a real peer through its parent, which separates
    // "no size" from "no window".
    juce::Component zeroSized;
    window.addAndMakeVisible (zeroSized);

    struct Case
    {
        const char* what;
        juce::Component* c;
    };
    // The last case has a peer and a real size and still holds no plug-in view, so a window alone
    // must not count as a face.
    const Case cases[] = { { "null", nullptr }, { "no peer", &loose }, { "deleted", deleted.getComponent() },
                           { "zero-sized in a window", &zeroSized }, { "window", &window } };
    for (const auto& k : cases)
    {
        auto* c = k.c;
        EXPECT_FALSE (host::hasNativeFaceView (c)) << k.what;
        EXPECT_FALSE (host::isNativeFaceRemote (c)) << k.what;
        // Asked in both directions, because either the face or the target it is measured against
        // may be the one that is missing.
        EXPECT_TRUE (host::nativeFaceRectIn (c, &window).isEmpty()) << k.what;
        EXPECT_TRUE (host::nativeFaceRectIn (&window, c).isEmpty()) << k.what;
        EXPECT_TRUE (host::pluginInnerViewSize (c).isEmpty()) << k.what;
        EXPECT_TRUE (host::pluginViewRequestedSize (c).isEmpty()) << k.what;
        EXPECT_TRUE (host::pluginViewSize (c).isEmpty()) << k.what;
        EXPECT_FALSE (host::observeNativeFaceFrame (c, [] {})) << k.what;
        EXPECT_EQ (host::faceRendererKind (c), -1) << k.what;
        EXPECT_FALSE (host::fixPluginSubviewFrame (c, true)) << k.what;
        // The two apply calls answer with text, so having nothing to scale is reported in words,
        // while the ordering and attaching calls below use -1.
        EXPECT_EQ (host::nativeFaceApplyShrink (c, { 0, 0, 800, 600 }, 0.5f), "no native view") << k.what;
        EXPECT_EQ (host::nativeFaceApplyFit (c, 1.0f), "no native view") << k.what;
        EXPECT_FALSE (host::nativeViewIsRemote (c)) << k.what;
        EXPECT_EQ (host::orderFaceViewWithWebView (c, &window, true), -1) << k.what;
        EXPECT_EQ (host::attachFaceChildWindow (&window, c, nullptr, false, 11.0f), -1) << k.what;
        EXPECT_EQ (host::attachFaceChildWindow (c, &window, &window, true, 0.0f), -1) << k.what;
        // The routines without an answer have nothing to act on and must simply return.
        host::syncNativeFaceFrame (c);
        host::applyNativeFaceScale (c, { 0, 0, 10, 10 }, 0.0f, 11.0f);
        host::stopObservingNativeFaceFrame (c);
        host::setNativeFaceVisible (c, false);
        host::redisplayNativeFace (c);
        host::markNativeFaceDirty (c);
        host::installFaceClickRoute (c, c, juce::Array<juce::Rectangle<int>> { juce::Rectangle<int> (0, 0, 5, 5) });
        host::setWindowIgnoresMouse (c, true);
        // The real window is swapped for null here: floating it would succeed and change the
        // window that the other checks share.
        host::makeWindowFloating (c == &window ? nullptr : c);
    }
    auto* peer = window.getPeer();
    ASSERT_NE (peer, nullptr);
    // A valid window handle without a web view in it gives the same null as no handle at all.
    EXPECT_EQ (host::webViewOf (peer->getNativeHandle()), nullptr);
    EXPECT_EQ (host::webViewOf (nullptr), nullptr);
    host::prepareWebView (nullptr);
    host::setWebOverlayRects (zeroSized, { 0, 0, 10, 10 }, juce::Array<juce::Rectangle<int>> { juce::Rectangle<int> (1, 1, 2, 2) });
    host::setWebOverlayRects (loose, {}, {});
    host::fixOverlayOrder ("overlay");
    EXPECT_FALSE (host::anyMouseButtonDown());
    EXPECT_FALSE (host::leftMouseDownWithoutControl());
    EXPECT_FALSE (host::isMouseOverComponentWindow (nullptr));
    EXPECT_FALSE (host::isMouseOverComponentWindow (&loose));
}

TEST (NativeFaceLayer, WindowShowingFollowsThePeer)
{
    DesktopWindow window ({ 60, 60, 320, 240 });
    // Three ways to differ from the shown window: a visible child, a child added without being
    // made visible, and a component with no parent and no peer.
    juce::Component child, hidden, loose;
    window.addAndMakeVisible (child);
    window.addChildComponent (hidden);

    EXPECT_TRUE (host::isNativeWindowShowing (&window));
    EXPECT_TRUE (host::isNativeWindowShowing (&child));
    EXPECT_FALSE (host::isNativeWindowShowing (&hidden));
    EXPECT_FALSE (host::isNativeWindowShowing (&loose));
    EXPECT_FALSE (host::isNativeWindowShowing (nullptr));

    // Without a window manager the virtual server never minimises a window, so a minimised peer
    // is the peer's own word (JUCE reads the window manager's state of the window).
    window.getPeer()->setMinimised (true);
    EXPECT_EQ (host::isNativeWindowShowing (&window), ! window.getPeer()->isMinimised());

    window.setVisible (false);
    // The child's own visible flag is still set here, so the answer for it has to come from the
    // whole parent chain and not from the child alone.
    EXPECT_FALSE (host::isNativeWindowShowing (&window));
    EXPECT_FALSE (host::isNativeWindowShowing (&child));
}

TEST (NativeFaceLayer, AFloatingWindowStaysAboveItsEditor)
{
    DesktopWindow plugin ({ 100, 100, 200, 150 });
    DesktopWindow editor ({ 50, 50, 500, 400 });
    // The later window starts on top, and the editor's area (50 to 550 across, 50 to 450 down)
    // covers the plug-in's completely. Without this starting order the checks after floating would
    // prove nothing.
    ASSERT_LT (test::xprobe::stackIndex (xWindowOf (plugin)), test::xprobe::stackIndex (xWindowOf (editor)));

    host::makeWindowFloating (&plugin);
    EXPECT_TRUE (plugin.isAlwaysOnTop());
    EXPECT_TRUE (plugin.isOnDesktop());
    EXPECT_TRUE (host::isNativeWindowShowing (&plugin));
    EXPECT_GT (test::xprobe::stackIndex (xWindowOf (plugin)), test::xprobe::stackIndex (xWindowOf (editor)));

    // Raising the editor is the real trial, as a window that was merely brought to the front once
    // would now drop behind. JUCE's own order and the X server's stacking are checked separately
    // because they are kept in different places.
    editor.toFront (false);
    EXPECT_GT (desktopIndexOf (&plugin), desktopIndexOf (&editor));
    EXPECT_GT (test::xprobe::stackIndex (xWindowOf (plugin)), test::xprobe::stackIndex (xWindowOf (editor)));
}

TEST (NativeFaceLayer, TheMouseDownMonitorTellsOfClicksOnTheFaceOnceHandled)
{
    DesktopWindow window ({ 80, 80, 400, 300 });
    // In window coordinates the face covers 20 to 220 across and 20 to 170 down, the knob 30 to 80
    // both ways, and the page starts at 240. The knob shows that a click on a child counts as a
    // click on the face.
    juce::Component face, knob, page;
    face.setBounds (20, 20, 200, 150);
    knob.setBounds (10, 10, 50, 50);
    page.setBounds (240, 20, 140, 150);
    face.addAndMakeVisible (knob);
    window.addAndMakeVisible (face);
    window.addAndMakeVisible (page);

    int clicks = 0;
    host::setMouseDownMonitor (&face, [&clicks] { ++clicks; });
    EXPECT_TRUE (host::platformNativeFaceLayer().mouseDownMonitorInstalled());

    clickAt (window, { 40.0f, 40.0f }); // on the knob inside the face
    EXPECT_EQ (clicks, 0) << "told only after the click was handled";
    ASSERT_TRUE (test::drainMessages());
    EXPECT_EQ (clicks, 1);

    // Two clicks but only one more call: (200, 150) is on the face outside the knob, while (300,
    // 100) falls on the page, so the count goes from 1 to 2.
    clickAt (window, { 200.0f, 150.0f }); // the face itself
    clickAt (window, { 300.0f, 100.0f }); // the page beside it
    ASSERT_TRUE (test::drainMessages());
    EXPECT_EQ (clicks, 2);

    host::setMouseDownMonitor (nullptr, {});
    EXPECT_FALSE (host::platformNativeFaceLayer().mouseDownMonitorInstalled());
    clickAt (window, { 40.0f, 40.0f });
    ASSERT_TRUE (test::drainMessages());
    EXPECT_EQ (clicks, 2);

    // A later registration installs a new monitor; a monitored face that goes is never told.
    auto gone = std::make_unique<juce::Component>();
    gone->setBounds (20, 20, 200, 150);
    window.addAndMakeVisible (*gone);
    host::setMouseDownMonitor (gone.get(), [&clicks] { ++clicks; });
    EXPECT_TRUE (host::platformNativeFaceLayer().mouseDownMonitorInstalled());
    // The monitor stays installed while its face is deleted. The next click lands on the older
    // face and knob, which are no longer monitored, so the count must stay at 2.
    gone.reset();
    clickAt (window, { 40.0f, 40.0f });
    ASSERT_TRUE (test::drainMessages());
    EXPECT_EQ (clicks, 2);
    // The callback refers to a local counter, so it must be removed before the test returns.
    host::setMouseDownMonitor (nullptr, {});
}

TEST (NativeFaceLayer, WatchedWindowsAreForgottenWhenTheFaceOrOverlayDetaches)
{
    auto& layer = host::platformNativeFaceLayer();
    juce::Component editor, web, face;
    host::watchWindowNotifications (&editor, &web, &face);
    EXPECT_EQ (layer.watchedOverlay(), &web);
    // Only the face's detaching ends the watch; the host may leave its window and still be found
    // with the other two afterwards.
    host::detachNativeWindow (editor);
    EXPECT_EQ (layer.watchedFace(), &face) << "the host detaching keeps the trio";
    host::detachNativeWindow (face);
    EXPECT_EQ (layer.watchedHost(), nullptr);
    EXPECT_EQ (layer.watchedOverlay(), nullptr);
    EXPECT_EQ (layer.watchedFace(), nullptr);

    {
        auto overlay = std::make_unique<juce::Component>();
        host::watchWindowNotifications (&editor, overlay.get(), &face);
    }
    EXPECT_EQ (layer.watchedOverlay(), nullptr) << "a watched component that goes reads as none";
    // Runs with the overlay already deleted, so the ordering has to cope with a missing member of
    // the trio. The detach after it empties the layer before the remaining components go.
    host::fixOverlayOrder ("move");
    host::detachNativeWindow (face);
}

TEST (NativeFaceLayer, TheFakeAnswersWhatATestScriptsAndThePlatformLayerComesBack)
{
    juce::Component editor, target;
    EXPECT_EQ (&host::nativeFaceLayer(), &host::platformNativeFaceLayer());
    {
        // Takes over as the current layer for as long as it lives, and starts with no view
        // present.
        test::FakeNativeFace fake;
        EXPECT_EQ (&host::nativeFaceLayer(), &fake);
        EXPECT_FALSE (host::hasNativeFaceView (&editor));

        fake.view.present = true;
        fake.view.remote = true;
        // The three sizes differ on purpose (900 x 600, 880 x 590, 800 x 600), so a query wired to
        // the wrong field fails.
        fake.view.requested = { 0, 0, 900, 600 };
        fake.view.inner = { 0, 0, 880, 590 };
        fake.view.size = { 0, 0, 800, 600 };
        fake.view.rectIn = { 12, 34, 400, 300 };
        fake.view.rendererKind = 2;
        fake.attachResult = 1;
        fake.windowShowing = true;

        EXPECT_TRUE (host::hasNativeFaceView (&editor));
        EXPECT_FALSE (host::hasNativeFaceView (nullptr));
        EXPECT_TRUE (host::isNativeFaceRemote (&editor));
        EXPECT_EQ (host::pluginViewRequestedSize (&editor), juce::Rectangle<int> (0, 0, 900, 600));
        EXPECT_EQ (host::pluginInnerViewSize (&editor), juce::Rectangle<int> (0, 0, 880, 590));
        EXPECT_EQ (host::pluginViewSize (&editor), juce::Rectangle<int> (0, 0, 800, 600));
        EXPECT_EQ (host::nativeFaceRectIn (&editor, &target), juce::Rectangle<int> (12, 34, 400, 300));
        EXPECT_EQ (host::faceRendererKind (&editor), 2);
        EXPECT_EQ (host::attachFaceChildWindow (&target, &editor, nullptr, false, 11.0f), 1);
        EXPECT_TRUE (host::isNativeWindowShowing (&editor));
        EXPECT_FALSE (host::observeNativeFaceFrame (&editor, [] {})) << "an out-of-process view is not observed";

        // Observation was refused while the view was remote; the same call now succeeds. One frame
        // change raises the count to 1, and a second after stopping leaves it there.
        fake.view.remote = false;
        int frames = 0;
        EXPECT_TRUE (host::observeNativeFaceFrame (&editor, [&frames] { ++frames; }));
        fake.changeFrame();
        EXPECT_EQ (frames, 1);
        host::stopObservingNativeFaceFrame (&editor);
        fake.changeFrame();
        EXPECT_EQ (frames, 1);

        // The scale appears in the answer with two decimals, and the fake keeps the last one it
        // was given: 0.5 here, then 0.75 from the next call.
        EXPECT_EQ (host::nativeFaceApplyShrink (&editor, { 0, 0, 900, 600 }, 0.5f), "shrink 0.50");
        EXPECT_FLOAT_EQ (fake.lastScale, 0.5f);
        host::applyNativeFaceScale (&editor, {}, 0.75f, 11.0f);
        EXPECT_FLOAT_EQ (fake.lastScale, 0.75f);
        host::setNativeFaceVisible (&editor, false);
        EXPECT_FALSE (fake.lastVisible);
        EXPECT_EQ (fake.count ("nativeFaceApplyShrink"), 1);
        EXPECT_EQ (fake.count ("setNativeFaceVisible"), 1);

        fake.windowShowing = false;
        EXPECT_FALSE (host::isNativeWindowShowing (&editor));

        {
            // Fakes nest: the inner one starts with its own empty answers, and its end must bring
            // back the outer fake rather than the platform layer.
            test::FakeNativeFace inner;
            EXPECT_EQ (&host::nativeFaceLayer(), &inner);
            EXPECT_FALSE (host::hasNativeFaceView (&editor));
        }
        EXPECT_EQ (&host::nativeFaceLayer(), &fake);
    }
    EXPECT_EQ (&host::nativeFaceLayer(), &host::platformNativeFaceLayer());
    EXPECT_FALSE (host::hasNativeFaceView (&editor));
    EXPECT_EQ (host::faceRendererKind (&editor), -1);
    // The same call gave 1 through the fake, so -1 shows that none of the scripted answers remain.
    EXPECT_EQ (host::attachFaceChildWindow (&target, &editor, nullptr, false, 11.0f), -1);
}
