// voiceA as a whole: the default voice, its outputs, independence from how a
// run is split into calls, and the accuracy of its fast arithmetic.

#include "VoiceATestSupport.h"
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
