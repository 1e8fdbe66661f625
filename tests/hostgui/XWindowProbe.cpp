/*
 * Answers test questions about windows and pixels by asking the X server directly. Each entry
 * point opens its own display connection and closes it before returning, so calls share no state
 * and windows are named by plain ids. Failed requests are meant to come back as zero or null,
 * which relies on an X error handler that does not end the process.
 */
#include "XWindowProbe.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace zarvik::test::xprobe
{

int stackIndex (unsigned long window)
{
    Display* display = XOpenDisplay (nullptr);
    if (display == nullptr)
        return -1;
    Window root = 0, parent = 0, *children = nullptr;
    unsigned int n = 0;
    int found = -1;
    if (XQueryTree (display, DefaultRootWindow (display), &root, &parent, &children, &n) != 0)
    {
        for (unsigned int i = 0; i < n; ++i)
            if (children[i] == (Window) window)
                found = (int) i;
        if (children != nullptr)
            XFree (children);
    }
    XCloseDisplay (display);
    return found;
}

namespace
{
// Walks the tree depth first, adding a window before its children. One that is not viewable is
// skipped with its whole subtree, and so is one that vanished since the query.
void collectMapped (Display* display, Window top, Window parentWindow, std::vector<Rect>& found)
{
    Window root = 0, parent = 0, *children = nullptr;
    unsigned int n = 0;
    if (XQueryTree (display, parentWindow, &root, &parent, &children, &n) == 0)
        return;
    for (unsigned int i = 0; i < n; ++i)
    {
        XWindowAttributes attributes;
        if (XGetWindowAttributes (display, children[i], &attributes) == 0 || attributes.map_state != IsViewable)
            continue;
        int x = 0, y = 0;
        Window child = 0;
        // Attribute positions are relative to the direct parent, so the window's own origin is
        // translated into top's coordinates instead.
        XTranslateCoordinates (display, children[i], top, 0, 0, &x, &y, &child);
        found.push_back ({ x, y, attributes.width, attributes.height });
        collectMapped (display, top, children[i], found);
    }
    if (children != nullptr)
        XFree (children);
}
} // namespace

std::vector<Rect> mappedDescendants (unsigned long top)
{
    std::vector<Rect> found;
    Display* display = XOpenDisplay (nullptr);
    if (display == nullptr)
        return found;
    XSync (display, False);
    collectMapped (display, (Window) top, (Window) top, found);
    XCloseDisplay (display);
    return found;
}

std::vector<unsigned int> grabScreen (int x, int y, int width, int height)
{
    std::vector<unsigned int> pixels;
    Display* display = XOpenDisplay (nullptr);
    if (display == nullptr || width <= 0 || height <= 0)
    {
        if (display != nullptr)
            XCloseDisplay (display);
        return pixels;
    }
    XSync (display, False);
    if (XImage* image = XGetImage (display, DefaultRootWindow (display), x, y, (unsigned int) width, (unsigned int) height, AllPlanes, ZPixmap))
    {
        pixels.reserve ((size_t) width * (size_t) height);
        // Pixels go in row by row, so (column, row) lands at row * width + column.
        for (int row = 0; row < height; ++row)
            for (int column = 0; column < width; ++column)
                pixels.push_back ((unsigned int) (XGetPixel (image, column, row) & 0xffffffUL));
        XDestroyImage (image);
    }
    XCloseDisplay (display);
    return pixels;
}

} // namespace zarvik::test::xprobe
