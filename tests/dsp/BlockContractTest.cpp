// What every DSP block owes the processor, checked for all eleven: its channels
// and metadata, the controls it declares (against the host parameter list),
// output that does not depend on how a run is split into calls, and finite
// output at every rate a host may ask for, sensible or not.

#include "OrvanChorus501DSP.h"
#include "OrvanEnsPostDSP.h"
#include "OrvanEnsPreDSP.h"
#include "OrvanGlobalsDSP.h"
#include "OrvanMasterDSP.h"
#include "OrvanNebulaMixDSP.h"
#include "OrvanNebulaSpringDSP.h"
#include "OrvanNebulaTape96DSP.h"
#include "OrvanNebulaTapeDSP.h"
#include "OrvanVoiceADSP.h"
#include "OrvanVoiceBDSP.h"

#include "ControlRecorder.h"
#include "DspTestUtil.h"
#include "ParameterTable.h"

#include <gtest/gtest.h>
#include <xmmintrin.h>

#include <cmath>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <typeinfo>

using namespace orvantest;

namespace
{
// The processor renders with flush-to-zero and denormals-are-zero set.
const bool flushDenormals = [] { _mm_setcsr (_mm_getcsr() | 0x8040); return true; }();

// A control change applied before the sample at `at`; controls are named by the
// tail of their path, as ZoneFinder finds them.
struct Event
{
    // The event is applied when the run reaches sample `at`; busyRun ends the call before it, so
    // the change lands exactly on that sample.
    int at;
    // Used as the key into what zonesOf returns; busyRun assigns `value` through it.
    const char* control;
    float value;
};

// One parameterised case per DSP block; each TEST_P runs once for every entry of blockCases.
struct BlockCase
{
    // Also names the test instance. The metadata test expects it after -pn, and className after
    // -cn, in compile_options.
    const char* processName;
    const char* className;
    // Builds a fresh block, so no state carries over between runs or tests.
    std::function<std::unique_ptr<dsp>()> make;
    // Checked against getNumInputs and getNumOutputs, and used by busyRun to size its buffers.
    int inputs, outputs;
    // Each of these needs non-empty name and version metadata entries, and their count fixes the
    // expected metadata size.
    std::vector<const char*> libraries;
    // Controls outside the host parameter list (voice zones, hidden controls), below "/Orvandelium/".
    std::vector<std::string> unlisted;
    // A busy run: settings at sample 0 and changes later on, over `length` samples.
    std::vector<Event> events;
    // Samples in the busy run; OutputIsFiniteAtAnyRate caps it at 30000.
    int length;
    // Input channel c at sample i.
    std::function<float (int c, int i)> input;
};

// Lets gtest print a case by its process name in failure messages.
std::ostream& operator<< (std::ostream& os, const BlockCase& c) { return os << c.processName; }

template <typename Block>
std::function<std::unique_ptr<dsp>()> maker()
{
    // A factory that default-constructs Block and hands it out through the common dsp base.
    return [] { return std::unique_ptr<dsp> (new Block()); };
}

// Deterministic noise: channel c always starts from seed 17 + 31c (channel 1 uses 48), so every
// run of every test sees the same input.
float noiseAt (int c, int i)
{
    // A fresh generator per call would be slow; one per channel, advanced in order.
    static std::vector<std::vector<float>> cache;
    // Grows the per-channel table on the first use of a channel.
    if (cache.size() <= size_t (c)) cache.resize (size_t (c) + 1);
    auto& s = cache[size_t (c)];
    // When i lies past the cached samples, the whole channel is regenerated from its seed up to
    // 100000 samples past i. Starting again from the seed keeps the earlier samples identical.
    if (s.size() <= size_t (i))
    {
        orvan::Lcg g;
        g.x = 17 + 31 * c;
        s.resize (size_t (i) + 100000);
        for (auto& v : s) v = g.next();
    }
    return s[size_t (i)];
}

// A unit sine at a frequency given in cycles per sample; voiceA uses 3 and 5.7 cycles per 48000
// samples.
float sineAt (double cyclesPerSample, int i) { return float (std::sin (2.0 * M_PI * cyclesPerSample * i)); }

// Built once on the first call and returned by reference; the instantiation and the registry-order
// test both read this same list.
const std::vector<BlockCase>& blockCases()
{
    // Both tape blocks run the same busy run.
    static const std::vector<Event> tapeEvents = {
        { 0, "Nebula/Wow Depth", 0.7f }, { 0, "Nebula/Flutter Depth", 0.5f }, { 0, "Nebula/Intensity", 0.9f },
        { 0, "Nebula/Sync", 1 }, { 0, "Nebula/Sync Div", 8 }, { 0, "Nebula/On", 1 },
        { 20000, "Nebula/Sync", 0 }, { 20000, "Nebula/Repeat Rate", 120 }, { 30000, "Nebula/Mode", 3 },
    };
    // Shared by both tape cases, which differ only in block type and names.
    static const std::vector<const char*> tapeLibraries = { "analyzers.lib", "basics.lib", "delays.lib", "filters.lib",
                                                            "maths.lib", "noises.lib", "platform.lib", "signals.lib" };
    // Fields follow BlockCase's order. A null input means busyRun feeds noiseAt, and events must
    // be listed in ascending `at`, as busyRun walks them in order.
    static const std::vector<BlockCase> cases = {
        { "globals", "OrvanGlobalsDSP", maker<OrvanGlobalsDSP>(), 0, 2, { "basics.lib", "maths.lib", "platform.lib", "signals.lib" },
          { "Host/Note_On_Count", "Host/Keys_Held" },
          { { 0, "LFO/Wave", 3 }, { 0, "LFO/Rate", 9 }, { 0, "LFO/Delay", 0.3f }, { 0, "LFO/Key Trig", 1 },
            { 1000, "Host/Note On Count", 1 }, { 1000, "Host/Keys Held", 1 },
            { 8001, "Host/Note On Count", 2 }, { 8001, "Host/Keys Held", 2 },
            { 28001, "Host/Keys Held", 0 },
            { 28334, "Host/Note On Count", 3 }, { 28334, "Host/Keys Held", 1 },
            { 40000, "LFO/Wave", 2 }, { 40000, "LFO/Sync", 1 }, { 40000, "LFO/Delay", 0.5f },
            { 45000, "Host/Note On Count", 4 }, { 45000, "Host/Keys Held", 2 } },
          60000, nullptr },
        { "voiceA", "OrvanVoiceADSP", maker<OrvanVoiceADSP>(), 2, 4, { "basics.lib", "filters.lib", "maths.lib", "noises.lib", "platform.lib" },
          { "freq", "gate", "Play/pin" },
          { { 0, "Master/Age", 1 }, { 0, "VCO2/Range", 2 }, { 0, "VCO2/Sub Range", 5 }, { 0, "VCO2/Sync", 1 },
            { 0, "XMod/Depth", 0.4f }, { 0, "PWM/Source", 1 }, { 0, "PWM/Depth", 0.6f }, { 0, "Mixer/VCO2", 0.7f },
            { 0, "Mixer/Sub", 0.5f }, { 0, "Mixer/Sub Type", 2 }, { 0, "Mixer/Noise", 0.3f }, { 0, "Mixer/Noise Src", 1 },
            { 0, "Pitch/LFO Depth", 0.3f }, { 0, "Pitch/Env Depth", 0.2f }, { 0, "Perform/Mod", 0.5f }, { 0, "Play/Glide", 0.05f },
            { 0, "Env1/Decay", 1 }, { 0, "Env2/Decay", 1 }, { 0, "freq", 440 }, { 0, "gate", 1 },
            { 3000, "VCO2/Wave", 1 }, { 9001, "Env1/Type", 1 }, { 12000, "freq", 330 }, { 17003, "gate", 0 },
            { 20000, "VCO1/Wave", 1 }, { 21000, "gate", 1 }, { 26000, "VCO2/Wave", 3 }, { 30000, "Mixer/Sub Type", 0 },
            { 90000, "gate", 0 } },
          // A long held stretch, where the smoothers and envelopes come to rest.
          100000, [] (int c, int i) { return sineAt ((c == 0 ? 3.0 : 5.7) / 48000.0, i); } },
        { "ensPre", "OrvanEnsPreDSP", maker<OrvanEnsPreDSP>(), 1, 2, { "delays.lib", "maths.lib", "platform.lib", "signals.lib" },
          {},
          { { 0, "Ensemble/Position", 1 }, { 0, "Ensemble/Rate", 3 }, { 12000, "Ensemble/Depth", 0.3f }, { 15000, "Ensemble/Position", 0 } },
          20000, nullptr },
        { "voiceB", "OrvanVoiceBDSP", maker<OrvanVoiceBDSP>(), 5, 1,
          { "basics.lib", "filters.lib", "maths.lib", "noises.lib", "platform.lib", "signals.lib" },
          { "freq", "gain", "gate" },
          { { 0, "gate", 1 }, { 0, "Master/Age", 1 }, { 0, "Settings/VCA Thump", 1 }, { 0, "VCF/Resonance", 0.8f },
            { 3000, "VCF/Slope", 1 }, { 3000, "HPF/Position", 0 }, { 3000, "VCF/Drive", 1.3f },
            { 5001, "gate", 0 },
            { 7777, "gate", 1 }, { 7777, "VCA/Mode", 1 }, { 7777, "VCF/Mode", 2 }, { 7777, "freq", 880 }, { 7777, "gain", 0.3f },
            { 12000, "VCF/Cutoff", 0.2f }, { 12000, "VCF/Mode", 1 }, { 12000, "Env1/Type", 1 }, { 12000, "VCA/Vel Depth", 1 },
            { 15555, "gate", 0 }, { 15555, "VCF/Env Polarity", 1 }, { 15555, "HPF/Position", 3 } },
          20000,
          [] (int c, int i) {
              // The oscillator mix, the two envelopes (0..1), the LFO and the vibrato.
              switch (c)
              {
                  // Channel 0 is half-scale noise. The others are slow sines, with channels 1 and
                  // 2 offset into 0..1.
                  case 0: return 0.5f * noiseAt (0, i);
                  case 1: return float (0.5 + 0.5 * std::sin (i * 0.001));
                  case 2: return float (0.5 + 0.5 * std::sin (i * 0.0007));
                  case 3: return float (std::sin (i * 0.0003));
                  default: return float (std::cos (i * 0.0011));
              }
          } },
        { "ensPost", "OrvanEnsPostDSP", maker<OrvanEnsPostDSP>(), 2, 3, { "delays.lib", "maths.lib", "platform.lib", "signals.lib" },
          {},
          { { 0, "Ensemble/Position", 2 }, { 0, "Ensemble/Rate", 3 }, { 12000, "Ensemble/Mix", 0.4f }, { 15000, "Ensemble/Position", 1 } },
          20000, nullptr },
        { "chorus501", "OrvanChorus501DSP", maker<OrvanChorus501DSP>(), 2, 3,
          { "basics.lib", "delays.lib", "maths.lib", "platform.lib", "signals.lib" },
          {},
          { { 0, "Chorus/On", 1 }, { 0, "Chorus/Intensity", 1 }, { 0, "Chorus/Rate Trim", 4 }, { 0, "Chorus/Direct", 0 },
            { 0, "Chorus/Width", 0.7f }, { 10000, "Chorus/Direct", 1 }, { 15000, "Chorus/On", 0 } },
          20000, nullptr },
        { "nebulaTape", "OrvanNebulaTapeDSP", maker<OrvanNebulaTapeDSP>(), 2, 3,
          tapeLibraries,
          {},
          tapeEvents,
          48000, nullptr },
        { "nebulaTape96", "OrvanNebulaTape96DSP", maker<OrvanNebulaTape96DSP>(), 2, 3,
          tapeLibraries,
          {},
          tapeEvents,
          48000, nullptr },
        { "nebulaSpring", "OrvanNebulaSpringDSP", maker<OrvanNebulaSpringDSP>(), 4, 3,
          { "basics.lib", "delays.lib", "filters.lib", "maths.lib", "platform.lib", "signals.lib" },
          {},
          { { 0, "Nebula/On", 1 }, { 0, "Nebula/Reverb Size", 0.7f }, { 0, "Nebula/Reverb Tone", 0.3f },
            { 0, "Nebula/Reverb Vol", 1 }, { 0, "Settings/Echo To Tank", 1 }, { 10000, "Nebula/Mode", 2 },
            { 14000, "Nebula/Reverb Size", 1 }, { 17000, "Nebula/Mode", 10 } },
          20000, nullptr },
        { "nebulaMix", "OrvanNebulaMixDSP", maker<OrvanNebulaMixDSP>(), 6, 2, { "basics.lib", "maths.lib", "platform.lib", "signals.lib" },
          {},
          { { 0, "Nebula/On", 1 }, { 0, "Nebula/Mix", 0.8f }, { 6000, "Nebula/Mix", 0.2f }, { 8000, "Nebula/On", 0 } },
          10000, nullptr },
        { "master", "OrvanMasterDSP", maker<OrvanMasterDSP>(), 2, 2, { "maths.lib", "platform.lib", "signals.lib" },
          { "Meta/Version" },
          { { 0, "Master/Volume", 0.8f }, { 12000, "Master/Volume", 0.3f } },
          20000, [] (int c, int i) { return 3.0f * noiseAt (c, i); } },
    };
    return cases;
}

// Strips the "/Orvandelium/" prefix (the rfind at 0 is a starts-with test) so paths match
// ParameterRow::path. A path without the prefix loses only its first character: "/x/y" gives
// "x/y".
std::string belowRoot (const std::string& path)
{
    const std::string root = "/Orvandelium/";
    return path.rfind (root, 0) == 0 ? path.substr (root.size()) : path.substr (1);
}

// Renders the case's busy run at `rate`, in calls whose lengths cycle through
// `pattern` and never cross an event.
Channels busyRun (const BlockCase& c, int rate, const std::vector<int>& pattern, int length)
{
    // Each run gets a new block, initialised at the requested rate before its zones are taken.
    auto block = c.make();
    block->init (rate);
    auto zones = zonesOf (*block);
    // The whole input is computed up front, so every split pattern sees the same samples.
    Channels in (size_t (c.inputs), Signal (size_t (length)));
    for (int ch = 0; ch < c.inputs; ++ch)
        for (int i = 0; i < length; ++i)
            in[size_t (ch)][size_t (i)] = c.input ? c.input (ch, i) : noiseAt (ch, i);
    Channels out (size_t (c.outputs), Signal (size_t (length)));
    // Per-call channel pointers, moved to `pos` before each compute.
    std::vector<float*> ip (size_t (c.inputs)), op (size_t (c.outputs));

    size_t next = 0, step = 0;
    for (int pos = 0; pos < length;)
    {
        // Every event due at or before pos is applied before the next call, so events sharing a
        // sample all take effect together.
        while (next < c.events.size() && c.events[next].at <= pos)
            zones[c.events[next].control] = c.events[next].value, ++next;
        // Call lengths cycle through the pattern, clipped to what is left: {1, 31, 64, 5, 300}
        // gives calls of 1, 31, 64, 5, 300, 1, and so on.
        int len = std::min (pattern[step++ % pattern.size()], length - pos);
        // Cut short so the next event starts the following call. With tape events at 0 and 20000
        // and a pattern of {256}, the call starting at 19968 is 32 samples long. A call never has
        // length 0, since due events were already applied.
        if (next < c.events.size())
            len = std::min (len, c.events[next].at - pos);
        for (int ch = 0; ch < c.inputs; ++ch) ip[size_t (ch)] = in[size_t (ch)].data() + pos;
        for (int ch = 0; ch < c.outputs; ++ch) op[size_t (ch)] = out[size_t (ch)].data() + pos;
        block->compute (len, ip.data(), op.data());
        pos += len;
    }
    return out;
}

// Empty fixture; the tests only need GetParam.
class BlockContract : public ::testing::TestWithParam<BlockCase>
{
};
} // namespace

