#include <X11/Xlib.h>

namespace
{
// A plug-in leaves X error handling to its host, and JUCE installs its own handler only in a
// stand-alone application. Xlib's default handler ends the process on any error, such as a
// property asked of a window manager that the virtual X server does not run.
int ignoreXError (Display*, XErrorEvent*)
{
    return 0;
}

const bool installed = [] { XSetErrorHandler (ignoreXError); return true; }();
} // namespace
