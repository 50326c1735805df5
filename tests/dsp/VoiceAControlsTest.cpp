// The voice block's controls: paths, kinds, ranges and defaults as the
// parameter registry and the processor expect them.

#include "OrvanVoiceADSP.h"
#include "ControlRecorder.h"
#include "DspTestUtil.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

using orvantest::MetaRecorder;
using orvantest::PathRecorder;

// Builds the voice's interface into a path recorder and sorts each recorded control into one of
// three lists: hidden controls, per-voice controls (kept by their last path segment, freq, gate or
// gain), and parameters, which must all sit under /Orvandelium/ and are compared in the order they
// were recorded.
TEST (VoiceAControls, ParameterPathsComeOutInRegistryOrder)
{
    OrvanVoiceADSP voice;
    voice.init (48000);
    PathRecorder rec;
    voice.buildUserInterface (&rec);

    const std::vector<std::string> expected = {
        "Env1/Attack", "Env1/Decay", "Env1/Sustain", "Env1/Release", "Env1/Curve", "Env1/Type",
        "Master/Age", "Master/Bend_Range", "Pitch/LFO_Depth", "Pitch/LFO_Target", "Pitch/Env_Depth",
        "Play/Mode", "Play/Glide", "Play/Uni_Detune", "Play/Uni_Spread", "Perform/Bend", "Perform/Mod",
        "VCO1/Range", "VCO1/Wave", "VCO2/Range", "VCO2/Wave", "VCO2/Fine", "VCO2/Sync", "VCO2/Sub_Range",
        "XMod/Depth", "PWM/PW", "PWM/Depth", "PWM/Source", "Mixer/VCO1", "Mixer/VCO2", "Mixer/Sub",
        "Mixer/Sub_Type", "Mixer/Noise", "Mixer/Noise_Src", "Env2/Attack", "Env2/Decay", "Env2/Sustain",
        "Env2/Release", "Env2/Curve", "Env2/Type"
    };

    std::vector<std::string> params, hidden, voiceControls;
    for (auto& c : rec.controls)
    {
        // The segment after the last slash, so "/Orvandelium/Play/pin" gives "pin"; a path with no
        // slash gives the whole path, because npos + 1 wraps to 0.
        const auto tail = c.path.substr (c.path.rfind ('/') + 1);
        // Hidden is tested first, so a hidden control never lands among the parameters even though
        // its path carries the same prefix.
        if (c.declares.count ("hidden")) hidden.push_back (c.path);
        else if (tail == "freq" || tail == "gate" || tail == "gain") voiceControls.push_back (tail);
        else
        {
            // rfind with start 0 can only match at position 0, so this holds exactly when the path
            // begins with the prefix; ASSERT ends the test at the first path that does not.
            ASSERT_EQ (c.path.rfind ("/Orvandelium/", 0), 0u) << c.path;
            // 13 is the length of "/Orvandelium/", so "/Orvandelium/Env1/Attack" becomes
            // "Env1/Attack", the form used in the expected list.
            params.push_back (c.path.substr (13));
        }
    }
    EXPECT_EQ (params, expected);
    EXPECT_EQ (hidden, std::vector<std::string> { "/Orvandelium/Play/pin" });
    // The filter above also accepts gain, but only freq and gate are expected here, so a gain
    // control would make this check fail.
    EXPECT_EQ (voiceControls, (std::vector<std::string> { "freq", "gate" }));

    // Every group box and every parameter carries an order key.
    EXPECT_EQ (rec.boxKeys.size(), 11u);
    // Each key has the form "Group:number", one for each of the eleven groups in the expected
    // paths; a set lets each one be found by name, whatever order the boxes were opened in.
    std::set<std::string> keyed (rec.boxKeys.begin(), rec.boxKeys.end());
    for (auto k : { "Env1:11", "Master:12", "Pitch:14", "Play:17", "Perform:1", "VCO1:2", "VCO2:3",
                    "XMod:4", "PWM:5", "Mixer:6", "Env2:9" })
        EXPECT_TRUE (keyed.count (k)) << k;
}

