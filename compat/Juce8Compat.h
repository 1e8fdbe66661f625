#pragma once

// Shapes of JUCE 8 that JUCE 7.0.5 lacks. Everything here disappears when the build moves to
// JUCE 8: each entry maps the JUCE 8 name onto what 7.0.5 offers.

#include <juce_core/juce_core.h>

#if JUCE_MAJOR_VERSION < 8
namespace zarvik::compat
{
// (entries are added next to the code that first needs them)
} // namespace zarvik::compat
#endif
