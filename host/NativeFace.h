#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

namespace zarvik::host
{

/** The native view and window routines that the faces, the plug-in windows and the editor's
    window upkeep need and JUCE does not offer. Every routine runs on the message thread and takes
    JUCE components, never raw views; a null component, one without a peer, or a plug-in editor
    without a native view gives the empty answer of each routine, never a crash.

    One layer is installed at a time: the platform's own (`platformNativeFaceLayer`) unless a
    test has put a scripted one in its place with `ScopedNativeFaceLayer`. The free functions
    below go to the installed layer. */
class NativeFaceLayer
{
public:
    virtual ~NativeFaceLayer() = default;

    //==============================================================================
    // Geometry and scale of a plug-in editor's native view.
    virtual void syncNativeFaceFrame (juce::Component* editor) = 0;
    virtual void applyNativeFaceScale (juce::Component* editor, juce::Rectangle<int> bounds, float scale, float cornerRadius) = 0;
    virtual bool fixPluginSubviewFrame (juce::Component* editor, bool force) = 0;
    virtual juce::String nativeFaceApplyShrink (juce::Component* editor, juce::Rectangle<int> editorBounds, float scale) = 0;
    virtual juce::String nativeFaceApplyFit (juce::Component* editor, float scale) = 0;

    //==============================================================================
    // Clicks under the page's overlays.
    virtual bool nativeViewIsRemote (juce::Component* component) = 0;
    virtual void* webViewOf (void* nativeView) = 0;
    virtual void prepareWebView (void* webView) = 0;
    virtual void setWebOverlayRects (juce::Component& web, juce::Rectangle<int> face, const juce::Array<juce::Rectangle<int>>& overlays) = 0;
    virtual int orderFaceViewWithWebView (juce::Component* web, juce::Component* editor, bool raise) = 0;
    virtual void installFaceClickRoute (juce::Component* editor, juce::Component* pluginEditor, const juce::Array<juce::Rectangle<int>>& overlays) = 0;

    //==============================================================================
    // Queries and upkeep of a plug-in editor's native view.
    virtual bool hasNativeFaceView (juce::Component* editor) = 0;
    virtual bool isNativeFaceRemote (juce::Component* editor) = 0;
    virtual juce::Rectangle<int> nativeFaceRectIn (juce::Component* editor, juce::Component* target) = 0;
    virtual juce::Rectangle<int> pluginInnerViewSize (juce::Component* editor) = 0;
    virtual juce::Rectangle<int> pluginViewRequestedSize (juce::Component* editor) = 0;
    virtual juce::Rectangle<int> pluginViewSize (juce::Component* editor) = 0;
    virtual bool observeNativeFaceFrame (juce::Component* editor, std::function<void()> callback) = 0;
    virtual void stopObservingNativeFaceFrame (juce::Component* editor) = 0;
    virtual void setNativeFaceVisible (juce::Component* editor, bool visible) = 0;
    virtual int faceRendererKind (juce::Component* editor) = 0;
    virtual void redisplayNativeFace (juce::Component* editor) = 0;
    virtual void markNativeFaceDirty (juce::Component* editor) = 0;

    //==============================================================================
    // Child windows, window order and mouse state.
    /** Whether a window can carry child windows that follow it (the editor's child-window mode). */
    virtual bool supportsChildWindows() = 0;
    virtual int attachFaceChildWindow (juce::Component* host, juce::Component* child, juce::Component* above, bool overlay, float cornerRadius) = 0;
    virtual void fixOverlayOrder (const juce::String& reason) = 0;
    virtual void watchWindowNotifications (juce::Component* host, juce::Component* overlay, juce::Component* face) = 0;
    virtual void detachNativeWindow (juce::Component& component) = 0;
    virtual bool isNativeWindowShowing (juce::Component* component) = 0;
    virtual void setWindowIgnoresMouse (juce::Component* component, bool ignore) = 0;
    virtual bool anyMouseButtonDown() = 0;
    virtual bool leftMouseDownWithoutControl() = 0;
    virtual bool isMouseOverComponentWindow (juce::Component* component) = 0;
    virtual void setMouseDownMonitor (juce::Component* component, std::function<void()> callback) = 0;
    virtual void makeWindowFloating (juce::Component* component) = 0;
};

/** The layer of a platform without AppKit (X11 here): no plug-in editor has a native view that
    can be reached, so every view routine gives its empty answer ("no native view", -1, false,
    empty rectangles), and child windows are "not possible" (-1). What JUCE can tell or do is
    built on JUCE: a window's showing and minimised state, mouse buttons and position, a mouse-down
    monitor on a component's tree, and always-on-top windows. Tests derive from it to script
    the native answers and keep the rest. */
class JuceNativeFaceLayer : public NativeFaceLayer
{
public:
    JuceNativeFaceLayer();
    ~JuceNativeFaceLayer() override;

