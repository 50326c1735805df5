/*
 * Checks state save and restore through the VST3 wrapper. A saved state must restore into a fresh
 * instance. Foreign, truncated, renamed and random blobs must change nothing, a legacy state must
 * be migrated, and crafted blobs must be refused within a time limit. The helpers wrap and unwrap
 * the component bytes in the host's XML envelope, read every /Orvandelium/ parameter's normalised
 * value, run one 64-sample block after each change, and return the log's last line for comparison.
 */
#include "HostFixture.h"
#include "Watchdog.h"

namespace
{
// What a VST3 host hands to the plug-in: the component's raw state bytes.
juce::MemoryBlock hostStateFor (const juce::MemoryBlock& componentState)
{
    // The component bytes go as Base64 text in an IComponent child, and copyXmlToBinary turns the
    // whole element into the host blob.
    juce::XmlElement state ("VST3PluginState");
    state.createNewChildElement ("IComponent")->addTextElement (componentState.toBase64Encoding());
    juce::MemoryBlock out;
    juce::AudioProcessor::copyXmlToBinary (state, out);
    return out;
}

juce::MemoryBlock componentStateOf (const juce::MemoryBlock& hostState)
{
    // Returns an empty block when the blob holds no XML or no IComponent child.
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

juce::MemoryBlock fromHex (const char* hex)
{
    juce::MemoryBlock m;
    m.loadFromHexString (hex);
    return m;
}

juce::String lastLogLine()
{
    auto lines = juce::StringArray::fromLines (pluginLog().loadFileAsString());
    lines.removeEmptyStrings();
    // An empty string when the log is missing or holds only blank lines.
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
    // The component state is a 4-byte tag, a 4-byte length, the text and a final byte, so anything
    // under 10 bytes cannot hold a body.
    ASSERT_GT (component.getSize(), 9u);
    EXPECT_EQ (juce::String::fromUTF8 ((const char*) component.getData(), 4), "VC2!");

    auto b = loadPlugin();
    ASSERT_NE (b, nullptr);
    b->plugin().setStateInformation (saved.getData(), (int) saved.getSize());
    settle (*b);
    // Every /Orvandelium/ parameter of the fresh instance must equal the saved one's normalised
    // value exactly.
    EXPECT_EQ (valuesOf (*b), valuesOf (*a));
    EXPECT_TRUE (lastLogLine().startsWith ("[STATE] restored v2 state (")) << lastLogLine();
    EXPECT_TRUE (lastLogLine().contains ("94 params by ID, preset \"Init\"")) << lastLogLine();

    juce::MemoryBlock again;
    b->plugin().getStateInformation (again);
    const auto raw = componentStateOf (again);
    // Skips the 8-byte header and the final byte, leaving only the state text.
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
    // A 12-byte header that is not this plug-in's tag.
    foreign.append ("CcnK\0\0\0\0FBCh", 12);
    // The first third of a real component state.
    juce::MemoryBlock truncated (good.getData(), good.getSize() / 3);
    // a root element renamed in transit: well-formed, but not this plug-in's state
    juce::MemoryBlock corrupt (good);
    auto* bytes = static_cast<char*> (corrupt.getData());
    // The search starts past the 8-byte header, and only the first match is changed: replacing
    // index 5 turns "<Orvandelium" into "<Orvaxdelium".
    for (size_t i = 8; i + 12 < corrupt.getSize(); ++i)
        if (std::memcmp (bytes + i, "<Orvandelium", 12) == 0)
        {
            bytes[i + 5] = 'x';
            break;
        }
    // Seed 7 makes the noise the same bytes on every run.
    juce::Random random (7);
    juce::MemoryBlock noise (777);
    random.fillBitsRandomly (noise.getData(), noise.getSize());

    // Every blob goes into the same instance, so each must leave the values from before all of
    // them.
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
    // The length is written little-endian one byte at a time and excludes the zero byte appended
    // after the text.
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

// Blobs that reach faults in the framework's XML parser: each must be refused quickly,
// logged, and leave the plug-in as it was.
TEST (HostState, CraftedStatesAreRefusedWithoutHangingOrCrashing)
{
    auto host = loadPlugin();
    ASSERT_NE (host, nullptr);
    host->setPlainValue ("/Orvandelium/VCF/Resonance", 0.4);
    settle (*host);
    const auto before = valuesOf (*host);
    juce::MemoryBlock savedBefore;
    host->plugin().getStateInformation (savedBefore);

    juce::MemoryBlock deep;
    deep.append ("VC2!", 4);
    const uint8_t deepLength[4] = { 0x90, 0x5f, 0x01, 0x00 }; // 90000
    deep.append (deepLength, 4);
    // 30000 copies of "<a>" is 3 * 30000 = 90000 bytes, matching the declared length.
    for (int i = 0; i < 30000; ++i)
        deep.append ("<a>", 3);
    deep.append ("", 1);

    struct Case
    {
        const char* fault;
        juce::MemoryBlock blob;
    };
    const Case cases[] = {
        { "processing instruction inside an element (endless loop)", fromHex ("564332210d0000003c613e3c3f703f3e783c2f613e00") },
        { "30000 nested elements (stack overflow)", deep },
        { "self-referring DTD entity (stack overflow)",
          fromHex ("564332212b0000003c21444f43545950452061205b3c21454e54495459206520227826653b223e5d3e3c613e26653b3c2f613e00") },
        { "UTF-8 lead byte at the end of the text", fromHex ("56433221040000003c613ef1") },
        { "UTF-8 lead byte at the end of an attribute", fromHex ("56433221070000003c6120623d22f4") },
        { "unterminated hex character reference", fromHex ("56433221060000003c613e262378") },
    };
    for (auto& c : cases)
    {
        SCOPED_TRACE (c.fault);
        const auto state = hostStateFor (c.blob);
        {
            // The watchdog guards only the restore call; it is destroyed at the closing brace,
            // before settle runs.
            orvantest::Watchdog watchdog (std::chrono::seconds (20), std::string ("restoring a state with a ") + c.fault);
            host->plugin().setStateInformation (state.getData(), (int) state.getSize());
        }
        settle (*host);
        EXPECT_EQ (valuesOf (*host), before);
        // The log reports the size of the component blob, so the deep case must read 4 + 4 + 90000
        // + 1 = 90009 bytes.
        EXPECT_EQ (lastLogLine(), "[STATE] setStateInformation ignored: not a Orvandelium state (" + juce::String ((int) c.blob.getSize()) + " bytes)");
        juce::MemoryBlock savedAfter;
        host->plugin().getStateInformation (savedAfter);
        // The state saved afterwards must match byte for byte the state saved before any crafted
        // blob.
        EXPECT_EQ (componentStateOf (savedAfter), componentStateOf (savedBefore));
    }
}
