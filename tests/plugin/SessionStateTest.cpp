/*
 * Tests how the processor saves and restores its session state: the framed blob layout, refusal of
 * foreign or broken blobs, migration of older states, dropping of unusable entries, arbitrary
 * bytes, and preset names that need escaping. The SessionState fixture points TMPDIR at a fresh
 * folder before it builds the processor, so lastLogLine can read back the state log from inside
 * that folder. save and load wrap getStateInformation and setStateInformation around std::string
 * blobs. blobOf builds the same frame by hand around any text, so tests can feed crafted XML
 * without going through a save.
 */
#include "ProcessorFixture.h"

#include "Mutator.h"
#include "OrvanStateTextCheck.h"

namespace
{
// Frames text the way a saved state is laid out: the four magic bytes, the text length as four
// little-endian bytes, the text, then a terminating NUL. For a 10-byte text the length bytes are
// 0x0A,0,0,0 and the blob is 4+4+10+1 = 19 bytes, so the length always equals the blob size minus
// 9.
std::string blobOf (const juce::String& xml)
{
    const auto text = xml.toStdString();
    std::string blob = "VC2!";
    const auto n = (uint32_t) text.size();
    for (int b = 0; b < 4; ++b)
        blob += (char) ((n >> (8 * b)) & 0xff);
    return blob + text + '\0';
}
} // namespace

// Each test gets its own temporary folder so the state log can be read back.
struct SessionState : public ProcessorFixture
{
    // A random 64-bit suffix keeps separate test runs from sharing one folder.
    juce::File tmp = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("orvan-state-" + juce::String (juce::Random::getSystemRandom().nextInt64()));
    // Saved so TearDown can put the caller's TMPDIR back, or unset it if there was none.
    juce::String previousTmp = juce::SystemStats::getEnvironmentVariable ("TMPDIR", {});

    void SetUp() override
    {
        tmp.createDirectory();
        // Must come before the processor is built, because lastLogLine reads the log from inside
        // tmp.
        setenv ("TMPDIR", tmp.getFullPathName().toRawUTF8(), 1);
        proc = std::make_unique<OrvandeliumAudioProcessor>();
        ProcessorFixture::SetUp();
    }

    void TearDown() override
    {
        // The processor is released first, so the folder is deleted only after the object that
        // logs into it is gone.
        proc.reset();
        if (previousTmp.isEmpty())
            unsetenv ("TMPDIR");
        else
            setenv ("TMPDIR", previousTmp.toRawUTF8(), 1);
        tmp.deleteRecursively();
    }

    juce::String lastLogLine()
    {
        // Returns the last non-empty line of the log, or an empty string when the file is missing
        // or holds only blank lines.
        auto lines = juce::StringArray::fromLines (tmp.getChildFile ("Quellmark_Orvandelium/dsp_version.log").loadFileAsString());
        lines.removeEmptyStrings();
        return lines.isEmpty() ? juce::String() : lines[lines.size() - 1];
    }

    std::string save()
    {
        juce::MemoryBlock m;
        proc->getStateInformation (m);
        // Uses the pointer-and-size constructor, so embedded and trailing NUL bytes stay in the
        // string.
        return { static_cast<const char*> (m.getData()), m.getSize() };
    }

    void load (const std::string& blob) { proc->setStateInformation (blob.data(), (int) blob.size()); }
};

