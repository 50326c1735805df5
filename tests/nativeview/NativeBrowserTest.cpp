#include "webview/OrvanNativeBrowser.h"

#include "DesktopDriver.h"
#include "ForeignHost.h"
#include "ProcessProbe.h"
#include "ViewChecks.h"

#include <gtest/gtest.h>

using namespace orvantest;

namespace
{
constexpr auto pageColour = "#1d6a96";
constexpr int loadTimeoutMs = 30000;

// The page tells the test what it holds by asking to navigate to orvan-test: addresses,
// which the view reports and the test refuses.
const char* const fixturePage = R"html(<!doctype html>
<html><body style="margin:0;background:#1d6a96">
<input id="field" autocomplete="off" style="position:absolute;left:20px;top:20px;width:300px;height:30px"
       oninput="location.href = 'orvan-test:value/' + encodeURIComponent(this.value)">
<script>window.addEventListener('load', () => { location.href = 'orvan-test:loaded'; });</script>
</body></html>)html";

juce::File fixtureFile()
{
    auto f = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("fixture.html");
    if (! f.existsAsFile())
        f.replaceWithText (fixturePage);
    return f;
}

// A desktop window holding the web view under a text field of the host's own.
class ViewWindow : public juce::Component
{
public:
    static constexpr int hostFieldHeight = 40;

    explicit ViewWindow (void* hostWindow = nullptr)
    {
        browser.onPageAboutToLoad = [this] (const juce::String& url)
        {
            if (! url.startsWith ("orvan-test:"))
                return true;
            const auto message = url.fromFirstOccurrenceOf ("orvan-test:", false, false);
            if (message == "loaded")
                loaded = true;
            else if (message.startsWith ("value/"))
                pageValue = juce::URL::removeEscapeChars (message.fromFirstOccurrenceOf ("value/", false, false));
            return false;
        };
        browser.onPageFinished = [this] (const juce::String& url) { finishedUrls.add (url); };

        addAndMakeVisible (hostField);
        addAndMakeVisible (browser);
        if (hostWindow != nullptr)
            setBounds (30, 60, 640, 420); // inside the host's window
        else
            setBounds (40, 40, 640, 420);
        addToDesktop (hostWindow != nullptr ? 0 : juce::ComponentPeer::windowAppearsOnTaskbar, hostWindow);
        setVisible (true);
    }

    void resized() override
    {
        auto r = getLocalBounds();
        hostField.setBounds (r.removeFromTop (hostFieldHeight).reduced (4));
        browser.setBounds (r);
    }

    bool openFixture()
    {
        browser.goToURL (juce::URL (fixtureFile()).toString (false));
        return pumpUntil ([this] { return loaded; }, loadTimeoutMs);
    }

    juce::Point<int> pageFieldCentre() const { return browser.getScreenPosition() + juce::Point<int> (170, 35); }
    juce::Point<int> hostFieldCentre() const { return hostField.getScreenBounds().getCentre(); }

    OrvanNativeBrowser browser;
    juce::TextEditor hostField;
    bool loaded = false;
    juce::String pageValue;
    juce::StringArray finishedUrls;
};

TEST (NativeBrowser, ReportsLoadsAndLetsTheOwnerRefuseNavigations)
{
    const auto constructed = juce::Time::getMillisecondCounterHiRes();
    ViewWindow window;
    ASSERT_TRUE (window.openFixture()) << "the fixture page never loaded";
    std::printf ("view constructed to page loaded: %.0f ms\n", juce::Time::getMillisecondCounterHiRes() - constructed);
    ASSERT_TRUE (pumpUntil ([&] { return window.finishedUrls.size() > 0; }, loadTimeoutMs));
    // the refused orvan-test: navigation never replaced the page
    pumpFor (300);
    window.finishedUrls.removeString ("about:blank"); // the helper's start page
    EXPECT_EQ (window.finishedUrls.joinIntoString (" "), juce::URL (fixtureFile()).toString (false));
}

TEST (NativeBrowser, ShowsThePage)
{
    ViewWindow window;
    ASSERT_TRUE (window.openFixture());
    pumpFor (500);
    const auto png = juce::File::getSpecialLocation (juce::File::tempDirectory).getParentDirectory()
                         .getParentDirectory().getChildFile ("native-view.png");
    // the field and the host's row aside, the view shows the page's colour
    const auto share = colourShare (window.browser.getScreenBounds(), pageColour, png);
    EXPECT_GT (share, 0.8) << "capture: " << png.getFullPathName();
}

// The test's own message loop wakes every millisecond (a host's would sleep): that share is
// measured first, without a view, and taken off.
TEST (NativeBrowser, IdleViewUsesNoProcessor)
{
    constexpr int idleMs = 3000;
    const auto loopAlone = loadWhilePumping ([] { return cpuSeconds (getpid()); }, idleMs);

    const auto earlierChildren = childProcesses();
    ViewWindow window;
    ASSERT_TRUE (window.openFixture());
    pumpFor (1000);
    const auto children = newChildProcesses (earlierChildren);
    ASSERT_EQ (children.size(), 1u) << "one helper process per view: " << describeProcesses (children);

    // the helper and the web engine's processes it started
    const auto helper = loadWhilePumping ([pid = children[0]] { return processTreeCpuSeconds (pid); }, idleMs);
    const auto withView = loadWhilePumping ([] { return cpuSeconds (getpid()); }, idleMs);

    std::printf ("idle view: host process %.1f %% of a core (%.1f %% with the test's loop alone), helper %.1f %%\n",
                 withView * 100, loopAlone * 100, helper * 100);
    EXPECT_LT (withView - loopAlone, 0.03);
    EXPECT_LT (helper, 0.02);
}

TEST (NativeBrowser, ClosingLeavesNoProcessThreadOrDescriptorBehind)
{
    checkClosingTenTimesLeavesNothingBehind (
        []
        {
            ViewWindow window;
            return window.openFixture();
        },
        200);
}

TypingTarget pageField (ViewWindow& view)
{
    return { [&view] { return view.pageFieldCentre(); }, [&view] { return view.pageValue; } };
}

TEST (NativeBrowser, KeyboardFollowsTheClicksWithinOneWindow)
{
    ViewWindow window;
    ASSERT_TRUE (window.openFixture());
    checkKeyboardFollowsClicks (pageField (window), { [&] { return window.hostFieldCentre(); }, [&] { return window.hostField.getText(); } });
}

// The plug-in case: the view's window lives inside a window of another program, which believes it
// still has the keyboard whenever the focus is anywhere inside its window.
TEST (NativeBrowser, KeyboardFollowsTheClicksInsideAForeignHostWindow)
{
    const juce::Rectangle<int> hostArea (40, 40, 700, 520);
    ForeignHost host (hostArea);
    ViewWindow window (host.windowHandle());
    ASSERT_TRUE (window.openFixture());
    checkKeyboardFollowsClicks (pageField (window), { [&] { return hostArea.getPosition() + juce::Point<int> (10, 10); },
                                                      [&] { return juce::String (host.typed()); } });
}
} // namespace
