// The voice's oscillators, measured on the signal: pitch laws, band-limiting,
// sync timing, cross-modulation, pulse width, sub-oscillator, noise and ring.

#include "VoiceATestSupport.h"

#include <gtest/gtest.h>

using namespace voicetest;

namespace
{
double semitonesBetween (double f, double ref) { return 12.0 * std::log2 (f / ref); }

// Mean frequency of a falling saw over the 10 ms around sample `at`.
double sawFrequencyAround (const Signal& s, int rate, size_t at)
{
    return sawFrequency (s, rate, at - size_t (rate / 200), at + size_t (rate / 200));
}

double mean (const Signal& s, size_t from, size_t to)
{
    double acc = 0;
    for (size_t i = from; i < to; ++i) acc += s[i];
    return acc / double (to - from);
}
} // namespace

TEST (VoiceAOscillators, BandLimitedWavesKeepAliasingLowAcrossTheKeyboard)
{
    struct Wave { const char* name; std::map<std::string, float> controls; double fundamental, limitDb; };
    const Wave waves[] = {
        { "VCO1 saw", {}, 1.0, -75 },
        { "VCO1 pulse", { { "VCO1/Wave", 1 } }, 1.0, -75 },
        { "VCO1 square", { { "VCO1/Wave", 3 } }, 1.0, -75 },
        { "VCO2 saw", { { "Mixer/VCO1", 0 }, { "Mixer/VCO2", 1 } }, 1.0, -75 },
        { "VCO2 pulse", { { "Mixer/VCO1", 0 }, { "Mixer/VCO2", 1 }, { "VCO2/Wave", 1 }, { "PWM/PW", 0.7f } }, 1.0, -75 },
        { "sub square -1", { { "Mixer/VCO1", 0 }, { "Mixer/Sub", 1 } }, 0.5, -75 },
        { "sub pulse -2", { { "Mixer/VCO1", 0 }, { "Mixer/Sub", 1 }, { "Mixer/Sub Type", 2 } }, 0.25, -75 },
        // Three jumps per cycle, each restart of its own height.
        { "VCO2 saw synced", { { "Mixer/VCO1", 0 }, { "Mixer/VCO2", 1 }, { "VCO2/Sync", 1 }, { "VCO2/Range", 2 }, { "VCO2/Sub Range", 5 } }, 1.0, -60 },
    };
    const int rate = 48000, settle = 4800, frame = 65536;
    for (int note = 24; note <= 108; note += 12)
    {
        const double hz = 440.0 * std::pow (2.0, (note - 69) / 12.0);
        for (auto& w : waves)
        {
            VoiceRig rig (rate, w.controls);
            const auto out = rig.note (float (hz), settle + frame);
            EXPECT_LT (worstInharmonicDb (out[1], settle, frame, rate, hz * w.fundamental, 10000.0), w.limitDb)
                << w.name << " at note " << note;
        }

        // The same measurement on a naive saw shows what it guards against.
        Signal naive (frame);
        double phase = 0;
        for (auto& x : naive)
        {
            x = float (0.8 * (1.0 - 2.0 * phase));
            phase += hz / rate;
            phase -= std::floor (phase);
        }
        EXPECT_GT (worstInharmonicDb (naive, 0, frame, rate, hz, 10000.0), -75.0) << "naive saw at note " << note;
    }
}

TEST (VoiceAOscillators, SyncRestartsAtTheSubSampleInstantOfTheMasterWrap)
{
    // VCO1 periods that are not whole numbers of samples; VCO2 a fifth above
    // the octave, synced. Right after each restart VCO2 is the plain ramp
    // 1 - 2 dt2 (n - restart), which gives each restart instant exactly.
    for (double period : { 200.5, 100.5, 100.25, 150.75 })
    {
        const int rate = 48000;
        const double f1 = rate / period, dt2 = f1 * std::pow (2.0, 17.0 / 12.0) / rate;
        VoiceRig rig (rate, { { "Mixer/VCO1", 0 }, { "Mixer/VCO2", 1 }, { "VCO2/Sync", 1 }, { "VCO2/Range", 2 }, { "VCO2/Sub Range", 5 } });
        const auto s = rig.note (float (f1), rate)[1];

        std::vector<double> restarts;
        for (size_t i = rate / 2; i < size_t (rate) - 400; ++i)
            if (s[i - 1] < 0.0f && s[i] >= 0.0f && s[i - 3] > -0.7f) // a restart, not VCO2's own wrap from -1
                restarts.push_back (double (i + 3) - (1.0 - s[i + 3]) / (2.0 * dt2));
        ASSERT_GT (restarts.size(), 50u) << period;
        for (size_t k = 1; k < restarts.size(); ++k)
            ASSERT_NEAR (restarts[k] - restarts[k - 1], period, 0.002) << "period " << period << ", restart " << k;
    }
}

