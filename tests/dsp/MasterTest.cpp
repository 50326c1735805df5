// The output stage: curved, smoothed volume, the hard limit, and the
// controls the processor and the host rely on.

#include "OrvanMasterDSP.h"
#include "DspTestUtil.h"

#include <gtest/gtest.h>
#include <xmmintrin.h>

#include <map>
#include <set>

using namespace orvantest;

namespace
{
constexpr int sr = 48000;

struct MasterRig
{
    OrvanMasterDSP block;
    ZoneFinder z;

    explicit MasterRig (float volume)
    {
        // Before init, sets bits in the SSE control and status register so that every render in
        // this file runs under the same floating-point mode.
        _mm_setcsr (_mm_getcsr() | 0x8040);
        block.init (sr);
        // Zones are looked up only after init, and the volume is written after that, so the value
        // set here is the target that the output glides to.
        z = zonesOf (block);
        z["Master/Volume"] = volume;
    }
};

// Returns two channels of n samples, each holding one constant value.
Channels constantInput (float l, float r, int n) { return { Signal (n, l), Signal (n, r) }; }

// Host paths as the parameter registry forms them, with hidden flag and default.
struct ControlRecorder : public UI
{
    struct Control { bool hidden; float init; };
    std::vector<std::string> boxes;
    std::set<float*> hiddenZones;
    std::vector<std::string> order;
    std::map<std::string, Control> controls;

    // Builds the path "/", then each open box name followed by "/", then the label, and turns each
    // of the listed characters into '_'. For example, box "Master" with label "Volume (dB)" gives
    // "/Master/Volume__dB_". A repeated path is stored twice in order but only once in controls,
    // with the later values.
    void add (const char* label, float* zone, float init)
    {
        std::string p = "/";
        for (auto& b : boxes) p += b + "/";
        p += label;
        for (auto& ch : p)
            if (std::string (" #*,?[]{}()").find (ch) != std::string::npos) ch = '_';
        order.push_back (p);
        // The hidden flag is set only if declare(zone, "hidden") came before this add for the same
        // zone.
        controls[p] = { hiddenZones.count (zone) > 0, init };
    }
    void openTabBox (const char* l) override { boxes.push_back (l); }
    void openHorizontalBox (const char* l) override { boxes.push_back (l); }
    void openVerticalBox (const char* l) override { boxes.push_back (l); }
    void closeBox() override { boxes.pop_back(); }
    void declare (float* zone, const char* key, const char*) override
    {
        if (std::string (key) == "hidden") hiddenZones.insert (zone);
    }
    void addButton (const char* l, float* z) override { add (l, z, 0.0f); }
    void addCheckButton (const char* l, float* z) override { add (l, z, 0.0f); }
    void addVerticalSlider (const char* l, float* z, float init, float, float, float) override { add (l, z, init); }
    void addHorizontalSlider (const char* l, float* z, float init, float, float, float) override { add (l, z, init); }
    void addNumEntry (const char* l, float* z, float init, float, float, float) override { add (l, z, init); }
    // Bargraphs and soundfiles are not recorded, so only input controls show up.
    void addHorizontalBargraph (const char*, float*, float, float) override {}
    void addVerticalBargraph (const char*, float*, float, float) override {}
    void addSoundfile (const char*, const char*, Soundfile**) override {}
};

struct MetaRecorder : public Meta
{
    std::map<std::string, std::string> entries;
    // If a key is declared again, the later value replaces the earlier one.
    void declare (const char* key, const char* value) override { entries[key] = value; }
};
} // namespace

TEST (Master, VolumeFollowsTheCurvedLawOnceSettled)
{
    // The gains are relative to full volume. A constant input of 1 at full volume settles to 0.35,
    // so at volume 0.8 the left side should settle to 0.35 × 0.7108 ≈ 0.2488.
    const struct { float volume; double gain; } cases[] = {
        { 0.8f, 0.7108 }, { 1.0f, 1.0 }, { 0.5f, 0.3463 }, { 0.0f, 0.0 },
        { 1.7f, 1.0 }, { -0.3f, 0.0 }, // outside the range: clamped
    };
    for (auto c : cases)
    {
        MasterRig rig (c.volume);
        // Half a second is long enough for the volume glide to settle.
        const int n = sr / 2;
        auto out = render (rig.block, n, constantInput (1.0f, -0.5f, n));
        EXPECT_NEAR (out[0].back(), 0.35 * c.gain, 2e-4) << "Volume " << c.volume;
        EXPECT_NEAR (out[1].back(), -0.175 * c.gain, 1e-4) << "Volume " << c.volume;
    }
}

TEST (Master, FadesInFromSilenceAfterInit)
{
    MasterRig rig (0.8f);
    const int n = sr / 2;
    auto out = render (rig.block, n, constantInput (1.0f, 1.0f, n));
    const float settled = out[0].back();
    EXPECT_LT (out[0][0], 1e-4f * settled);
    // ASSERT stops at the first sample that drops, so the whole fade has to rise without ever
    // falling back.
    for (int i = 1; i < n; ++i) ASSERT_GE (out[0][i], out[0][i - 1]);
    // The 44.1/SR smoother: most of the way there after 50 ms.
    EXPECT_GT (out[0][sr / 20], 0.8f * settled);
    // After 10 ms the output is still below half of its settled level.
    EXPECT_LT (out[0][sr / 100], 0.5f * settled);
}

TEST (Master, OutputIsHardLimitedToPlusMinusTwo)
{
    // At full volume the gain is 0.35. An input of 5.0 gives 1.75, which is under the limit, while
    // 5.9 would give 2.065 and is clamped to 2.0.
    const struct { float in; float out; } cases[] = {
        { 5.0f, 1.75f }, { 5.9f, 2.0f }, { 10.0f, 2.0f }, { -10.0f, -2.0f }, { 1e30f, 2.0f },
    };
    for (auto c : cases)
    {
        MasterRig rig (1.0f);
        const int n = sr / 2;
        auto out = render (rig.block, n, constantInput (c.in, -c.in, n));
        // A single-precision smoother settles a few 1e-5 short of full volume.
        EXPECT_NEAR (out[0].back(), c.out, 2e-4) << "input " << c.in;
        EXPECT_NEAR (out[1].back(), -c.out, 2e-4) << "input " << c.in;
        // The peak is taken over the whole run, including the fade-in.
        EXPECT_LE (peak (out[0]), 2.0);
        EXPECT_LE (peak (out[1]), 2.0);
    }
}
