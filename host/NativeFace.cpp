/*
 * Answers questions about plug-in editor windows through a layer that can be swapped. The free
 * functions at the end forward to nativeFaceLayer(), which picks the layer installed by a
 * ScopedNativeFaceLayer or else the one shared JuceNativeFaceLayer. That layer works with JUCE
 * components and peers only: its native-view calls give fixed \"nothing there\" answers, while
 * visibility, mouse position, click monitoring and always-on-top do real work.
 * normaliseOverlayRects and OrderFixLog hold no window state and work without a layer.
 */
#include "host/NativeFace.h"

#include "host/HostEventLog.h"

#include <cstdio>
#include <cstdlib>

namespace zarvik::host
{
namespace nativeface
{
// Null selects the platform layer. The pointer does not own its layer and has no lock, so
// installing a layer and calling through it belong on one thread.
NativeFaceLayer* installedLayer = nullptr;

// Null for a missing component and also for one that is in no desktop window; a child component
// yields the peer of the window it sits in.
juce::ComponentPeer* peerOf (juce::Component* component)
{
    return component != nullptr ? component->getPeer() : nullptr;
}

void overlayTrace (juce::Component& web, void* webView)
{
    // The variable only has to exist, its value is not read. Without it the trace costs one lookup
    // per call.
    if (std::getenv ("KIV_OVDBG") == nullptr)
        return;
    auto* peer = web.getPeer();
    std::fprintf (stderr, "OVDBG webViewOf peer=%p wk=%p\n", peer != nullptr ? peer->getNativeHandle() : nullptr, webView);
}

/** Windows are related when they are the same; X11 peers made by JUCE have no parent windows. */
bool relatedPeers (const juce::ComponentPeer* a, const juce::ComponentPeer* b)
{
    // Two null peers are not related; otherwise two components without a window would pass as
    // sharing one.
    return a != nullptr && a == b;
}

// Null when none of this process's JUCE windows has the focus, for instance while another
// application is active.
juce::ComponentPeer* focusedPeer()
{
    for (int i = 0; i < juce::ComponentPeer::getNumPeers(); ++i)
        if (auto* peer = juce::ComponentPeer::getPeer (i); peer != nullptr && peer->isFocused())
            return peer;
    return nullptr;
}
} // namespace nativeface

//==============================================================================
/** Sees every mouse-down that JUCE dispatches and tells of those on the monitored component's
    tree once the click has been handled. */
class JuceNativeFaceLayer::MouseDownMonitor final : public juce::MouseListener
{
public:
    // The desktop keeps a plain pointer to the listener, so the destructor must take it out again.
    // Clicks are therefore watched exactly as long as this object lives.
    MouseDownMonitor() { juce::Desktop::getInstance().addGlobalMouseListener (this); }
    ~MouseDownMonitor() override { juce::Desktop::getInstance().removeGlobalMouseListener (this); }

    void mouseDown (const juce::MouseEvent& e) override
    {
        auto* watched = target.getComponent();
        // The target may have been deleted since it was set, which turns the safe pointer null.
        // Presses of other buttons, such as the middle one, are not reported.
        if (watched == nullptr || callback == nullptr || ! (e.mods.isLeftButtonDown() || e.mods.isRightButtonDown()))
            return;
        // The listener is global, so clicks on unrelated components arrive too; only the watched
        // component and its descendants pass.
        if (e.eventComponent != watched && ! watched->isParentOf (e.eventComponent))
            return;
        // Posted, so that it runs after the click has reached its component.
        juce::MessageManager::callAsync ([call = callback] { call(); });
    }