TEST_P (BlockContract, ReportsItsChannelsMetadataAndRate)
{
    const auto& c = GetParam();
    auto block = c.make();
    // The rate passed to init is the one the block must report.
    block->init (48000);
    EXPECT_EQ (block->getNumInputs(), c.inputs);
    EXPECT_EQ (block->getNumOutputs(), c.outputs);
    EXPECT_EQ (block->getSampleRate(), 48000);

    MetaRecorder meta;
    block->metadata (&meta);
    // These shared entries are expected for every block; only the class and process names inside
    // compile_options change from case to case.
    EXPECT_EQ (meta.entries["name"], "Orvandelium");
    EXPECT_EQ (meta.entries["version"], "1.0.0");
    EXPECT_EQ (meta.entries["filename"], "Orvandelium.dsp");
    EXPECT_EQ (meta.entries["author"], "Quellmark");
    EXPECT_EQ (meta.entries["options"], "[midi:on][nvoices:8]");
    EXPECT_EQ (meta.entries["compile_options"], std::string ("-lang cpp -i -fpga-mem-th 4 -ct 1 -cn ") + c.className + " -pn "
                                                    + c.processName + " -es 1 -mcd 16 -mdd 1024 -mdy 33 -single -ftz 0 -vec -lv 1 -vs 32");
    for (auto lib : c.libraries)
    {
        EXPECT_FALSE (meta.entries[std::string (lib) + "/name"].empty()) << lib;
        EXPECT_FALSE (meta.entries[std::string (lib) + "/version"].empty()) << lib;
    }
    // Six shared keys plus name and version per library, so no other metadata is allowed: globals
    // lists four libraries and so has 14 entries.
    EXPECT_EQ (meta.entries.size(), 6 + 2 * c.libraries.size());

    // clone must give a block of the same dynamic type; the unique_ptr owns it.
    std::unique_ptr<dsp> copy (block->clone());
    ASSERT_NE (copy, nullptr);
    EXPECT_EQ (typeid (*copy), typeid (*block));
}

