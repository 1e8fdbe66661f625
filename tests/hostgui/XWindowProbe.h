#pragma once

// What a test asks of the X server directly, kept apart from JUCE: Xlib's macros clash with
// JUCE's names in a unity build, so only plain types cross this header.
namespace zarvik::test::xprobe
{

/** The window's position among the root's children, bottom first; -1 when not found. */
int stackIndex (unsigned long window);

} // namespace zarvik::test::xprobe