TEST (VoiceAControls, KindsRangesDefaultsAndDeclares)
{
    OrvanVoiceADSP voice;
    voice.init (48000);
    PathRecorder rec;
    voice.buildUserInterface (&rec);
    // Keyed by the same 13-character cut as the previous test; if two controls shared a path, the
    // one recorded later would replace the earlier.
    std::map<std::string, PathRecorder::Control> byPath;
    for (auto& c : rec.controls) byPath[c.path.substr (13)] = c;

    // order names the declare key that carries the item's position within its group; style and
    // unit are null where no such declare is expected.
    struct Row { const char* path; const char* kind; float min, max, init, step; const char* order; const char* style; const char* unit; };
    const Row rows[] = {
        { "Env1/Attack", "slider", 0, 10, 0.83f, 0.01f, "0", nullptr, nullptr },
        { "Env1/Decay", "slider", 0, 10, 4.29f, 0.01f, "1", nullptr, nullptr },
        { "Env1/Sustain", "slider", 0, 1, 0.61f, 0.01f, "2", nullptr, nullptr },
        { "Env1/Release", "slider", 0, 10, 3.68f, 0.01f, "3", nullptr, nullptr },
        { "Env1/Curve", "slider", 0, 1, 0, 0.01f, "4", nullptr, nullptr },
        { "Env1/Type", "slider", 0, 1, 0, 1, "5", "menu{'RC analog':0;'Stepped firmware':1}", nullptr },
        { "Master/Age", "slider", 0, 1, 0.25f, 0.01f, "1", nullptr, nullptr },
        { "Master/Bend_Range", "slider", 0, 12, 2, 1, "2", nullptr, "st" },
        { "Pitch/LFO_Depth", "slider", 0, 1, 0, 0.01f, "0", nullptr, nullptr },
        { "Pitch/LFO_Target", "entry", 0, 2, 2, 1, "1", "menu{'VCO1':0;'VCO2':1;'Both':2}", nullptr },
        { "Pitch/Env_Depth", "slider", -1, 1, 0, 0.01f, "2", nullptr, nullptr },
        { "Play/Mode", "entry", 0, 3, 0, 1, "0", "menu{'POLY-1':0;'POLY-2':1;'UNISON':2;'SOLO':3}", nullptr },
        { "Play/Glide", "slider", 0.001f, 2, 0.001f, 0.001f, "1", nullptr, "s" },
        { "Play/Uni_Detune", "slider", 0, 50, 12, 0.1f, "2", nullptr, "cents" },
        { "Play/Uni_Spread", "slider", 0, 1, 0.6f, 0.01f, "3", nullptr, nullptr },
        { "Play/pin", "slider", 0, 0, 0, 1, "9", nullptr, nullptr },
        { "Perform/Bend", "slider", -1, 1, 0, 0.001f, "0", nullptr, nullptr },
        { "Perform/Mod", "slider", 0, 1, 0, 0.001f, "1", nullptr, nullptr },
        { "VCO1/Range", "entry", 0, 3, 1, 1, "0", "menu{'16':0;'8':1;'4':2;'2':3}", nullptr },
        { "VCO1/Wave", "entry", 0, 3, 0, 1, "1", "menu{'Saw':0;'Pulse':1;'Tri':2;'Square':3}", nullptr },
        { "VCO2/Range", "entry", 0, 4, 1, 1, "0", "menu{'16':0;'8':1;'4':2;'2':3;'LOW':4}", nullptr },
        { "VCO2/Wave", "entry", 0, 3, 0, 1, "1", "menu{'Saw':0;'Pulse':1;'Tri':2;'Noise':3}", nullptr },
        { "VCO2/Fine", "slider", -50, 50, 0, 0.1f, "2", nullptr, "cents" },
        { "VCO2/Sync", "check", 0, 1, 0, 0, "3", nullptr, nullptr },
        { "VCO2/Sub_Range", "slider", -12, 12, 0, 1, "5", nullptr, "st" },
        { "XMod/Depth", "slider", 0, 1, 0, 0.01f, "0", nullptr, nullptr },
        { "PWM/PW", "slider", 0.45f, 0.91f, 0.492f, 0.002f, "0", nullptr, nullptr },
        { "PWM/Depth", "slider", 0, 1, 0, 0.01f, "1", nullptr, nullptr },
        { "PWM/Source", "entry", 0, 2, 0, 1, "2", "menu{'Manual':0;'LFO':1;'ENV-1':2}", nullptr },
        { "Mixer/VCO1", "slider", 0, 1, 0.8f, 0.01f, "0", nullptr, nullptr },
        { "Mixer/VCO2", "slider", 0, 1, 0, 0.01f, "1", nullptr, nullptr },
        { "Mixer/Sub", "slider", 0, 1, 0, 0.01f, "2", nullptr, nullptr },
        { "Mixer/Sub_Type", "entry", 0, 2, 0, 1, "3", "menu{'Sq -1':0;'Sq -2':1;'Pulse -2':2}", nullptr },
        { "Mixer/Noise", "slider", 0, 1, 0, 0.01f, "4", nullptr, nullptr },
        { "Mixer/Noise_Src", "entry", 0, 1, 0, 1, "5", "menu{'Noise':0;'Ring Mod':1}", nullptr },
        { "Env2/Attack", "slider", 0, 10, 1.35f, 0.01f, "0", nullptr, nullptr },
        { "Env2/Decay", "slider", 0, 10, 3.89f, 0.01f, "1", nullptr, nullptr },
        { "Env2/Sustain", "slider", 0, 1, 0.19f, 0.01f, "2", nullptr, nullptr },
        { "Env2/Release", "slider", 0, 10, 3.89f, 0.01f, "3", nullptr, nullptr },
        { "Env2/Curve", "slider", 0, 1, 0, 0.01f, "4", nullptr, nullptr },
        { "Env2/Type", "slider", 0, 1, 0, 1, "5", "menu{'RC analog':0;'Stepped firmware':1}", nullptr },
        { "freq", "slider", 20, 10000, 440, 0.01f, nullptr, nullptr, nullptr },
        { "gate", "button", 0, 1, 0, 0, nullptr, nullptr, nullptr },
    };
    for (auto& r : rows)
    {
        SCOPED_TRACE (r.path);
        // ASSERT rather than EXPECT, because the lookup on the next line would otherwise insert
        // and check an empty control.
        ASSERT_TRUE (byPath.count (r.path));
        auto& c = byPath[r.path];
        EXPECT_EQ (c.kind, r.kind);
        EXPECT_FLOAT_EQ (c.min, r.min);
        EXPECT_FLOAT_EQ (c.max, r.max);
        EXPECT_FLOAT_EQ (c.init, r.init);
        EXPECT_FLOAT_EQ (c.step, r.step);
        // The zone is read after init, so this compares the value the voice resets to with the
        // declared init.
        EXPECT_FLOAT_EQ (*c.zone, r.init) << "reset value differs from the declared default";
        // The position is recorded as a declare whose key is the order number and whose value is
        // empty.
        if (r.order) EXPECT_EQ (c.declares[r.order], "");
        // A missing declare is compared as an empty string, so a null style or unit in the table
        // requires the control to carry none.
        EXPECT_EQ (c.declares.count ("style") ? c.declares["style"] : "", r.style ? r.style : "");
        EXPECT_EQ (c.declares.count ("unit") ? c.declares["unit"] : "", r.unit ? r.unit : "");
    }
    // Glide is the only control checked for a scale declare; its range starts at 0.001, not 0.
    EXPECT_EQ (byPath["Play/Glide"].declares["scale"], "log");
    EXPECT_TRUE (byPath["Play/pin"].declares.count ("hidden"));
}

