// The voice amplifier measured on a DC input through the open filter: the Env1
// law, the gate follower, velocity, the thump transient, the per-note spread,
// and identical output for any split of a run into calls.

#include "VoiceBRig.h"

#include <gtest/gtest.h>

#include <string>

using namespace voicebtest;

namespace
{
// Open 12 dB low-pass: a DC input comes out as a constant, so the output is
// that constant times the amplifier's gain, sample by sample.
struct OpenRig : Rig
{
    OpenRig()
    {
        z["VCF/Cutoff"] = 1.0f;
        z["VCF/Slope"] = 1.0f;
    }
};

// Renders `n` samples of constant inputs in calls of `chunk` samples.
Signal hold (Rig& rig, size_t n, float x, float env1 = 0, int chunk = 256)
{
    return rig.run (Signal (n, x), env1, 0, 0, 0, chunk);
}

constexpr size_t kSettle = 24000;
} // namespace

// Env mode: the level is the 0.045 threshold followed by the slightly
// expanding x^1.04 curve of the smoothed Env1.
TEST (VoiceBAmp, EnvModeFollowsEnv1Law)
{
    OpenRig gated;
    const double open = hold (gated, kSettle, 0.1f).back();

    for (float e : { 0.0f, 0.03f, 0.045f, 0.05f, 0.1f, 0.3f, 0.61f, 1.0f })
    {
        SCOPED_TRACE (e);
        OpenRig rig;
        rig.z["VCA/Mode"] = 0.0f;
        const double level = hold (rig, kSettle, 0.1f, e).back() / open;
        const double expect = std::pow (std::max (0.0, (e - 0.045) * 1.0582011), 1.04);
        EXPECT_NEAR (level, expect, 1e-4 + 1e-4 * expect);
    }
}

// Gate mode ignores Env1 and opens and closes along the gate follower's time
// constants: 1 - exp(-t / tau) after a gate edge.
TEST (VoiceBAmp, GateModeOpensAndClosesWithTheFollower)
{
    struct Case { float type; double rise, fall; };
    for (auto c : { Case { 0.0f, 0.00114, 0.00191 }, Case { 1.0f, 0.00064, 0.00064 } })
    {
        SCOPED_TRACE (c.type);
        OpenRig rig;
        rig.z["Env1/Type"] = c.type;
        rig.z["gate"] = 0.0f;
        const float x = 0.1f;
        hold (rig, kSettle, x);
        rig.z["gate"] = 1.0f;
        auto on = hold (rig, kSettle, x, 0.0f); // Env1 stays at 0
        const double open = on.back();
        EXPECT_GT (open, 0.1);
        rig.z["gate"] = 0.0f;
        auto off = hold (rig, 4800, x, 1.0f); // Env1 high while the gate closes
        for (double ms : { 0.5, 1.0, 2.0, 4.0 })
        {
            const size_t i = size_t (ms * 48.0) - 1; // sample i is (i + 1) follower steps in
            EXPECT_NEAR (on[i] / open, 1.0 - std::exp (-ms * 1e-3 / c.rise), 2e-3) << ms << " ms after on";
            EXPECT_NEAR (off[i] / open, std::exp (-ms * 1e-3 / c.fall), 2e-3) << ms << " ms after off";
        }
        EXPECT_LT (std::fabs (off.back()) / open, 1e-4) << "Env1 must not hold the level";
    }
}

TEST (VoiceBAmp, VelocityDepthScalesLevel)
{
    OpenRig ref;
    const double full = hold (ref, kSettle, 0.1f).back();
    struct Case { float depth, velocity; double level; };
    for (auto c : { Case { 0, 0.2f, 1.0 }, Case { 1, 1.0f, 1.0 }, Case { 1, 0.25f, 0.25 }, Case { 0.5f, 0.0f, 0.5 },
                    Case { 0.8f, 0.5f, 0.6 } })
    {
        SCOPED_TRACE ("depth " + std::to_string (c.depth) + " velocity " + std::to_string (c.velocity));
        OpenRig rig;
        rig.z["VCA/Vel Depth"] = c.depth;
        rig.z["gain"] = c.velocity;
        EXPECT_NEAR (hold (rig, kSettle, 0.1f).back() / full, c.level, 2e-4);
    }
}

