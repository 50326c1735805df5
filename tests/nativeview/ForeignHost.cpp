/*
 * Provides a bare X11 window on its own display connection, driven from JUCE's event loop through
 * that connection's descriptor. On a click it takes the focus only when the focus is not already
 * within the window, and it appends every key press it receives to a string.
 */
#include "ForeignHost.h"

#include <juce_events/juce_events.h>

#include "webview/OrvanX11Focus.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

struct ForeignHost::Connection
{
    Display* display = nullptr;
    Window window = 0;
    std::string typed;

    // Drains every pending event at once, since the descriptor callback fires only when new data
    // arrives.
    void readEvents()
    {
        while (XPending (display) > 0)
        {
            XEvent e;
            XNextEvent (display, &e);
            if (e.type == ButtonPress && ! orvanFocusIsWithin (display, window))
                XSetInputFocus (display, window, RevertToParent, CurrentTime);
            else if (e.type == KeyPress)
            {
                char text[16] = {};
                const auto n = XLookupString (&e.xkey, text, sizeof (text), nullptr, nullptr);
                // A negative length is treated as no text.
                typed.append (text, (size_t) std::max (0, n));
            }
        }
        // Flushes any focus request made above.
        XFlush (display);
    }
};

ForeignHost::ForeignHost (juce::Rectangle<int> area) : connection (std::make_unique<Connection>())
{
    auto& c = *connection;
    c.display = XOpenDisplay (nullptr);
    c.window = XCreateSimpleWindow (c.display, DefaultRootWindow (c.display), area.getX(), area.getY(),
                                    (unsigned int) area.getWidth(), (unsigned int) area.getHeight(), 0, 0, 0x808080);
    XSelectInput (c.display, c.window, ButtonPressMask | KeyPressMask);
    XMapWindow (c.display, c.window);
    // Syncs so the window exists on the server before its handle is used.
    XSync (c.display, False);
    juce::LinuxEventLoop::registerFdCallback (ConnectionNumber (c.display), [this] (int) { connection->readEvents(); });
}

ForeignHost::~ForeignHost()
{
    // The callback is removed before the display is closed, so it never reads a closed connection.
    juce::LinuxEventLoop::unregisterFdCallback (ConnectionNumber (connection->display));
    XDestroyWindow (connection->display, connection->window);
    XCloseDisplay (connection->display);
}

void* ForeignHost::windowHandle() const { return (void*) connection->window; }
const std::string& ForeignHost::typed() const { return connection->typed; }
