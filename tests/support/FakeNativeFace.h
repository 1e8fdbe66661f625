#pragma once

#include "host/NativeFace.h"

#include <map>
#include <optional>

namespace zarvik::test
{

/** A native face layer whose answers a test scripts: whether a plug-in editor has a native view,
    whether it lives in another process, its sizes and renderer, what attaching a child window
    gives and whether windows show. Installed for its lifetime; the layer that was in place before
    is back after it. Routines it does not script answer as the platform's layer does. Every call
    of a scripted routine is counted, and the last scale and visibility asked for are kept. */
class FakeNativeFace : public host::JuceNativeFaceLayer
{
public:
    FakeNativeFace();
    ~FakeNativeFace() override;

    /** The native view every live plug-in editor has (null editors have none). */
    struct View
    {
        bool present = false;
        bool remote = false;
        juce::Rectangle<int> requested, inner, size, rectIn;
        int rendererKind = 0;
    };
    View view;

    int attachResult = -1;
    /** Whether windows can have child windows (the platform's layer on X11: no). */
    bool childWindowsPossible = false;
    /** Mouse state; unset: as the platform tells. */
    std::optional<bool> anyButtonDown, leftDownWithoutControl, mouseOverWindow;
    /** Whether windows show; unset: as the platform tells. */
    std::optional<bool> windowShowing;
    bool componentRemote = false;
    int orderResult = -1;

    /** What the routines were asked. */
    std::map<juce::String, int> calls;
    float lastScale = 0.0f;
    /** The last click-through asked for a window, and the last face and overlay rectangles given
        to the web view. */
    std::optional<bool> ignoresMouse;
    juce::Rectangle<int> lastWebFaceRect;
    juce::Array<juce::Rectangle<int>> lastWebOverlays;
    bool lastVisible = true;
    std::function<void()> frameCallback;

    int count (const juce::String& op) const;
    /** Tells the observer, if any, that the native view's frame changed. */
    void changeFrame();

    void syncNativeFaceFrame (juce::Component* editor) override;
    void applyNativeFaceScale (juce::Component* editor, juce::Rectangle<int> bounds, float scale, float cornerRadius) override;
    bool fixPluginSubviewFrame (juce::Component* editor, bool force) override;
    juce::String nativeFaceApplyShrink (juce::Component* editor, juce::Rectangle<int> editorBounds, float scale) override;
    juce::String nativeFaceApplyFit (juce::Component* editor, float scale) override;
    bool nativeViewIsRemote (juce::Component* component) override;
    int orderFaceViewWithWebView (juce::Component* web, juce::Component* editor, bool raise) override;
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
    void setWebOverlayRects (juce::Component& web, juce::Rectangle<int> face, const juce::Array<juce::Rectangle<int>>& overlays) override;
    void setWindowIgnoresMouse (juce::Component* component, bool ignore) override;
    bool anyMouseButtonDown() override;
    bool leftMouseDownWithoutControl() override;
    bool isMouseOverComponentWindow (juce::Component* component) override;
    bool isNativeWindowShowing (juce::Component* component) override;

private:
    bool has (juce::Component* editor) const { return editor != nullptr && view.present; }
    void called (const juce::String& op) { ++calls[op]; }

    host::ScopedNativeFaceLayer installed { *this };
};

} // namespace zarvik::test
