// The voice filter measured with sines and DC: cutoff law and its modulation
// sources, resonance and loudness compensation, modes and slopes, the
// high-pass positions and the drive stage.

#include "VoiceBRig.h"

#include <gtest/gtest.h>

#include <string>

using namespace voicebtest;

namespace
{
double clampD (double v, double lo, double hi) { return std::min (hi, std::max (lo, v)); }
} // namespace

// Each case sets the cutoff and one modulation source; with no resonance the
// 12 dB low-pass is exactly 6 dB down at its cutoff, so measuring there pins
// the cutoff to within about half a percent.
TEST (VoiceBFilter, CutoffFollowsLawAndEveryModulationSource)
{
    struct Case
    {
        const char* name;
        float cutoff;
        std::map<std::string, float> controls;
        float env2, lfo, vib;
        double octaveUnits; // modulation sum m: one unit is a factor of 1000
    };
    const Case cases[] = {
        { "cutoff 0.3", 0.3f, {}, 0, 0, 0, 0.0 },
        { "cutoff 0.5", 0.5f, {}, 0, 0, 0, 0.0 },
        { "cutoff default", 0.7274f, {}, 0, 0, 0, 0.0 },
        { "cutoff 1", 1.0f, {}, 0, 0, 0, 0.0 },
        { "key track full, two octaves up", 0.5f, { { "VCF/Key Track", 1.0f }, { "freq", 1046.504f } }, 0, 0, 0, 0.2 },
        { "key track half, two octaves down", 0.5f, { { "VCF/Key Track", 0.5f }, { "freq", 65.4065f } }, 0, 0, 0, -0.1 },
        { "env depth positive", 0.4f, { { "VCF/Env Depth", 1.0f } }, 0.2f, 0, 0, 0.2 * 1.1003433 },
        { "env depth negative", 0.6f, { { "VCF/Env Depth", 0.5f }, { "VCF/Env Polarity", 1.0f } }, 0.4f, 0, 0, -0.2 * 1.1003433 },
        { "lfo depth", 0.5f, { { "VCF/LFO Depth", 1.0f } }, 0, -0.5f, 0, -0.15 },
        { "bend", 0.5f, { { "Master/Bend VCF", 1.0f }, { "Perform/Bend", 0.5f } }, 0, 0, 0, 0.175 },
        { "bend down", 0.5f, { { "Master/Bend VCF", 0.5f }, { "Perform/Bend", -1.0f } }, 0, 0, 0, -0.175 },
        { "mod wheel", 0.5f, { { "Perform/Mod VCF", 1.0f }, { "Perform/Mod", 1.0f } }, 0, 0, 0.5f, 0.06 },
        { "velocity hard", 0.5f, { { "VCF/Vel Depth", 1.0f }, { "gain", 1.0f } }, 0, 0, 0, 0.25 },
        { "velocity soft", 0.5f, { { "VCF/Vel Depth", 0.6f }, { "gain", 0.0f } }, 0, 0, 0, -0.15 },
        { "floor at 20 Hz", 0.0f, {}, 0, 0, 0, 0.0 },
        { "ceiling at 0.45 SR", 1.0f, { { "VCF/Env Depth", 1.0f } }, 1.0f, 0, 0, 1.1003433 },
    };
    for (auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Rig rig;
        rig.z["VCF/Slope"] = 1.0f;
        rig.z["VCF/Cutoff"] = c.cutoff;
        for (auto& [path, v] : c.controls) rig.z[path] = v;
        const double fc = clampD (10.0 * std::pow (2000.0, c.cutoff) * std::pow (1000.0, c.octaveUnits), 20.0, 0.45 * rig.sr);
        EXPECT_NEAR (db (rig.toneGain (fc, 0, c.env2, c.lfo, c.vib)), db (kGain12 * 0.5), 0.05) << "fc " << fc;
    }
}