TEST_F (SessionState, BlobLayoutAndRoundTrip)
{
    set ("/Orvandelium/VCF/Cutoff", 0.3f);
    set ("/Orvandelium/Play/Mode", 3);
    set ("/Orvandelium/Chorus/On", 1);
    const auto values = proc->captureCurrentValues();
    const auto blob = save();

    ASSERT_GT (blob.size(), 9u);
    EXPECT_EQ (blob.substr (0, 4), "VC2!");
    const uint32_t n = (uint8_t) blob[4] | (uint8_t) blob[5] << 8 | (uint8_t) blob[6] << 16 | (uint32_t) (uint8_t) blob[7] << 24;
    // The header length counts only the text, leaving out the 4 magic bytes, the 4 length bytes
    // and the final NUL.
    EXPECT_EQ (n, blob.size() - 9);
    EXPECT_EQ (blob.back(), '\0');
    const auto text = blob.substr (8, n);
    // The saved XML must be a single line with a space after the declaration.
    EXPECT_EQ (text.find ('\n'), std::string::npos);
    EXPECT_EQ (text.rfind ("<?xml version=\"1.0\" encoding=\"UTF-8\"?> <Orvandelium ", 0), 0u);
    const auto nameAt = text.find ("orvanPresetName=\"Init\" orvanPresetAuthor=\"Quellmark\" orvanPresetTags=\"init\" "
                                   "orvanDspBuild=\"1000\" orvanEnvDepthLaw=\"2\" orvanStateVersion=\"2\"");
    EXPECT_NE (nameAt, std::string::npos);

    auto other = std::make_unique<OrvandeliumAudioProcessor>();
    other->setStateInformation (blob.data(), (int) blob.size());
    EXPECT_EQ (other->captureCurrentValues(), values);
    EXPECT_EQ (other->getPresetView().name, "Init");
    EXPECT_EQ (other->getPresetView().author, "Quellmark");
    EXPECT_EQ (other->getPresetView().tags, "init");
    // A fresh processor's revision starts at 0, as the refusal test checks, and one successful
    // restore raises it to 1.
    EXPECT_EQ (other->presetRevision.load(), 1);
    EXPECT_TRUE (lastLogLine().startsWith ("[STATE] restored v2 state (" + juce::String ((int) blob.size()) + " bytes): 94 params by ID, preset \"Init\""))
        << lastLogLine();
}

TEST_F (SessionState, ForeignOrBrokenBlobsChangeNothing)
{
    set ("/Orvandelium/VCF/Cutoff", 0.3f);
    const auto values = proc->captureCurrentValues();
    const auto good = save();
    auto otherMagic = good;
    // Changes one magic byte and keeps the rest of a valid blob.
    otherMagic[2] = 'X';
    auto zeroLength = good;
    // Zeroing the length makes the header disagree with the real text size.
    zeroLength[4] = zeroLength[5] = zeroLength[6] = zeroLength[7] = 0;

    // Each case is refused for a different reason: a header with no body, wrong magic, a wrong
    // length, the wrong root element, text that is not XML, a correctly framed text made only of
    // zero bytes, and a truncated blob.
    const std::string cases[] = {
        good.substr (0, 8),
        otherMagic,
        zeroLength,
        blobOf ("<?xml version=\"1.0\"?> <Something><PARAM id=\"/Orvandelium/VCF/Cutoff\" value=\"1\"/></Something>"),
        blobOf ("not xml at all"),
        std::string ("VC2!\x05\x00\x00\x00\x00\x00\x00\x00\x00\x00", 14),
        good.substr (0, good.size() / 2),
    };
    for (auto& blob : cases)
    {
        load (blob);
        EXPECT_EQ (proc->captureCurrentValues(), values);
        EXPECT_EQ (proc->presetRevision.load(), 0);
        EXPECT_EQ (lastLogLine(), "[STATE] setStateInformation ignored: not a Orvandelium state (" + juce::String ((int) blob.size()) + " bytes)");
    }
    // A null pointer with zero size must also leave every value unchanged.
    proc->setStateInformation (nullptr, 0);
    EXPECT_EQ (proc->captureCurrentValues(), values);
}

