/*
 * Opens the plug-in's own editor with its page in the platform view and judges it from outside.
 * Readiness comes from the trace log, appearance from a screen capture's colour count, and
 * idleness from CPU load with the test loop's own share taken off. A test page served through a
 * resource lookup reports typed text back through the trace log, so keyboard focus can be checked
 * against a foreign host window.
 */
#include "PluginEditor.h"
#include "PluginProcessor.h"

#include "DesktopDriver.h"
#include "ForeignHost.h"
#include "ProcessProbe.h"
#include "ViewChecks.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace orvantest;

namespace
{
constexpr int readyTimeoutMs = 60000;

juce::String traceText()
{
    return OrvandeliumAudioProcessor::getLogFolder().getChildFile ("ui_trace.log").loadFileAsString();
}

// The plug-in's editor with its real page in the platform view, in a desktop window or inside a
// host's window.
struct OpenEditor
{
    // With a host window handle, the editor is parented inside that window at (10, 60); otherwise
    // it is a taskbar window at (20, 20).
    explicit OpenEditor (OrvandeliumAudioProcessorEditor::PageSetup setup = {}, void* hostWindow = nullptr)
        : editor (processor, setup)
    {
        editor.setTopLeftPosition (hostWindow != nullptr ? 10 : 20, hostWindow != nullptr ? 60 : 20);
        editor.addToDesktop (hostWindow != nullptr ? 0 : juce::ComponentPeer::windowAppearsOnTaskbar, hostWindow);
        editor.setVisible (true);
    }

    // Waits up to 60 s for the first uiReady traced by this processor's own editor, so lines from
    // other editors in the shared log do not count.
    bool waitUntilReady()
    {
        const auto line = OrvandeliumAudioProcessorEditor::tracePrefixFor (&processor) + "[READY] uiReady #1";
        return pumpUntil ([&] { return traceText().contains (line); }, readyTimeoutMs);
    }

    // The processor is declared before the editor, so it is constructed first and outlives the
    // editor that refers to it.
    OrvandeliumAudioProcessor processor;
    OrvandeliumAudioProcessorEditor editor;
};

TEST (EditorView, OwnPageBecomesReadyShowsAndIdles)
{
    constexpr int idleMs = 3000;
    const auto self = [] { return cpuSeconds (getpid()); };
    // The load of the test's pumping loop alone is measured before any editor exists, as a
    // baseline.
    const auto loopAlone = loadWhilePumping (self, idleMs);

    const auto earlierChildren = childProcesses();
    const auto constructed = juce::Time::getMillisecondCounterHiRes();
    OpenEditor open;
    ASSERT_TRUE (open.waitUntilReady()) << traceText();
    std::printf ("editor constructed to uiReady: %.0f ms\n", juce::Time::getMillisecondCounterHiRes() - constructed);

    // The film strips may still be decoding after uiReady on a busy machine: idle is measured
    // only once the window has stopped changing.
    const auto png = juce::File (ORVAN_TEST_WORK_DIR).getChildFile ("editor-view.png");
    EXPECT_TRUE (captureOnceStill (open.editor.getScreenBounds(), png, 3000, 40000)) << "the window kept changing";
    // a blank or single-colour window has a handful of colours; the panel has many
    const auto colours = juce::String (runCommand (("identify -format %k " + png.getFullPathName().quoted()).toStdString())).getIntValue();
    // More than 64 distinct colours separates the drawn panel from a blank or flat window.
    EXPECT_GT (colours, 64) << "capture: " << png.getFullPathName();

    const auto children = newChildProcesses (earlierChildren);
    // Exactly one new child process, the view helper, is expected.
    ASSERT_EQ (children.size(), 1u) << describeProcesses (children);
    // The helper's load counts its whole process tree.
    const auto helper = [pid = children[0]] { return processTreeCpuSeconds (pid); };
    const auto helperLoad = loadWhilePumping (helper, idleMs);
    const auto withEditor = loadWhilePumping (self, idleMs);
    std::printf ("idle editor: host process %.1f %% of a core (%.1f %% with the test's loop alone), view helper and engine %.1f %%\n",
                 withEditor * 100, loopAlone * 100, helperLoad * 100);
    // Only the editor's share above the baseline is held to 5 % of a core.
    EXPECT_LT (withEditor - loopAlone, 0.05); // includes the editor's 33 ms poll
    EXPECT_LT (helperLoad, 0.03);
}

TEST (EditorView, ClosingTenTimesLeavesNoServerThreadOrDescriptorBehind)
{
    checkClosingTenTimesLeavesNothingBehind (
        []
        {
            OpenEditor open;
            // Each round counts only if the page reached uiReady before the editor is destroyed at
            // scope end.
            return open.waitUntilReady();
        },
        300);
}

// A page with one text field that reports its text through the bridge (as a page error report,
// which the editor writes to its trace log).
const char* const fieldPage = R"html(<!doctype html>
<html><head><meta charset="utf-8"></head><body style="margin:0;background:#1d6a96">
<input id="field" autocomplete="off" style="position:absolute;left:20px;top:20px;width:300px;height:30px"
       oninput="window.__JUCE__.backend.emitEvent('uiJsError', { message: 'typed:' + this.value })">
</body></html>)html";

const char* fieldPageLookup (const char* name, int& size)
{
    // Serves only the editor's page resource; any other name gets nullptr and leaves size
    // unchanged.
    if (std::strcmp (name, "Orvandelium_dc_html") != 0)
        return nullptr;
    size = (int) std::strlen (fieldPage);
    return fieldPage;
}

juce::String typedIntoPage()
{
    const auto marker = juce::String ("[UI JS ERROR] typed:");
    const auto log = traceText();
    const auto at = log.lastIndexOf (marker);
    // Each keystroke reports the field's whole value, so the last report holds the current text;
    // with none yet this returns an empty string.
    return at < 0 ? juce::String() : log.substring (at + marker.length()).upToFirstOccurrenceOf ("\n", false, false).trim();
}

TEST (EditorView, KeyboardFollowsClicksBetweenHostAndPage)
{
    const juce::Rectangle<int> hostArea (20, 20, 1800, 1100);
    ForeignHost host (hostArea);
    OpenEditor open ({ OrvanWebView::Display::nativeView, &fieldPageLookup }, host.windowHandle());
    const auto hostPoint = hostArea.getPosition() + juce::Point<int> (10, 10);
    // The field page never sends uiReady, so its first page load is awaited instead.
    ASSERT_TRUE (pumpUntil ([&] { return traceText().contains ("[PAGE] load #1"); }, readyTimeoutMs));
    pumpFor (2000);

    // The field spans 20 to 320 across and 20 to 50 down, so its centre is (170, 35) from the
    // editor's corner.
    checkKeyboardFollowsClicks ({ [&] { return open.editor.getScreenPosition() + juce::Point<int> (170, 35); }, typedIntoPage },
                                { [&] { return hostPoint; }, [&] { return juce::String (host.typed()); } });
}
} // namespace
