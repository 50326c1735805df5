#include "RenderHost.h"

#include "DesktopDriver.h"
#include "ProcessProbe.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

void reinstallLenientXErrorHandler();

using namespace orvantest;

namespace
{
std::string threadNames()
{
    std::string names;
    for (const auto& task : std::filesystem::directory_iterator ("/proc/self/task"))
    {
        std::ifstream comm (task.path() / "comm");
        std::string name;
        std::getline (comm, name);
        names += task.path().filename().string() + ":" + name + " ";
    }
    return names;
}

// A closed view's helper process is reaped in the background (it may take up to 1.5 s to
// quit), so threads are counted once the count has held still for a second.
int settledThreadCount()
{
    int last = threadCount();
    for (int stableFor = 0, waited = 0; stableFor < 1000 && waited < 10000; waited += 100)
    {
        pumpFor (100);
        const int now = threadCount();
        stableFor = now == last ? stableFor + 100 : 0;
        last = now;
    }
    return last;
}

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
    const auto threads = settledThreadCount();
    const auto threadsBefore = threadNames();
    const auto fds = openDescriptors();
    const auto children = childProcesses();

    for (int i = 0; i < 10; ++i)
    {
        HostWindow window (host->plugin());
        pumpFor (1500);
    }
    pumpFor (300);

    // Toolkit threads of the first window may end later; a leak is a count that grows.
    EXPECT_LE (settledThreadCount(), threads) << "before: " << threadsBefore << "\nafter: " << threadNames();
    EXPECT_EQ (openDescriptors(), fds);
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
    // The window layout test reads the capture; an old one must not stand in for this run's.
    const auto png = juce::File (ORVAN_TEST_WORK_DIR).getChildFile ("hosted-editor.png");
    png.deleteFile();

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
    // The film strips may be drawn a while after uiReady; the capture shows the page once done.
    const auto readyAt = juce::Time::getMillisecondCounterHiRes();
    EXPECT_TRUE (captureOnceStill (window.editor->getScreenBounds(), png, 3000, 40000)) << "the window kept changing";
    std::printf ("window captured %.0f ms after uiReady, once still for 3 s\n", juce::Time::getMillisecondCounterHiRes() - readyAt);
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
