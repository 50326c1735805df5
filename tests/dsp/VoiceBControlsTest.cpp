// The filter/amplifier block's controls: paths, kinds, ranges and defaults as
// the parameter registry and the processor expect them.

#include "OrvanVoiceBDSP.h"
#include "ControlRecorder.h"
#include "DspTestUtil.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

using orvantest::MetaRecorder;
using orvantest::PathRecorder;

// Records every control the block declares and checks two things: the voice controls, picked out
// by their last path segment, come in a fixed order, and every other control carries the
// "/Orvandelium/" prefix and follows the registry order below. The box keys are compared as a set.
// The four paths shared with the oscillator block lead the list even though they were registered
// earlier.
TEST (VoiceBControls, ParameterPathsComeOutInRegistryOrder)
{
    OrvanVoiceBDSP voice;
    voice.init (48000);
    PathRecorder rec;
    voice.buildUserInterface (&rec);

    // The four paths shared with the oscillator block come first in declaration
    // order but are already registered by then; the rest must extend the
    // registry in exactly this order.
    const std::vector<std::string> expected = {
        "VCA/Mode", "VCA/Vel_Depth", "Env1/Type", "Master/Age", "Master/Bend_VCF", "Settings/VCA_Thump",
        "Perform/Bend", "Perform/Mod", "Perform/Mod_VCF", "HPF/Position", "VCF/Cutoff", "VCF/Resonance",
        "VCF/Mode", "VCF/Drive", "VCF/Env_Depth", "VCF/Env_Polarity", "VCF/LFO_Depth", "VCF/Key_Track",
        "VCF/Vel_Depth", "VCF/Slope"
    };

    std::vector<std::string> params, voiceControls;
    for (auto& c : rec.controls)
    {
        // When the path has no slash, rfind returns npos and npos + 1 wraps to 0, so tail becomes
        // the whole path.
        const auto tail = c.path.substr (c.path.rfind ('/') + 1);
        EXPECT_FALSE (c.declares.count ("hidden")) << c.path;
        if (tail == "freq" || tail == "gate" || tail == "gain") voiceControls.push_back (tail);
        else
        {
            // rfind with a start position of 0 can only match at index 0, so this is a prefix
            // test. The substr(13) on the next line then drops exactly the 13 characters of
            // "/Orvandelium/".
            ASSERT_EQ (c.path.rfind ("/Orvandelium/", 0), 0u) << c.path;
            params.push_back (c.path.substr (13));
        }
    }
    EXPECT_EQ (params, expected);
    // The voice controls must come out as freq, gain, gate, which is not the alphabetical order of
    // the names checked by tail.
    EXPECT_EQ (voiceControls, (std::vector<std::string> { "freq", "gain", "gate" }));

    // Converting to a set makes this check ignore both the order and any repeats of the box keys.
    std::set<std::string> keyed (rec.boxKeys.begin(), rec.boxKeys.end());
    EXPECT_EQ (keyed, (std::set<std::string> { "VCA:10", "Env1:11", "Master:12", "Settings:18", "Perform:1",
                                               "HPF:7", "VCF:8" }));
}

