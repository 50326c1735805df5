#include "RenderHost.h"

#include "DesktopDriver.h"
#include "ProcessProbe.h"

#include <gtest/gtest.h>

void reinstallLenientXErrorHandler();

using namespace orvantest;

namespace
{
// A host's plug-in window: the plug-in's editor under a text field of the host's own.
class HostWindow : public juce::Component
{
public:
    explicit HostWindow (juce::AudioPluginInstance& plugin)
    {
        editor.reset (plugin.createEditorIfNeeded());
        reinstallLenientXErrorHandler(); // the plug-in's toolkit may have put in its own
        addAndMakeVisible (hostField);
        if (editor != nullptr)
            addAndMakeVisible (*editor);
        setBounds (20, 20, editor != nullptr ? editor->getWidth() : 400, 40 + (editor != nullptr ? editor->getHeight() : 0));
        addToDesktop (juce::ComponentPeer::windowAppearsOnTaskbar);
        setVisible (true);
    }

    ~HostWindow() override
    {
        if (editor != nullptr)
            editor->processor.editorBeingDeleted (editor.get());
        editor.reset();
        reinstallLenientXErrorHandler();
    }

    void resized() override
    {
        hostField.setBounds (getLocalBounds().removeFromTop (40).reduced (4));
        if (editor != nullptr)
            editor->setBounds (getLocalBounds().withTrimmedTop (40));
    }

    juce::TextEditor hostField;
    std::unique_ptr<juce::AudioProcessorEditor> editor;
};

juce::File traceLog()
{
    return juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("Quellmark_Orvandelium/ui_trace.log");
}

std::unique_ptr<RenderHost> loadPlugin()
{
    juce::String error;
    auto host = RenderHost::load (juce::File (ORVAN_DEFAULT_BUNDLE), 48000, 256, error);
    EXPECT_NE (host, nullptr) << error.toStdString();
    return host;
}

TEST (HostedEditor, OpeningAndClosingTenTimesLeavesNothingBehind)
{
    auto host = loadPlugin();
    ASSERT_NE (host, nullptr);
    const auto sigpipe = sigpipeHandler();
    // the first window creates the process-wide things (X connections, library handles) once
    {
        HostWindow window (host->plugin());
        ASSERT_NE (window.editor, nullptr);
        pumpFor (1500);
    }
    pumpFor (300);
    const auto fds = openDescriptors(), threads = threadCount();
    const auto children = childProcesses();

    for (int i = 0; i < 10; ++i)
    {
        HostWindow window (host->plugin());
        pumpFor (1500);
    }
    pumpFor (300);

    EXPECT_EQ (openDescriptors(), fds);
    EXPECT_EQ (threadCount(), threads);
    EXPECT_EQ (childProcesses(), children) << describeProcesses (childProcesses());
    EXPECT_EQ (sigpipeHandler(), sigpipe);
}

// The page shown, ready and quiet: the editor's trace log has the page's uiReady, the window
// shows more than a plain fill, and neither the host process nor the view's helper keeps working.
TEST (HostedEditor, PageBecomesReadyShowsAndIdles)
{
    auto host = loadPlugin();
    ASSERT_NE (host, nullptr);
    traceLog().deleteFile();

    const auto earlierChildren = childProcesses();
    const auto opened = juce::Time::getMillisecondCounterHiRes();
    HostWindow window (host->plugin());
    ASSERT_NE (window.editor, nullptr);
    pumpFor (1000);
    if (newChildProcesses (earlierChildren).empty())
        GTEST_SKIP() << "the plug-in's window holds no web view (its page is not built in yet)";

    const auto ready = [] { return traceLog().loadFileAsString().contains ("uiReady"); };
    ASSERT_TRUE (pumpUntil (ready, 30000)) << traceLog().loadFileAsString();
    std::printf ("editor opened to uiReady: %.0f ms (upper bound, polled)\n", juce::Time::getMillisecondCounterHiRes() - opened);
    pumpFor (1000);

    const auto png = juce::File (ORVAN_TEST_WORK_DIR).getChildFile ("hosted-editor.png");
    const auto area = window.editor->getScreenBounds();
    const auto geometry = juce::String (area.getWidth()) + "x" + juce::String (area.getHeight()) + "+"
                          + juce::String (area.getX()) + "+" + juce::String (area.getY());
    runCommand (("import -window root -crop " + geometry + " +repage " + png.getFullPathName().quoted()).toStdString());
    const auto colours = juce::String (runCommand (("identify -format %k " + png.getFullPathName().quoted()).toStdString())).getIntValue();
    EXPECT_GT (colours, 16) << "capture: " << png.getFullPathName();

    const auto helper = newChildProcesses (earlierChildren)[0];
    const auto before = cpuSeconds (getpid()), helperBefore = cpuSeconds (helper);
    const auto start = juce::Time::getMillisecondCounterHiRes();
    juce::MessageManager::getInstance()->runDispatchLoopUntil (3000);
    const auto seconds = (juce::Time::getMillisecondCounterHiRes() - start) / 1000.0;
    const auto hostLoad = (cpuSeconds (getpid()) - before) / seconds, helperLoad = (cpuSeconds (helper) - helperBefore) / seconds;
    std::printf ("idle editor: host process %.1f %% of a core, view helper %.1f %%\n", hostLoad * 100, helperLoad * 100);
    EXPECT_LT (hostLoad, 0.08); // the editor's 33 ms poll and the test's own loop included
    EXPECT_LT (helperLoad, 0.03);
}
} // namespace
