// voiceA as a whole: the default voice, its outputs, independence from how a
// run is split into calls, and the accuracy of its fast arithmetic.

#include "VoiceATestSupport.h"
#include "OrvanCpuDispatch.h"
#include "OrvanFastMath.h"
#include "OrvanVoiceEnvelope.h"

#include <gtest/gtest.h>

using namespace voicetest;

TEST (VoiceA, DefaultVoiceIsVco1SawAtEightTenthsAtThePlayedPitch)
{
    // Default controls, Age included.
    _mm_setcsr (_mm_getcsr() | 0x8040);
    OrvanVoiceADSP voice;
    voice.init (48000);
    auto z = orvantest::zonesOf (voice);
    z["freq"] = 440.0f;
    z["gate"] = 1.0f;
    const auto out = orvantest::render (voice, 48000 + 65536);
    const auto& mix = out[1];

    for (size_t i = 0; i < mix.size(); ++i)
        ASSERT_EQ (out[0][i], 0.4f * mix[i]) << i;

    // The played pitch, give or take Age's small per-voice offset and drift.
    EXPECT_NEAR (sawFrequency (mix, 48000, 24000) / 440.0, 1.0, 1e-3);

    // A falling saw: ramps down, jumps up.
    size_t falling = 0;
    for (size_t i = 24001; i < mix.size(); ++i) falling += mix[i] < mix[i - 1];
    EXPECT_GT (double (falling) / double (mix.size() - 24001), 0.95);

    // Saw harmonics 0.8 * 2 / (pi k), softened by the cubic B-spline smoothing of the
    // jump (sinc^4 of the frequency in samples), with nothing from VCO2, the sub or
    // noise in between.
    const auto mag = orvantest::spectrum (mix, 48000, 65536);
    const double binHz = 48000.0 / 65536.0;
    for (int k = 1; k <= 6; ++k)
    {
        // Amplitude from the power around the harmonic (a Hann-windowed sine has 1.5 A^2 there).
        const size_t bin = size_t (std::lround (440.0 * k / binHz));
        double power = 0;
        for (size_t i = bin - 8; i <= bin + 8; ++i) power += mag[i] * mag[i];
        const double level = std::sqrt (power / 1.5);
        const double x = M_PI * 440.0 * k / 48000.0, spline = std::pow (std::sin (x) / x, 4.0);
        EXPECT_NEAR (level / (0.8 * 2.0 / (M_PI * k) * spline), 1.0, 0.005) << "harmonic " << k;
    }
    EXPECT_LT (worstInharmonicDb (mix, 48000, 65536, 48000, 440.0, 5000.0, 30), -60.0);
}

TEST (VoiceA, FastArithmeticStaysWithinFloatAccuracy)
{
    // 2^x for every pitch the voice can ask for (and far beyond).
    double worst = 0;
    for (double x = -40.0; x <= 40.0; x += 1.0 / 4096.0)
    {
        const double exact = std::exp2 (double (float (x)));
        worst = std::max (worst, std::fabs (orvan::fast::pitchExp2 (float (x)) - exact) / exact);
    }
    EXPECT_LT (worst, 1.5e-7);

    // Envelope coefficients 1 - exp(-c / (T s)) over every step, time and spread.
    worst = 0;
    for (int sampleRate : { 1000, 44100, 48000, 192000 })
        for (double c : { 1.0 / sampleRate, 3.0 / sampleRate, 0.012599748 })
            for (double t = 0.0008; t < 50.0; t *= 1.07)
                for (double s = 0.88; s <= 1.12; s += 0.01)
                {
                    OrvanVoiceEnvelope::Coefficient k;
                    k.set (c, t);
                    const double exact = -std::expm1 (-c / (t * s));
                    worst = std::max (worst, std::fabs (k.at (float (1.0 / s - 1.0)) - exact) / exact);
                }
    EXPECT_LT (worst, 5e-7);
}

