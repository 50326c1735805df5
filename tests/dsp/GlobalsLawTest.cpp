// The globals block against a plain sample-by-sample reading of its law, run
// through random control changes and note events in calls of random length:
// catches faults the behavioural tests average away (the slow rate drift,
// the 0.4 ms wave smoother, the order of the no-keys latch and the delay timer).

#include "OrvanGlobalsDSP.h"
#include "DspTestUtil.h"

#include <gtest/gtest.h>
#include <xmmintrin.h>

#include <random>

namespace
{
// A sample-by-sample reference for the globals block. All state persists across run calls, so
// splitting a run into calls of any length must not change what it produces.
struct LawModel
{
    float ctlPole, ctlGain, invSR, cosW, sinW, lpFeedback, lpNorm, wavePole;

    float prevCount = 0, t = 0, phase = 0, rv = 0, waveSmooth = 0;
    bool noKeys = false;
    uint32_t x = 0;
    float driftC = 0, driftS = 0, held = 0, heldPrev = 0, lp[5] {};
    bool started = false;
    float psi = 0, rateSmooth = 0, modRateSmooth = 0;

    // ctlPole and ctlGain form a one-pole control smoother; at 48000 the gain is 44.1/48000 ≈
    // 0.00092. cosW and sinW rotate the drift oscillator once per sample. lpFeedback and lpNorm
    // are the coefficients of each drift lowpass stage. wavePole has a time constant of 1/2500 s,
    // and is exp(−0.052) ≈ 0.949 at 48000.
    explicit LawModel (int rate)
    {
        const float sr = orvan::clampSampleRate (rate);
        ctlPole = 1.0f - 44.1f / sr;
        ctlGain = 44.1f / sr;
        invSR = 1.0f / sr;
        cosW = std::cos (1.8849556f / sr);
        sinW = std::sin (1.8849556f / sr);
        const float c = 1.0f / std::tan (0.9424778f / sr);
        lpFeedback = 1.0f - c;
        lpNorm = 1.0f / (1.0f + c);
        wavePole = std::exp (-2500.0f / sr);
    }

    // Controls are read once per call and held for all n samples, matching zones that change only
    // between calls.
    void run (orvantest::ZoneFinder& z, int n, float* lfoOut, float* modOut)
    {
        using orvan::clampTo;
        static constexpr float divisions[12] = { 0.25f, 0.333333f, 0.5f, 0.666667f, 0.75f, 1.0f,
                                                 1.333333f, 1.5f, 2.0f, 3.0f, 4.0f, 8.0f };
        const float rate = clampTo (z["LFO/Rate"], 0.05f, 20.0f);
        // This maps rate logarithmically onto the 12 divisions. For rate 1, 1 − 0.1669041·ln 20 ≈
        // 0.5, times 11.999 gives index 5 and division 1.0, so 120 BPM gives 2 Hz. Rate 20 gives
        // index 0 (0.25) and rate 0.05 gives index 11 (8).
        const int index = clampTo (int ((1.0f - 0.1669041f * std::log (20.0f * rate)) * 11.999f), 0, 11);
        const float fSync = clampTo (z["Master/BPM"], 20.0f, 300.0f) * 0.016666668f / divisions[index];
        const float d = clampTo (z["LFO/Delay"], 0.0f, 3.0f);
        // The fade length steps with the delay; below 0.135 it is 0, which selects a hard switch
        // at t = d.
        const float q = d < 0.135f ? 0.0f : d < 0.271f ? 0.264f : d < 0.406f ? 0.529f : d < 0.542f ? 0.793f : 1.084f;
        const int wave = int (clampTo (z["LFO/Wave"], 0.0f, 3.0f));
        const bool sync = clampTo (z["LFO/Sync"], 0.0f, 1.0f) > 0.5f;
        const bool keyTrig = clampTo (z["LFO/Key Trig"], 0.0f, 1.0f) > 0.5f;
        const float modRate = clampTo (z["Perform/Mod Rate"], 2.0f, 10.0f);
        const float count = z["Host/Note On Count"], keysHeld = z["Host/Keys Held"];

        for (int i = 0; i < n; ++i)
        {
            // A note event is a change in the note-on count. Because prevCount is updated at once,
            // only the first sample of a call can see it.
            const bool ev = count != prevCount;
            prevCount = count;
            // The latch state from before this sample's update decides the restart. A note that
            // arrives while no keys were held therefore restarts the delay clock even with Key
            // Trig off. Updating the latch first would lose that case.
            const bool noKeysBefore = noKeys;
            if (keysHeld < 0.5f) noKeys = true;
            else if (ev) noKeys = false;
            // The clock stops at 60 s, so the float sum stays bounded.
            t = ev && (keyTrig || noKeysBefore) ? 0.0f : std::min (60.0f, t + invSR);

            // The generator advances on every sample, used or not, and wraps modulo 2^32 as a
            // uint32_t, so the noise sequence stays aligned with the block.
            x = 1103515245u * x + 12345u;
            const float noise = float (int32_t (x)) * 4.656612873077393e-10f;
            // A single impulse on the first sample starts the drift oscillator from its all-zero
            // state.
            const float impulse = started ? 0.0f : 1.0f;
            started = true;
            const float c = cosW * driftC - sinW * driftS + impulse;
            const float s = cosW * driftS + sinW * driftC;
            // A new noise value is held at each upward zero crossing of the oscillator's sine
            // component.
            if (driftS <= 0.0f && s > 0.0f) held = noise;
            driftC = c;
            driftS = s;
            float v = held, vPrev = heldPrev;
            heldPrev = held;
            // Five cascaded lowpass stages smooth the held value. Each stage takes its input's
            // previous value: heldPrev for the first stage, then the prior stage's old output.
            for (float& y : lp)
            {
                const float out = ((v + vPrev) - lpFeedback * y) * lpNorm;
                vPrev = y;
                y = v = out;
            }

            rateSmooth = ctlPole * rateSmooth + ctlGain * rate;
            // The smoothed drift nudges the rate by ±0.3 % at most. The clamp keeps the step
            // between 0 and 0.45 of a cycle per sample.
            const float inc = clampTo ((sync ? fSync : rateSmooth) * invSR * (1.0f + 0.003f * v), 0.0f, 0.45f);
            bool wrapped = false;
            // A key-triggered note zeroes the phase and skips that sample's increment and wrap.
            if (keyTrig && ev) phase = 0.0f;
            else if ((phase += inc) >= 1.0f) { phase -= 1.0f; wrapped = true; }
            // The random wave takes fresh noise at each wrap and otherwise decays very slowly
            // toward 0.
            rv = wrapped ? noise : rv * 0.99999988f;

            // The sine is blended with 22 % triangle; at phase 0 it gives −0.22.
            const float sine = 0.22f * (1.0f - 4.0f * std::fabs (phase - 0.5f)) + 0.78f * std::sin (6.2831855f * phase);
            const float shaped = wave == 1 ? 2.0f * phase - 1.0f : wave == 2 ? (phase < 0.5f ? 1.0f : -1.0f) : wave == 3 ? rv : sine;
            waveSmooth = wavePole * waveSmooth + (1.0f - wavePole) * shaped;
            const float g = q > 0.0f ? clampTo ((t - d) / std::max (q, 1e-6f), 0.0f, 1.0f) : (t >= d ? 1.0f : 0.0f);
            // The sine bypasses the 0.4 ms smoother, but waveSmooth keeps updating so a later
            // change of wave starts from its current state.
            lfoOut[i] = g * (wave == 0 ? sine : waveSmooth);

            modRateSmooth = ctlPole * modRateSmooth + ctlGain * modRate;
            // The output is taken before psi advances, so the first vibrato sample is sin 0 = 0.
            // floor keeps psi in [0, 1).
            modOut[i] = std::sin (6.2831855f * psi);
            psi += modRateSmooth * invSR;
            psi -= std::floor (psi);
        }
    }
};
} // namespace