// Resonance narrows the damping (peak 1/k at the cutoff) and lowers the level
// by the compensation law, in pass band and at the peak alike.
TEST (VoiceBFilter, ResonancePeakAndLoudnessCompensation)
{
    struct Case { float resonance; double damping, compDb; };
    const Case cases[] = {
        { 0.0f, 2.0, 0.0 },
        { 0.2f, 2.0, 0.0 },
        { 0.2708f, 1.8512041, -0.29942 },
        { 0.4f, 0.84869749, -3.7672745 },
        { 0.5f, 0.48153, -8.0 },
        { 0.75f, 0.31700757, -12.234557 },
        { 1.0f, 0.21236, -15.9 },
    };
    const double fc = 1000.0;
    for (auto& c : cases)
    {
        SCOPED_TRACE (c.resonance);
        Rig rig;
        rig.z["VCF/Slope"] = 1.0f;
        rig.z["VCF/Cutoff"] = Rig::cutoffFor (fc);
        rig.z["VCF/Resonance"] = c.resonance;
        const double comp = std::pow (10.0, c.compDb / 20.0);
        EXPECT_NEAR (db (rig.toneGain (fc)), db (kGain12 * comp / c.damping), 0.05) << "peak";
        const double low = 100.0;
        EXPECT_NEAR (db (rig.toneGain (low)), db (kGain12 * comp * std::abs (lowPass (warp (low, fc, rig.sr), c.damping))), 0.05)
            << "pass band";
    }
}

// Low-, band- and high-pass in both slopes against the prototype responses,
// with resonance so the shape around the cutoff counts too.
TEST (VoiceBFilter, ModesAndSlopesMatchTheirResponses)
{
    const double fc = 1000.0, k = 0.48153, comp = std::pow (10.0, -8.0 / 20.0);
    struct Case { const char* name; float mode, slope; std::function<double (double)> expect; };
    auto lp = [&] (double w, double kk) { return lowPass (w, kk); };
    auto hp = [&] (double w, double kk) { return highPass (w, kk); };
    const Case cases[] = {
        { "LP 24", 0, 0, [&] (double w) { return kGain24 * std::abs (lp (w, k) * lp (w, k)); } },
        { "BP 24", 1, 0, [&] (double w) { return kGain24 * 1.202264 * std::abs (lp (w, 0.8 * k) * hp (w, 0.8 * k)); } },
        { "HP 24", 2, 0, [&] (double w) { return kGain24 * 0.87096357 * std::abs (hp (w, k) * hp (w, k)); } },
        { "LP 12", 0, 1, [&] (double w) { return kGain12 * std::abs (lp (w, k)); } },
        { "BP 12 is a low-pass", 1, 1, [&] (double w) { return kGain12 * std::abs (lp (w, 0.8 * k)); } },
        { "HP 12", 2, 1, [&] (double w) { return kGain12 * std::abs (hp (w, k)); } },
    };
    for (auto& c : cases)
        for (double ratio : { 0.25, 0.7, 1.0, 1.4, 4.0 })
        {
            SCOPED_TRACE (std::string (c.name) + " at f/fc " + std::to_string (ratio));
            Rig rig;
            rig.z["VCF/Cutoff"] = Rig::cutoffFor (fc);
            rig.z["VCF/Resonance"] = 0.5f;
            rig.z["VCF/Mode"] = c.mode;
            rig.z["VCF/Slope"] = c.slope;
            const double f = fc * ratio;
            EXPECT_NEAR (db (rig.toneGain (f)), db (comp * c.expect (warp (f, fc, rig.sr))), 0.05);
        }
}

TEST (VoiceBFilter, SlopesFallAtTwelveAndTwentyFourDecibelsPerOctave)
{
    for (float slope : { 0.0f, 1.0f })
        for (float mode : { 0.0f, 2.0f })
        {
            SCOPED_TRACE ("slope " + std::to_string (slope) + " mode " + std::to_string (mode));
            Rig rig;
            // Stop band three to four octaves from the cutoff, where the asymptote holds.
            rig.z["VCF/Cutoff"] = Rig::cutoffFor (mode < 1 ? 250.0 : 1000.0);
            rig.z["VCF/Mode"] = mode;
            rig.z["VCF/Slope"] = slope;
            const double near = mode < 1 ? 2000.0 : 125.0, far = mode < 1 ? 4000.0 : 62.5;
            const double perOctave = db (rig.toneGain (far)) - db (rig.toneGain (near));
            EXPECT_NEAR (perOctave, slope > 0.5f ? -12.0 : -24.0, 1.0);
        }
}

