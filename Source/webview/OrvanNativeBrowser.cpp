#include "OrvanNativeBrowser.h"

OrvanNativeBrowser::OrvanNativeBrowser()
    : juce::WebBrowserComponent (Options{}.withKeepPageLoadedWhenBrowserIsHidden())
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
