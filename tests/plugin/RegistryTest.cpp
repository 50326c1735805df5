/*
 * Checks how the processor turns its DSP controls into host parameters and keeps the two in step.
 * A path walker is fed a hand-built block to show how box and control labels become
 * slash-separated paths. The fixture-based tests compare the processor's parameters, bindings and
 * definitions with a reference table, and check paths that drive several zones and the kinds and
 * ranges of parameters. They also check capturing and applying values with clamping, and the init
 * preset on a fresh processor. The last test checks that zones follow parameter moves across quiet
 * blocks, re-prepares and a host tempo.
 */
#include "ProcessorFixture.h"

#include "FaustPathWalker.h"
#include "ParameterTable.h"

#include "BroltPresetEngine.h"
#include "OrvandeliumBinaryData.h"

using Registry = ProcessorFixture;

TEST (PathWalker, BuildsPathsFromBoxesAndLabels)
{
    // Every pure virtual is a no-op, so only buildUserInterface affects the walker.
    struct Block : public dsp
    {
        float a = 0, b = 0, c = 0, hidden = 0, freq = 0, gate = 0, toggle = 0;
        int getNumInputs() override { return 0; }
        int getNumOutputs() override { return 0; }
        void buildUserInterface (UI* ui) override
        {
            ui->openVerticalBox ("Orvandelium");
            ui->openHorizontalBox ("VCF");
            ui->addHorizontalSlider ("Env Depth", &a, 0.5f, 0, 1, 0.01f);
            ui->addNumEntry ("A/B (x)[y]", &b, 1, 0, 3, 1);
            // The hidden declaration precedes the control it marks, so Secret is expected from
            // hiddenZone and not in the controls list.
            ui->declare (&hidden, "hidden", "1");
            ui->addHorizontalSlider ("Secret", &hidden, 0, 0, 1, 1);
            ui->closeBox();
            // freq and gate sit outside the VCF box. They end up in voiceControls, not in the path
            // list.
            ui->addHorizontalSlider ("freq", &freq, 440, 20, 20000, 1);
            ui->addButton ("gate", &gate);
            ui->closeBox();
            ui->openHorizontalBox ("Ensemble");
            ui->addCheckButton ("On?", &toggle);
            ui->addHorizontalSlider ("Rate,#*{}", &c, 1, 0, 2, 0.5f);
            ui->closeBox();
        }
        int getSampleRate() override { return 0; }
        void init (int) override {}
        void instanceInit (int) override {}
        void instanceConstants (int) override {}
        void instanceResetUserInterface() override {}
        void instanceClear() override {}
        dsp* clone() override { return nullptr; }
        void metadata (Meta*) override {}
        void compute (int, float**, float**) override {}
    } block;

    FaustPathWalker w;
    block.buildUserInterface (&w);
    std::vector<std::string> paths;
    for (auto& c : w.controls)
        paths.push_back (c.path);
    // Each character that is not a letter or digit becomes one underscore. For example, "A/B
    // (x)[y]" becomes "A_B__x__y_" and "Rate,#*{}" becomes "Rate_____".
    EXPECT_EQ (paths, (std::vector<std::string> { "/Orvandelium/VCF/Env_Depth", "/Orvandelium/VCF/A_B__x__y_",
                                                  "/Orvandelium/Ensemble/On_", "/Orvandelium/Ensemble/Rate_____" }));
    // The check button becomes a toggle with a maximum of 1.
    EXPECT_TRUE (w.controls[2].toggle);
    EXPECT_EQ (w.controls[2].max, 1.0f);
    EXPECT_EQ (w.hiddenZone ("/Orvandelium/VCF/Secret"), &block.hidden);
    EXPECT_EQ (w.voiceControls["freq"], &block.freq);
    EXPECT_EQ (w.voiceControls["gate"], &block.gate);
}

TEST_F (Registry, YieldsTheParameterListInItsOrderWithItsRanges)
{
    // The table, the parameters, the bindings and the definitions must all hold 94 entries and
    // agree index by index. Both the parameter ID and its name are the full path.
    const auto& expected = orvantest::parameterTable();
    const auto& params = proc->getParameters();
    ASSERT_EQ (expected.size(), 94u);
    ASSERT_EQ (params.size(), 94);
    ASSERT_EQ (proc->getBindings().size(), 94u);
    ASSERT_EQ (proc->getParamDefs().size(), 94u);
    for (size_t i = 0; i < expected.size(); ++i)
    {
        auto* p = dynamic_cast<juce::RangedAudioParameter*> (params[(int) i]);
        ASSERT_NE (p, nullptr);
        const juce::String path (expected[i].fullPath());
        EXPECT_EQ (p->getParameterID(), path) << i;
        EXPECT_EQ (p->getName (256), path);
        EXPECT_EQ (proc->getBindings()[i].id, path);
        const auto& def = proc->getParamDefs()[i];
        EXPECT_EQ (juce::String (def.id), path);
        // Default, minimum and maximum must equal the table's float values exactly once widened to
        // double.
        EXPECT_EQ (def.def, double (expected[i].def)) << path;
        EXPECT_EQ (def.min, double (expected[i].min)) << path;
        EXPECT_EQ (def.max, double (expected[i].max)) << path;
    }
}