// Positions relative to Flat, which passes the input: the 262 Hz shelf of
// +6.2 dB and the two first-order high-passes.
TEST (VoiceBFilter, HighPassPositions)
{
    auto shelf = [] (double w) { return std::abs (Cplx (2.041738, w) / Cplx (1.0, w)); };
    auto hp1 = [] (double w) { return std::abs (Cplx (0.0, w) / Cplx (1.0, w)); };
    struct Case { float position; std::function<double (double, double)> expect; };
    const Case cases[] = {
        { 0, [&] (double f, double sr) { return shelf (warp (f, 262.0, sr)); } },
        { 2, [&] (double f, double sr) { return hp1 (warp (f, 199.0, sr)); } },
        { 3, [&] (double f, double sr) { return hp1 (warp (f, 784.0, sr)); } },
    };
    auto gainAt = [] (float position, double f) {
        Rig rig;
        rig.z["VCF/Cutoff"] = 1.0f;
        rig.z["VCF/Slope"] = 1.0f;
        rig.z["HPF/Position"] = position;
        return rig.toneGain (f);
    };
    for (double f : { 30.0, 199.0, 262.0, 784.0, 3000.0 })
    {
        const double flat = gainAt (1, f);
        for (auto& c : cases)
        {
            SCOPED_TRACE ("position " + std::to_string (c.position) + " at " + std::to_string (f) + " Hz");
            EXPECT_NEAR (db (gainAt (c.position, f) / flat), db (c.expect (f, 48000.0)), 0.03);
        }
    }
    // Well below the shelf the boost is its full 6.2 dB.
    EXPECT_NEAR (db (gainAt (0, 20.0) / gainAt (1, 20.0)), 6.2, 0.1);
}

// Drive scales the input by 2 Drive + 1 ahead of the saturation; DC levels
// through the open low-pass trace the saturation and the soft limit between
// the sections.
TEST (VoiceBFilter, DriveGainAndSaturationCurve)
{
    for (auto [drive, gain] : { std::pair { 0.0f, 1.0 }, { 0.2f, 1.4 }, { 1.0f, 3.0 }, { 2.0f, 5.0 } })
    {
        SCOPED_TRACE (drive);
        Rig rig;
        rig.z["VCF/Slope"] = 1.0f;
        rig.z["VCF/Cutoff"] = 1.0f;
        rig.z["VCF/Drive"] = drive;
        EXPECT_NEAR (db (rig.toneGain (300.0)), db (kGain12 * gain), 0.01);
    }

    auto sat = [] (double u) { return 0.90163934 * (0.22 * u + 0.1344 * std::tanh (7.4404764 * u)); };
    struct Case { float level, drive, slope; };
    const Case cases[] = {
        { 0.05f, 0, 0 }, { 0.2f, 0, 0 }, { 0.5f, 1, 0 }, { -1.0f, 2, 0 }, { 3.0f, 2, 0 },
        { 0.2f, 0, 1 }, { -0.7f, 1, 1 },
    };
    for (auto& c : cases)
    {
        SCOPED_TRACE ("level " + std::to_string (c.level) + " drive " + std::to_string (c.drive) + " slope "
                      + std::to_string (c.slope));
        Rig rig;
        rig.z["VCF/Cutoff"] = 1.0f;
        rig.z["VCF/Drive"] = c.drive;
        rig.z["VCF/Slope"] = c.slope;
        auto out = rig.run (Signal (24000, c.level));
        const double xs = sat ((2.0 * c.drive + 1.0) * c.level);
        const double expect = c.slope > 0.5f ? 2.0 * 0.75535524 * std::tanh (1.6666666 * xs)
                                             : 2.0 * 0.6 * std::tanh (1.6666666 * xs);
        // Float control smoothers settle a few 1e-5 short of their targets.
        EXPECT_NEAR (out.back(), expect, 1.5e-4 * std::fabs (expect));
    }
}

// Extreme settings at several rates: the clamps keep the filter stable. At
// 1.5 kHz and below the fixed high-pass corners sit past Nyquist unless held.
TEST (VoiceBFilter, ExtremeSettingsStayBounded)
{
    for (int rate : { 1000, 1500, 8000, 44100, 96000, 192000 })
    {
        SCOPED_TRACE (rate);
        Rig rig (rate);
        for (auto* path : { "VCF/Cutoff", "VCF/Resonance", "VCF/Env Depth", "VCF/LFO Depth", "VCF/Key Track",
                            "Master/Bend VCF", "Perform/Bend", "Perform/Mod VCF", "Perform/Mod" })
            rig.z[path] = 1.0f;
        rig.z["VCF/Drive"] = 2.0f;
        rig.z["freq"] = 10000.0f;
        Signal x (size_t (rate / 2));
        for (size_t i = 0; i < x.size(); ++i) x[i] = (i / 7) % 2 ? 10.0f : -10.0f;
        for (float mode : { 0.0f, 1.0f, 2.0f })
        {
            rig.z["VCF/Mode"] = mode;
            auto out = rig.run (x, 1, 1, 1, 1);
            for (float v : out) ASSERT_TRUE (std::isfinite (v));
            EXPECT_LT (orvantest::peak (out), 20.0);
        }
    }
}