    void syncNativeFaceFrame (juce::Component* editor) override;
    void applyNativeFaceScale (juce::Component* editor, juce::Rectangle<int> bounds, float scale, float cornerRadius) override;
    bool fixPluginSubviewFrame (juce::Component* editor, bool force) override;
    juce::String nativeFaceApplyShrink (juce::Component* editor, juce::Rectangle<int> editorBounds, float scale) override;
    juce::String nativeFaceApplyFit (juce::Component* editor, float scale) override;

    bool nativeViewIsRemote (juce::Component* component) override;
    void* webViewOf (void* nativeView) override;
    void prepareWebView (void* webView) override;
    void setWebOverlayRects (juce::Component& web, juce::Rectangle<int> face, const juce::Array<juce::Rectangle<int>>& overlays) override;
    int orderFaceViewWithWebView (juce::Component* web, juce::Component* editor, bool raise) override;
    void installFaceClickRoute (juce::Component* editor, juce::Component* pluginEditor, const juce::Array<juce::Rectangle<int>>& overlays) override;

    bool hasNativeFaceView (juce::Component* editor) override;
    bool isNativeFaceRemote (juce::Component* editor) override;
    juce::Rectangle<int> nativeFaceRectIn (juce::Component* editor, juce::Component* target) override;
    juce::Rectangle<int> pluginInnerViewSize (juce::Component* editor) override;
    juce::Rectangle<int> pluginViewRequestedSize (juce::Component* editor) override;
    juce::Rectangle<int> pluginViewSize (juce::Component* editor) override;
    bool observeNativeFaceFrame (juce::Component* editor, std::function<void()> callback) override;
    void stopObservingNativeFaceFrame (juce::Component* editor) override;
    void setNativeFaceVisible (juce::Component* editor, bool visible) override;
    int faceRendererKind (juce::Component* editor) override;
    void redisplayNativeFace (juce::Component* editor) override;
    void markNativeFaceDirty (juce::Component* editor) override;

    bool supportsChildWindows() override;
    int attachFaceChildWindow (juce::Component* host, juce::Component* child, juce::Component* above, bool overlay, float cornerRadius) override;
    void fixOverlayOrder (const juce::String& reason) override;
    void watchWindowNotifications (juce::Component* host, juce::Component* overlay, juce::Component* face) override;
    void detachNativeWindow (juce::Component& component) override;
    bool isNativeWindowShowing (juce::Component* component) override;
    void setWindowIgnoresMouse (juce::Component* component, bool ignore) override;
    bool anyMouseButtonDown() override;
    bool leftMouseDownWithoutControl() override;
    bool isMouseOverComponentWindow (juce::Component* component) override;
    void setMouseDownMonitor (juce::Component* component, std::function<void()> callback) override;
    void makeWindowFloating (juce::Component* component) override;

    /** The watched host, overlay and face components (none once gone or detached). */
    juce::Component* watchedHost() const { return host.getComponent(); }
    juce::Component* watchedOverlay() const { return overlay.getComponent(); }
    juce::Component* watchedFace() const { return face.getComponent(); }

    /** Whether the mouse-down monitor is listening. */
    bool mouseDownMonitorInstalled() const { return monitor != nullptr; }

private:
    class MouseDownMonitor;

    juce::Component::SafePointer<juce::Component> host, overlay, face;
    std::unique_ptr<MouseDownMonitor> monitor;
};

/** The platform's own layer, one per process. */
JuceNativeFaceLayer& platformNativeFaceLayer();

/** The layer the free functions use now. */
NativeFaceLayer& nativeFaceLayer();

/** Puts a layer in place of the current one for its lifetime, and the earlier one back after. */
class ScopedNativeFaceLayer
{
public:
    explicit ScopedNativeFaceLayer (NativeFaceLayer& layer);
    ~ScopedNativeFaceLayer();