// Every control is either a host parameter, declared exactly as the parameter
// list states it, or one of the block's own voice or hidden controls; every zone
// starts at its declared default, and a reset brings it back there.
TEST_P (BlockContract, DeclaresItsControlsAsTheParameterListStatesThem)
{
    const auto& c = GetParam();
    // Indexed by path for lookup; a duplicated path keeps its last row.
    std::map<std::string, ParameterRow> table;
    for (auto& row : parameterTable())
        table[row.path] = row;

    // Recorded before init, to show that a newly constructed block already holds its defaults.
    auto block = c.make();
    PathRecorder fresh;
    block->buildUserInterface (&fresh);
    for (auto& control : fresh.controls)
        EXPECT_EQ (*control.zone, control.init) << control.path << ": a new block holds its declared default";

    // A second recording after init. Its zones are checked and then overwritten with an arbitrary
    // value, so the final check proves that the reset restores them.
    block->init (48000);
    PathRecorder rec;
    block->buildUserInterface (&rec);
    std::set<std::string> unlisted;
    for (auto& control : rec.controls)
    {
        const auto path = belowRoot (control.path);
        SCOPED_TRACE (path);
        EXPECT_EQ (*control.zone, control.init) << "init resets the zone to its declared default";
        *control.zone = 12345.0f;
        // Paths missing from the table are gathered and compared as a set with the case's unlisted
        // list, so an extra or a missing one fails.
        if (! table.count (path))
        {
            unlisted.insert (path);
            continue;
        }
        const auto& row = table[path];
        EXPECT_EQ (control.kind, row.widget);
        EXPECT_EQ (control.init, row.def);
        EXPECT_EQ (control.min, row.min);
        EXPECT_EQ (control.max, row.max);
        EXPECT_EQ (control.step, row.step);
        auto declares = control.declares;
        // The row's sort key must appear once among the declares and is removed before comparing;
        // the rest must match the row's declares exactly.
        EXPECT_EQ (declares.count (row.sortKey), 1u) << "sort key " << row.sortKey;
        declares.erase (row.sortKey);
        EXPECT_EQ (declares, row.declares);
    }
    EXPECT_EQ (unlisted, std::set<std::string> (c.unlisted.begin(), c.unlisted.end()));

    // Must bring every overwritten zone back to its default.
    block->instanceResetUserInterface();
    for (auto& control : rec.controls)
        EXPECT_EQ (*control.zone, control.init) << control.path;
}

