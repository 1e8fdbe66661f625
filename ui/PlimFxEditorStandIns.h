#pragma once

// Least stand-ins, under their real names, for the parts of the editor that later work builds:
// the link allow-list of the host function. Each is replaced by the real
// thing, and this file shrinks until it is gone.

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace zarvik
{
class ZarvikProcessor;
}

namespace zarvik::speech
{
class SpeechEngine;
}

namespace zarvik::ui
{
class UiContext;

} // namespace zarvik::ui
