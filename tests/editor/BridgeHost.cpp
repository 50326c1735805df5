// A test host for the page bridge: two processors with an editor each, serving a fixture
// page for a browser that the test drives. Commands on stdin, one JSON answer per line:
//   address <i>          the page address of editor i (0 or 1)
//   get <i> <path>       the plain value of a parameter
//   set <i> <path> <v>   a host-side change (automation)
//   tempo <i> <bpm>      the host tempo
//   changes <i>          host parameter changes since the last call, with their gesture state
//   close <i>            destroys editor i
//   quit
#include "OrvanEditorFixtureData.h"
#include "PluginEditor.h"
#include "PluginProcessor.h"

#include <juce_audio_processors/juce_audio_processors.h>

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

struct Instance
{
    std::unique_ptr<OrvandeliumAudioProcessor> processor = std::make_unique<OrvandeliumAudioProcessor>();
    std::unique_ptr<HostSide> host = std::make_unique<HostSide> (*processor);
    std::unique_ptr<OrvandeliumAudioProcessorEditor> editor = std::make_unique<OrvandeliumAudioProcessorEditor> (
        *processor, OrvandeliumAudioProcessorEditor::PageSetup { OrvanWebView::Display::serverOnly,
                                                                 &OrvanEditorFixture_BinaryData::getNamedResource });
};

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
    else if (command == "close")
    {
        instance.editor.reset();
        reply (true);
    }
    else
        reply ("unknown command: " + words.joinIntoString (" "));
}
}

int main()
{
    juce::ScopedJuceInitialiser_GUI gui;
    std::vector<Instance> instances (2);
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
        juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
    instances.clear();
    return 0;
}
