#pragma once

#include "OrvanLoopGuard.h"
#include "OrvanNativePresetChooser.h"
#include "OrvanPresetLibrary.h"
#include "OrvanSizeConstrainer.h"
#include "OrvanWebView.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>
#include <unordered_map>
#include <vector>

class OrvandeliumAudioProcessor;

// The plug-in window: one web view showing the control surface page, which talks to
// the processor through four events and three statements.
class OrvandeliumAudioProcessorEditor : public juce::AudioProcessorEditor,
                                        private juce::Timer
{
public:
    // One row of the preset list: name, author, tags, isFactory, file, resourceName.
    using PresetEntry = OrvanPresetLibrary::Entry;

    static constexpr int pageLoadCap = 3;
    static constexpr int uiReadyCap = 3;
    static constexpr int pollIntervalMs = 33;
    static constexpr const char* buildText = "1.0.0-20261008055409";

    using ResourceLookup = const char* (*) (const char* resourceName, int& dataSizeInBytes);

    // Where the page comes from and who shows it; the defaults are the plug-in's own.
    struct PageSetup
    {
        OrvanWebView::Display display = OrvanWebView::Display::nativeView;
        ResourceLookup resourceLookup = nullptr;   // null: the embedded resources
        OrvanPresetFileChooser* fileChooser = nullptr;   // null: the platform's file dialog
    };

    explicit OrvandeliumAudioProcessorEditor (OrvandeliumAudioProcessor& processor);
    OrvandeliumAudioProcessorEditor (OrvandeliumAudioProcessor& processor, PageSetup setup);
    ~OrvandeliumAudioProcessorEditor() override;

    void resized() override;

    // The address the page is served at (for a browser other than the built-in view).
    juce::String getPageAddress() const;
    std::optional<OrvanLoopbackServer::Resource> getResource (const juce::String& path) const;

    void pushFullStateToUI();
    void pushParamToUI (const juce::String& path, float value);
    void pushPresetStateToUI();
    void refreshPresetList();
    void syncPresetIndexFromName();
    void handleUiPresetAction (const juce::var& payload);
    const std::vector<PresetEntry>& getPresets() const { return presetLibrary->entries(); }
    int getCurrentPresetIndex() const { return presetLibrary->currentIndex(); }

    // "[ed " + the last six hexadecimal digits of the processor's address + "] "
    static juce::String tracePrefixFor (const void* processorAddress);
    // True when the page-load guard lets the web view load `url`.
    bool allowPageLoad (const juce::String& url);

private:
    void timerCallback() override;
    void trace (const juce::String& text) const;
    void logLine (const juce::String& line) const;
    OrvanWebView::Options createWebOptions (OrvanWebView::Display display);
    void guarded (const char* eventName, const std::function<void()>& handler);
    float currentValue (juce::RangedAudioParameter& p) const { return p.convertFrom0to1 (p.getValue()); }

    void handleUiParamChange (const juce::var& payload);
    void handleUiJsError (const juce::var& payload);
    void handleUiReady();
    // Brings the page up to date after a preset operation.
    void presetOperationDone (const OrvanPresetLibrary::Outcome& outcome);

    OrvandeliumAudioProcessor& processor;
    const ResourceLookup resourceLookup;
    std::unique_ptr<OrvanPresetLibrary::Session> presetSession;
    std::unique_ptr<OrvanPresetLibrary> presetLibrary;
    OrvanNativePresetChooser nativeChooser;
    OrvanPresetFileChooser& fileChooser;
    OrvanLoopGuard pageLoads { pageLoadCap };
    OrvanLoopGuard uiReadyEvents { uiReadyCap };
    int lastWebViewWidth = 0, lastWebViewHeight = 0;
    OrvanSizeConstrainer sizeConstrainer;
    OrvanSizePolicy sizePolicy;
    juce::String tracePrefix;
    int lastPresetRevision = -1;
    std::unordered_map<juce::String, juce::RangedAudioParameter*> paramByPath;
    std::unordered_map<juce::String, float> lastSent;
    float lastBpm = -1.0f;
    bool uiReady = false;
    std::unique_ptr<juce::FileLogger> traceLog;
    std::unique_ptr<OrvanWebView> webView;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OrvandeliumAudioProcessorEditor)
};