TEST (VoiceAOscillators, PitchFollowsRangeBendVibratoLfoAndEnvelope)
{
    struct Case { const char* name; std::map<std::string, float> controls; float lfo, vibrato; double semitones; };
    const Case cases[] = {
        { "plain", {}, 0, 0, 0 },
        { "range 16", { { "VCO1/Range", 0 } }, 0, 0, -12 },
        { "range 2", { { "VCO1/Range", 3 } }, 0, 0, 24 },
        { "bend up, range 2", { { "Perform/Bend", 1 } }, 0, 0, 2 },
        { "bend down, range 12", { { "Perform/Bend", -1 }, { "Master/Bend Range", 12 } }, 0, 0, -12 },
        { "half bend, range 7", { { "Perform/Bend", 0.5f }, { "Master/Bend Range", 7 } }, 0, 0, 3.5 },
        { "bend range without bend", { { "Master/Bend Range", 12 } }, 0, 0, 0 },
        { "vibrato", { { "Perform/Mod", 1 } }, 0, 1, 0.5 },
        { "pitch LFO on both", { { "Pitch/LFO Depth", 1 } }, 1, 0, 2 },
        { "pitch LFO on VCO1", { { "Pitch/LFO Depth", 0.5f }, { "Pitch/LFO Target", 0 } }, -1, 0, -1 },
        { "pitch LFO on VCO2 only", { { "Pitch/LFO Depth", 1 }, { "Pitch/LFO Target", 1 } }, 1, 0, 0 },
        { "envelope at full sustain", { { "Pitch/Env Depth", 0.25f }, { "Env1/Sustain", 1 } }, 0, 0, 6 },
    };
    for (auto& c : cases)
    {
        VoiceRig rig (48000, c.controls);
        const auto out = rig.note (440.0f, 48000, c.lfo, c.vibrato);
        EXPECT_NEAR (semitonesBetween (sawFrequency (out[1], 48000, 24000), 440.0), c.semitones, 0.01) << c.name;
    }
}

TEST (VoiceAOscillators, GlideMovesAlongAnExponentialInOctavesAndOnlyFromItsThreshold)
{
    const int rate = 48000;
    for (float glide : { 0.001f, 0.0014f, 0.0016f, 0.05f, 0.2f })
    {
        VoiceRig rig (rate, { { "Play/Glide", glide } });
        rig.note (220.0f, 3 * rate);
        const auto s = rig.note (880.0f, rate / 2)[1];

        // Key pitch after the change: kg(n) = k880 + (k220 - k880) pole^(n + 1),
        // pole = exp(-1 / (SR g)); accumulate the cycles it should play.
        std::vector<double> cycles (s.size() + 1, 0.0);
        for (size_t n = 0; n < s.size(); ++n)
        {
            const double octaves = glide < 0.0015f ? 2.0 : 2.0 - 2.0 * std::exp (-double (n + 1) / (rate * glide));
            cycles[n + 1] = cycles[n] + 220.0 * std::pow (2.0, octaves) / rate;
        }
        auto cyclesAt = [&] (double t) {
            const size_t i = size_t (t);
            return cycles[i] + (cycles[i + 1] - cycles[i]) * (t - double (i));
        };
        const auto t = upwardCrossings (s);
        ASSERT_GT (t.size(), 100u);
        for (size_t k = 1; k < t.size(); ++k)
            ASSERT_NEAR (cyclesAt (t[k]) - cyclesAt (t[k - 1]), 1.0, 0.004) << "glide " << glide << " cycle " << k;
    }
}

