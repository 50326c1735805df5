#pragma once

#include <X11/Xlib.h>

// Whether the X keyboard focus is on the window or on any window inside it.
inline bool orvanFocusIsWithin (Display* display, Window window)
{
    Window focus = 0;
    int revert = 0;
    XGetInputFocus (display, &focus, &revert);

    for (auto w = focus; w != 0 && w != PointerRoot;)
    {
        if (w == window)
            return true;

        Window root = 0, parent = 0, *children = nullptr;
        unsigned int count = 0;
        if (! XQueryTree (display, w, &root, &parent, &children, &count))
            return false;
        if (children != nullptr)
            XFree (children);
        w = (parent == root ? 0 : parent);
    }
    return false;
}