TEST (VoiceA, NoiseGoesOnAsIfItHadNeverStoppedWhenItIsHeardAgain)
{
    // Unheard noise is not made while it is unheard; a voice that hears it all
    // the time, at a level too low to matter, shows what it must sound like after.
    struct Case
    {
        const char* control;
        float unheard, barelyHeard, heard;
        int pause;
    };
    const Case cases[] = {
        { "Mixer/Noise", 0.0f, 1e-20f, 1.0f, 256 },         // short pause: the skipped samples are made late
        { "Mixer/Noise", 0.0f, 1e-20f, 1.0f, 48000 },       // long pause: only the filters' memory is made
        { "Mixer/Noise Src", 1.0f, 0.99999994f, 0.0f, 4096 } // the ring modulator had the noise's place
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (std::string (c.control) + " after " + std::to_string (c.pause));
        VoiceRig skipping (48000, { { "Mixer/VCO1", 0 }, { "Mixer/Noise", 1 } });
        VoiceRig hearing (48000, { { "Mixer/VCO1", 0 }, { "Mixer/Noise", 1 } });
        skipping[c.control] = c.unheard;
        hearing[c.control] = c.barelyHeard;
        skipping.note (220.0f, c.pause);
        hearing.note (220.0f, c.pause);
        skipping[c.control] = hearing[c.control] = c.heard;
        const auto a = skipping.run (8192)[1], b = hearing.run (8192)[1];
        EXPECT_GT (orvantest::rms (a, 4096), 0.2);
        for (size_t i = 0; i < a.size(); ++i)
            ASSERT_NEAR (a[i], b[i], 1e-9f) << i;
    }
}

TEST (VoiceA, BothCpuPathsGiveTheSameBits)
{
    // The wide build keeps the baseline's roundings (no fused multiply-adds) and its rows of eight the rows of four's results.
    const std::map<std::string, float> cases[] = {
        { { "Master/Age", 0.5f } },
        { { "Master/Age", 1 }, { "VCO1/Wave", 1 }, { "PWM/Source", 1 }, { "PWM/Depth", 0.5f }, { "VCO2/Range", 2 }, { "VCO2/Sync", 1 },
          { "XMod/Depth", 0.4f }, { "Mixer/VCO2", 0.7f }, { "Mixer/Sub", 0.5f }, { "Mixer/Sub Type", 2 }, { "Mixer/Noise", 0.3f },
          { "Mixer/Noise Src", 1 }, { "Pitch/LFO Depth", 0.3f }, { "Pitch/Env Depth", 0.2f }, { "Perform/Mod", 0.5f }, { "Env2/Type", 1 } },
        { { "VCO1/Wave", 2 }, { "VCO2/Wave", 3 }, { "Mixer/VCO2", 0.5f }, { "Mixer/Noise", 0.4f }, { "Mixer/Sub", 0.3f }, { "Play/Glide", 0.3f },
          { "Env1/Type", 0.5f } },
    };
    if (! orvan::cpu::cpuRunsWide()) GTEST_SKIP() << "no AVX2 on this CPU";
    const bool wideBefore = orvan::cpu::Path::wide;
    constexpr int n = 48000;
    Channels in (2, Signal (n));
    for (int i = 0; i < n; ++i)
    {
        in[0][size_t (i)] = float (std::sin (i * 2.0 * M_PI * 3.0 / n));
        in[1][size_t (i)] = float (std::sin (i * 2.0 * M_PI * 17.0 / n));
    }
    for (size_t c = 0; c < std::size (cases); ++c)
    {
        SCOPED_TRACE ("case " + std::to_string (c));
        std::vector<Channels> builds;
        for (bool wide : { false, true })
        {
            orvan::cpu::Path::wide = wide;
            VoiceRig rig (48000, cases[c]);
            Channels out (4);
            // A note, a new pitch while it sounds, the release.
            for (auto [freq, gate] : { std::pair { 220.0f, 1.0f }, { 330.0f, 1.0f }, { 330.0f, 0.0f } })
            {
                rig["freq"] = freq;
                rig["gate"] = gate;
                const auto part = orvantest::render (rig.voice, n, in, 203); // chunks end mid-row
                for (int k = 0; k < 4; ++k) out[size_t (k)].insert (out[size_t (k)].end(), part[size_t (k)].begin(), part[size_t (k)].end());
            }
            builds.push_back (std::move (out));
        }
        orvan::cpu::Path::wide = wideBefore;
        for (int k = 0; k < 4; ++k)
            EXPECT_TRUE (builds[0][size_t (k)] == builds[1][size_t (k)]) << "output " << k;
    }
}