TEST (VoiceAOscillators, LowRangeIgnoresKeyBendAndModulation)
{
    struct Case { float subRange, key, bend, lfoDepth; double hz; };
    const Case cases[] = {
        { -12, 440, 0, 0, 0.5 }, { -12, 110, 1, 1, 0.5 }, { 0, 1000, -1, 1, 2.8284271 }, { 12, 440, 0, 1, 16.0 },
    };
    for (auto& c : cases)
    {
        const int rate = 8000; // long periods, short renders
        VoiceRig rig (rate, { { "Mixer/VCO1", 0 }, { "Mixer/VCO2", 1 }, { "VCO2/Range", 4 }, { "VCO2/Sub Range", c.subRange },
                              { "Perform/Bend", c.bend }, { "Master/Bend Range", 12 }, { "Pitch/LFO Depth", c.lfoDepth } });
        const auto out = rig.note (c.key, int (rate * 4.5 / c.hz) + rate, 1.0f, 1.0f);
        EXPECT_NEAR (sawFrequency (out[1], rate, rate / 2) / c.hz, 1.0, 1e-3) << "sub range " << c.subRange << ", key " << c.key;
    }
}

TEST (VoiceAOscillators, CrossModulationActsOnlyAboveItsThresholdAndScalesToFullDepth)
{
    auto render = [] (float depth) {
        VoiceRig rig (48000, { { "XMod/Depth", depth }, { "VCO2/Range", 2 } });
        return rig.note (220.0f, 24000)[1];
    };
    const auto dry = render (0.0f);
    EXPECT_EQ (render (0.05f), dry);
    EXPECT_EQ (render (0.086f), dry);
    EXPECT_NE (render (0.1f), dry);

    // Full depth from a 0.5 Hz VCO2 saw: VCO1 at 110 Hz * 2^(5.8039 (0.622 - 0.5 v)),
    // v = 1 - 2 phase2, the phase advancing 0.5 per second from zero.
    const int rate = 48000;
    VoiceRig rig (rate, { { "XMod/Depth", 1 }, { "VCO2/Range", 4 }, { "VCO2/Sub Range", -12 } });
    const auto s = rig.note (110.0f, 2 * rate)[1];
    for (double seconds : { 0.25, 0.5, 1.0, 1.5, 1.75 })
    {
        const double v = 1.0 - 2.0 * std::fmod (0.5 * seconds, 1.0);
        const double expected = 110.0 * std::pow (2.0, (1.0 - 0.086) * 6.35 * (0.622 - 0.5 * v));
        EXPECT_NEAR (sawFrequencyAround (s, rate, size_t (seconds * rate)) / expected, 1.0, 0.01) << seconds << " s";
    }
}

TEST (VoiceAOscillators, PulseWidthFollowsItsSourcesWithinLimits)
{
    struct Case { float pw, source, depth, lfo, sustain; double width; };
    const Case cases[] = {
        { 0.45f, 0, 1, 1, 0.5f, 0.45 },    // manual ignores depth and LFO
        { 0.91f, 0, 0, 0, 0.5f, 0.91 },
        { 0.7f, 1, 1, 1, 0.5f, 0.92 },     // LFO adds up to 0.22
        { 0.5f, 1, 0.5f, -1, 0.5f, 0.39 },
        { 0.91f, 1, 1, 1, 0.5f, 0.97 },    // upper limit
        { 0.45f, 1, 1, -3, 0.5f, 0.03 },   // lower limit, from an out-of-range input
        { 0.6f, 2, 1, 0, 1.0f, 0.82 },     // ENV-1 at full sustain: 2 Env1 - 1 = 1
        { 0.6f, 2, 1, 0, 0.0f, 0.38 },     // and fully decayed: -1
    };
    for (auto& c : cases)
    {
        // 480 Hz: exactly 100 samples per cycle, so a whole-cycle mean is exact.
        VoiceRig rig (48000, { { "VCO1/Wave", 1 }, { "PWM/PW", c.pw }, { "PWM/Source", c.source }, { "PWM/Depth", c.depth },
                               { "Env1/Sustain", c.sustain }, { "Env1/Decay", 0 } });
        const auto out = rig.note (480.0f, 48000, c.lfo);
        // The pulse is low for a fraction w of the cycle: mean 0.8 (1 - 2 w).
        EXPECT_NEAR (mean (out[1], 24000, 48000), 0.8 * (1.0 - 2.0 * c.width), 2e-3) << "PW " << c.pw << " source " << c.source;
    }
}

