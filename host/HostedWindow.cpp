/*
 * Routes the title bar's close button to setVisible, so the window object outlives the click.
 */
#include "host/HostedWindow.h"

namespace zarvik::host
{

HostedWindow::HostedWindow (const juce::String& title, juce::Colour background, int buttons)
    : juce::DocumentWindow (title, background, buttons, true)
{
}

void HostedWindow::closeButtonPressed()
{
    setVisible (false);
}

} // namespace zarvik::host