TEST_F (Registry, SharedPathsBindEveryZone)
{
    struct Case { const char* path; size_t zones; };
    // One host parameter can write several zones. Each case fixes how many zones its path binds.
    for (auto c : { Case { "/Orvandelium/Perform/Bend", 16 }, Case { "/Orvandelium/Ensemble/Rate", 9 },
                    Case { "/Orvandelium/Nebula/On", 4 }, Case { "/Orvandelium/Master/BPM", 3 },
                    Case { "/Orvandelium/Nebula/Mode", 3 }, Case { "/Orvandelium/VCF/Cutoff", 8 },
                    Case { "/Orvandelium/Nebula/Repeat_Rate", 2 }, Case { "/Orvandelium/Master/Volume", 1 } })
    {
        auto& b = *std::find_if (proc->getBindings().begin(), proc->getBindings().end(), [&] (auto& x) { return x.id == c.path; });
        EXPECT_EQ (b.zones.size(), c.zones) << c.path;
    }

    set ("/Orvandelium/Ensemble/Rate", 0.7f);
    // One block has to run before the new value reaches the zones.
    block (16);
    auto& rate = *std::find_if (proc->getBindings().begin(), proc->getBindings().end(), [] (auto& x) { return x.id == "/Orvandelium/Ensemble/Rate"; });
    for (auto* z : rate.zones)
        EXPECT_FLOAT_EQ (*z, 0.7f);

    // Each of the eight voices holds two frequency zones, one gain zone and two gate zones.
    for (int i = 0; i < 8; ++i)
    {
        EXPECT_EQ (voice (i).freqZones.size(), 2u);
        EXPECT_EQ (voice (i).gainZones.size(), 1u);
        EXPECT_EQ (voice (i).gateZones.size(), 2u);
    }
    ASSERT_NE (proc->versionZone, nullptr);
    // The version zone holds build id 1000, which VersionTextAndLog renders as v1.0.0.
    EXPECT_EQ (*proc->versionZone, 1000.0f);
}

TEST_F (Registry, ParameterKindsFollowTheControls)
{
    auto* chorusOn = proc->getParameterTree().getParameter ("/Orvandelium/Chorus/On");
    EXPECT_NE (dynamic_cast<juce::AudioParameterBool*> (chorusOn), nullptr);
    const auto& defs = proc->getParamDefs();
    auto def = *std::find_if (defs.begin(), defs.end(), [] (auto& d) { return d.id == "/Orvandelium/Chorus/On"; });
    EXPECT_EQ (def.def, 0.0);
    EXPECT_EQ (def.min, 0.0);
    EXPECT_EQ (def.max, 1.0);

    auto* mode = dynamic_cast<juce::AudioParameterFloat*> (proc->getParameterTree().getParameter ("/Orvandelium/Play/Mode"));
    ASSERT_NE (mode, nullptr);
    // A step interval of 1 makes Mode stepped, so setting 1.4 reads back as 1.
    EXPECT_EQ (mode->getNormalisableRange().interval, 1.0f);
    set ("/Orvandelium/Play/Mode", 1.4f);
    EXPECT_EQ (get ("/Orvandelium/Play/Mode"), 1.0f);

    auto* cutoff = dynamic_cast<juce::AudioParameterFloat*> (proc->getParameterTree().getParameter ("/Orvandelium/VCF/Cutoff"));
    ASSERT_NE (cutoff, nullptr);
    // Cutoff has interval 0, so it is continuous.
    EXPECT_EQ (cutoff->getNormalisableRange().interval, 0.0f);

    // a single-item menu keeps its one value without dividing by zero
    auto* model = proc->getParameterTree().getParameter ("/Orvandelium/Settings/Filter_Model");
    // A normalised 0.7 on a one-value range must read back as 0 and leave a finite normalised
    // value.
    model->setValueNotifyingHost (0.7f);
    EXPECT_EQ (get ("/Orvandelium/Settings/Filter_Model"), 0.0f);
    EXPECT_TRUE (std::isfinite (model->getValue()));
}

