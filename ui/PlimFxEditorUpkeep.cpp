// The editor's window upkeep and mouse forwarding. In window mode the web view and the face are
// children of the editor. In child-window mode (a platform whose windows carry child windows) the
// face and the web view are desktop windows of their own, attached to the host's window in the
// order host, face, web view, and the web window lets clicks through where the face shows. The
// 60 Hz mouse poll re-examines that arrangement and forwards the pointer to the page.

#include "host/HostEventLog.h"
#include "host/NativeFace.h"
#include "processor/ZarvikProcessor.h"
#include "ui/PlimFxEditor.h"
#include "ui/PrefsStore.h"

#include <cmath>

namespace zarvik::ui
{
namespace editorupkeep
{
/** The late-window rule: a host window that comes on screen this long after the face showed its
    editor, and no later than the last figure after the editor was made, re-attaches the face. */
constexpr juce::uint32 lateWindowMinMs = 50;
constexpr juce::uint32 lateWindowLatestMs = 14999;
/** The smallest move of the pointer (as a share of the web view's size) that is reported. */
constexpr float mouseThreshold = 0.0001f;
// Only the face window is attached with this radius; the web window passes 0.
constexpr float faceCornerRadius = 11.0f;
} // namespace editorupkeep

// Tells whether the face, rather than the page, lies under the point. Edges are half-open: a spot
// at x 10 with width 100 holds 10 to 109 but not 110, and a spot of zero width holds nothing. An
// overlay covering the point gives it back to the page.
bool mouseInFaceSpot (juce::Point<int> point, juce::Point<int> position, juce::Point<int> size,
                      const juce::Array<juce::Rectangle<int>>& overlays)
{
    const auto holds = [point] (int left, int top, int width, int height)
    {
        return left <= point.x && point.x < left + width && top <= point.y && point.y < top + height;
    };
    if (! holds (position.x, position.y, size.x, size.y))
        return false;
    for (const auto& overlay : overlays)
        if (holds (overlay.getX(), overlay.getY(), overlay.getWidth(), overlay.getHeight()))
            return false;
    return true;
}

PlimFxEditor::PointerSource PlimFxEditor::PointerSource::system()
{
    PointerSource source;
    source.position = [] { return juce::Desktop::getInstance().getMainMouseSource().getScreenPosition(); };
    // The poll runs from a timer and has no input event to read the keys from, so it asks for
    // those held right now.
    source.modifiers = [] { return juce::ModifierKeys::getCurrentModifiersRealtime(); };
    source.anyButtonDown = [] { return host::anyMouseButtonDown(); };
    source.leftDownWithoutControl = [] { return host::leftMouseDownWithoutControl(); };
    source.overWindow = [] (juce::Component* component) { return host::isMouseOverComponentWindow (component); };
    source.foreground = [] { return juce::Process::isForegroundProcess(); };
    return source;
}

PlimFxEditor::PointerSource& PlimFxEditor::pointerSource()
{
    // Built at the first call and shared by every editor in the process. The reference is
    // writable, so replacing one of its functions changes the readings for all of them.
    static PointerSource source = PointerSource::system();
    return source;
}

host::FaceClock& PlimFxEditor::editorClock()
{
    static host::FaceClock clock = host::FaceClock::system();
    return clock;
}

//==============================================================================
void PlimFxEditor::visibilityChanged()
{
    if (isVisible())
    {
        mousePoller.startTimerHz (60);
    }
    else
    {
        mousePoller.stopTimer();
        // With both values reset, the next pass takes the host as newly shown and a result of 1 as
        // a fresh attachment, so the face is redrawn or re-attached.
        lastAttachResult = -2;
        hostWasShowing = false;
    }
}

void PlimFxEditor::parentHierarchyChanged()
{
    lastAttachResult = -2;
    hostWasShowing = false;
    // The editor may be deleted before the queued call runs, hence the safe pointer. Queuing also
    // lets the change of parents finish before any window is attached.
    const SafePointer<PlimFxEditor> safe (this);
    juce::MessageManager::callAsync ([safe]
    {
        if (safe != nullptr)
            safe->upkeepHostWindow();
    });
}

void PlimFxEditor::upkeepHostWindow()
{
    using namespace editorupkeep;

    // Without a peer the editor has no native window yet to attach anything to. A later poll tries
    // again.
    if (! childWindows || webView == nullptr || getPeer() == nullptr)
        return;

    // A window of another process cannot carry our child windows.
    if (host::nativeViewIsRemote (this))
    {
        // This clears childWindows, so later passes return at the first check and the switch is
        // not repeated.
        leaveChildWindowMode();
        return;
    }

    if (face != nullptr && ! face->isOnDesktop())
    {
        // A slot that was waiting for the face window wins over the face's own: pending 3 with own
        // slot 1 shows 3. It must be read before the reset to -1 below.
        const int faceSlot = pendingFaceSlot >= 0 ? pendingFaceSlot : face->getSlot();
        face->addToDesktop (0);
        pendingFaceSlot = -1;
        if (faceSlot >= 0 && ! faceSpot.isEmpty())
        {
            if (face->showsEditor())
                face->reattach ("its editor was made before the face window existed");
            else
                face->show (faceSlot, faceSpot);
        }
    }

    if (! webView->isOnDesktop())
    {
        removeChildComponent (webView.get());
        webView->setAlwaysOnTop (false);
        // The web window lies above the face, so it has to be semi-transparent for the face to be
        // seen through it.
        webView->addToDesktop (juce::ComponentPeer::windowIsSemiTransparent);
        webView->setVisible (true);
        if ((bool) PrefsStore::get ("hostEventLog", false))
            host::nativeEventLogStart (this, face.get(), webView.get());
    }

    // As a desktop window the web view has its bounds in screen coordinates. They are compared
    // first because this runs at every poll.
    if (webView->getBounds() != getScreenBounds())
        webView->setBounds (getScreenBounds());

    if (face != nullptr)
    {
        const int attached = host::attachFaceChildWindow (this, face.get(), nullptr, false, faceCornerRadius);

        // Only the change from hidden to showing sets the time and allows one more late
        // re-attachment; later passes leave both alone.
        const bool showing = host::isNativeWindowShowing (this);
        if (showing && ! hostWasShowing)
        {
            hostShownAtMs = clock.now();
            lateWindowNoticeGiven = false;
        }
        hostWasShowing = showing;

        if (attached == 1)
        {
            face->checkPlacement();
            // Signed 64-bit differences may go below zero: a host shown at 1000 and an editor at
            // 1200 give -200, which is not late. With the editor shown at 1000, a host at 1050 is
            // still in time and one at 1051 is late.
            const bool late = face->showsEditor() && ! lateWindowNoticeGiven
                              && (juce::int64) hostShownAtMs - (juce::int64) face->editorShownAtMs() > (juce::int64) lateWindowMinMs
                              && (juce::int64) hostShownAtMs - (juce::int64) createdAtMs <= (juce::int64) lateWindowLatestMs;
            if (late)
            {
                // Set before the re-attachment so that the next poll, a sixtieth of a second
                // later, does not repeat it.
                lateWindowNoticeGiven = true;
                face->reattach ("the host window came on screen after the editor was made");
            }
            else if (lastAttachResult != 1)
            {
                // Reached on the first successful attachment after a reset or another result; a 1
                // that follows a 1 needs no redraw.
                face->requestRedisplay();
            }
        }
        lastAttachResult = attached;
    }

    // The web window comes second because it is placed relative to the face, which must be
    // attached by then.
    host::attachFaceChildWindow (this, webView.get(), face.get(), true, 0.0f);

    // While the user drags, the web window keeps whatever click-through it had.
    if (pointerSource().anyButtonDown())
        return;

    bool throughToFace = false;
    if (face != nullptr && face->showsEditor() && face->isVisible())
    {
        // The reported rectangle and the overlays are compared in the editor's coordinates, so the
        // screen position is converted first.
        const auto screen = pointerSource().position().roundToInt();
        const auto local = getLocalPoint (nullptr, screen);
        const auto reported = face->lastReportedRect();
        throughToFace = mouseInFaceSpot (local, reported.getPosition(), { reported.getWidth(), reported.getHeight() }, overlayRects);
    }
    host::setWindowIgnoresMouse (webView.get(), throughToFace);
}

void PlimFxEditor::leaveChildWindowMode()
{
    // Cleared first, because syncFaceOverlay at the end picks its branch by this flag.
    childWindows = false;

    if (webView != nullptr && webView->isOnDesktop())
    {
        // Detaching needs the native window, which removeFromDesktop destroys, so the order
        // matters. The bounds then change from screen to local coordinates.
        host::detachNativeWindow (*webView);
        webView->removeFromDesktop();
        addAndMakeVisible (*webView);
        webView->toFront (false);
        webView->setBounds (getLocalBounds());
    }

    if (face != nullptr)
    {
        host::detachNativeWindow (*face);
        if (face->isOnDesktop())
            face->removeFromDesktop();
        face->ownHost = nullptr;
        if (face->getParentComponent() != this)
            addChildComponent (*face);
        if (face->getSlot() >= 0 && ! faceSpot.isEmpty())
            face->show (face->getSlot(), faceSpot);
    }

    syncFaceOverlay();
}

void PlimFxEditor::syncFaceOverlay()
{
    if (webView == nullptr)
        return;

    // With separate windows, upkeepHostWindow decides about clicks on the face, so the web view
    // gets an empty face rectangle here.
    if (childWindows)
    {
        host::setWebOverlayRects (*webView, {}, overlayRects);
        return;
    }

    const bool faceShown = face != nullptr && face->isVisible() && face->showsEditor();
    juce::Rectangle<int> faceRect;
    if (faceShown)
    {
        host::orderFaceViewWithWebView (webView.get(), face->getEditor(), true);
        faceRect = face->lastReportedRect();
    }
    host::setWebOverlayRects (*webView, faceRect, overlayRects);

    if (host::nativeViewIsRemote (this))
        host::installFaceClickRoute (this, faceShown ? face->getEditor() : nullptr, overlayRects);
}

void PlimFxEditor::emitMouse()
{
    using namespace editorupkeep;

    // Runs even when the page is not showing, so the windows are arranged before the early return
    // below.
    upkeepHostWindow();

    if (webView == nullptr || ! isShowing())
        return;

    auto& source = pointerSource();
    const auto p = source.position();
    const auto r = webView->getScreenBounds().toFloat();
    // A share of the web view's width, not clamped: with a left edge of 100 and a width of 400, x
    // 300 gives 0.5 and x 60 gives -0.1. An empty view gives 0.
    const float u = r.getWidth() > 0.0f ? (p.x - r.getX()) / r.getWidth() : 0.0f;
    const float v = r.getHeight() > 0.0f ? (p.y - r.getY()) / r.getHeight() : 0.0f;

    const bool overEditor = source.overWindow (this);
    const bool down = source.leftDownWithoutControl() && overEditor;

    const bool anyDown = source.anyButtonDown();
    // Rewritten at every poll while a button is down, so after release it tells whether the press
    // ended inside the page.
    if (anyDown)
        pressLatch = u >= 0.0f && u <= 1.0f && v >= 0.0f && v <= 1.0f && overEditor;
    if (! source.foreground())
        pressLatch = false;

    // An Option hold that follows a press inside the page.
    const auto keys = source.modifiers();
    bool alt = false;
    // Without the latch the last state is kept: an Alt hold already reported goes on, but a new
    // one cannot start.
    if (keys.isAltDown() && ! keys.isShiftDown() && ! keys.isCtrlDown() && ! keys.isCommandDown() && ! anyDown)
        alt = pressLatch ? true : lastMouseAlt;

    if (std::abs (u - lastMouseU) > mouseThreshold || std::abs (v - lastMouseV) > mouseThreshold
        || down != lastMouseDown || alt != lastMouseAlt)
    {
        // Stored only when something is sent, so slow movement adds up: two steps of 0.00006 pass
        // the threshold together though neither does alone.
        lastMouseU = u;
        lastMouseV = v;
        lastMouseDown = down;
        lastMouseAlt = alt;
        sendMouse (u, v, down, alt);
    }
}

void PlimFxEditor::ensureDetachedWindows()
{
    if (detachedWindows == nullptr)
        detachedWindows = std::make_unique<host::DetachedPluginWindows> (processor.getHostedRack());
}
} // namespace zarvik::ui