// Rendering a run in one call or in calls of any length, with control changes
// at the same samples, gives the same output bit for bit, at a low and the highest rate.
TEST_P (BlockContract, OutputDoesNotDependOnHowARunIsSplitIntoCalls)
{
    const auto& c = GetParam();
    // 48 kHz and the highest host rate.
    for (int rate : { 48000, 192000 })
    {
        SCOPED_TRACE ("rate " + std::to_string (rate));
        // A single call covering the whole run is the reference.
        const auto reference = busyRun (c, rate, { c.length }, c.length);
        // Summed RMS over all channels must exceed 1e-3, so a silent block cannot pass the bitwise
        // comparison trivially.
        double energy = 0;
        for (auto& ch : reference)
            energy += rms (ch);
        EXPECT_GT (energy, 1e-3) << "the busy run makes a signal";
        // Single samples, lengths on both sides of 32, and a mixed cycle.
        for (auto pattern : std::vector<std::vector<int>> { { 1 }, { 7 }, { 32 }, { 33 }, { 256 }, { 1, 31, 64, 5, 300 } })
        {
            const auto out = busyRun (c, rate, pattern, c.length);
            for (size_t ch = 0; ch < out.size(); ++ch)
                ASSERT_EQ (out[ch], reference[ch]) << "output " << ch << ", calls of " << pattern[0] << " ...";
        }
    }
}

