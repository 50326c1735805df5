#include "ForeignHost.h"

#include <juce_events/juce_events.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

struct ForeignHost::Connection
{
    Display* display = nullptr;
    Window window = 0;
    std::string typed;

    bool focusIsInside() const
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

    void readEvents()
    {
        while (XPending (display) > 0)
        {
            XEvent e;
            XNextEvent (display, &e);
            if (e.type == ButtonPress && ! focusIsInside())
                XSetInputFocus (display, window, RevertToParent, CurrentTime);
            else if (e.type == KeyPress)
            {
                char text[16] = {};
                const auto n = XLookupString (&e.xkey, text, sizeof (text), nullptr, nullptr);
                typed.append (text, (size_t) std::max (0, n));
            }
        }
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
    XSync (c.display, False);
    juce::LinuxEventLoop::registerFdCallback (ConnectionNumber (c.display), [this] (int) { connection->readEvents(); });
}

ForeignHost::~ForeignHost()
{
    juce::LinuxEventLoop::unregisterFdCallback (ConnectionNumber (connection->display));
    XDestroyWindow (connection->display, connection->window);
    XCloseDisplay (connection->display);
}

void* ForeignHost::windowHandle() const { return (void*) connection->window; }
const std::string& ForeignHost::typed() const { return connection->typed; }
