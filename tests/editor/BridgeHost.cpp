// A test host for the page bridge: two processors with an editor each, serving a fixture
// page for a browser that the test drives. Commands on stdin, one JSON answer per line:
//   address <i>          the page address of editor i (0 or 1)
//   get <i> <path>       the plain value of a parameter
//   set <i> <path> <v>   a host-side change (automation)
//   tempo <i> <bpm>      the host tempo
//   changes <i>          host parameter changes since the last call, with their gesture state
//   close <i>            destroys editor i
//   ready <i>            milliseconds from editor i's construction to its first uiReady, once it came
//   cpu <ms>             this process's and its children's processor time over the next <ms>, in %
//   quit
// With --native one editor shows the plug-in's own page in the platform web view, in a
// window on the desktop; with --page two serve the plug-in's own page and show nothing;
// otherwise two serve the fixture page and show nothing.
#include "OrvanEditorFixtureData.h"
#include "PluginEditor.h"
#include "PluginProcessor.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include "LenientXErrors.h"
#include "ProcessProbe.h"

#include <iostream>

namespace
{
// Records what a host would see: parameter changes and whether a gesture was open.
class HostSide : private juce::AudioProcessorListener
{
public:
    explicit HostSide (OrvandeliumAudioProcessor& p) : processor (p) { processor.addListener (this); }
    ~HostSide() override { processor.removeListener (this); }

    juce::var takeChanges()
    {
        juce::var out = changes;
        changes = juce::Array<juce::var>();
        return out;
    }

private:
    void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float) override
    {
        auto* p = dynamic_cast<juce::RangedAudioParameter*> (processor.getParameters()[index]);
        auto* change = new juce::DynamicObject();
        change->setProperty ("path", p->getParameterID());
        change->setProperty ("value", p->convertFrom0to1 (p->getValue()));
        change->setProperty ("inGesture", openGestures.contains (index));
        changes.append (juce::var (change));
    }
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
    void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int index) override { openGestures.add (index); }
    void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int index) override { openGestures.removeFirstMatchingValue (index); }

    OrvandeliumAudioProcessor& processor;
    juce::Array<int> openGestures;
    juce::var changes = juce::Array<juce::var>();
};

bool nativeView = false;
bool ownPage = false;

struct Instance
{
    std::unique_ptr<OrvandeliumAudioProcessor> processor = std::make_unique<OrvandeliumAudioProcessor>();
    std::unique_ptr<HostSide> host = std::make_unique<HostSide> (*processor);
    double constructedMs = juce::Time::getMillisecondCounterHiRes();
    std::unique_ptr<OrvandeliumAudioProcessorEditor> editor = makeEditor();

    std::unique_ptr<OrvandeliumAudioProcessorEditor> makeEditor()
    {
        if (! nativeView)
            return std::make_unique<OrvandeliumAudioProcessorEditor> (
                *processor, OrvandeliumAudioProcessorEditor::PageSetup { OrvanWebView::Display::serverOnly,
                                                                         ownPage ? nullptr : &OrvanEditorFixture_BinaryData::getNamedResource });
        auto e = std::make_unique<OrvandeliumAudioProcessorEditor> (*processor);
        e->addToDesktop (juce::ComponentPeer::windowAppearsOnTaskbar);
        e->setVisible (true);
        return e;
    }

    // When the trace log first shows this editor's uiReady; the log is the editor's only report.
    double readyAtMs = -1;
    void watchForReady()
    {
        if (readyAtMs >= 0 || editor == nullptr)
            return;
        const auto log = OrvandeliumAudioProcessor::getLogFolder().getChildFile ("ui_trace.log").loadFileAsString();
        if (log.contains (OrvandeliumAudioProcessorEditor::tracePrefixFor (processor.get()) + "[READY] uiReady #1"))
            readyAtMs = juce::Time::getMillisecondCounterHiRes() - constructedMs;
    }
};

// Processor ticks used by this process and its children (the web view's helpers).
long long cpuTicks()
{
    long long ticks = 0;
    std::vector<int> pids { getpid() };
    for (size_t i = 0; i < pids.size(); ++i)
    {
        const auto f = orvantest::statFields (pids[i]);
        if (f.size() > 12)
            ticks += std::atoll (f[11].c_str()) + std::atoll (f[12].c_str());
        for (int child : orvantest::childProcesses (pids[i]))
            pids.push_back (child);
    }
    return ticks;
}

void reply (const juce::var& v)
{
    std::cout << juce::JSON::toString (v, true) << std::endl;
}

void run (std::vector<Instance>& instances, const juce::StringArray& words, bool& quit)
{
    const juce::String command = words[0];
    auto& instance = instances[(size_t) juce::jlimit (0, (int) instances.size() - 1, words[1].getIntValue())];
    auto* parameter = dynamic_cast<juce::RangedAudioParameter*> (instance.processor->getParameterTree().getParameter (words[2]));

    if (command == "quit")
        quit = true;
    else if (command == "address")
        reply (instance.editor != nullptr ? instance.editor->getPageAddress() : juce::String());
    else if (command == "get" && parameter != nullptr)
        reply (parameter->convertFrom0to1 (parameter->getValue()));
    else if (command == "set" && parameter != nullptr)
    {
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (words[3].getFloatValue()));
        reply (true);
    }
    else if (command == "tempo")
    {
        instance.processor->hostTempo = words[2].getFloatValue();
        reply (true);
    }
    else if (command == "changes")
        reply (instance.host->takeChanges());
    else if (command == "ready")
        reply (instance.readyAtMs);
    else if (command == "cpu")
    {
        const int ms = words[1].getIntValue();
        const long long before = cpuTicks();
        const double start = juce::Time::getMillisecondCounterHiRes();
        juce::MessageManager::getInstance()->runDispatchLoopUntil (ms);
        const double seconds = (juce::Time::getMillisecondCounterHiRes() - start) / 1000.0;
        reply (100.0 * (double) (cpuTicks() - before) / (double) sysconf (_SC_CLK_TCK) / seconds);
    }
    else if (command == "reopen")
    {
        instance.editor.reset();
        instance.editor = instance.makeEditor();
        reply (true);
    }
    else if (command == "threads")
    {
        juce::StringArray names;
        for (auto& t : juce::File ("/proc/self/task").findChildFiles (juce::File::findDirectories, false))
            names.add (t.getChildFile ("comm").loadFileAsString().trim());
        reply (names.joinIntoString (","));
    }
    else if (command == "close")
    {
        instance.editor.reset();
        reply (true);
    }
    else
        reply ("unknown command: " + words.joinIntoString (" "));
}
}

int main (int argc, char** argv)
{
    nativeView = argc > 1 && juce::String (argv[1]) == "--native";
    ownPage = argc > 1 && juce::String (argv[1]) == "--page";
    juce::ScopedJuceInitialiser_GUI gui;
    orvantest::installLenientXErrorHandler();
    std::vector<Instance> instances (nativeView ? 1 : 2);
    bool quit = false;

    juce::Thread::launch ([&]
    {
        std::string line;
        while (std::getline (std::cin, line))
        {
            const auto words = juce::StringArray::fromTokens (juce::String (line), " ", "\"");
            juce::MessageManager::callAsync ([&, words] { run (instances, words, quit); });
        }
        juce::MessageManager::callAsync ([&] { quit = true; });
    });

    while (! quit)
    {
        juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
        for (auto& i : instances)
            i.watchForReady();
    }
    instances.clear();
    return 0;
}
