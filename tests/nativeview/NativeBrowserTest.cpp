#include "webview/OrvanNativeBrowser.h"

#include "DesktopDriver.h"
#include "ProcessProbe.h"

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

    ViewWindow()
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
        setBounds (40, 40, 640, 420);
        addToDesktop (juce::ComponentPeer::windowAppearsOnTaskbar);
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
    ViewWindow window;
    ASSERT_TRUE (window.openFixture()) << "the fixture page never loaded";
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

TEST (NativeBrowser, IdleViewUsesNoProcessor)
{
    ViewWindow window;
    ASSERT_TRUE (window.openFixture());
    pumpFor (1000);

    const auto children = childProcesses();
    ASSERT_EQ (children.size(), 1u) << "one helper process per view";
    const auto selfBefore = cpuSeconds (getpid()), helperBefore = cpuSeconds (children[0]);
    const auto start = juce::Time::getMillisecondCounterHiRes();
    pumpFor (3000);
    const auto seconds = (juce::Time::getMillisecondCounterHiRes() - start) / 1000.0;

    const auto selfLoad = (cpuSeconds (getpid()) - selfBefore) / seconds;
    const auto helperLoad = (cpuSeconds (children[0]) - helperBefore) / seconds;
    std::printf ("idle view: host process %.1f %% of a core, helper %.1f %%\n", selfLoad * 100, helperLoad * 100);
    EXPECT_LT (selfLoad, 0.05);
    EXPECT_LT (helperLoad, 0.05);
}

TEST (NativeBrowser, ClosingLeavesNoProcessThreadOrDescriptorBehind)
{
    const auto sigpipe = sigpipeHandler();
    // the first view creates the process-wide things (X connection, library handles) once
    {
        ViewWindow window;
        ASSERT_TRUE (window.openFixture());
    }
    pumpFor (200);
    const auto fds = openDescriptors(), threads = threadCount();

    for (int i = 0; i < 10; ++i)
    {
        ViewWindow window;
        ASSERT_TRUE (window.openFixture()) << "view " << i;
    }
    pumpFor (200);

    EXPECT_EQ (openDescriptors(), fds);
    EXPECT_EQ (threadCount(), threads);
    EXPECT_TRUE (childProcesses().empty());
    EXPECT_EQ (sigpipeHandler(), sigpipe);
}

TEST (NativeBrowser, KeyboardFollowsTheClicks)
{
    ViewWindow window;
    ASSERT_TRUE (window.openFixture());

    // the host has the keyboard, as after any click into it
    clickAt (window.hostFieldCentre());
    pumpFor (300);
    typeText ("ab");
    ASSERT_TRUE (pumpUntil ([&] { return window.hostField.getText() == "ab"; }, 3000)) << window.hostField.getText();

    clickAt (window.pageFieldCentre());
    pumpFor (500);
    typeText ("xyz");
    EXPECT_TRUE (pumpUntil ([&] { return window.pageValue == "xyz"; }, 3000)) << "page field holds '" << window.pageValue << "'";
    EXPECT_EQ (window.hostField.getText(), "ab");

    clickAt (window.hostFieldCentre());
    pumpFor (300);
    typeText ("cd");
    EXPECT_TRUE (pumpUntil ([&] { return window.hostField.getText() == "abcd"; }, 3000)) << window.hostField.getText();
    EXPECT_EQ (window.pageValue, "xyz");

    clickAt (window.pageFieldCentre());
    pumpFor (500);
    typeText ("w");
    EXPECT_TRUE (pumpUntil ([&] { return window.pageValue == "xyzw"; }, 3000)) << "page field holds '" << window.pageValue << "'";
}
} // namespace