// With a silent input the output is the thump alone: about -0.0596 times the
// control swing at a note-on, dying away with the 0.74 Hz high-pass, and the
// mirror image at the note-off.
TEST (VoiceBAmp, ThumpFollowsTheControlSwing)
{
    struct Case { const char* name; float mode, thump, env1; double swing; };
    const Case cases[] = {
        { "off", 1, 0.0f, 0, 0.0 },
        { "gate, full", 1, 1.0f, 0, 1.0 },
        { "gate, half", 1, 0.5f, 0, 1.0 },
        { "env, Env1 at 0.8", 0, 1.0f, 0.8f, 0.8 },
    };
    const double tau = 1.0 / (2.0 * M_PI * 0.74);
    for (auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        OpenRig rig;
        rig.z["VCA/Mode"] = c.mode;
        rig.z["Settings/VCA Thump"] = c.thump;
        rig.z["gate"] = 0.0f;
        hold (rig, 96000, 0.0f); // let the smoothers settle with the gate off
        rig.z["gate"] = 1.0f;
        auto on = hold (rig, 48000, 0.0f, c.env1);
        rig.z["gate"] = 0.0f;
        auto off = hold (rig, 48000, 0.0f, 0.0f);

        // A 2 ms low-pass step into the 215 ms high-pass peaks at 0.957 of the step.
        const double expectPeak = 0.0596 * 0.957 * c.thump * c.swing;
        if (expectPeak == 0.0)
        {
            EXPECT_EQ (orvantest::peak (on), 0.0);
            EXPECT_EQ (orvantest::peak (off), 0.0);
            continue;
        }
        const auto lowest = std::min_element (on.begin(), on.end()) - on.begin();
        EXPECT_NEAR (-on[size_t (lowest)], expectPeak, 0.01 * expectPeak);
        EXPECT_LT (lowest, 960) << "peak within 20 ms";
        // One high-pass time constant later it has fallen to about 1/e.
        EXPECT_NEAR (on[size_t (lowest) + size_t (tau * 48000)] / on[size_t (lowest)], std::exp (-1.0), 0.03);
        // Note-off: a positive transient of about the same size.
        EXPECT_NEAR (orvantest::peak (off), expectPeak, 0.1 * expectPeak);
        EXPECT_GT (*std::max_element (off.begin(), off.end()), 0.0);
    }
}

// Age gives every note its own level (up to +-14 %) and cutoff (up to a
// factor 1000^0.04 either way); at Age 0 every note is the same. The cutoff
// shows in the ratio of a tone at 1 kHz to DC, which the level cancels from.
TEST (VoiceBAmp, AgeSpreadsLevelAndCutoffPerNote)
{
    const double fc = 1000.0;
    auto notes = [&] (float age) {
        OpenRig rig;
        rig.z["VCF/Cutoff"] = Rig::cutoffFor (fc);
        rig.z["Master/Age"] = age;
        std::vector<std::pair<double, double>> levelAndTone;
        for (int note = 0; note < 8; ++note)
        {
            rig.z["gate"] = 0.0f;
            hold (rig, 4800, 0.1f);
            rig.z["gate"] = 1.0f;
            const double level = hold (rig, 9600, 0.1f).back();
            auto tone = rig.run (Rig::sine (fc, rig.sr, 2400 + 16384, 0.001));
            levelAndTone.push_back ({ level, Rig::toneAmplitude (tone, 2400, 16384, fc, rig.sr) / level });
        }
        return levelAndTone;
    };
    const auto steady = notes (0.0f);
    for (auto& n : steady)
    {
        EXPECT_NEAR (n.first / steady[0].first, 1.0, 1e-5);
        EXPECT_NEAR (n.second / steady[0].second, 1.0, 1e-5);
    }
    const auto spread = notes (1.0f);
    double loLevel = 1e9, hiLevel = 0, loTone = 1e9, hiTone = 0;
    for (auto& [level, tone] : spread)
    {
        const double l = level / steady[0].first, t = tone / steady[0].second;
        EXPECT_NEAR (l, 1.0, 0.14);
        // 12 dB low-pass at its cutoff: 1/(1 + w^2) against 1/2 for w within 1000^(+-0.04).
        EXPECT_GT (t, 2.0 / (1.0 + std::pow (1000.0, 0.08)) - 1e-3);
        EXPECT_LT (t, 2.0 / (1.0 + std::pow (1000.0, -0.08)) + 1e-3);
        loLevel = std::min (loLevel, l); hiLevel = std::max (hiLevel, l);
        loTone = std::min (loTone, t); hiTone = std::max (hiTone, t);
    }
    EXPECT_GT (hiLevel / loLevel, 1.02) << "levels differ between notes";
    EXPECT_GT (hiTone / loTone, 1.02) << "cutoffs differ between notes";
}