// From 8 kHz to 192 kHz, and at rates no host should send, the busy run stays
// finite; rates above 192 kHz render as 192 kHz.
TEST_P (BlockContract, OutputIsFiniteAtAnyRate)
{
    const auto& c = GetParam();
    // At most 30000 samples, to bound rendering over twelve rates.
    const int length = std::min (c.length, 30000);
    for (int rate : { 1, 1500, 8000, 11025, 22050, 44100, 48000, 88200, 96000, 176400, 192000, 10000000 })
    {
        SCOPED_TRACE ("rate " + std::to_string (rate));
        const auto out = busyRun (c, rate, { 256 }, length);
        for (size_t ch = 0; ch < out.size(); ++ch)
            for (size_t i = 0; i < out[ch].size(); ++i)
                ASSERT_TRUE (std::isfinite (out[ch][i])) << "output " << ch << " sample " << i;
        // Energy is only required in the host range; at 1 and 1500 Hz only finiteness is checked.
        if (rate >= 8000 && rate <= 192000)
        {
            double energy = 0;
            for (auto& ch : out)
                energy += rms (ch);
            EXPECT_GT (energy, 1e-3) << "the busy run is heard at every host rate";
        }
        // Above 192 kHz (here 10 MHz), the output must equal a 192 kHz run exactly.
        if (rate > 192000)
            EXPECT_EQ (out, busyRun (c, 192000, { 256 }, length));
    }
}

