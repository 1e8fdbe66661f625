/*
 * Shows a hosted plug-in's editor in a floating desktop window. `open` brings the window back if
 * it already belongs to the slot. Otherwise it closes the old one, takes content from the factory
 * or the rack, and places it near the given rectangle within the display. `close` serves the slot
 * listener, the title bar button and the destructor alike. The rack is held by reference and has
 * to outlive this object.
 */
#include "host/DetachedPluginWindows.h"

#include "host/HostEventLog.h"
#include "host/HostedRack.h"
#include "host/NativeFace.h"

namespace zarvik::host
{
namespace detachedwindows
{
juce::String rectText (juce::Rectangle<int> r)
{
    return juce::String (r.getX()) + " " + juce::String (r.getY()) + " " + juce::String (r.getWidth()) + " " + juce::String (r.getHeight());
}

/** The user area of the display that holds `near` (or the point area at the origin without a
    usable `near`); a fixed 1440 x 900 area when there is no display information. */
juce::Rectangle<int> userAreaFor (juce::Rectangle<int> near)
{
    const auto probe = near.getWidth() > 0 && near.getHeight() > 0 ? near : juce::Rectangle<int> (0, 0, 10, 10);
    if (auto* display = juce::Desktop::getInstance().getDisplays().getDisplayForRect (probe))
        return display->userArea;
    return { 0, 0, 1440, 900 };
}

/** Room for the window's title bar. */
constexpr int titleBarHeight = 28;
} // namespace detachedwindows

//==============================================================================
PlainPluginWindow::PlainPluginWindow (const juce::String& title, juce::Colour background, int buttons)
    : juce::DocumentWindow (title, background, buttons, false)
{
}

PlainPluginWindow::~PlainPluginWindow()
{
    onClose = nullptr;
}

void PlainPluginWindow::closeButtonPressed()
{
    // The message carries its own copy of the callback, so it remains callable even if the window
    // is destroyed before the message runs.
    if (onClose)
        juce::MessageManager::callAsync ([call = onClose] { call(); });
}

//==============================================================================
DetachedPluginWindows::DetachedPluginWindows (HostedRack& rackIn)
    : rack (rackIn), self (std::make_shared<DetachedPluginWindows*> (this))
{
    rack.addSlotListener (this, [this] (int slot)
    {
        if (slot == windowSlot)
            close ("its plugin changed (preset load / swap / remove)");
    });
}

DetachedPluginWindows::~DetachedPluginWindows()
{
    // The listener goes first, so no slot change can call back into an object that is being taken
    // apart.
    rack.removeSlotListener (this);
    close ("Zuri editor closed");
    self.reset();
}

bool DetachedPluginWindows::open (int slot, juce::Rectangle<int> near)
{
    // The window keeps its position and content here; `near` matters only when a window is made.
    if (window != nullptr && windowSlot == slot)
    {
        if (window->isMinimised())
            window->setMinimised (false);
        if (! window->isOnDesktop())
            window->addToDesktop();
        window->setVisible (true);
        makeWindowFloating (window.get());
        window->toFront (true);
        logHostEvent ("plugin window shown again: slot " + juce::String (slot) + " at " + detachedwindows::rectText (window->getBounds()));
        return true;
    }

    // The old window goes before the slot is checked, so a request for an empty slot also ends
    // with no window open.
    close ("another plugin opened");
    auto* instance = rack.slotInstance (slot);
    if (instance == nullptr)
        return false;
    const auto name = instance->getName();

    customEditor = false;
    std::unique_ptr<juce::Component> content;
    // A factory may return null for a slot it does not handle; the plug-in's own editor is then
    // used.
    if (editorFactory)
        content = editorFactory (slot);
    if (content != nullptr)
        customEditor = true;
    else
        content = rack.createSlotEditor (slot);
    if (content == nullptr)
    {
        logHostEvent ("plugin window: " + name + " has no editor");
        return false;
    }
    const int ew = content->getWidth(), eh = content->getHeight();

    auto made = std::make_unique<PlainPluginWindow> (name, juce::Colours::black,
                                                     juce::DocumentWindow::minimiseButton | juce::DocumentWindow::closeButton);
    made->onClose = [weak = std::weak_ptr<DetachedPluginWindows*> (self), slot, which = made.get()]
    {
        // A late click on a window that another window has replaced since closes nothing, even
        // when the newer window shows the same slot. The window is only compared, never used.
        const auto owner = weak.lock();
        if (owner != nullptr && (*owner)->windowSlot == slot && (*owner)->window.get() == which)
            (*owner)->close ("close button");
    };
    window = std::move (made);
    windowSlot = slot;

    // The cast has to precede `release()`, which leaves `content` null. Factory content that is no
    // `AudioProcessorEditor` gets a window of fixed size.
    auto* pluginEditor = dynamic_cast<juce::AudioProcessorEditor*> (content.get());
    window->setUsingNativeTitleBar (true);
    window->setResizable (pluginEditor != nullptr && pluginEditor->isResizable(), false);
    window->setContentOwned (content.release(), true);

    const auto area = detachedwindows::userAreaFor (near);
    // The title bar takes its share of the height: on a 1440 x 900 area, a 1600 x 1000 editor is
    // cut to 1440 x 872. The lower limits of 100 and 80 keep the content usable on a tiny area.
    if (ew > area.getWidth() || eh > area.getHeight() - detachedwindows::titleBarHeight)
        window->setContentComponentSize (std::max (100, std::min (ew, area.getWidth())),
                                         std::max (80, std::min (eh, area.getHeight() - detachedwindows::titleBarHeight)));

    const int w = window->getWidth(), h = window->getHeight();
    const auto centre = near.getWidth() > 0 && near.getHeight() > 0 ? near.getCentre() : area.getCentre();
    // Centres on the target, then pulls the window inside the area. With an area from 0 to 1440, a
    // width of 400 and a centre at 1400, x would be 1200 and is limited to 1040. `std::max` keeps
    // the upper limit from falling below the lower one when the window is larger than the area.
    const int x = juce::jlimit (area.getX(), area.getX() + std::max (0, area.getWidth() - w), centre.x - w / 2);
    const int y = juce::jlimit (area.getY(), area.getY() + std::max (0, area.getHeight() - h), centre.y - h / 2);
    placed = { x, y, std::min (w, area.getWidth()), std::min (h, area.getHeight()) };
    screenArea = area;

    // Bounds are set before the window joins the desktop, so it appears in its final place.
    window->setBounds (placed);
    window->addToDesktop();
    window->setVisible (true);
    makeWindowFloating (window.get());
    window->toFront (true);

    logHostEvent ("plugin window opened: slot " + juce::String (slot) + " " + name + " " + juce::String (ew) + "x" + juce::String (eh) + " at "
                  + detachedwindows::rectText (window->getBounds()) + " (screen " + detachedwindows::rectText (area) + ")");
    return true;
}

void DetachedPluginWindows::close (const juce::String& reason)
{
    if (window == nullptr)
        return;
    // Logged before the reset, since the text needs the slot number. A call without a window
    // returns above and logs nothing.
    logHostEvent ("plugin window closed: slot " + juce::String (windowSlot) + " (" + reason + ")");
    window.reset();
    windowSlot = -1;
}

} // namespace zarvik::host
