/*
 * Answers questions about a plug-in's native view from fields that a test sets, and records what
 * it was asked. Routines about an editor's view go through has, so a null editor or a view not
 * marked present gets the no-view answer, such as false, -1 or an empty rectangle. Counted
 * routines add to calls before they look at their arguments, so refused calls count too; plain
 * queries are not counted. Some mouse, window and overlay routines go on to JuceNativeFaceLayer.
 */
#include "support/FakeNativeFace.h"

namespace zarvik::test
{

FakeNativeFace::FakeNativeFace() = default;
FakeNativeFace::~FakeNativeFace() = default;

int FakeNativeFace::count (const juce::String& op) const
{
    // Uses find, as indexing would need a non-const map and add an entry for a routine that was
    // never called.
    const auto found = calls.find (op);
    return found != calls.end() ? found->second : 0;
}

void FakeNativeFace::changeFrame()
{
    // Does nothing unless observeNativeFaceFrame has accepted a callback that was not stopped
    // since.
    if (frameCallback)
        frameCallback();
}

void FakeNativeFace::syncNativeFaceFrame (juce::Component*)
{
    called ("syncNativeFaceFrame");
}

void FakeNativeFace::applyNativeFaceScale (juce::Component*, juce::Rectangle<int>, float scale, float)
{
    called ("applyNativeFaceScale");
    lastScale = scale;
}

bool FakeNativeFace::fixPluginSubviewFrame (juce::Component* editor, bool)
{
    called ("fixPluginSubviewFrame");
    // Succeeds only for a view that is present and in this process.
    return has (editor) && ! view.remote;
}

juce::String FakeNativeFace::nativeFaceApplyShrink (juce::Component* editor, juce::Rectangle<int>, float scale)
{
    called ("nativeFaceApplyShrink");
    lastScale = scale;
    // The scale is written with two decimals, so 0.5 gives "shrink 0.50"; it is kept in lastScale
    // even when there is no view.
    return has (editor) ? "shrink " + juce::String (scale, 2) : "no native view";
}

juce::String FakeNativeFace::nativeFaceApplyFit (juce::Component* editor, float scale)
{
    called ("nativeFaceApplyFit");
    lastScale = scale;
    return has (editor) ? "fit " + juce::String (scale, 2) : "no native view";
}

bool FakeNativeFace::nativeViewIsRemote (juce::Component* component)
{
    // Follows componentRemote, not view.remote, so a test sets the two separately.
    return component != nullptr && componentRemote;
}

int FakeNativeFace::orderFaceViewWithWebView (juce::Component* web, juce::Component* editor, bool)
{
    called ("orderFaceViewWithWebView");
    // orderResult itself starts at -1, so a test must set it to see anything but the no-view
    // answer.
    return web != nullptr && has (editor) ? orderResult : -1;
}

bool FakeNativeFace::hasNativeFaceView (juce::Component* editor)
{
    return has (editor);
}

bool FakeNativeFace::isNativeFaceRemote (juce::Component* editor)
{
    return has (editor) && view.remote;
}

juce::Rectangle<int> FakeNativeFace::nativeFaceRectIn (juce::Component* editor, juce::Component* target)
{
    return has (editor) && target != nullptr ? view.rectIn : juce::Rectangle<int>();
}

juce::Rectangle<int> FakeNativeFace::pluginInnerViewSize (juce::Component* editor)
{
    return has (editor) ? view.inner : juce::Rectangle<int>();
}

juce::Rectangle<int> FakeNativeFace::pluginViewRequestedSize (juce::Component* editor)
{
    return has (editor) ? view.requested : juce::Rectangle<int>();
}

juce::Rectangle<int> FakeNativeFace::pluginViewSize (juce::Component* editor)
{
    return has (editor) ? view.size : juce::Rectangle<int>();
}

bool FakeNativeFace::observeNativeFaceFrame (juce::Component* editor, std::function<void()> callback)
{
    called ("observeNativeFaceFrame");
    // A refused observer leaves a callback accepted earlier in place.
    if (! has (editor) || view.remote)
        return false;
    frameCallback = std::move (callback);
    return true;
}

void FakeNativeFace::stopObservingNativeFaceFrame (juce::Component*)
{
    called ("stopObservingNativeFaceFrame");
    frameCallback = nullptr;
}

void FakeNativeFace::setNativeFaceVisible (juce::Component* editor, bool visible)
{
    called ("setNativeFaceVisible");
    // For a missing or remote view lastVisible keeps its old value, which is true at the start.
    if (has (editor) && ! view.remote)
        lastVisible = visible;
}

int FakeNativeFace::faceRendererKind (juce::Component* editor)
{
    // -1 means no view, which differs from the default kind 0 of a view that is present.
    return has (editor) ? view.rendererKind : -1;
}

void FakeNativeFace::redisplayNativeFace (juce::Component*)
{
    called ("redisplayNativeFace");
}

void FakeNativeFace::markNativeFaceDirty (juce::Component*)
{
    called ("markNativeFaceDirty");
}

bool FakeNativeFace::supportsChildWindows()
{
    return childWindowsPossible;
}

void FakeNativeFace::fixOverlayOrder (const juce::String& reason)
{
    called ("fixOverlayOrder");
    // The call is counted and then carried out by the base layer as well.
    JuceNativeFaceLayer::fixOverlayOrder (reason);
}

void FakeNativeFace::setWebOverlayRects (juce::Component& web, juce::Rectangle<int> face, const juce::Array<juce::Rectangle<int>>& overlays)
{
    called ("setWebOverlayRects");
    lastWebFaceRect = face;
    lastWebOverlays = overlays;
    JuceNativeFaceLayer::setWebOverlayRects (web, face, overlays);
}

void FakeNativeFace::setWindowIgnoresMouse (juce::Component* component, bool ignore)
{
    called ("setWindowIgnoresMouse");
    if (component != nullptr)
        ignoresMouse = ignore;
}

bool FakeNativeFace::anyMouseButtonDown()
{
    // An unset optional asks the base layer; one set to false is an answer of its own and does
    // not.
    return anyButtonDown.has_value() ? *anyButtonDown : JuceNativeFaceLayer::anyMouseButtonDown();
}

bool FakeNativeFace::leftMouseDownWithoutControl()
{
    return leftDownWithoutControl.has_value() ? *leftDownWithoutControl : JuceNativeFaceLayer::leftMouseDownWithoutControl();
}

bool FakeNativeFace::isMouseOverComponentWindow (juce::Component* component)
{
    // A null component gives false even when the scripted answer is true.
    if (mouseOverWindow.has_value())
        return component != nullptr && *mouseOverWindow;
    return JuceNativeFaceLayer::isMouseOverComponentWindow (component);
}

int FakeNativeFace::attachFaceChildWindow (juce::Component* host, juce::Component* child, juce::Component*, bool, float)
{
    called ("attachFaceChildWindow");
    // Both windows must be given for attachResult to be returned, and that starts at -1 as well.
    return host != nullptr && child != nullptr ? attachResult : -1;
}

bool FakeNativeFace::isNativeWindowShowing (juce::Component* component)
{
    // Follows the same rule as isMouseOverComponentWindow: a scripted true still needs a
    // component.
    if (windowShowing.has_value())
        return component != nullptr && *windowShowing;
    return JuceNativeFaceLayer::isNativeWindowShowing (component);
}

} // namespace zarvik::test
