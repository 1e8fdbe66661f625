#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace zarvik::host
{

/** A hosted plug-in's editor in a desktop window of its own. Closing it only hides it: the rack
    owns it and deletes it when the slot's plug-in goes. */
class HostedWindow final : public juce::DocumentWindow
{
public:
    HostedWindow (const juce::String& title, juce::Colour background, int buttons);

    void closeButtonPressed() override;
};

} // namespace zarvik::host