TEST_F (SessionState, LegacyStatesAreMigrated)
{
    auto* attack = proc->getParameterTree().getParameter ("/Orvandelium/Env1/Attack");
    const float attackDefault = attack->convertFrom0to1 (attack->getDefaultValue());
    auto* depth = proc->getParameterTree().getParameter ("/Orvandelium/VCF/Env_Depth");
    const auto& depthRange = depth->getNormalisableRange();
    // Places each value at a fixed fraction of its parameter's range: depth at the midpoint and
    // attack a quarter of the way up. This keeps the expected values valid whatever the ranges
    // are.
    const float depthValue = depthRange.start + 0.5f * (depthRange.end - depthRange.start);
    const float attackValue = attack->getNormalisableRange().start + 0.25f * (attack->getNormalisableRange().end - attack->getNormalisableRange().start);

    struct Case
    {
        const char* attributes;
        bool envTimesReset, depthScaled, legacy;
    };
    // Columns: extra root attributes, whether attack returns to its default, whether depth is
    // multiplied by 0.454404, and whether the log calls the state legacy. Only a state carrying
    // orvanStateVersion="2" counts as v2. A build-927 state with law 2 is still legacy but needs
    // neither adjustment.
    const Case cases[] = {
        { "", true, true, true },
        { "orvanPresetAuthor=\"Old\" orvanPresetTags=\"x\" orvanDspBuild=\"926\" orvanEnvDepthLaw=\"1\"", true, true, true },
        { "orvanDspBuild=\"927\" orvanEnvDepthLaw=\"2\"", false, false, true },
        { "orvanDspBuild=\"1000\" orvanEnvDepthLaw=\"2\" orvanStateVersion=\"2\" orvanPresetAuthor=\"Ann\"", false, false, false },
    };
    for (auto& c : cases)
    {
        SCOPED_TRACE (c.attributes);
        const auto xml = juce::String ("<?xml version=\"1.0\" encoding=\"UTF-8\"?> <Orvandelium orvanPresetName=\"Old Sound\" ") + c.attributes
                       + "><PARAM id=\"/Orvandelium/Env1/Attack\" value=\"" + juce::String (attackValue) + "\"/>"
                       + "<PARAM id=\"/Orvandelium/VCF/Env_Depth\" value=\"" + juce::String (depthValue) + "\"/></Orvandelium>";
        load (blobOf (xml));
        EXPECT_NEAR (get ("/Orvandelium/Env1/Attack"), c.envTimesReset ? attackDefault : attackValue, 1e-4);
        EXPECT_NEAR (get ("/Orvandelium/VCF/Env_Depth"), c.depthScaled ? depthValue * 0.454404f : depthValue, 1e-4);
        const auto view = proc->getPresetView();
        EXPECT_EQ (view.name, "Old Sound");
        // A legacy state's author is not restored, and the test expects an empty author in the
        // view.
        EXPECT_EQ (view.author, c.legacy ? "" : "Ann");
        const auto line = lastLogLine();
        EXPECT_TRUE (line.startsWith (c.legacy ? "[STATE] restored LEGACY state (" : "[STATE] restored v2 state (")) << line;
        EXPECT_TRUE (line.contains ("2 params by ID, preset \"Old Sound\"")) << line;
        // Only legacy cases that carry author and tags expect both to be reported as dropped.
        if (juce::String (c.attributes).contains ("orvanPresetAuthor") && c.legacy)
            EXPECT_TRUE (line.endsWith ("; dropped: @orvanPresetAuthor (legacy), @orvanPresetTags (legacy)")) << line;
    }
}

TEST_F (SessionState, UnusableEntriesAreDroppedAndTheRestRestored)
{
    // The root name is in capitals and the v2 state is still restored. Kept: Volume, Key_Track,
    // Env_Depth (whose tiny exponent reads as 0) and the lower-case param, which sets Mode to 77.
    // Dropped: the extra attribute, the unknown ID, inf, a missing value, an exponent too large to
    // be finite, and the <Other> element. So the log counts 4 params.
    const auto xml = juce::String ("<?xml version=\"1.0\" encoding=\"UTF-8\"?> <ORVANDELIUM orvanStateVersion=\"2\" orvanDspBuild=\"1000\" "
                                   "orvanEnvDepthLaw=\"2\" extra=\"1\">"
                                   "<PARAM id=\"/Orvandelium/Master/Volume\" value=\"0.5\"/>"
                                   "<PARAM id=\"/Orvandelium/Gone/Away\" value=\"1\"/>"
                                   "<PARAM id=\"/Orvandelium/VCF/Cutoff\" value=\"inf\"/>"
                                   "<PARAM id=\"/Orvandelium/VCF/Resonance\"/>"
                                   "<PARAM id=\"/Orvandelium/VCF/Drive\" value=\"0.1e99900238418579\"/>"
                                   "<PARAM id=\"/Orvandelium/VCF/Env_Depth\" value=\"7e-00099999999999\"/>"
                                   "<PARAM id=\"/Orvandelium/VCF/Key_Track\" value=\"2.5e-1\"/>"
                                   "<param id=\"/Orvandelium/Play/Mode\" value=\"77\"/>"
                                   "<Other/></ORVANDELIUM>");
    const auto cutoff = get ("/Orvandelium/VCF/Cutoff");
    const auto drive = get ("/Orvandelium/VCF/Drive");
    load (blobOf (xml));
    EXPECT_EQ (get ("/Orvandelium/VCF/Drive"), drive);
    EXPECT_EQ (get ("/Orvandelium/VCF/Env_Depth"), 0.0f);
    EXPECT_FLOAT_EQ (get ("/Orvandelium/VCF/Key_Track"), 0.25f);
    EXPECT_FLOAT_EQ (get ("/Orvandelium/Master/Volume"), 0.5f);
    // The lower-case param element is accepted, and its value 77 lands at the top of Mode's range,
    // 3.
    EXPECT_EQ (get ("/Orvandelium/Play/Mode"), 3.0f) << "clamped to the range";
    EXPECT_EQ (get ("/Orvandelium/VCF/Cutoff"), cutoff);
    EXPECT_EQ (lastLogLine(), juce::String ("[STATE] restored v2 state (") + juce::String ((int) blobOf (xml).size())
                                  + " bytes): 4 params by ID, preset \"Init\"; dropped: @extra, PARAM /Orvandelium/Gone/Away, "
                                    "PARAM /Orvandelium/VCF/Cutoff (non-finite), PARAM /Orvandelium/VCF/Resonance, "
                                    "PARAM /Orvandelium/VCF/Drive (non-finite), <Other>");
}

