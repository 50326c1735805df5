// The preset library on the real processor: host parameters, preset view and revision.

#include "OrvanPresetLibrary.h"
#include "OrvanProcessorPresetSession.h"
#include "OrvanEmbeddedResources.h"
#include "OrvandeliumBinaryData.h"
#include "PluginProcessor.h"
#include "SavedPresetReload.h"
#include "TempHome.h"

#include <gtest/gtest.h>

namespace
{
// A processor with the library the editor would give it, both under a temporary home.
struct Instance
{
    // The member order matters. The processor is built first and the session refers to it. log is
    // declared before library, so it exists when the library's logging lambda can first be called.
    std::unique_ptr<OrvandeliumAudioProcessor> processor = std::make_unique<OrvandeliumAudioProcessor>();
    OrvanProcessorPresetSession session { *processor };
    std::vector<std::string> log;
    OrvanPresetLibrary library { session, processor->getPresetEngine(), embeddedResourceTable(), OrvanPresetLibrary::defaultUserFolder(),
                                 [this] (const std::string& line) { log.push_back (line); } };

    // refresh fills the entry list that the tests index into.
    Instance() { library.refresh(); }

    // Each ranged parameter is read in plain units, keyed by parameter ID; parameters that are not
    // ranged are skipped.
    std::map<std::string, float> hostValues() const
    {
        std::map<std::string, float> values;
        for (auto* p : processor->getParameters())
            if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (p))
                values[ranged->getParameterID().toStdString()] = ranged->convertFrom0to1 (ranged->getValue());
        return values;
    }

    void set (const juce::String& id, float plain)
    {
        auto* p = processor->getParameterTree().getParameter (id);
        // setValueNotifyingHost takes a normalised 0..1 value, so the plain value is converted
        // first, and the host is told as if a user had moved the control.
        p->setValueNotifyingHost (p->convertTo0to1 (plain));
    }
};

struct PresetLibraryOnProcessor : public ::testing::Test
{
    juce::ScopedJuceInitialiser_GUI juceInit;
    TempHome home;
    // This is captured at construction, before SetUp changes TMPDIR, so TearDown can put it back.
    juce::String previousTmp = juce::SystemStats::getEnvironmentVariable ("TMPDIR", {});

    // TMPDIR points inside the temporary home, so temporary files written during the test land
    // there.
    void SetUp() override { setenv ("TMPDIR", (home / "tmp").c_str(), 1); }
    void TearDown() override
    {
        // An empty previous value is treated as unset and removed, rather than restored as an
        // empty string.
        if (previousTmp.isEmpty())
            unsetenv ("TMPDIR");
        else
            setenv ("TMPDIR", previousTmp.toRawUTF8(), 1);
    }
};

TEST_F (PresetLibraryOnProcessor, LoadingAFactoryPresetSetsTheHostParametersAndTheView)
{
    Instance a;
    // The entry at position 40 of the refreshed list. Its resource is parsed directly, so the
    // expected values do not depend on the library's own loading.
    const int index = 40;
    const auto& entry = a.library.entries()[index];
    int size = 0;
    const char* data = Orvandelium_BinaryData::getNamedResource (entry.resourceName, size);
    brolt::Preset preset;
    ASSERT_TRUE (brolt::PresetEngine::parse ({ data, (size_t) size }, preset));

    const auto before = a.hostValues();
    const int revision = a.processor->presetRevision;
    // The result's values flag must be true for the load to count.
    EXPECT_TRUE (a.library.loadPreset (index).values);

    const auto after = a.hostValues();
    // This checks that the preset actually changed at least one host value.
    EXPECT_NE (after, before);
    for (auto& [id, value] : preset.values)
    {
        auto* p = a.processor->getParameterTree().getParameter (id);
        ASSERT_NE (p, nullptr) << id;
        // The expected value is snapped to the parameter's legal range and step, as the host
        // parameter holds the snapped value. The tolerance is 1e-5 relative, with a floor of 1e-5.
        const float expected = p->getNormalisableRange().snapToLegalValue ((float) value);
        EXPECT_NEAR (after.at (id), expected, 1e-5f * std::max (1.0f, std::abs (expected))) << id;
    }
    const auto view = a.processor->getPresetView();
    EXPECT_EQ (view.name.toStdString(), entry.name);
    EXPECT_EQ (view.author.toStdString(), entry.author);
    EXPECT_EQ (view.tags.toStdString(), entry.tags);
    EXPECT_FALSE (view.modified);
    // One load raises presetRevision by exactly one.
    EXPECT_EQ (a.processor->presetRevision, revision + 1);
}

TEST_F (PresetLibraryOnProcessor, ASavedUserPresetReloadsIdenticallyInAFreshInstance)
{
    // values is the snapshot used to compare the instance that saved with the fresh instance that
    // reloaded.
    const auto values = [] (const Instance& i) { return i.hostValues(); };
    checkSavedPresetReloads<Instance> (
        "My Sound",
        [] (Instance& a)
        {
            // Starting from preset 12 and then moving two controls makes the saved sound differ
            // from the factory one.
            a.library.loadPreset (12);
            a.set ("/Orvandelium/VCF/Cutoff", 0.3137f);
            a.set ("/Orvandelium/Env1/Attack", 2.5f);
        },
        values,
        [&] (Instance& b)
        {
            EXPECT_EQ (b.processor->getPresetView().author, "me");
            // Deleting it leaves that sound playing under "Untitled".
            const auto saved = values (b);
            b.library.deletePreset (b.library.currentIndex());
            EXPECT_EQ (values (b), saved);
            EXPECT_EQ (b.processor->getPresetView().name, "Untitled");
            // Besides the name going to "Untitled", the author is cleared.
            EXPECT_TRUE (b.processor->getPresetView().author.isEmpty());
        });
}
} // namespace