    ScopedNativeFaceLayer (const ScopedNativeFaceLayer&) = delete;
    ScopedNativeFaceLayer& operator= (const ScopedNativeFaceLayer&) = delete;

private:
    NativeFaceLayer* previous;
};

//==============================================================================
/** The overlay list handed to a web view: the face rectangle first (a zero rectangle when the
    face is 0 or less wide or high), then every overlay, each relative to the web component's
    bounds in its parent and divided by its width and height, so the unit square is the web view.
    A web component of no size divides by 1. */
juce::Array<juce::Rectangle<float>> normaliseOverlayRects (juce::Rectangle<int> webBounds,
                                                           juce::Rectangle<int> face,
                                                           const juce::Array<juce::Rectangle<int>>& overlays);

/** Counts the overlay order fixes that had work to do and writes the log line of those worth a
    line: every fix up to the 50th, then every 100th. */
class OrderFixLog
{
public:
    /** Counts one fix; answers its line ("order-fix #n: ...") or empty for a silent one. */
    juce::String note (const juce::String& reason, bool fixed);

    /** `note`, with the line (if any) written through `logHostEvent`. */
    void record (const juce::String& reason, bool fixed);

    int count() const noexcept { return fixes; }

private:
    int fixes = 0;
};

/** The process's order-fix counter. */
OrderFixLog& orderFixLog();

//==============================================================================
// The routines, through the installed layer.
void syncNativeFaceFrame (juce::Component* editor);
void applyNativeFaceScale (juce::Component* editor, juce::Rectangle<int> bounds, float scale, float cornerRadius);
bool fixPluginSubviewFrame (juce::Component* editor, bool force);
juce::String nativeFaceApplyShrink (juce::Component* editor, juce::Rectangle<int> editorBounds, float scale);
juce::String nativeFaceApplyFit (juce::Component* editor, float scale);

bool nativeViewIsRemote (juce::Component* component);
void* webViewOf (void* nativeView);
void prepareWebView (void* webView);
void setWebOverlayRects (juce::Component& web, juce::Rectangle<int> face, const juce::Array<juce::Rectangle<int>>& overlays);
int orderFaceViewWithWebView (juce::Component* web, juce::Component* editor, bool raise);
void installFaceClickRoute (juce::Component* editor, juce::Component* pluginEditor, const juce::Array<juce::Rectangle<int>>& overlays);

bool hasNativeFaceView (juce::Component* editor);
bool isNativeFaceRemote (juce::Component* editor);
juce::Rectangle<int> nativeFaceRectIn (juce::Component* editor, juce::Component* target);
juce::Rectangle<int> pluginInnerViewSize (juce::Component* editor);
juce::Rectangle<int> pluginViewRequestedSize (juce::Component* editor);
juce::Rectangle<int> pluginViewSize (juce::Component* editor);
bool observeNativeFaceFrame (juce::Component* editor, std::function<void()> callback);
void stopObservingNativeFaceFrame (juce::Component* editor);
void setNativeFaceVisible (juce::Component* editor, bool visible);
int faceRendererKind (juce::Component* editor);
void redisplayNativeFace (juce::Component* editor);
void markNativeFaceDirty (juce::Component* editor);

bool supportsChildWindows();
int attachFaceChildWindow (juce::Component* host, juce::Component* child, juce::Component* above, bool overlay, float cornerRadius);
void fixOverlayOrder (const juce::String& reason);
void watchWindowNotifications (juce::Component* host, juce::Component* overlay, juce::Component* face);
void detachNativeWindow (juce::Component& component);
bool isNativeWindowShowing (juce::Component* component);
void setWindowIgnoresMouse (juce::Component* component, bool ignore);
bool anyMouseButtonDown();
bool leftMouseDownWithoutControl();
bool isMouseOverComponentWindow (juce::Component* component);
void setMouseDownMonitor (juce::Component* component, std::function<void()> callback);
void makeWindowFloating (juce::Component* component);

} // namespace zarvik::host
