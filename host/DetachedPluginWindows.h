#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

namespace zarvik::host
{
class HostedRack;

/** A detached plug-in editor's window. Its close button never deletes the window from inside
    its own handler: `onClose` is posted and runs a message later. */
class PlainPluginWindow final : public juce::DocumentWindow
{
public:
    PlainPluginWindow (const juce::String& title, juce::Colour background, int buttons);
    ~PlainPluginWindow() override;

    void closeButtonPressed() override;

    std::function<void()> onClose;
};

/** One Zuri editor's floating window for a hosted plug-in's editor, used when the editor cannot
    fit its spot or the page asks for it. At most one window is open at a time; it closes when
    its slot's plug-in changes. */
class DetachedPluginWindows
{
public:
    explicit DetachedPluginWindows (HostedRack& rack);
    ~DetachedPluginWindows();

    /** Opens (or shows again) the slot's editor in the window, centred on `near` (a screen
        rectangle) and kept inside the display's user area; false without a plug-in or editor. */
    bool open (int slot, juce::Rectangle<int> near);
    /** Closes the window, if any, and logs `reason`. */
    void close (const juce::String& reason);

    /** Makes the window's content instead of the plug-in's editor when set (left empty by the
        system). */
    std::function<std::unique_ptr<juce::Component> (int slot)> editorFactory;
    /** Whether the open window shows a component of `editorFactory`. */
    bool customEditor = false;
    juce::Rectangle<int> placed, screenArea;

    PlainPluginWindow* getWindow() const noexcept { return window.get(); }
    int getWindowSlot() const noexcept { return windowSlot; }

private:
    HostedRack& rack;
    std::unique_ptr<PlainPluginWindow> window;
    int windowSlot = -1;
    /** Posted close clicks hold this weakly, so that one arriving after the manager has gone
        does nothing. */
    std::shared_ptr<DetachedPluginWindows*> self;

    JUCE_DECLARE_NON_COPYABLE (DetachedPluginWindows)
};

} // namespace zarvik::host