// Checks the channel counts, the sample rate kept from init, the metadata strings, and that clone
// yields the same concrete type.
TEST (VoiceAControls, ChannelsAndMetadata)
{
    OrvanVoiceADSP voice;
    voice.init (48000);
    EXPECT_EQ (voice.getNumInputs(), 2);
    EXPECT_EQ (voice.getNumOutputs(), 4);
    EXPECT_EQ (voice.getSampleRate(), 48000);

    MetaRecorder meta;
    voice.metadata (&meta);
    EXPECT_EQ (meta.entries["name"], "Orvandelium");
    // The whole options string must match character for character, including the bracketed midi
    // and nvoices entries.
    EXPECT_EQ (meta.entries["options"], "[midi:on][nvoices:8]");
    EXPECT_EQ (meta.entries["compile_options"],
               "-lang cpp -i -fpga-mem-th 4 -ct 1 -cn OrvanVoiceADSP -pn voiceA -es 1 -mcd 16 -mdd 1024 "
               "-mdy 33 -single -ftz 0 -vec -lv 1 -vs 32");
    // These three entries are checked only for being non-empty; indexing a missing key yields an
    // empty string, so an absent entry also fails.
    for (auto k : { "version", "filename", "author" })
        EXPECT_FALSE (meta.entries[k].empty()) << k;

    // clone returns a raw pointer; the unique_ptr takes ownership and deletes the copy at the end
    // of the test.
    std::unique_ptr<dsp> copy (voice.clone());
    EXPECT_NE (dynamic_cast<OrvanVoiceADSP*> (copy.get()), nullptr);
}