TEST_F (SessionState, AnyBytesLeaveEveryParameterValid)
{
    set ("/Orvandelium/VCF/Cutoff", 0.3f);
    const auto good = save();
    // A fixed seed makes the 3000 blobs the same on every run. The token list seeds the mutations
    // with fragments of the state format.
    orvantest::Mutator mutator (20261213, { "VC2!", "<PARAM", "id=\"", "value=\"", "nan", "1e999", "-", "\"", "/>", "</Orvandelium>" });
    for (int i = 0; i < 3000; ++i)
    {
        // Every fourth blob is 300 random bytes, and the rest are mutations of a valid save.
        const auto blob = i % 4 == 0 ? mutator.randomBytes (300) : mutator.mutate (good, 6);
        load (blob);
        // Ranges are checked on every hundredth iteration, 30 times in all. Each check requires
        // every captured value to be finite and within its parameter's plain range.
        if (i % 100 == 0)
            for (auto& [id, v] : proc->captureCurrentValues())
            {
                auto* p = proc->getParameterTree().getParameter (id);
                ASSERT_TRUE (std::isfinite (v)) << id;
                ASSERT_GE (v, p->getNormalisableRange().start) << id;
                ASSERT_LE (v, p->getNormalisableRange().end) << id;
            }
    }
    // A good blob must still restore fully after thousands of rejected or partial loads.
    load (good);
    EXPECT_NEAR (get ("/Orvandelium/VCF/Cutoff"), 0.3f, 1e-6);
}

// Whatever name a preset carries, the state saved with it passes the reader's own check
// and brings the name back.
TEST_F (SessionState, EveryPresetNameSavesToAStateThatLoadsAgain)
{
    const juce::String names[] = {
        juce::String::fromUTF8 ("Cr\xC3\xA8me Br\xC3\xBBl\xC3\xA9" "e"),
        juce::String::fromUTF8 ("\xE9\x9F\xB3\xE8\x89\xB2 \xF0\x9F\x8E\xB9"),
        "quote \" apostrophe ' amp & lt < gt > <?pi?> <!DOCTYPE x>",
        "tab\tline\nreturn\r",
    };
    for (auto& name : names)
    {
        // The root is built with XmlElement, so the name is escaped the way JUCE writes
        // attributes.
        juce::XmlElement root ("Orvandelium");
        root.setAttribute ("orvanPresetName", name);
        root.setAttribute ("orvanStateVersion", "2");
        load (blobOf ("<?xml version=\"1.0\" encoding=\"UTF-8\"?> " + root.toString (juce::XmlElement::TextFormat().singleLine().withoutHeader())));
        ASSERT_EQ (proc->getPresetView().name, name) << lastLogLine();

        const auto saved = save();
        // Strips the 8-byte header and the trailing NUL so only the XML text is checked.
        EXPECT_TRUE (OrvanStateTextCheck::isAcceptable (std::string_view (saved).substr (8, saved.size() - 9))) << saved;
        auto other = std::make_unique<OrvandeliumAudioProcessor>();
        other->setStateInformation (saved.data(), (int) saved.size());
        EXPECT_EQ (other->getPresetView().name, name);
    }
}