TEST_F (Registry, CaptureAndApplyValues)
{
    const auto before = proc->captureCurrentValues();
    ASSERT_EQ (before.size(), 94u);

    // An empty map changes nothing.
    proc->applyValues ({});
    EXPECT_EQ (proc->captureCurrentValues(), before);

    // Out-of-range values clamp: 1e9 goes to the cutoff range end, -5 volume goes to 0, and 2.2
    // snaps to Mode 2. The unknown path is ignored and not added, and NaN leaves resonance at its
    // old value.
    proc->applyValues ({ { "/Orvandelium/VCF/Cutoff", 1e9 }, { "/Orvandelium/Master/Volume", -5 },
                         { "/Orvandelium/Play/Mode", 2.2 }, { "/Orvandelium/No/Such", 1 },
                         { "/Orvandelium/VCF/Resonance", std::nan ("") } });
    auto after = proc->captureCurrentValues();
    auto* cutoff = proc->getParameterTree().getParameter ("/Orvandelium/VCF/Cutoff");
    EXPECT_EQ (after["/Orvandelium/VCF/Cutoff"], cutoff->getNormalisableRange().end);
    EXPECT_EQ (after["/Orvandelium/Master/Volume"], 0.0);
    EXPECT_EQ (after["/Orvandelium/Play/Mode"], 2.0);
    EXPECT_EQ (after["/Orvandelium/VCF/Resonance"], before.at ("/Orvandelium/VCF/Resonance"));
    EXPECT_EQ (after.count ("/Orvandelium/No/Such"), 0u);

    // Applying the captured map restores every value exactly.
    proc->applyValues (before);
    EXPECT_EQ (proc->captureCurrentValues(), before);
}

TEST_F (Registry, AFreshProcessorHoldsTheInitPreset)
{
    int size = 0;
    const char* data = Orvandelium_BinaryData::getNamedResource ("_00_Init_broltpreset", size);
    ASSERT_NE (data, nullptr);
    brolt::Preset init;
    ASSERT_TRUE (brolt::PresetEngine::parse ({ data, (size_t) size }, init));
    // The init preset must name all 94 parameters. The tolerance is 1e-6 relative plus 1e-6
    // absolute.
    ASSERT_EQ (init.values.size(), 94u);
    const auto values = proc->captureCurrentValues();
    for (auto& [path, v] : init.values)
        EXPECT_NEAR (values.at (path), v, std::abs (v) * 1e-6 + 1e-6) << path;

    const auto view = proc->getPresetView();
    EXPECT_EQ (view.name, "Init");
    EXPECT_EQ (view.author, "Quellmark");
    EXPECT_EQ (view.tags, "init");
    EXPECT_FALSE (view.modified);
}

// Blocks look at the parameters only after one moved: a move after quiet
// blocks, a re-prepare (which puts the zones back at their defaults) and the
// host's tempo standing in for the BPM parameter must all still reach the zones.
TEST_F (Registry, ZonesFollowTheParametersAcrossQuietBlocks)
{
    // Reads the current value of every zone bound to a path.
    auto zonesOf = [this] (const char* path) {
        auto& b = *std::find_if (proc->getBindings().begin(), proc->getBindings().end(), [&] (auto& x) { return x.id == path; });
        std::vector<float> values;
        for (auto* z : b.zones)
            values.push_back (*z);
        return values;
    };
    auto expectZones = [&] (const char* path, float value, const char* when) {
        for (float z : zonesOf (path))
            EXPECT_FLOAT_EQ (z, value) << path << ", " << when;
    };

    // Two blocks with no parameter change are the quiet blocks before the move.
    block (16);
    block (16);
    set ("/Orvandelium/VCF/Cutoff", 0.3f);
    block (16);
    expectZones ("/Orvandelium/VCF/Cutoff", 0.3f, "moved after quiet blocks");

    // The re-prepare puts the zones back at their defaults, so the next block has to write 0.3
    // again.
    proc->prepareToPlay (rate, blockSize);
    block (16);
    expectZones ("/Orvandelium/VCF/Cutoff", 0.3f, "after a re-prepare");

    struct HostTempo : juce::AudioPlayHead
    {
        juce::Optional<PositionInfo> getPosition() const override
        {
            PositionInfo info;
            info.setBpm (133.0);
            return info;
        }
    } host;
    // BPM must start away from 133, so matching zones can only come from the host tempo.
    const float bpm = get ("/Orvandelium/Master/BPM");
    ASSERT_NE (bpm, 133.0f);
    proc->setPlayHead (&host);
    block (16);
    block (16);
    expectZones ("/Orvandelium/Master/BPM", 133.0f, "while the host sends a tempo");
    // With no play head, the BPM zones must fall back to the parameter's own value.
    proc->setPlayHead (nullptr);
    block (16);
    expectZones ("/Orvandelium/Master/BPM", bpm, "once the host stops sending one");
}