TEST (GlobalsLaw, BlockTracksThePlainLaw)
{
    _mm_setcsr (_mm_getcsr() | 0x8040);
    for (int rate : { 44100, 48000, 8000 })
    {
        SCOPED_TRACE (testing::Message() << "rate " << rate);
        OrvanGlobalsDSP block;
        block.init (rate);
        auto z = orvantest::zonesOf (block);
        LawModel law { rate };

        // Seeding with the rate makes each rate's random sequence repeatable.
        std::mt19937 rng { uint32_t (rate) };
        std::uniform_real_distribution<float> u (0.0f, 1.0f);
        const int n = 20 * rate;
        orvantest::Signal lfo (static_cast<size_t> (n)), mod (lfo), lawLfo (lfo), lawMod (lfo);
        float notes = 0;
        for (int at = 0; at < n;)
        {
            // Calls are between 1 and 900 samples long.
            const int len = std::min (n - at, 1 + int (rng() % 900));
            // Controls change between calls, sometimes outside their ranges.
            switch (rng() % 10)
            {
                case 0: z["Host/Note On Count"] = ++notes; break;
                case 1: z["Host/Keys Held"] = float (rng() % 3); break;
                // The product of two uniform draws favours slow rates. The range 0.02 to 25.02
                // reaches past both ends of the 0.05–20 clamp.
                case 2: z["LFO/Rate"] = 0.02f + 25.0f * u (rng) * u (rng); break;
                case 3: z["LFO/Delay"] = 3.2f * u (rng) - 0.1f; break;
                case 4: z["LFO/Wave"] = float (rng() % 4); break;
                case 5: z["LFO/Sync"] = float (rng() % 2); break;
                case 6: z["LFO/Key Trig"] = float (rng() % 2); break;
                case 7: z["Perform/Mod Rate"] = 1.0f + 10.0f * u (rng); break;
                case 8: z["Master/BPM"] = 10.0f + 300.0f * u (rng); break;
                default: break;
            }
            float* out[2] = { lfo.data() + at, mod.data() + at };
            block.compute (len, nullptr, out);
            // The model reads the same zones the block just used, since nothing changes them
            // between the two calls.
            law.run (z, len, lawLfo.data() + at, lawMod.data() + at);
            at += len;
        }
        double worstLfo = 0, worstMod = 0;
        for (size_t i = 0; i < size_t (n); ++i)
        {
            worstLfo = std::max (worstLfo, double (std::fabs (lfo[i] - lawLfo[i])));
            worstMod = std::max (worstMod, double (std::fabs (mod[i] - lawMod[i])));
        }
        // Both LFOs run near full scale; 1e-4 leaves room for rounding only.
        EXPECT_GT (orvantest::rms (lawLfo), 0.1);
        EXPECT_LT (worstLfo, 1e-4);
        EXPECT_LT (worstMod, 1e-4);
    }
}
