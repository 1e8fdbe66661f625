#include "XWindowProbe.h"

#include <X11/Xlib.h>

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

} // namespace zarvik::test::xprobe
