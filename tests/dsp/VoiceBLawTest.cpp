// The block against a plain sample-by-sample reading of the filter and
// amplifier law with the library's exact functions: the fast approximations,
// the chunked evaluation and the rearranged filter arithmetic must stay within
// float accuracy of it.

#include "VoiceBRig.h"

#include <gtest/gtest.h>

#include <string>

using namespace voicebtest;

namespace
{
// One voice, one float per step as the law states it, no shortcuts.
struct LawModel
{
    // Per-rate constants, set once by the constructor. ctlPole and ctlGain always sum to 1, so
    // each smoothed control settles on its target with unity gain; at 48000 Hz the pole is 1 -
    // 44.1/48000 ≈ 0.999081.
    float sr, ctlPole, ctlGain, invSR, envPole, thumpPole, thumpGain, fcMax;
    struct FirstOrder { float c, m, n; };
    FirstOrder f074, f262, f784, f199;

    // The noise state advances eight steps every sample, even when no note starts. r1 and r2
    // change only on a gate rising edge, so the per-note spread depends on the sample at which the
    // note begins.
    uint32_t noise = 0;
    float prevGate = 0, r1 = 0, r2 = 0;
    float xPrev = 0, hp262 = 0, lp262 = 0, hp199 = 0, hp784 = 0;
    // Smoothed controls, one per slot of the target list in run, in the same order.
    float sm[20] {};
    float e = 0, gf = 0, t = 0, tPrev = 0, th = 0;
    // Integrator states of the two filter sections: index 0 is the first section, index 1 the
    // second.
    float s1[2] {}, s2[2] {};

    explicit LawModel (float rate)
    {
        sr = rate;
        ctlPole = 1.0f - 44.1f / sr;
        ctlGain = 44.1f / sr;
        invSR = 1.0f / sr;
        envPole = std::exp (-2000.0f / sr);
        thumpPole = std::exp (-500.0f / sr);
        thumpGain = 0.0596f * (1.0f - thumpPole);
        auto fo = [] (float arg) { const float c = 1.0f / std::tan (arg); return FirstOrder { c, 1.0f - c, 1.0f / (1.0f + c) }; };
        f074 = fo (2.3247786f / sr);
        f262 = fo (823.09729f / sr);
        f784 = fo (2463.0085f / sr);
        f199 = fo (625.17694f / sr);
        fcMax = 0.45f * sr;
    }

    // Piecewise linear damping of the filter, continuous at each breakpoint. For example, at
    // 0.3125 the second piece gives 2 - 14.307294·0.0521 = 1.25459, which is where the third piece
    // starts. The value is 2 below 0.2604 and falls to about 0.2247 at r = 0.95.
    static float damping (float r)
    {
        if (r < 0.2604f) return 2.0f;
        if (r < 0.3125f) return 2.0f - 14.307294f * (r - 0.2604f);
        if (r < 0.4167f) return 1.25459f - 4.6387715f * (r - 0.3125f);
        if (r < 0.46875f) return 0.77123f - 3.0808837f * (r - 0.4167f);
        if (r < 0.5f) return 0.61087f - 4.13888f * (r - 0.46875f);
        if (r < 0.6852f) return 0.48153f - 0.67699784f * (r - 0.5f);
        if (r < 0.8704f) return 0.35615f - 0.60404968f * (r - 0.6852f);
        return 0.24428f - 0.24629630f * (r - 0.8704f);
    }
    static float compDb (float r)
    {
        if (r < 0.2604f) return 0.0f;
        if (r < 0.3125f) return -28.790787f * (r - 0.2604f);
        if (r < 0.4167f) return -1.5f - 25.911709f * (r - 0.3125f);
        if (r < 0.46875f) return -4.2f - 28.818443f * (r - 0.4167f);
        if (r < 0.5f) return -5.7f - 73.6f * (r - 0.46875f);
        if (r < 0.6852f) return -8.0f - 15.118791f * (r - 0.5f);
        if (r < 0.8704f) return -10.8f - 22.13823f * (r - 0.6852f);
        return -14.9f - 7.716049f * (r - 0.8704f);
    }

