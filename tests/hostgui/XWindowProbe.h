#pragma once

// What a test asks of the X server directly, kept apart from JUCE: Xlib's macros clash with
// JUCE's names in a unity build, so only plain types cross this header.
#include <vector>

namespace zarvik::test::xprobe
{

/** The window's position among the root's children, bottom first; -1 when not found. */
int stackIndex (unsigned long window);

/** A window's rectangle: x, y, width, height. */
struct Rect
{
    int x = 0, y = 0, width = 0, height = 0;
};

/** Every mapped window below `top`, in `top`'s coordinates. */
std::vector<Rect> mappedDescendants (unsigned long top);

/** The root window's pixels (0xRRGGBB, row by row) in a rectangle of the screen; empty when the
    display or the rectangle cannot be read. */
std::vector<unsigned int> grabScreen (int x, int y, int width, int height);

} // namespace zarvik::test::xprobe
