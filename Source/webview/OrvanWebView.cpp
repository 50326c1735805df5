/*
 * Shows a page served by a private OrvanLoopbackServer, optionally inside a native browser child,
 * and links it to the editor. The server's threads call serve for each resource, which puts the
 * bridge script ahead of any HTML. They also push each event post body into the locked inbox and
 * call triggerAsyncUpdate. handleAsyncUpdate then drains the inbox on the message thread in
 * arrival order, and deliver hands each event's payload to its named listener. Navigations and
 * new-window requests for an outside http(s) address open in the system browser instead.
 */
#include "OrvanWebView.h"

#include "OrvanBridgeRules.h"
#include "OrvanBridgeScript.h"
#include "OrvanNativeBrowser.h"
#include "OrvanPageResources.h"

// Routes the platform view's navigation questions to the owning OrvanWebView, so one policy covers
// both loads and new windows.
class OrvanWebView::Browser : public OrvanNativeBrowser
{
public:
    explicit Browser (OrvanWebView& v) : view (v)
    {
        onPageAboutToLoad = [this] (const juce::String& url) { return view.pageAboutToLoad (url); };
    }

    void newWindowAttemptingToLoad (const juce::String& url) override { view.newWindowAttemptingToLoad (url); }

private:
    OrvanWebView& view;
};

OrvanWebView::OrvanWebView (Options o) : options (std::move (o))
{
    OrvanLoopbackServer::Callbacks callbacks;
    callbacks.resource = [this] (const std::string& path) { return serve (path); };
    callbacks.events = [this] (const std::string& body)
    {
        {
            std::lock_guard<std::mutex> lock (inboxLock);
            inbox.push_back (body);
        }
        triggerAsyncUpdate();
    };
    callbacks.log = [this] (const std::string& line)
    {
        if (options.log)
            options.log (juce::String::fromUTF8 (line.c_str(), (int) line.size()));
    };
    // The browser forks its helper process before the server starts its threads: a fork while
    // another thread is inside the allocator can leave the helper waiting on a lock for ever
    // (the address sanitizer's allocator has no fork handlers).
    if (options.display == Display::nativeView)
    {
        browser = std::make_unique<Browser> (*this);
        addAndMakeVisible (*browser);
    }

    server = std::make_unique<OrvanLoopbackServer> (std::move (callbacks));
}

OrvanWebView::~OrvanWebView()
{
    // The page goes first, then the server threads, so nothing calls back into a half-destroyed view.
    browser.reset();
    // The server stops first, so no server thread can trigger another update after the pending one
    // is cancelled.
    server->stop();
    cancelPendingUpdate();
}

juce::String OrvanWebView::getRootAddress() const
{
    return server->isRunning() ? juce::String (server->getRootAddress()) : juce::String();
}

void OrvanWebView::goToURL (const juce::String& url)
{
    if (browser != nullptr)
        browser->goToURL (url);
}

void OrvanWebView::evaluateJavascript (const juce::String& statement)
{
    // Queued on the server and written to whichever page stream is current; with no page reading,
    // it waits in that queue.
    server->evaluate (statement.toStdString());
}

bool OrvanWebView::isExternal (const juce::String& url, const juce::String& rootAddress)
{
    const bool web = url.startsWithIgnoreCase ("https://") || url.startsWithIgnoreCase ("http://");
    return web && ! (rootAddress.isNotEmpty() && url.startsWith (rootAddress));
}

juce::String OrvanWebView::redacted (const juce::String& text) const
{
    const auto& token = server->getToken();
    // An empty token leaves the text as it is instead of replacing an empty string.
    return token.empty() ? text : text.replace (juce::String (token), "<token>");
}

void OrvanWebView::openExternally (const juce::String& url)
{
    juce::URL (url).launchInDefaultBrowser();
    if (onExternalLink)
        onExternalLink (url);
}

bool OrvanWebView::pageAboutToLoad (const juce::String& url)
{
    if (isExternal (url))
    {
        openExternally (url);
        return false;
    }
    // Outside addresses never load in the view; the rest go to onPageLoad, and they load when it
    // is unset.
    return onPageLoad ? onPageLoad (url) : true;
}

void OrvanWebView::newWindowAttemptingToLoad (const juce::String& url)
{
    if (isExternal (url))
        openExternally (url);
}

void OrvanWebView::resized()
{
    if (browser != nullptr)
        browser->setBounds (getLocalBounds());
}

std::optional<OrvanLoopbackServer::Resource> OrvanWebView::serve (const std::string& path) const
{
    if (! options.resourceProvider)
        return std::nullopt;
    auto found = options.resourceProvider (juce::String::fromUTF8 (path.c_str(), (int) path.size()));
    if (found && found->mimeType == "text/html")
    {
        // HTML may come borrowed (data and size) or owned (ownedData). Either way it is rebuilt as
        // owned bytes with the bridge script first, and data is cleared so the server takes the
        // copying path for ownedData.
        const char* bytes = found->data != nullptr ? found->data : found->ownedData.data();
        const std::size_t size = found->data != nullptr ? found->size : found->ownedData.size();
        found->ownedData = OrvanPageResources::withScriptFirst (bytes, size, OrvanBridgeScript::build (server->getBasePath()));
        found->data = nullptr;
        found->size = 0;
    }
    return found;
}

void OrvanWebView::handleAsyncUpdate()
{
    std::vector<std::string> bodies;
    {
        std::lock_guard<std::mutex> lock (inboxLock);
        // Swapping keeps the lock short and lets listeners run without it; posts that arrive
        // meanwhile trigger another update.
        bodies.swap (inbox);
    }
    for (const auto& body : bodies)
        deliver (body);
}

void OrvanWebView::deliver (const std::string& body)
{
    const juce::var events = OrvanBridgeRules::isReadablePost (body)
                                 ? juce::JSON::parse (juce::String::fromUTF8 (body.c_str(), (int) body.size()))
                                 : juce::var();
    if (! events.isArray())
    {
        // Only the size is logged, never the body.
        if (options.log)
            options.log ("[BRIDGE] unreadable event post ignored (" + juce::String ((int) body.size()) + " bytes)");
        return;
    }
    for (const auto& event : *events.getArray())
    {
        const auto listener = options.eventListeners.find (event["name"].toString());
        // Events whose name has no listener, or whose listener is empty, are dropped.
        if (listener != options.eventListeners.end() && listener->second)
            listener->second (event["payload"]);
    }
}
