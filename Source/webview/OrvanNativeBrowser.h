#pragma once

#include <juce_gui_extra/juce_gui_extra.h>

#include <functional>

// The platform's web view (WebKitGTK in a helper process on Linux), reduced to what the editor
// needs: navigate, hear about navigations and finished loads, and share the keyboard fairly
// with the host.
class OrvanNativeBrowser : public juce::WebBrowserComponent
{
public:
    OrvanNativeBrowser();
    ~OrvanNativeBrowser() override;

    using juce::WebBrowserComponent::goToURL;

    // Message thread. Returning false cancels the navigation; unset allows it.
    std::function<bool (const juce::String& url)> onPageAboutToLoad;
    std::function<void (const juce::String& url)> onPageFinished;

    bool pageAboutToLoad (const juce::String& newURL) override;
    void pageFinishedLoading (const juce::String& url) override;
    bool pageLoadHadNetworkError (const juce::String& errorInfo) override;
    void newWindowAttemptingToLoad (const juce::String& newURL) override;

private:
    // Hands the keyboard back to whatever the user clicks outside the view.
    class KeyboardReturn;
    std::unique_ptr<KeyboardReturn> keyboardReturn;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OrvanNativeBrowser)
};
