// The preset library's files against the built plug-in through VST3 hosting: what it loads
// reaches the host parameters and the sound; what it saves comes back identically in a
// fresh instance. The library drives the instance's host parameters, as a host would.

#include "HostFixture.h"

#include "OrvanPresetLibrary.h"
#include "OrvanEmbeddedResources.h"
#include "OrvandeliumBinaryData.h"
#include "SavedPresetReload.h"
#include "TempHome.h"

namespace
{
// The plug-in's own text for the value; switches read "On" and "Off".
double plainOf (juce::AudioProcessorParameter& p, float normalised)
{
    // The value comes from the plug-in's display text rather than the normalised float, so ranges
    // and skew follow the plug-in; text read as a number keeps its leading numeric part.
    const auto text = p.getText (normalised, 1024);
    if (text == "On" || text == "Off")
        return text == "On" ? 1.0 : 0.0;
    return text.getDoubleValue();
}

std::vector<juce::AudioProcessorParameter*> presetParameters (RenderHost& host)
{
    std::vector<juce::AudioProcessorParameter*> params;
    for (auto* p : host.plugin().getParameters())
        if (p->getName (1024).startsWith ("/Orvandelium/"))
            params.push_back (p);
    return params;
}

// Values through the hosted instance's parameters, in the plug-in's own text form.
struct HostedSession : public OrvanPresetLibrary::Session
{
    explicit HostedSession (RenderHost& h) : host (h) {}

    brolt::ValueMap captureValues() const override
    {
        brolt::ValueMap values;
        for (auto* p : presetParameters (host))
            values[p->getName (1024).toStdString()] = plainOf (*p, p->getValue());
        return values;
    }
    void applyValues (const brolt::ValueMap& values) override
    {
        for (auto& [id, value] : values)
            host.setPlainValue (id, value);
    }
    OrvanPresetLibrary::Identity presetIdentity() const override { return identity; }
    void replacePresetIdentity (const OrvanPresetLibrary::Identity& i) override { identity = i; }

    RenderHost& host;
    OrvanPresetLibrary::Identity identity;
};

// The engine the library needs, with the ranges and defaults the hosted plug-in reports.
brolt::PresetEngine engineFor (RenderHost& host)
{
    std::vector<brolt::ParamDef> defs;
    for (auto* p : presetParameters (host))
        defs.push_back ({ p->getName (1024).toStdString(), plainOf (*p, p->getDefaultValue()), plainOf (*p, 0.0f), plainOf (*p, 1.0f) });
    return { "Orvandelium", "1.0.0", defs };
}

// Members are built in declaration order: host first, then the session that refers to it, the
// engine built from its parameters, and the library that takes both, so this order must stay.
struct Hosted
{
    std::unique_ptr<RenderHost> host = loadPlugin();
    HostedSession session { *host };
    brolt::PresetEngine engine = engineFor (*host);
    OrvanPresetLibrary library { session, engine, embeddedResourceTable(), OrvanPresetLibrary::defaultUserFolder(), [] (const std::string&) {} };

    // Refreshing fills the library's entries, which the tests index into by number.
    Hosted() { library.refresh(); }

    std::map<juce::String, float> normalisedValues() const
    {
        std::map<juce::String, float> values;
        for (auto* p : presetParameters (*host))
            values[p->getName (1024)] = p->getValue();
        return values;
    }

    juce::AudioBuffer<float> play() { return host->render (demoPhrase(), 2.0); }
};

// The energy of a minus b relative to b, in dB: above -6 dB means the difference carries more than
// a quarter of b's energy.
double differenceDb (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
{
    double diff = 0, ref = 1e-30;
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < a.getNumSamples(); ++i)
        {
            diff += juce::square ((double) a.getSample (c, i) - b.getSample (c, i));
            ref += juce::square ((double) b.getSample (c, i));
        }
    // The 1e-30 keeps identical renders from taking the log of zero, giving about -300 dB.
    return 10 * std::log10 (diff / ref + 1e-30);
}
} // namespace

TEST (PresetLibraryHost, LoadingAFactoryPresetByIndexChangesParametersAndSound)
{
    TempHome home;
    Hosted a;
    const auto initSound = a.play();
    const auto before = a.normalisedValues();

    const int index = 57;
    ASSERT_TRUE (a.library.loadPreset (index).values);
    const auto& entry = a.library.entries()[index];
    int size = 0;
    // The entry's embedded resource is parsed separately, so the check compares against the file
    // itself, not the library's reading of it.
    const char* data = Orvandelium_BinaryData::getNamedResource (entry.resourceName, size);
    brolt::Preset preset;
    ASSERT_TRUE (brolt::PresetEngine::parse ({ data, (size_t) size }, preset));

    EXPECT_NE (a.normalisedValues(), before);
    for (auto& [id, value] : preset.values)
    {
        auto* p = a.host->findParameter (id);
        ASSERT_NE (p, nullptr) << id;
        // The tolerance is 1e-3 absolute for values under 1 and relative above, so a value of 2000
        // may differ by 2.
        EXPECT_NEAR (plainOf (*p, p->getValue()), value, 1e-3 * std::max (1.0, std::abs (value))) << id;
    }
    EXPECT_GT (differenceDb (a.play(), initSound), -6.0) << "the preset must sound unlike the start preset";
}

TEST (PresetLibraryHost, ASavedUserPresetReloadsIdenticallyInAFreshInstance)
{
    TempHome home;
    checkSavedPresetReloads<Hosted> (
        "Host Saved",
        [] (Hosted& a)
        {
            // The session starts from factory entry 23, and two further changes make the saved
            // state differ from that preset.
            a.library.loadPreset (23);
            a.host->setPlainValue ("/Orvandelium/VCF/Cutoff", 0.4321);
            a.host->setPlainValue ("/Orvandelium/Nebula/On", 1);
        },
        [] (const Hosted& h) { return h.normalisedValues(); });
}