    // The controls are read straight from the block's zones, as the block reads them.
    void run (orvantest::ZoneFinder& z, size_t n, const orvantest::Channels& in, Signal& out, size_t at)
    {
        auto c01 = [] (float v) { return orvan::clampTo (v, 0.0f, 1.0f); };
        // The first sixteen slots map to sm[0..15] as unpacked below. The last four are the
        // high-pass position selectors, filled after the copy.
        const float targets[20] = {
            c01 (z["VCF/Resonance"]), c01 (z["VCF/Cutoff"]), c01 (z["VCF/Env Depth"]), c01 (z["VCF/LFO Depth"]),
            c01 (z["VCF/Key Track"]), c01 (z["VCF/Vel Depth"]), c01 (z["VCA/Vel Depth"]), c01 (z["Master/Bend VCF"]),
            c01 (z["Perform/Mod VCF"]), orvan::clampTo (z["Perform/Bend"], -1.0f, 1.0f), c01 (z["Perform/Mod"]),
            c01 (z["Master/Age"]), orvan::clampTo (z["VCF/Drive"], 0.0f, 2.0f), c01 (z["Settings/VCA Thump"]),
            c01 (z["VCF/Slope"]), c01 (z["VCA/Mode"]),
            0, 0, 0, 0,
        };
        float tg[20];
        std::copy (targets, targets + 20, tg);
        const float pos = orvan::clampTo (z["HPF/Position"], 0.0f, 3.0f);
        // Position becomes one-hot: 1.2 sets only tg[17]. A position exactly halfway between
        // steps, such as 0.5, sets none of the four.
        tg[16] = pos < 0.5f ? 1.0f : 0.0f;
        tg[17] = std::fabs (pos - 1.0f) < 0.5f ? 1.0f : 0.0f;
        tg[18] = std::fabs (pos - 2.0f) < 0.5f ? 1.0f : 0.0f;
        tg[19] = std::fabs (pos - 3.0f) < 0.5f ? 1.0f : 0.0f;
        const float gain = c01 (z["gain"]), mode = orvan::clampTo (z["VCF/Mode"], 0.0f, 2.0f);
        const float polarity = c01 (z["VCF/Env Polarity"]), type = c01 (z["Env1/Type"]);
        // gate is read once per call, so a rising edge can only be seen on the first sample of a
        // segment.
        const float freq = orvan::clampTo (z["freq"], 20.0f, 10000.0f), gate = z["gate"];

        // Polarity 0 gives +1.1003433 and polarity 1 gives -1.1003433.
        const float pol = (1.0f - 2.0f * polarity) * 1.1003433f;
        // 0.14426951 is 1/(10·ln 2), so kt is a tenth of log2(0.00382225·freq). It is zero where
        // that product is 1.
        const float kt = std::log (0.00382225f * freq) * 0.14426951f;
        const float vVcf = (gain - 0.5f) * 0.5f, vVca = 1.0f - gain;
        const float dampGain = (mode > 0.5f && mode <= 1.5f) ? 0.8f : 1.0f;
        const float gain24 = mode > 1.5f ? 0.87096357f : (mode > 0.5f ? 1.202264f : 1.0f);
        const float rise = type <= 0.5f ? 0.00114f : 0.00064f, fall = type <= 0.5f ? 0.00191f : 0.00064f;
        // One-pole step per sample for a time constant in seconds. With rise = 0.00114 s at 48000
        // Hz, riseK = 1 - exp(-1/54.72) ≈ 0.0181.
        const float riseK = 1.0f - std::exp (-invSR / rise), fallK = 1.0f - std::exp (-invSR / fall);

        for (size_t i = at; i < at + n; ++i)
        {
            const bool trig = gate > 0.5f && prevGate <= 0.5f;
            prevGate = gate;
            // The two taps are the next two LCG states, taken before the eight-step advance.
            const uint32_t tap1 = 1103515245u * (noise + 12345u), tap2 = 1103515245u * (tap1 + 12345u);
            for (int k = 0; k < 8; ++k) noise = 1103515245u * (noise + 12345u);
            if (trig)
            {
                // Reading the state as signed and scaling by 2^-31 gives a value in [-1, 1).
                r1 = float (int32_t (tap1)) * 4.656612873077393e-10f;
                r2 = float (int32_t (tap2)) * 4.656612873077393e-10f;
            }
            // All twenty slots are smoothed, selectors included, so a position change crossfades
            // between prefilters instead of switching.
            for (int k = 0; k < 20; ++k) sm[k] = ctlPole * sm[k] + ctlGain * tg[k];
            const float res = sm[0], cut = sm[1], envD = sm[2], lfoD = sm[3], keyT = sm[4], vcfV = sm[5], vcaV = sm[6];
            const float bendV = sm[7], modV = sm[8], bnd = sm[9], md = sm[10], age = sm[11], drv = sm[12];
            const float thp = sm[13], slp = sm[14], vm = sm[15];

            const float x = in[0][i];
            hp262 = (f262.c * (x - xPrev) - f262.m * hp262) * f262.n;
            lp262 = ((x + xPrev) - f262.m * lp262) * f262.n;
            hp199 = (f199.c * (x - xPrev) - f199.m * hp199) * f199.n;
            hp784 = (f784.c * (x - xPrev) - f784.m * hp784) * f784.n;
            // xPrev must be updated only after all four stages, because each of them reads the
            // previous input.
            xPrev = x;
            // Drive 0..2 gives a factor of 1..5. Position 0 sums the 262 high-pass with 2.041738
            // times the matching low-pass.
            const float u = (2.0f * drv + 1.0f) * (sm[16] * (hp262 + 2.041738f * lp262) + sm[17] * x + sm[18] * hp199 + sm[19] * hp784);
            // The slope at zero is 0.90163934·(0.22 + 0.1344·7.4404764) = 1.1, which matches
            // kGain12 and kGain24. For large |u| the slope falls to about 0.198.
            const float xs = 0.90163934f * (0.22f * u + 0.1344f * std::tanh (7.4404764f * u));

            const float m = 0.04f * age * r1 + 0.12f * modV * md * in[4][i] + 0.35f * bendV * bnd
                          + pol * envD * in[2][i] + 0.3f * lfoD * in[3][i] + keyT * kt + vcfV * vVcf;
            // fc = 10·2^c, and 10.965784 is log2 2000, so with m = 0 this is 10 Hz·2000^cut, the
            // law Rig::cutoffFor inverts. For example, cut = 0.5 gives about 447 Hz.
            const float c = orvan::clampTo (9.965784f * m + 10.965784f * cut, 0.0f, 19.931568f);
            const float fc = orvan::clampTo (10.0f * std::exp2 (c), 20.0f, fcMax);
            const float g = std::tan (3.14159274f * fc / sr);
            const float rho = c01 (res);
            const float kd = damping (rho) * dampGain;
            const float d = 1.0f + g * (g + kd);

            // Trapezoidal state-variable section: b, l and h are the band, low and high outputs.
            // Each state is then replaced by twice its output minus its old value.
            auto section = [&] (int s, float v, bool highOut) {
                const float b = (g * (v - s2[s]) + s1[s]) / d;
                const float l = s2[s] + g * b;
                const float h = v - s2[s] - (g + kd) * b;
                s1[s] = 2.0f * b - s1[s];
                s2[s] = 2.0f * l - s2[s];
                return highOut ? h : l;
            };
            const float y1 = section (0, xs, mode > 1.5f);
            const float t1 = std::tanh (y1 * 1.6666666f);
            const float y2 = section (1, 0.6f * t1, mode > 0.5f);
            // slp 0 takes the 24 dB path after both sections; slp 1 takes the saturated first
            // section. The 0.6 feed into section 2 cancels the 1.6666666 inside tanh for small
            // signals.
            float f = 2.0f * ((1.0f - slp) * gain24 * y2 + slp * 0.75535524f * t1);
            f *= std::pow (10.0f, compDb (rho) * 0.05f);

            e = envPole * e + (1.0f - envPole) * in[1][i];
            // Zero while e ≤ 0.045, and 1 at e = 0.99, since (0.99 - 0.045)·1.0582011 = 1.
            const float aE = std::pow (std::max (0.0f, (e - 0.045f) * 1.0582011f), 1.04f);
            // Uses the rise rate while the follower is below the gate and the fall rate otherwise.
            gf = gf + (gate - gf) * (gf < gate ? riseK : fallK);
            const float amp = (1.0f - vm) * aE + vm * gf;
            const float a = (1.0f - vm) * e + vm * gf;
            const float tNew = thumpPole * t - thumpGain * a;
            th = (f074.c * (tNew - t) - f074.m * th) * f074.n;
            t = tNew;
            out[i] = (1.0f + 0.14f * age * r2) * (1.0f - vcaV * vVca) * (amp * f + thp * th);
        }
    }
};
} // namespace

