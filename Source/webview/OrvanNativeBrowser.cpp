#include "OrvanNativeBrowser.h"
#include "OrvanX11Focus.h"

#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>

// A click into the view moves the X keyboard focus into the view's helper window (the helper asks
// for it, JUCE gives it). A click back into the host does not bring it back: the host sees the
// focus still inside its own window and leaves it there, so the page would keep every key. This
// watches the desktop's clicks (raw button presses reach every client that asks) while the view
// holds the keyboard, and gives the keyboard to the window clicked outside the view, as a window
// manager would.
class OrvanNativeBrowser::KeyboardReturn
{
public:
    explicit KeyboardReturn (OrvanNativeBrowser& owner) : browser (owner)
    {
        display = XOpenDisplay (nullptr);
        if (display == nullptr)
            return;

        int firstEvent = 0, firstError = 0, major = 2, minor = 2;
        if (! XQueryExtension (display, "XInputExtension", &inputOpcode, &firstEvent, &firstError)
            || XIQueryVersion (display, &major, &minor) != Success)
        {
            XCloseDisplay (display);
            display = nullptr;
            return;
        }

        unsigned char bits[XIMaskLen (XI_LASTEVENT)] = {};
        XISetMask (bits, XI_RawButtonPress);
        XIEventMask mask { XIAllMasterDevices, (int) sizeof (bits), bits };
        XISelectEvents (display, DefaultRootWindow (display), &mask, 1);
        XFlush (display);

        juce::LinuxEventLoop::registerFdCallback (ConnectionNumber (display), [this] (int) { readEvents(); });
    }

    ~KeyboardReturn()
    {
        if (display != nullptr)
        {
            juce::LinuxEventLoop::unregisterFdCallback (ConnectionNumber (display));
            XCloseDisplay (display);
        }
    }

private:
    void readEvents()
    {
        bool clicked = false;
        while (XPending (display) > 0)
        {
            XEvent event;
            XNextEvent (display, &event);
            clicked |= event.xcookie.type == GenericEvent && event.xcookie.extension == inputOpcode
                       && event.xcookie.evtype == XI_RawButtonPress;
        }

        if (clicked)
            clickedSomewhere();
    }

    void clickedSomewhere()
    {
        if (! browser.hasKeyboardFocus (true))
            return;

        const auto root = DefaultRootWindow (display);
        Window pointerRoot = 0, child = 0;
        int rootX = 0, rootY = 0, x = 0, y = 0;
        unsigned int buttons = 0;
        if (! XQueryPointer (display, root, &pointerRoot, &child, &rootX, &rootY, &x, &y, &buttons))
            return;

        const auto at = juce::Desktop::getInstance().getDisplays().physicalToLogical (juce::Point<int> (rootX, rootY));
        if (browser.getScreenBounds().contains (at))
            return;

        if (keyboardIsInsideView())
        {
            XSetInputFocus (display, deepestWindowAt (root, child), RevertToParent, CurrentTime);
            XSync (display, False); // before JUCE asks the server where the focus is
        }

        browser.giveAwayKeyboardFocus();
    }

    bool keyboardIsInsideView() const
    {
        auto* peer = browser.getPeer();
        return peer != nullptr && orvanFocusIsWithin (display, (Window) peer->getNativeHandle());
    }

    Window deepestWindowAt (Window root, Window child) const
    {
        auto target = root;
        while (child != 0)
        {
            target = child;
            Window r = 0, next = 0;
            int rootX = 0, rootY = 0, x = 0, y = 0;
            unsigned int buttons = 0;
            if (! XQueryPointer (display, child, &r, &next, &rootX, &rootY, &x, &y, &buttons))
                break;
            child = next;
        }
        return target;
    }

    OrvanNativeBrowser& browser;
    Display* display = nullptr;
    int inputOpcode = 0;
};

OrvanNativeBrowser::OrvanNativeBrowser()
    : juce::WebBrowserComponent (Options{}.withKeepPageLoadedWhenBrowserIsHidden()),
      keyboardReturn (std::make_unique<KeyboardReturn> (*this))
{
}

OrvanNativeBrowser::~OrvanNativeBrowser() = default;

bool OrvanNativeBrowser::pageAboutToLoad (const juce::String& newURL)
{
    return onPageAboutToLoad == nullptr || onPageAboutToLoad (newURL);
}

void OrvanNativeBrowser::pageFinishedLoading (const juce::String& url)
{
    if (onPageFinished != nullptr)
        onPageFinished (url);
}

// The editor reports load failures through its own page-load guard; never show a generated error page.
bool OrvanNativeBrowser::pageLoadHadNetworkError (const juce::String&)
{
    return false;
}

// The page never opens windows of its own.
void OrvanNativeBrowser::newWindowAttemptingToLoad (const juce::String&)
{
}