TEST (VoiceAOscillators, SubOscillatorSitsOneOrTwoOctavesDownWithZeroMean)
{
    struct Case { float type; double hz, highFraction; };
    const Case cases[] = { { 0, 240.0, 0.5 }, { 1, 120.0, 0.5 }, { 2, 120.0, 0.25 } };
    for (auto& c : cases)
    {
        VoiceRig rig (48000, { { "Mixer/VCO1", 0 }, { "Mixer/Sub", 1 }, { "Mixer/Sub Type", c.type } });
        const auto s = rig.note (480.0f, 48000 + 32768)[1];
        EXPECT_NEAR (orvantest::dominantFrequency (s, 48000, 32768, 48000), c.hz, 0.5) << c.type;
        EXPECT_NEAR (mean (s, 24000, 48000), 0.0, 2e-3) << c.type;
        size_t high = 0;
        for (size_t i = 24000; i < 48000; ++i) high += s[i] > 0.0f;
        EXPECT_NEAR (double (high) / 24000.0, c.highFraction, 0.01) << c.type;
    }
}

TEST (VoiceAOscillators, NoiseHasItsLevelAtEveryRateAndRingModulatorMultiplies)
{
    for (int rate : { 22050, 44100, 48000, 96000, 192000 })
    {
        VoiceRig rig (rate, { { "Mixer/VCO1", 0 }, { "Mixer/Noise", 1 } });
        const auto out = rig.note (440.0f, 2 * rate);
        EXPECT_NEAR (orvantest::rms (out[1], rate), 0.35, 0.01) << rate;
    }

    // Ring: VCO1 at 440 Hz, VCO2 at its fifth; the product holds their
    // difference and sum, which the noise branch does not.
    const double f2 = 440.0 * std::pow (2.0, 7.0 / 12.0);
    auto levelAt = [] (const Signal& s, double hz) {
        const auto mag = orvantest::spectrum (s, 24000, 65536);
        const size_t bin = size_t (std::lround (hz / (48000.0 / 65536.0)));
        return *std::max_element (mag.begin() + bin - 3, mag.begin() + bin + 4);
    };
    for (float src : { 0.0f, 1.0f })
    {
        VoiceRig rig (48000, { { "Mixer/VCO1", 0 }, { "Mixer/Noise", 1 }, { "Mixer/Noise Src", src }, { "VCO2/Sub Range", 7 } });
        const auto s = rig.note (440.0f, 24000 + 65536)[1];
        if (src > 0.5f)
        {
            EXPECT_GT (levelAt (s, f2 - 440.0), 0.1);
            EXPECT_GT (levelAt (s, f2 + 440.0), 0.1);
        }
        else
            EXPECT_LT (levelAt (s, f2 - 440.0), 0.01);
    }
}

TEST (VoiceAOscillators, AgeGivesEachVoiceItsOwnOffsetFromItsFirstNote)
{
    const int rate = 48000;
    for (const char* heard : { "Mixer/VCO1", "Mixer/VCO2" })
    {
        auto play = [&] (float age, std::vector<float> notes) {
            VoiceRig rig (rate, { { "Master/Age", age }, { "Mixer/VCO1", 0 } });
            rig[heard] = 1.0f;
            for (float hz : notes)
            {
                rig.note (hz, rate / 4);
                rig["gate"] = 0.0f;
                rig.run (rate / 4);
            }
            return rig.note (440.0f, 5 * rate)[1];
        };

        // Never triggered: no offset drawn, so two voices agree exactly.
        EXPECT_EQ (play (1.0f, {}), play (1.0f, {})) << heard;

        // First triggered at different notes: different offsets, within the Age law
        // (static part at most 0.002 octave; the 25 Hz drift averages out over seconds).
        const double a = sawFrequency (play (1.0f, { 440.0f }), rate, rate / 2);
        const double b = sawFrequency (play (1.0f, { 330.0f }), rate, rate / 2);
        const double c = sawFrequency (play (1.0f, { 330.0f, 550.0f }), rate, rate / 2);
        EXPECT_GT (std::fabs (a - b), 0.1) << heard;
        EXPECT_NEAR (b, c, 0.02) << heard << ": later notes keep the first note's offset";
        for (double f : { a, b })
            EXPECT_NEAR (semitonesBetween (f, 440.0), 0.0, 12.0 * 0.0025) << heard;

        // Age 0: exact pitch whatever the history.
        EXPECT_NEAR (sawFrequency (play (0.0f, { 330.0f }), rate, rate / 2), 440.0, 1e-3) << heard;
    }
}