// Checks each recorded control against one row: kind, range, default, step, the ordering declare
// and any menu style. It also checks that the control's zone already holds the default after init.
TEST (VoiceBControls, KindsRangesDefaultsAndDeclares)
{
    OrvanVoiceBDSP voice;
    voice.init (48000);
    PathRecorder rec;
    voice.buildUserInterface (&rec);
    std::map<std::string, PathRecorder::Control> byPath;
    // Every control gets the same 13-character cut, so voice controls are looked up by their
    // shortened path as well. A later control with the same shortened path would overwrite an
    // earlier one.
    for (auto& c : rec.controls) byPath[c.path.substr (13)] = c;

    struct Row { const char* path; const char* kind; float min, max, init, step; const char* order; const char* style; };
    const Row rows[] = {
        { "VCA/Mode", "entry", 0, 1, 0, 1, "0", "menu{'Env':0;'Gate':1}" },
        { "VCA/Vel_Depth", "slider", 0, 1, 0, 0.01f, "1", nullptr },
        { "Env1/Type", "slider", 0, 1, 0, 1, "5", "menu{'RC analog':0;'Stepped firmware':1}" },
        { "Master/Age", "slider", 0, 1, 0.25f, 0.01f, "1", nullptr },
        { "Master/Bend_VCF", "slider", 0, 1, 0, 0.01f, "5", nullptr },
        { "Settings/VCA_Thump", "slider", 0, 1, 0, 0.01f, "3", nullptr },
        { "Perform/Bend", "slider", -1, 1, 0, 0.001f, "0", nullptr },
        { "Perform/Mod", "slider", 0, 1, 0, 0.001f, "1", nullptr },
        { "Perform/Mod_VCF", "slider", 0, 1, 0, 0.01f, "3", nullptr },
        { "HPF/Position", "entry", 0, 3, 1, 1, "0", "menu{'Boost':0;'Flat':1;'Step2':2;'Step3':3}" },
        { "VCF/Cutoff", "slider", 0, 1, 0.7274f, 0.001f, "0", nullptr },
        { "VCF/Resonance", "slider", 0, 1, 0.2708f, 0.01f, "1", nullptr },
        { "VCF/Mode", "entry", 0, 2, 0, 1, "2", "menu{'LP':0;'BP':1;'HP':2}" },
        { "VCF/Drive", "slider", 0, 2, 0.2f, 0.01f, "3", nullptr },
        { "VCF/Env_Depth", "slider", 0, 1, 0.3f, 0.01f, "4", nullptr },
        { "VCF/Env_Polarity", "entry", 0, 1, 0, 1, "5", "menu{'+':0;'-':1}" },
        { "VCF/LFO_Depth", "slider", 0, 1, 0, 0.01f, "6", nullptr },
        { "VCF/Key_Track", "slider", 0, 1, 0.5f, 0.01f, "7", nullptr },
        { "VCF/Vel_Depth", "slider", 0, 1, 0, 0.01f, "8", nullptr },
        { "VCF/Slope", "entry", 0, 1, 0, 1, "9", "menu{'24dB':0;'12dB':1}" },
        { "freq", "slider", 20, 10000, 440, 0.01f, nullptr, nullptr },
        { "gain", "slider", 0, 1, 0.8f, 0.001f, nullptr, nullptr },
        { "gate", "button", 0, 1, 0, 0, nullptr, nullptr },
    };
    for (auto& r : rows)
    {
        SCOPED_TRACE (r.path);
        // ASSERT rather than EXPECT, because the operator[] on the next line would insert an empty
        // Control and then compare against it.
        ASSERT_TRUE (byPath.count (r.path));
        auto& c = byPath[r.path];
        EXPECT_EQ (c.kind, r.kind);
        EXPECT_FLOAT_EQ (c.min, r.min);
        EXPECT_FLOAT_EQ (c.max, r.max);
        EXPECT_FLOAT_EQ (c.init, r.init);
        EXPECT_FLOAT_EQ (c.step, r.step);
        // Reads the live zone, so this checks the value init leaves behind, not just the declared
        // init field.
        EXPECT_FLOAT_EQ (*c.zone, r.init) << "reset value differs from the declared default";
        if (r.order) EXPECT_EQ (c.declares[r.order], "");
        // A row with a null style means the control must carry no style declare at all.
        EXPECT_EQ (c.declares.count ("style") ? c.declares["style"] : "", r.style ? r.style : "");
        EXPECT_FALSE (c.declares.count ("unit"));
    }
}

TEST (VoiceBControls, ChannelsAndMetadata)
{
    OrvanVoiceBDSP voice;
    voice.init (44100);
    // Five input channels, which the bank test fills as a saw, two envelopes, an LFO and a vibrato
    // signal.
    EXPECT_EQ (voice.getNumInputs(), 5);
    EXPECT_EQ (voice.getNumOutputs(), 1);
    EXPECT_EQ (voice.getSampleRate(), 44100);

    MetaRecorder meta;
    voice.metadata (&meta);
    EXPECT_EQ (meta.entries["name"], "Orvandelium");
    EXPECT_EQ (meta.entries["options"], "[midi:on][nvoices:8]");
    EXPECT_EQ (meta.entries["compile_options"],
               "-lang cpp -i -fpga-mem-th 4 -ct 1 -cn OrvanVoiceBDSP -pn voiceB -es 1 -mcd 16 -mdd 1024 "
               "-mdy 33 -single -ftz 0 -vec -lv 1 -vs 32");
    // These keys are only checked for being non-empty. Their values are not pinned down.
    for (auto k : { "version", "filename", "author" })
        EXPECT_FALSE (meta.entries[k].empty()) << k;

    // clone returns a base dsp pointer, which unique_ptr owns. The dynamic_cast confirms that the
    // copy is again an OrvanVoiceBDSP.
    std::unique_ptr<dsp> copy (voice.clone());
    EXPECT_NE (dynamic_cast<OrvanVoiceBDSP*> (copy.get()), nullptr);
}