// Instantiates every test once per case, named AllBlocks/BlockContract.Test/processName.
INSTANTIATE_TEST_SUITE_P (AllBlocks, BlockContract, ::testing::ValuesIn (blockCases()),
                          [] (const auto& info) { return std::string (info.param.processName); });

// Walking the blocks in the registry's order yields the parameter list in its
// order, and a group keeps its sort key in every block that opens it.
TEST (BlockContracts, TogetherDeclareTheParameterListInRegistryOrder)
{
    // The blocks are walked in this order, and the table's rows must come out in exactly this
    // order.
    const char* registryOrder[] = { "voiceA", "ensPre", "voiceB", "globals", "ensPost", "chorus501",
                                    "nebulaTape", "nebulaTape96", "nebulaSpring", "nebulaMix", "master" };
    std::vector<std::string> paths;
    std::set<std::string> seen;
    std::map<std::string, std::string> groupKeys;
    for (auto name : registryOrder)
    {
        // Each name must be a processName in blockCases, since the found case is used without a
        // check.
        const auto& c = *std::find_if (blockCases().begin(), blockCases().end(), [&] (auto& b) { return std::string (b.processName) == name; });
        auto block = c.make();
        // Recorded without init, because only paths and box keys are used here.
        PathRecorder rec;
        block->buildUserInterface (&rec);
        for (auto& control : rec.controls)
        {
            const auto path = belowRoot (control.path);
            // Unlisted controls are dropped, and a path seen in an earlier block is not added
            // again, so the first block to declare a path fixes its place.
            if (std::find (c.unlisted.begin(), c.unlisted.end(), path) == c.unlisted.end() && seen.insert (path).second)
                paths.push_back (path);
        }
        for (auto& labelKey : rec.boxKeys)
        {
            // Box keys have the form label:key. A key without a colon uses its whole text as both
            // label and key, since npos + 1 wraps to 0.
            const auto colon = labelKey.find (':');
            // emplace keeps the first key for a label, so "A:1" followed by "A:2" from a later
            // block fails the check below.
            const auto it = groupKeys.emplace (labelKey.substr (0, colon), labelKey.substr (colon + 1)).first;
            EXPECT_EQ (it->second, labelKey.substr (colon + 1)) << name << " opens " << labelKey;
        }
    }
    std::vector<std::string> listed;
    for (auto& row : parameterTable())
        listed.push_back (row.path);
    // The list must have 94 rows; the comparison below then checks their order.
    EXPECT_EQ (listed.size(), 94u);
    EXPECT_EQ (paths, listed);
}