// Each case runs a phrase (notes on and off) with moving Env, LFO and audio
// inputs; the block must track the plain reading sample by sample, on the
// baseline build of its loops and on the wide one where the CPU has it, and
// both builds must give the same bits.
TEST (VoiceBLaw, BlockTracksThePlainLaw)
{
    struct Move
    {
        // Index into phrase[], counted from 0.
        size_t segment; // of the phrase
        const char* path;
        float value;
    };
    struct Case
    {
        const char* name;
        int rate;
        std::map<std::string, float> controls;
        std::vector<Move> moves {};
    };
    const Case cases[] = {
        { "defaults", 48000, {} },
        { "resonant 24 dB low-pass, Env mode, thump, age", 48000,
          { { "VCF/Resonance", 0.95f }, { "VCF/Env Depth", 0.8f }, { "Settings/VCA Thump", 1 }, { "Master/Age", 1 } } },
        { "band-pass 12 dB, boost, drive, lfo and wheel", 44100,
          { { "VCF/Mode", 1 }, { "VCF/Slope", 1 }, { "HPF/Position", 0 }, { "VCF/Drive", 2 }, { "VCF/LFO Depth", 1 },
            { "Perform/Mod VCF", 1 }, { "Perform/Mod", 0.7f }, { "VCF/Cutoff", 0.4f } } },
        { "high-pass 24 dB, step 3, gate mode, velocity, bend, firmware", 96000,
          { { "VCF/Mode", 2 }, { "HPF/Position", 3 }, { "VCA/Mode", 1 }, { "VCA/Vel Depth", 1 }, { "VCF/Vel Depth", 1 },
            { "gain", 0.3f }, { "Master/Bend VCF", 1 }, { "Perform/Bend", -0.6f }, { "Env1/Type", 1 },
            { "VCF/Env Polarity", 1 }, { "VCF/Resonance", 0.6f } } },
        { "low cutoff, key tracking, step 2", 48000,
          { { "VCF/Cutoff", 0.05f }, { "VCF/Key Track", 1 }, { "freq", 65.0f }, { "HPF/Position", 2 }, { "VCF/Resonance", 0.45f } } },
        // Positions that were not heard (and not run) come in while a note sounds.
        { "high-pass positions moved while playing", 96000,
          { { "VCF/Cutoff", 0.3f }, { "VCF/Resonance", 0.5f } },
          { { 1, "HPF/Position", 0 }, { 2, "HPF/Position", 1 }, { 3, "HPF/Position", 2 }, { 4, "HPF/Position", 3 } } },
    };
    const bool wideCpu = orvan::cpu::cpuRunsWide();
    const bool wideBefore = orvan::cpu::Path::wide;
    for (auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const size_t n = size_t (c.rate); // one second
        orvantest::Channels in (5, Signal (n));
        double ph = 0;
        for (size_t i = 0; i < n; ++i)
        {
            // 110 Hz sawtooth with peak 0.32; the phase wraps to [0, 1).
            ph += 110.0 / c.rate;
            ph -= std::floor (ph);
            in[0][i] = float (0.32 * (1.0 - 2.0 * ph));
            // Slow sinusoids on Env1, Env2, LFO and vibrato, at 7, 5, 20 and 33 radians per
            // second.
            in[1][i] = float (0.5 + 0.5 * std::sin (double (i) * 7.0 / c.rate));
            in[2][i] = float (0.5 + 0.5 * std::sin (double (i) * 5.0 / c.rate));
            in[3][i] = float (std::sin (double (i) * 20.0 / c.rate));
            in[4][i] = float (std::cos (double (i) * 33.0 / c.rate));
        }
        Signal plain (n);
        std::vector<Signal> builds;
        for (bool wide : { false, true })
        {
            // The baseline always runs; the wide build runs only when the CPU supports it.
            if (wide && ! wideCpu) continue;
            orvan::cpu::Path::wide = wide;
            // A fresh rig and model for each build, so both start from zero state and the plain
            // output is rewritten identically.
            Rig rig (c.rate);
            rig.voice.instanceResetUserInterface();
            for (auto& [path, v] : c.controls) rig.z[path] = v;
            LawModel law { float (c.rate) };
            Signal fast (n);
            // At 48000 Hz the boundaries are 0, 9600, 16000, 24000, 36000 and 48000. The gate is
            // on in even segments.
            const size_t phrase[] = { 0, n / 5, n / 3, n / 2, 3 * n / 4, n }; // gate toggles at each boundary
            for (size_t p = 0; p + 1 < std::size (phrase); ++p)
            {
                rig.z["gate"] = p % 2 == 0 ? 1.0f : 0.0f;
                // Moves are written before both the model and the block read the zones, so both
                // see the same values for the whole segment.
                for (auto& m : c.moves)
                    if (m.segment == p) rig.z[m.path] = m.value;
                const size_t from = phrase[p], len = phrase[p + 1] - from;
                law.run (rig.z, len, in, plain, from);
                for (size_t at = from; at < from + len; at += 256)
                {
                    // The last chunk of a segment may be short: 9600 samples give 37 full chunks
                    // and one of 128.
                    const int count = int (std::min<size_t> (256, from + len - at));
                    float* ip[5];
                    for (int ch = 0; ch < 5; ++ch) ip[ch] = in[size_t (ch)].data() + at;
                    float* op[1] = { fast.data() + at };
                    rig.voice.compute (count, ip, op);
                }
            }
            builds.push_back (std::move (fast));
        }
        orvan::cpu::Path::wide = wideBefore;
        if (builds.size() == 2)
            EXPECT_TRUE (builds[0] == builds[1]) << "the wide build rounds differently from the baseline";
        // The baseline build is the one compared.
        const Signal& fast = builds[0];
        double worst = 0;
        size_t worstAt = 0;
        // The floor keeps a near-silent reference from inflating the relative error.
        const double scale = std::max (1e-3, orvantest::peak (plain));
        for (size_t i = 0; i < n; ++i)
        {
            const double d = std::fabs (double (fast[i]) - plain[i]) / scale;
            if (d > worst) { worst = d; worstAt = i; }
        }
        // Guards against a silent reference, which would make the comparison empty.
        EXPECT_GT (orvantest::rms (plain), 1e-3);
        // Float rounding alone (the plain law in float against the same in double)
        // moves these signals by 1e-4 to 4e-3 of their peak; the block stays far closer.
        EXPECT_LT (worst, 5e-5) << "at sample " << worstAt << ": " << fast[worstAt] << " vs " << plain[worstAt];
    }
}
