#pragma once

#include "OrvanLoopbackServer.h"

#include <juce_gui_extra/juce_gui_extra.h>

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

class OrvanNativeBrowser;

// The editor's page view: the platform web view showing a page that a private loopback
// server provides, with the bridge script put into the page, events from the page
// delivered on the message thread in order, and statements evaluated in the page.
class OrvanWebView : public juce::Component,
                     private juce::AsyncUpdater
{
public:
    enum class Display
    {
        nativeView,   // the platform web view shows the page
        serverOnly    // no view of its own: another browser opens getRootAddress()
    };

    using ResourceProvider = std::function<std::optional<OrvanLoopbackServer::Resource> (const juce::String& path)>;
    using EventListener = std::function<void (const juce::var& payload)>;

    struct Options
    {
        // Called on server threads, as are `log` calls.
        ResourceProvider resourceProvider;
        std::function<void (const juce::String& line)> log;
        std::map<juce::String, EventListener> eventListeners;
        Display display = Display::nativeView;
    };

    explicit OrvanWebView (Options options);
    ~OrvanWebView() override;

    // "http://127.0.0.1:<port>/<token>/"; empty when the server could not start.
    juce::String getRootAddress() const;
    void goToURL (const juce::String& url);
    // Fire-and-forget: the result is not reported.
    void evaluateJavascript (const juce::String& statement);

    // An http(s) address outside this view's own root opens in the system browser.
    static bool isExternal (const juce::String& url, const juce::String& rootAddress);
    bool isExternal (const juce::String& url) const { return isExternal (url, getRootAddress()); }

    // The root address with its token blanked, for log lines.
    juce::String redacted (const juce::String& text) const;

    std::function<void (const juce::String& url)> onExternalLink;
    std::function<bool (const juce::String& url)> onPageLoad;

    // Navigation policy, as the platform view asks.
    bool pageAboutToLoad (const juce::String& url);
    void newWindowAttemptingToLoad (const juce::String& url);

    void resized() override;

private:
    class Browser;

    std::optional<OrvanLoopbackServer::Resource> serve (const std::string& path) const;
    void handleAsyncUpdate() override;
    void deliver (const std::string& body);
    void openExternally (const juce::String& url);

    const Options options;
    std::mutex inboxLock;
    std::vector<std::string> inbox;
    std::unique_ptr<OrvanLoopbackServer> server;
    std::unique_ptr<Browser> browser;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OrvanWebView)
};
