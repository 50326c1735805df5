#pragma once

#include <X11/Xlib.h>

#include <cstdio>

namespace orvantest
{
// Xvfb has no window manager, so some of JUCE's window requests (focus, stacking, properties of
// windows another client just destroyed) fail harmlessly. Xlib's default handler would end the
// whole test process on the first of them; this one reports and carries on. A plug-in may install
// its own handler while loaded, so hosts call this again after loading or unloading one.
inline int reportXError (Display* display, XErrorEvent* e)
{
    char text[128] = {};
    XGetErrorText (display, e->error_code, text, sizeof (text));
    std::fprintf (stderr, "X error ignored: %s (request %d.%d)\n", text, (int) e->request_code, (int) e->minor_code);
    return 0;
}

inline void installLenientXErrorHandler()
{
    XSetErrorHandler (reportXError);
}
} // namespace orvantest