    // Does not keep the component alive; it turns null when the component is deleted, and
    // mouseDown then ignores the click.
    juce::Component::SafePointer<juce::Component> target;
    // Copied into each posted call, so a click already queued still runs the old function after
    // the callback is replaced or the monitor is gone.
    std::function<void()> callback;
};

// The constructor and destructor are defined here because the monitor's full type, needed to
// destroy it, is known only from this point on.
JuceNativeFaceLayer::JuceNativeFaceLayer() = default;
JuceNativeFaceLayer::~JuceNativeFaceLayer() = default;

//==============================================================================
// No plug-in editor has a native view this layer can reach: the geometry steps have nothing to
// act on.
void JuceNativeFaceLayer::syncNativeFaceFrame (juce::Component*) {}

void JuceNativeFaceLayer::applyNativeFaceScale (juce::Component* editor, juce::Rectangle<int>, float, float)
{
    // Ends in the empty function above, so bounds, scale and corner radius have no effect in this
    // layer.
    syncNativeFaceFrame (editor);
}

bool JuceNativeFaceLayer::fixPluginSubviewFrame (juce::Component*, bool)
{
    return false;
}

// Neither this nor the fit call below touches the editor; the returned text is their whole
// outcome.
juce::String JuceNativeFaceLayer::nativeFaceApplyShrink (juce::Component*, juce::Rectangle<int>, float)
{
    return "no native view";
}

juce::String JuceNativeFaceLayer::nativeFaceApplyFit (juce::Component*, float)
{
    return "no native view";
}

//==============================================================================
// The web view is WebKitGTK's own X window: there is no view tree to reorder and no hit test
// to replace, so the overlay routing finds no web view and stops where it would stop without one.
bool JuceNativeFaceLayer::nativeViewIsRemote (juce::Component*)
{
    return false;
}

void* JuceNativeFaceLayer::webViewOf (void*)
{
    return nullptr;
}

void JuceNativeFaceLayer::prepareWebView (void*) {}

void JuceNativeFaceLayer::setWebOverlayRects (juce::Component& web, juce::Rectangle<int>, const juce::Array<juce::Rectangle<int>>&)
{
    // The rectangles are not used. A web component without a window has no peer, and a null handle
    // is passed on in its place.
    auto* peer = web.getPeer();
    auto* webView = webViewOf (peer != nullptr ? peer->getNativeHandle() : nullptr);
    nativeface::overlayTrace (web, webView);
}

// Gives -1 for a missing web component and also for a present one, since webViewOf finds no view
// in this layer. Only the second case reaches the trace.
int JuceNativeFaceLayer::orderFaceViewWithWebView (juce::Component* web, juce::Component*, bool)
{
    if (web == nullptr)
        return -1;
    auto* peer = web->getPeer();
    auto* webView = webViewOf (peer != nullptr ? peer->getNativeHandle() : nullptr);
    nativeface::overlayTrace (*web, webView);
    return webView == nullptr ? -1 : 0;
}

void JuceNativeFaceLayer::installFaceClickRoute (juce::Component*, juce::Component*, const juce::Array<juce::Rectangle<int>>&) {}

//==============================================================================
bool JuceNativeFaceLayer::hasNativeFaceView (juce::Component*)
{
    // The answers from here to pluginViewSize agree with each other: with no face view, nothing is
    // remote and each rectangle is empty. A change to one of them has to keep the others in step.
    return false;
}

bool JuceNativeFaceLayer::isNativeFaceRemote (juce::Component*)
{
    return false;
}

// An empty rectangle stands for \"no such view\", so it must not be taken as a real position at
// the origin.
juce::Rectangle<int> JuceNativeFaceLayer::nativeFaceRectIn (juce::Component*, juce::Component*)
{
    return {};
}

juce::Rectangle<int> JuceNativeFaceLayer::pluginInnerViewSize (juce::Component*)
{
    return {};
}

juce::Rectangle<int> JuceNativeFaceLayer::pluginViewRequestedSize (juce::Component*)
{
    return {};
}

juce::Rectangle<int> JuceNativeFaceLayer::pluginViewSize (juce::Component*)
{
    return {};
}

// The callback is neither stored nor called, so a caller that gets false cannot count on being
// told of frame changes.
bool JuceNativeFaceLayer::observeNativeFaceFrame (juce::Component*, std::function<void()>)
{
    return false;
}

// Nothing was registered by the observe call, so there is nothing to undo, and calling this
// without an earlier observe changes nothing.
void JuceNativeFaceLayer::stopObservingNativeFaceFrame (juce::Component*) {}

void JuceNativeFaceLayer::setNativeFaceVisible (juce::Component*, bool) {}

// A fixed -1, as there is no native view whose renderer could be examined.
int JuceNativeFaceLayer::faceRendererKind (juce::Component*)
{
    return -1;
}

void JuceNativeFaceLayer::redisplayNativeFace (juce::Component*) {}

void JuceNativeFaceLayer::markNativeFaceDirty (juce::Component*) {}

//==============================================================================
bool JuceNativeFaceLayer::supportsChildWindows()
{
    // Goes together with the -1 from attachFaceChildWindow: a layer that answers true here has to
    // attach windows there as well.
    return false;
}

int JuceNativeFaceLayer::attachFaceChildWindow (juce::Component*, juce::Component*, juce::Component*, bool, float)
{
    // X11 top-level windows of JUCE have no child windows that follow their parent.
    return -1;
}

void JuceNativeFaceLayer::fixOverlayOrder (const juce::String&)
{
    // Without child windows the overlay and the face share one window, and the stacking of two
    // top-level X windows cannot be judged here: the order test answers "undecidable", and an
    // undecidable order is left alone.
}

// No notification is registered. The three components are only remembered, and detachNativeWindow
// compares against them; a later call replaces the whole set.
void JuceNativeFaceLayer::watchWindowNotifications (juce::Component* hostIn, juce::Component* overlayIn, juce::Component* faceIn)
{
    host = hostIn;
    overlay = overlayIn;
    face = faceIn;
}

void JuceNativeFaceLayer::detachNativeWindow (juce::Component& component)
{
    // The addresses are compared without using the components. Losing the overlay or the face
    // clears all three, so no partial set stays behind; a component outside that pair changes
    // nothing.
    if (&component == overlay.getComponent() || &component == face.getComponent())
    {
        host = nullptr;
        overlay = nullptr;
        face = nullptr;
    }
}

bool JuceNativeFaceLayer::isNativeWindowShowing (juce::Component* component)
{
    // A non-null peer also proves that the component is not null, so the isShowing call at the end
    // of the test is reached only with a real component.
    auto* peer = nativeface::peerOf (component);
    return peer != nullptr && peer->getComponent().isVisible() && ! peer->isMinimised() && component->isShowing();
}

void JuceNativeFaceLayer::setWindowIgnoresMouse (juce::Component*, bool)
{
    // JUCE's X11 windows offer no click-through.
}

bool JuceNativeFaceLayer::anyMouseButtonDown()
{
    // Asks for the state at this moment, not the one left by the last mouse event JUCE dispatched,
    // which may be out of date while a foreign window takes the clicks.
    return juce::ModifierKeys::getCurrentModifiersRealtime().isAnyMouseButtonDown();
}

bool JuceNativeFaceLayer::leftMouseDownWithoutControl()
{
    // Button and Ctrl come from one snapshot, so both describe the same moment.
    const auto mods = juce::ModifierKeys::getCurrentModifiersRealtime();
    return mods.isLeftButtonDown() && ! mods.isCtrlDown();
}

// True needs more than a position inside the component: the window found under the mouse must also
// be the component's own. The tests run from cheap to costly, and each failed one ends the search.
bool JuceNativeFaceLayer::isMouseOverComponentWindow (juce::Component* component)
{
    if (component == nullptr || ! component->isShowing())
        return false;
    auto* window = component->getPeer();
    if (window == nullptr)
        return false;

    auto& desktop = juce::Desktop::getInstance();
    const auto mouse = desktop.getMainMouseSource().getScreenPosition();
    // Both sides are in screen coordinates, so the component's place inside its window needs no
    // further conversion.
    if (! component->getScreenBounds().toFloat().contains (mouse))
        return false;

    // Finds the JUCE component in front at this point. When another JUCE window covers the
    // component, its peer differs and the answer is false; with nothing found, top is null and is
    // related to no window.
    auto* under = desktop.findComponentAt (mouse.roundToInt());
    auto* top = under != nullptr ? under->getTopLevelComponent()->getPeer() : nullptr;
    if (! nativeface::relatedPeers (top, window))
        return false;

    auto* key = nativeface::focusedPeer();
    if (key == nullptr || nativeface::relatedPeers (key, window))
        return true;
    return ! nativeface::relatedPeers (top, key);
}

void JuceNativeFaceLayer::setMouseDownMonitor (juce::Component* component, std::function<void()> callback)
{
    // Either argument missing means stop: the monitor is destroyed, which also takes its listener
    // off the desktop.
    if (component == nullptr || callback == nullptr)
    {
        monitor.reset();
        return;
    }
    // An existing monitor is used again, so a second call adds no second listener. It replaces
    // target and callback, and one component is monitored at a time.
    if (monitor == nullptr)
        monitor = std::make_unique<MouseDownMonitor>();
    monitor->target = component;
    monitor->callback = std::move (callback);
}

void JuceNativeFaceLayer::makeWindowFloating (juce::Component* component)
{
    // The flag is set on the peer's component, the top-level one, so passing a child makes its
    // whole window stay above. Without a window the call does nothing, and it is not made up for
    // when one opens later.
    auto* peer = nativeface::peerOf (component);
    if (peer == nullptr)
        return;
    // X11 has no hide-on-deactivate nor full-screen auxiliary windows; staying above is all of
    // floating that applies (the window manager keeps such a window over the others).
    peer->getComponent().setAlwaysOnTop (true);
}

//==============================================================================
JuceNativeFaceLayer& platformNativeFaceLayer()
{
    // Built on the first call and kept until the program ends, so the monitor and the remembered
    // components are shared by all callers.
    static JuceNativeFaceLayer layer;
    return layer;
}

NativeFaceLayer& nativeFaceLayer()
{
    // Looked up on each call, so an installed layer takes effect at once; a reference kept from
    // earlier would miss the change.
    return nativeface::installedLayer != nullptr ? *nativeface::installedLayer : platformNativeFaceLayer();
}

// Remembers the layer it displaces, so scopes can nest: with B installed inside A, the end of B
// brings A back and the end of A brings back what came before. Scopes must end in reverse order,
// and the layer must outlive its scope, as only its address is kept.
ScopedNativeFaceLayer::ScopedNativeFaceLayer (NativeFaceLayer& layer)
    : previous (nativeface::installedLayer)
{
    nativeface::installedLayer = &layer;
}

ScopedNativeFaceLayer::~ScopedNativeFaceLayer()
{
    nativeface::installedLayer = previous;
}

//==============================================================================
juce::Array<juce::Rectangle<float>> normaliseOverlayRects (juce::Rectangle<int> webBounds,
                                                           juce::Rectangle<int> face,
                                                           const juce::Array<juce::Rectangle<int>>& overlays)
{
    // At least 1, so a web view without a size does not lead to a division by zero.
    const auto w = (float) juce::jmax (1, webBounds.getWidth());
    const auto h = (float) juce::jmax (1, webBounds.getHeight());
    const auto origin = webBounds.getPosition().toFloat();
    // Maps to fractions of the web view. With the view at (100, 50) sized 800 x 600, a rectangle
    // at (300, 200) sized 400 x 300 becomes (0.25, 0.25) sized 0.5 x 0.5. Nothing is clamped:
    // parts outside the view fall below 0 or above 1.
    const auto unit = [&] (juce::Rectangle<int> r)
    {
        return juce::Rectangle<float> ((float) r.getX() - origin.x, (float) r.getY() - origin.y, (float) r.getWidth(), (float) r.getHeight())
            .transformedBy (juce::AffineTransform::scale (1.0f / w, 1.0f / h));
    };

    juce::Array<juce::Rectangle<float>> list;
    // The face holds index 0 even when it is empty, so overlay i is found at index i + 1. Leaving
    // an empty face out would make the first overlay pass for it.
    list.add (face.getWidth() <= 0 || face.getHeight() <= 0 ? juce::Rectangle<float>() : unit (face));
    for (const auto& r : overlays)
        list.add (unit (r));
    return list;
}

juce::String OrderFixLog::note (const juce::String& reason, bool fixed)
{
    // Counts each event, also those that give no text, so the number in a line is the true total.
    // Events 1 to 50 give a line each, 51 to 99 give none, and from 100 on each hundredth does.
    const int before = fixes++;
    if (before >= 50 && fixes % 100 != 0)
        return {};
    return "order-fix #" + juce::String (fixes) + ": plugin window was over the overlays (" + reason + ") -> "
         + (fixed ? "fixed, overlays on top" : "STILL WRONG");
}

void OrderFixLog::record (const juce::String& reason, bool fixed)
{
    // note advances the counter, so it is called once per event; an empty line means this event is
    // not logged.
    if (const auto line = note (reason, fixed); line.isNotEmpty())
        logHostEvent (line);
}

OrderFixLog& orderFixLog()
{
    // One log for the whole process, so the count and its thinning span all callers.
    static OrderFixLog log;
    return log;
}

//==============================================================================
void syncNativeFaceFrame (juce::Component* editor) { nativeFaceLayer().syncNativeFaceFrame (editor); }
// Callers use these functions and need not know which layer is active. A new layer operation needs
// its forwarding function here too, with the arguments in the same order.
void applyNativeFaceScale (juce::Component* editor, juce::Rectangle<int> bounds, float scale, float cornerRadius) { nativeFaceLayer().applyNativeFaceScale (editor, bounds, scale, cornerRadius); }
bool fixPluginSubviewFrame (juce::Component* editor, bool force) { return nativeFaceLayer().fixPluginSubviewFrame (editor, force); }
juce::String nativeFaceApplyShrink (juce::Component* editor, juce::Rectangle<int> editorBounds, float scale) { return nativeFaceLayer().nativeFaceApplyShrink (editor, editorBounds, scale); }
juce::String nativeFaceApplyFit (juce::Component* editor, float scale) { return nativeFaceLayer().nativeFaceApplyFit (editor, scale); }

bool nativeViewIsRemote (juce::Component* component) { return nativeFaceLayer().nativeViewIsRemote (component); }
void* webViewOf (void* nativeView) { return nativeFaceLayer().webViewOf (nativeView); }
void prepareWebView (void* webView) { nativeFaceLayer().prepareWebView (webView); }
// The web component is a reference and must exist, unlike the pointers most neighbours take, for
// which the platform layer accepts null.
void setWebOverlayRects (juce::Component& web, juce::Rectangle<int> face, const juce::Array<juce::Rectangle<int>>& overlays) { nativeFaceLayer().setWebOverlayRects (web, face, overlays); }
int orderFaceViewWithWebView (juce::Component* web, juce::Component* editor, bool raise) { return nativeFaceLayer().orderFaceViewWithWebView (web, editor, raise); }
void installFaceClickRoute (juce::Component* editor, juce::Component* pluginEditor, const juce::Array<juce::Rectangle<int>>& overlays) { nativeFaceLayer().installFaceClickRoute (editor, pluginEditor, overlays); }

bool hasNativeFaceView (juce::Component* editor) { return nativeFaceLayer().hasNativeFaceView (editor); }
bool isNativeFaceRemote (juce::Component* editor) { return nativeFaceLayer().isNativeFaceRemote (editor); }
juce::Rectangle<int> nativeFaceRectIn (juce::Component* editor, juce::Component* target) { return nativeFaceLayer().nativeFaceRectIn (editor, target); }
juce::Rectangle<int> pluginInnerViewSize (juce::Component* editor) { return nativeFaceLayer().pluginInnerViewSize (editor); }
juce::Rectangle<int> pluginViewRequestedSize (juce::Component* editor) { return nativeFaceLayer().pluginViewRequestedSize (editor); }
juce::Rectangle<int> pluginViewSize (juce::Component* editor) { return nativeFaceLayer().pluginViewSize (editor); }
// The callback arrives by value and is moved on, which spares a copy of the function object.
bool observeNativeFaceFrame (juce::Component* editor, std::function<void()> callback) { return nativeFaceLayer().observeNativeFaceFrame (editor, std::move (callback)); }
void stopObservingNativeFaceFrame (juce::Component* editor) { nativeFaceLayer().stopObservingNativeFaceFrame (editor); }
void setNativeFaceVisible (juce::Component* editor, bool visible) { nativeFaceLayer().setNativeFaceVisible (editor, visible); }
int faceRendererKind (juce::Component* editor) { return nativeFaceLayer().faceRendererKind (editor); }
void redisplayNativeFace (juce::Component* editor) { nativeFaceLayer().redisplayNativeFace (editor); }
void markNativeFaceDirty (juce::Component* editor) { nativeFaceLayer().markNativeFaceDirty (editor); }

bool supportsChildWindows() { return nativeFaceLayer().supportsChildWindows(); }
int attachFaceChildWindow (juce::Component* host, juce::Component* child, juce::Component* above, bool overlay, float cornerRadius) { return nativeFaceLayer().attachFaceChildWindow (host, child, above, overlay, cornerRadius); }
void fixOverlayOrder (const juce::String& reason) { nativeFaceLayer().fixOverlayOrder (reason); }
void watchWindowNotifications (juce::Component* host, juce::Component* overlay, juce::Component* face) { nativeFaceLayer().watchWindowNotifications (host, overlay, face); }
// Also takes a reference: the component must still be alive when it is detached.
void detachNativeWindow (juce::Component& component) { nativeFaceLayer().detachNativeWindow (component); }
bool isNativeWindowShowing (juce::Component* component) { return nativeFaceLayer().isNativeWindowShowing (component); }
void setWindowIgnoresMouse (juce::Component* component, bool ignore) { nativeFaceLayer().setWindowIgnoresMouse (component, ignore); }
bool anyMouseButtonDown() { return nativeFaceLayer().anyMouseButtonDown(); }
bool leftMouseDownWithoutControl() { return nativeFaceLayer().leftMouseDownWithoutControl(); }
bool isMouseOverComponentWindow (juce::Component* component) { return nativeFaceLayer().isMouseOverComponentWindow (component); }
// A null component or an empty function is passed on unchanged; the platform layer takes either as
// the request to stop monitoring.
void setMouseDownMonitor (juce::Component* component, std::function<void()> callback) { nativeFaceLayer().setMouseDownMonitor (component, std::move (callback)); }
void makeWindowFloating (juce::Component* component) { nativeFaceLayer().makeWindowFloating (component); }

} // namespace zarvik::host
