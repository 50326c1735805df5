#include "HostFixture.h"

namespace
{
// What a VST3 host hands to the plug-in: the component's raw state bytes.
juce::MemoryBlock hostStateFor (const juce::MemoryBlock& componentState)
{
    juce::XmlElement state ("VST3PluginState");
    state.createNewChildElement ("IComponent")->addTextElement (componentState.toBase64Encoding());
    juce::MemoryBlock out;
    juce::AudioProcessor::copyXmlToBinary (state, out);
    return out;
}

juce::MemoryBlock componentStateOf (const juce::MemoryBlock& hostState)
{
    auto xml = juce::AudioProcessor::getXmlFromBinary (hostState.getData(), (int) hostState.getSize());
    juce::MemoryBlock m;
    if (xml != nullptr)
        if (auto* c = xml->getChildByName ("IComponent"))
            m.fromBase64Encoding (c->getAllSubText());
    return m;
}

std::map<juce::String, float> valuesOf (RenderHost& host)
{
    std::map<juce::String, float> v;
    for (auto* p : host.plugin().getParameters())
        if (p->getName (1024).startsWith ("/Orvandelium/"))
            v[p->getName (1024)] = p->getValue();
    return v;
}

void settle (RenderHost& host)
{
    juce::AudioBuffer<float> b (2, 64);
    juce::MidiBuffer m;
    host.processBlock (b, m);
}

juce::String lastLogLine()
{
    auto lines = juce::StringArray::fromLines (pluginLog().loadFileAsString());
    lines.removeEmptyStrings();
    return lines.isEmpty() ? juce::String() : lines[lines.size() - 1];
}
} // namespace

TEST (HostState, AFreshInstanceRestoresEverythingAnotherSaved)
{
    auto a = loadPlugin();
    ASSERT_NE (a, nullptr);
    a->setPlainValue ("/Orvandelium/VCF/Resonance", 0.7);
    a->setPlainValue ("/Orvandelium/Play/Mode", 2);
    a->setPlainValue ("/Orvandelium/Nebula/On", 1);
    a->setPlainValue ("/Orvandelium/Master/Volume", 0.33);
    settle (*a);
    juce::MemoryBlock saved;
    a->plugin().getStateInformation (saved);

    // the identity travels in the blob; give it a name to look for
    auto component = componentStateOf (saved);
    ASSERT_GT (component.getSize(), 9u);
    EXPECT_EQ (juce::String::fromUTF8 ((const char*) component.getData(), 4), "VC2!");

    auto b = loadPlugin();
    ASSERT_NE (b, nullptr);
    b->plugin().setStateInformation (saved.getData(), (int) saved.getSize());
    settle (*b);
    EXPECT_EQ (valuesOf (*b), valuesOf (*a));
    EXPECT_TRUE (lastLogLine().startsWith ("[STATE] restored v2 state (")) << lastLogLine();
    EXPECT_TRUE (lastLogLine().contains ("94 params by ID, preset \"Init\"")) << lastLogLine();

    juce::MemoryBlock again;
    b->plugin().getStateInformation (again);
    const auto raw = componentStateOf (again);
    const auto text = juce::String::fromUTF8 (static_cast<const char*> (raw.getData()) + 8, (int) raw.getSize() - 9);
    EXPECT_TRUE (text.contains ("orvanPresetName=\"Init\" orvanPresetAuthor=\"Quellmark\" orvanPresetTags=\"init\""));
}

TEST (HostState, ForeignCorruptAndTruncatedStatesChangeNothing)
{
    auto host = loadPlugin();
    ASSERT_NE (host, nullptr);
    host->setPlainValue ("/Orvandelium/VCF/Resonance", 0.5);
    settle (*host);
    juce::MemoryBlock saved;
    host->plugin().getStateInformation (saved);
    const auto good = componentStateOf (saved);
    const auto before = valuesOf (*host);

    juce::MemoryBlock foreign;
    foreign.append ("CcnK\0\0\0\0FBCh", 12);
    juce::MemoryBlock truncated (good.getData(), good.getSize() / 3);
    // a root element renamed in transit: well-formed, but not this plug-in's state
    juce::MemoryBlock corrupt (good);
    auto* bytes = static_cast<char*> (corrupt.getData());
    for (size_t i = 8; i + 12 < corrupt.getSize(); ++i)
        if (std::memcmp (bytes + i, "<Orvandelium", 12) == 0)
        {
            bytes[i + 5] = 'x';
            break;
        }
    juce::Random random (7);
    juce::MemoryBlock noise (777);
    random.fillBitsRandomly (noise.getData(), noise.getSize());

    for (auto* blob : { &foreign, &truncated, &corrupt, &noise })
    {
        const auto state = hostStateFor (*blob);
        host->plugin().setStateInformation (state.getData(), (int) state.getSize());
        settle (*host);
        EXPECT_EQ (valuesOf (*host), before);
        EXPECT_TRUE (lastLogLine().startsWith ("[STATE] setStateInformation ignored: not a Orvandelium state (")) << lastLogLine() << " after a blob of " << blob->getSize();
    }
}

TEST (HostState, LegacyStateIsMigrated)
{
    auto host = loadPlugin();
    ASSERT_NE (host, nullptr);
    const char* xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?> <Orvandelium orvanPresetName=\"Old\" orvanPresetAuthor=\"Someone\">"
                      "<PARAM id=\"/Orvandelium/VCF/Env_Depth\" value=\"1\"/><PARAM id=\"/Orvandelium/Master/Volume\" value=\"0.5\"/></Orvandelium>";
    juce::MemoryBlock blob;
    blob.append ("VC2!", 4);
    const auto n = (uint32_t) std::strlen (xml);
    const uint8_t le[4] = { uint8_t (n), uint8_t (n >> 8), uint8_t (n >> 16), uint8_t (n >> 24) };
    blob.append (le, 4);
    blob.append (xml, n);
    blob.append ("", 1);
    const auto state = hostStateFor (blob);
    host->plugin().setStateInformation (state.getData(), (int) state.getSize());
    settle (*host);
    EXPECT_TRUE (lastLogLine().startsWith ("[STATE] restored LEGACY state (")) << lastLogLine();
    EXPECT_TRUE (lastLogLine().endsWith ("2 params by ID, preset \"Old\"; dropped: @orvanPresetAuthor (legacy)")) << lastLogLine();
    EXPECT_EQ (host->findParameter ("/Orvandelium/VCF/Env_Depth")->getCurrentValueAsText().getFloatValue(), 0.454404f);
}
