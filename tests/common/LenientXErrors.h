#pragma once

#include <X11/Xlib.h>

#include <cstdio>
#include <set>
#include <tuple>

namespace orvantest
{
// Xvfb has no window manager, so some of JUCE's window requests (focus, stacking, properties of
// windows another client just destroyed) fail harmlessly. Xlib's default handler would end the
// whole test process on the first of them; this one reports and carries on. A plug-in may install
// its own handler while loaded, so hosts call this again after loading or unloading one.
inline int reportXError (Display* display, XErrorEvent* e)
{
    // each kind once: some requests fail on every window a toolkit makes
    static std::set<std::tuple<int, int, int>> seen;
    if (! seen.insert ({ e->error_code, e->request_code, e->minor_code }).second)
        return 0;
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
