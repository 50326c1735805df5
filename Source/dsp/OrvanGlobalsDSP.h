#pragma once
// The modulation every voice shares: the main LFO (tempo sync, onset delay,
// key trigger) on output 0 and the vibrato LFO on output 1.

#include "OrvanDspBlock.h"
#include "OrvanFastMath.h"
#include "OrvanNoise.h"

#include <array>
#include <limits>

// The globals block's controls.
struct OrvanGlobalsControls
{
    FAUSTFLOAT bpm, rate, delay, wave, sync, keyTrig, noteOnCount, keysHeld, modRate;

    using Row = orvan::ControlRow<OrvanGlobalsControls>;
    static constexpr Row rows[] = {
        Row::top ("Orvandelium"),
        Row::group ("12", "Master"),
        Row::slider (&OrvanGlobalsControls::bpm, "3", "BPM", 120.0f, 20.0f, 300.0f, 0.1f),
        Row::close(),
        Row::group ("13", "LFO"),
        Row::slider (&OrvanGlobalsControls::rate, "0", "Rate", 1.0f, 0.05f, 20.0f, 0.01f, { "scale", "log" }, { "unit", "Hz" }),
        Row::slider (&OrvanGlobalsControls::delay, "1", "Delay", 0.0f, 0.0f, 3.0f, 0.01f, { "unit", "s" }),
        Row::menu (&OrvanGlobalsControls::wave, "2", "Wave", 0.0f, 3.0f, "menu{'Sine':0;'Saw':1;'Square':2;'Random':3}"),
        Row::check (&OrvanGlobalsControls::sync, "3", "Sync"),
        Row::check (&OrvanGlobalsControls::keyTrig, "4", "Key Trig"),
        Row::close(),
        Row::group ("15", "Host"),
        Row::slider (&OrvanGlobalsControls::noteOnCount, "0", "Note On Count", 0.0f, 0.0f, 1000000000.0f, 1.0f, { "hidden", "1" }),
        Row::slider (&OrvanGlobalsControls::keysHeld, "1", "Keys Held", 0.0f, 0.0f, 128.0f, 1.0f, { "hidden", "1" }),
        Row::close(),
        Row::group ("1", "Perform"),
        Row::slider (&OrvanGlobalsControls::modRate, "2", "Mod Rate", 5.7f, 2.0f, 10.0f, 0.01f, { "unit", "Hz" }),
        Row::close(),
        Row::close(),
    };
};

class OrvanGlobalsDSP : public orvan::DspBlock<OrvanGlobalsDSP, OrvanGlobalsControls>
{
public:
    static constexpr const char* className = "OrvanGlobalsDSP";
    static constexpr const char* processName = "globals";
    static constexpr unsigned libraries = orvan::basicsLib | orvan::mathsLib | orvan::platformLib | orvan::signalsLib;

    int getNumInputs() override { return 0; }
    int getNumOutputs() override { return 2; }

    void instanceConstants (int sr) override
    {
        const float fs = orvan::clampSampleRate (sr);
        ctlGain = orvan::controlSmoothingGain (fs);
        ctlPole = 1.0f - ctlGain;
        invSR = 1.0f / fs;
        driftCos = std::cos (1.8849556f / fs);
        driftSin = std::sin (1.8849556f / fs);
        const float c = 1.0f / std::tan (0.9424778f / fs);
        driftLpFeedback = 1.0f - c;
        driftLpNorm = 1.0f / (1.0f + c);
        wavePole = std::exp (-2500.0f / fs);
        waveGain = 1.0f - wavePole;
        chunkStretch = stretchOf (chunk);
        spanStretch = stretchOf (span);
    }

    void instanceClear() override
    {
        lastNoteOnCount = 0.0f;
        noKeys = false;
        delayTime = 0.0f;
        phase = 0.0f;
        randomValue = 0.0f;
        waveSmooth = 0.0f;
        noise = {};
        driftC = driftS = 0.0f;
        driftStarted = false;
        driftHeld = 0.0f;
        for (auto& y : driftLp) y = 0.0f;
        sinePhaseWrite = sinePhasesPending = 0;
        modPhase = 0.0f;
        rateSmooth = 0.0f;
        modRateSmooth = 0.0f;
    }

    void compute (int count, FAUSTFLOAT** inputs, FAUSTFLOAT** outputs) override
    {
        orvan::cpu::ExactWide::run (*this, count, inputs, outputs);
    }

    // Moves the state on as compute would, for a stretch whose outputs nobody
    // reads (every voice asleep): whole spans and chunks in closed form (within
    // float accuracy), the rest and every chunk where something steps (a note,
    // a moving smoother, a wrap, the drift's held value) sample by sample.
    void advance (int count)
    {
        const Settings s = settings();
        for (int done = 0; done < count;)
        {
            const int n = std::min (chunk, count - done);
            if (count - done >= spanStretch.length && skip (s, spanStretch))
                done += spanStretch.length;
            else
            {
                if (n < chunk || ! skip (s, chunkStretch))
                    run (n, nullptr, nullptr);
                done += n;
            }
        }
    }

private:
    static constexpr int chunk = 32;
    // An idle host block is skipped in one piece: the checks cost what a chunk's do.
    static constexpr int span = 8 * chunk;

    // Per-sample values handed from one stage of a chunk to the next.
    struct Chunk
    {
        float drift[chunk], delay[chunk], phase[chunk], modPhase[chunk], smooth[chunk];
    };

    // The controls as one call reads them.
    struct Settings
    {
        float lfoRate, syncHz, vibratoRate;
        int shape;
        bool synced;
    };

    Settings settings()
    {
        using orvan::clampTo;
        Settings s;
        s.lfoRate = clampTo (rate, 0.05f, 20.0f);
        // Slow Rate settings pick long divisions when synced.
        const int division = int (divisionOf (s.lfoRate, [] (float r) {
            return float (clampTo (int ((1.0f - 0.1669041f * std::log (20.0f * r)) * 11.999f), 0, 11));
        }));
        s.syncHz = clampTo (bpm, 20.0f, 300.0f) * 0.016666668f / divisionBeats[division];
        s.shape = int (clampTo (wave, 0.0f, 3.0f));
        s.synced = clampTo (sync, 0.0f, 1.0f) > 0.5f;
        s.vibratoRate = clampTo (modRate, 2.0f, 10.0f);
        return s;
    }

    friend struct orvan::cpu::ExactWide;

    ORVAN_ALWAYS_INLINE void process (int count, FAUSTFLOAT** /*inputs*/, FAUSTFLOAT** outputs)
    {
        run (count, outputs[0], outputs[1]);
    }

    ORVAN_ALWAYS_INLINE void run (int count, float* lfoOut, float* modOut)
    {
        using orvan::clampTo;

        if (count <= 0)
            return;

        const auto [lfoRate, syncHz, vibratoRate, shape, synced] = settings();
        const float onset = clampTo (delay, 0.0f, 3.0f);
        const float fadeTime = fadeTimeFor (onset);
        const float fadeSpan = std::max (fadeTime, 1e-6f);
        const bool retrigger = clampTo (keyTrig, 0.0f, 1.0f) > 0.5f;
        const bool keysUp = keysHeld < 0.5f;

        // The count is read once per call, so only the call's first sample can see a note-on.
        const bool noteOn = noteOnCount != lastNoteOnCount;
        lastNoteOnCount = noteOnCount;
        // A note restarts the onset delay only when it follows a full release, unless Key Trig.
        bool restart = noteOn && (retrigger || noKeys);
        bool resetPhase = retrigger && noteOn;
        noKeys = keysUp || (noKeys && ! noteOn);

        // A smoother at its fixed point stays there while its target holds.
        const bool rateSettled = ctlPole * rateSmooth + ctlGain * lfoRate == rateSmooth;
        const bool modRateSettled = ctlPole * modRateSmooth + ctlGain * vibratoRate == modRateSmooth;

        if (shape != 0)
            catchUpWaveSmoother();

        for (int base = 0; base < count; base += chunk)
        {
            const int n = std::min (chunk, count - base);
            Chunk c;

            // Serial stages: every recurrence, one sample at a time. Noise is
            // drawn only where a value is held, by jumping the generator. The
            // drift's long chain runs in a loop of its own, so that the loop
            // after it does not wait on each sample's result.
            const int32_t noiseAtStart = noise.x;
            float impulse = driftStarted ? 0.0f : 1.0f;
            driftStarted = true;
            for (int i = 0; i < n; ++i)
            {
                const float dc = driftCos * driftC - driftSin * driftS + impulse;
                const float ds = driftCos * driftS + driftSin * driftC;
                impulse = 0.0f;
                const float heldBefore = driftHeld;
                if (driftS <= 0.0f && ds > 0.0f)
                    driftHeld = noiseAfter (noiseAtStart, i + 1);
                driftC = dc;
                driftS = ds;
                c.drift[i] = driftLowPass (driftHeld, heldBefore);
            }

            for (int i = 0; i < n; ++i)
            {
                delayTime = restart ? 0.0f : std::min (60.0f, delayTime + invSR);
                c.delay[i] = delayTime;
                const float r = c.drift[i];

                if (! rateSettled)
                    rateSmooth = ctlPole * rateSmooth + ctlGain * lfoRate;
                const float hz = synced ? syncHz : rateSmooth;
                const float inc = clampTo (hz * invSR * (1.0f + 0.003f * r), 0.0f, 0.45f);
                bool wrapped = false;
                if (resetPhase)
                    phase = 0.0f;
                else
                {
                    phase += inc;
                    wrapped = phase >= 1.0f;
                    phase = wrapped ? phase - 1.0f : phase;
                }
                restart = resetPhase = false;
                c.phase[i] = phase;
                randomValue = wrapped ? noiseAfter (noiseAtStart, i + 1) : randomValue * 0.99999988f;

                // The smoother follows the sine too, so a switch away from it starts without a jump;
                // under the sine nobody hears it, so it catches up from the stored phases on that switch.
                if (shape == 0)
                    sinePhases[(size_t) ((sinePhaseWrite + i) & (sinePhaseCapacity - 1))] = phase;
                else
                {
                    const float target = shape == 1 ? 2.0f * phase - 1.0f : shape == 2 ? (phase < 0.5f ? 1.0f : -1.0f) : randomValue;
                    waveSmooth = wavePole * waveSmooth + waveGain * target;
                    c.smooth[i] = waveSmooth;
                }

                if (! modRateSettled)
                    modRateSmooth = ctlPole * modRateSmooth + ctlGain * vibratoRate;
                c.modPhase[i] = modPhase;
                stepVibrato (modPhase, modRateSmooth * invSR);
            }
            noise.x = noiseStateAfter (noiseAtStart, n);
            if (shape == 0)
            {
                sinePhaseWrite = (sinePhaseWrite + n) & (sinePhaseCapacity - 1);
                sinePhasesPending = std::min (sinePhasesPending + n, sinePhaseCapacity + 1);
            }

            if (lfoOut == nullptr)
                continue;

            // Output stage: no recurrence left, so these loops vectorise.
            float* lfo = lfoOut + base;
            if (shape == 0)
                for (int i = 0; i < n; ++i)
                    lfo[i] = sineWave (c.phase[i]);
            else
                std::copy_n (c.smooth, n, lfo);
            float* mod = modOut + base;
            for (int i = 0; i < n; ++i)
                mod[i] = orvan::fast::sinTurns (c.modPhase[i]);
            if (fadeTime > 0.0f)
                for (int i = 0; i < n; ++i)
                    lfo[i] *= orvan::fast::clamp ((c.delay[i] - onset) / fadeSpan, 0.0f, 1.0f);
            else
                for (int i = 0; i < n; ++i)
                    lfo[i] *= c.delay[i] >= onset ? 1.0f : 0.0f;
        }
    }

    // What a stretch of whole chunks does while unheard, worked out from the
    // per-sample laws: the drift's quadrature turn, each low-pass state as a
    // linear function of the states and the held value, the noise's jump and
    // the held random value's decay.
    struct Stretch
    {
        int length = 0;
        double turn[2] {};
        double lowPass[6][5] {}; // [low-pass state k, or the held value][low-pass state j after the stretch]
        orvan::LcgJump noiseJump;
        float randomDecay = 1.0f;
    };

    // A stretch of the sample loop, output unread: the phases, the delay clock
    // and the noise as exactly as the loop would move them, the drift's slow
    // low-passes in closed form (within float accuracy). Only while nothing
    // steps inside it: a sine LFO at settled rates, no note pending, no wrap of
    // the main LFO, no rising zero of the drift's oscillator and every phase
    // step rounding alike. Returns false, having changed nothing, otherwise.
    bool skip (const Settings& s, const Stretch& st)
    {
        if (s.shape != 0 || ! driftStarted || noteOnCount != lastNoteOnCount
            || ctlPole * rateSmooth + ctlGain * s.lfoRate != rateSmooth
            || ctlPole * modRateSmooth + ctlGain * s.vibratoRate != modRateSmooth)
            return false;

        const double c0 = driftC, s0 = driftS;
        const double cEnd = st.turn[0] * c0 - st.turn[1] * s0;
        const double sEnd = st.turn[1] * c0 + st.turn[0] * s0;
        if (driftS <= 0.0f && sEnd > 0.0)
            return false;

        double lp[5];
        for (int j = 0; j < 5; ++j)
            lp[j] = st.lowPass[5][j] * driftHeld;
        for (int k = 0; k < 5; ++k)
            for (int j = 0; j < 5; ++j)
                lp[j] += st.lowPass[k][j] * driftLp[k];

        // The drift moves the increment so little within a stretch that, away
        // from a rounding boundary, every sample adds the same step to the phase.
        const float hz = s.synced ? s.syncHz : rateSmooth;
        auto increment = [&] (double r) { return orvan::clampTo (hz * invSR * (1.0f + 0.003f * float (r)), 0.0f, 0.45f); };
        float heldBefore = driftHeld;
        float lpFirst[5];
        std::copy_n (driftLp, 5, lpFirst);
        float x = driftHeld;
        for (auto& y : lpFirst) // the first sample's drift, as the loop forms it
        {
            const float out = ((x + heldBefore) - driftLpFeedback * y) * driftLpNorm;
            heldBefore = y;
            y = out;
            x = out;
        }
        float phaseEnd = phase;
        const int length = st.length;
        if (! addAlike (phaseEnd, increment (x), increment (lp[4]), length) || phaseEnd >= 1.0f)
            return false;

        // committed from here on
        noKeys = keysHeld < 0.5f || noKeys;
        const float step = (phaseEnd - phase) / float (length);
        if (sinePhaseWrite + length <= sinePhaseCapacity)
        {
            float* to = sinePhases + sinePhaseWrite;
            for (int i = 0; i < length; ++i)
                to[i] = phase + float (i + 1) * step;
        }
        else
            for (int i = 0; i < length; ++i)
                sinePhases[(size_t) ((sinePhaseWrite + i) & (sinePhaseCapacity - 1))] = phase + float (i + 1) * step;
        sinePhaseWrite = (sinePhaseWrite + length) & (sinePhaseCapacity - 1);
        sinePhasesPending = std::min (sinePhasesPending + length, sinePhaseCapacity + 1);
        phase = phaseEnd;

        driftC = float (cEnd);
        driftS = float (sEnd);
        for (int j = 0; j < 5; ++j)
            driftLp[j] = float (lp[j]);

        if (delayTime < 60.0f)
        {
            float next = delayTime;
            if (addAlike (next, invSR, invSR, length) && next <= 60.0f)
                delayTime = next;
            else
                for (int i = 0; i < length; ++i)
                    delayTime = std::min (60.0f, delayTime + invSR);
        }

        modPhase = vibratoPhaseAfter (modPhase, modRateSmooth * invSR, length);

        randomValue *= st.randomDecay;
        noise.x = noiseStateAfter (noise.x, st.noiseJump);
        return true;
    }

    // n steps x <- x + inc in float at once, for increments between incFirst
    // and incLast: while x stays within its binade and every increment rounds
    // to the same whole number of x's ulps (clear of a tie), each step adds
    // exactly that many. Returns false, leaving x, when that is not certain.
    // The increments come from the drift, which the closed form holds within
    // about 3e-8 of the loop's (relative), and a monotone law makes each
    // sample's increment lie between the two given: hence the margin.
    [[gnu::always_inline]] static bool addAlike (float& x, float incFirst, float incLast, int n)
    {
        Binade b;
        if (! b.of (x))
            return false;
        const float qa = incFirst * b.perUlp, qb = incLast * b.perUlp;
        const float ulps = nearestWhole (qa), margin = 0.001f + 1e-7f * qa;
        if (! (roundsClearly (qa, ulps, margin) && roundsClearly (qb, ulps, margin)))
            return false;
        const float end = x + float (n) * ulps * b.ulp;
        if (! (end < b.top))
            return false;
        x = end;
        return true;
    }

    // Where a positive float lies: its binade [top / 2, top), one unit in the
    // last place there and its inverse. False outside the normal range.
    struct Binade
    {
        float ulp, perUlp, top;

        [[gnu::always_inline]] bool of (float x)
        {
            using orvan::fast::bitsToFloat;
            const int32_t biased = orvan::fast::floatToBits (x) >> 23; // x in [2^(biased-127), 2^(biased-126))
            if (x <= 0.0f || biased < 40 || biased > 200)
                return false;
            ulp = bitsToFloat ((biased - 23) << 23);
            perUlp = bitsToFloat ((277 - biased) << 23);
            top = bitsToFloat ((biased + 1) << 23);
            return true;
        }
    };

    // Adding and removing 1.5 * 2^23 rounds to the nearest whole number below 2^22.
    static float nearestWhole (float q) { return (q + 12582912.0f) - 12582912.0f; }
    // q units in the last place round to `whole` of them, at least `margin` clear of a tie.
    static bool roundsClearly (float q, float whole, float margin)
    {
        return q >= 0.0f && q < 4194304.0f && nearestWhole (q) == whole && std::fabs (q - whole) < 0.5f - margin;
    }

    // As many steps x <- x + inc (at most n) as stay within x's binade, taken
    // at once where each one surely adds the same whole number of x's ulps.
    // Returns how many were taken (0 where that is not certain).
    [[gnu::always_inline]] static int stepsWithinBinade (float& x, float inc, int n)
    {
        Binade b;
        if (! b.of (x))
            return 0;
        const float q = inc * b.perUlp, ulps = nearestWhole (q);
        // a steady increment is added the same way every step; only a tie is in doubt
        if (! (ulps >= 1.0f && roundsClearly (q, ulps, 0.0f)))
            return 0;
        // the distance to the binade's top is exact and a whole number of ulps
        const int room = int ((b.top - x) * b.perUlp);
        const int k = std::min (n, (room - 1) / int (ulps));
        x += float (k) * ulps * b.ulp;
        return k;
    }

    // One sample of the vibrato phase, as the loop takes it.
    [[gnu::always_inline]] static void stepVibrato (float& phase, float inc)
    {
        phase += inc;
        if (phase >= 1.0f) // taken about once per cycle; the floor keeps absurd rates exact
            phase -= std::floor (phase);
    }

    // The vibrato phase n of the loop's steps on: the steps inside a binade at
    // once, those across a binade's edge and the wraps by the loop's own law.
    static float vibratoPhaseAfter (float phase, float inc, int n)
    {
        while (n > 0)
        {
            int k = stepsWithinBinade (phase, inc, n);
            if (k == 0)
            {
                stepVibrato (phase, inc);
                k = 1;
            }
            n -= k;
        }
        return phase;
    }

    Stretch stretchOf (int length) const
    {
        Stretch st;
        st.length = length;
        const double c = driftCos, s = driftSin;
        double tc = 1.0, ts = 0.0;
        for (int i = 0; i < length; ++i)
        {
            const double nc = c * tc - s * ts, ns = s * tc + c * ts;
            tc = nc;
            ts = ns;
        }
        st.turn[0] = tc;
        st.turn[1] = ts;

        for (int k = 0; k <= 5; ++k)
        {
            double y[5] {}, held = k == 5 ? 1.0 : 0.0;
            if (k < 5)
                y[k] = 1.0;
            for (int i = 0; i < length; ++i)
            {
                double x = held, xPrev = held;
                for (auto& state : y)
                {
                    const double out = ((x + xPrev) - double (driftLpFeedback) * state) * double (driftLpNorm);
                    xPrev = state;
                    state = out;
                    x = out;
                }
            }
            for (int j = 0; j < 5; ++j)
                st.lowPass[k][j] = y[j];
        }
        st.noiseJump = orvan::LcgJump::steps (length);
        st.randomDecay = float (std::pow (double (0.99999988f), length));
        return st;
    }

    // A sine blended with 22 % of a triangle.
    static float sineWave (float p)
    {
        return 0.22f * (1.0f - 4.0f * std::fabs (p - 0.5f)) + 0.78f * orvan::fast::sinTurns (p);
    }

    // Replays the wave smoother over the sine phases stored since it last ran.
    // Past the store's length the oldest state is forgotten; the smoother has
    // decayed it below 1e-11 by then at any sample rate.
    void catchUpWaveSmoother()
    {
        if (sinePhasesPending == 0)
            return;
        int replay = sinePhasesPending;
        if (replay > sinePhaseCapacity)
        {
            replay = sinePhaseCapacity;
            waveSmooth = 0.0f;
        }
        for (int k = replay; k >= 1; --k)
        {
            const float p = sinePhases[(size_t) ((sinePhaseWrite - k) & (sinePhaseCapacity - 1))];
            waveSmooth = wavePole * waveSmooth + waveGain * sineWave (p);
        }
        sinePhasesPending = 0;
    }

    // The noise generator's state and value k steps after the state x. The
    // jumps take the voices' form of the step, which runs on x - increment.
    static constexpr auto noiseJumps = [] {
        std::array<orvan::LcgJump, chunk + 1> jumps {};
        for (int k = 0; k <= chunk; ++k)
            jumps[(size_t) k] = orvan::LcgJump::steps (k);
        return jumps;
    }();
    static int32_t noiseStateAfter (int32_t x, orvan::LcgJump jump)
    {
        return int32_t (jump (uint32_t (x) - orvan::lcg::increment) + orvan::lcg::increment);
    }
    static int32_t noiseStateAfter (int32_t x, int k) { return noiseStateAfter (x, noiseJumps[(size_t) k]); }
    static float noiseAfter (int32_t x, int k) { return orvan::lcg::toUnit (uint32_t (noiseStateAfter (x, k))); }

    // Slow wander of the LFO rate: the noise held at each rising zero of a
    // 0.3 Hz quadrature oscillator, smoothed by five 0.3 Hz low-passes.
    float driftLowPass (float x, float xPrev)
    {
        for (auto& y : driftLp)
        {
            const float out = ((x + xPrev) - driftLpFeedback * y) * driftLpNorm;
            xPrev = y;
            y = out;
            x = out;
        }
        return x;
    }

    static constexpr float divisionBeats[12] = { 0.25f, 0.333333f, 0.5f, 0.666667f, 0.75f, 1.0f,
                                                 1.333333f, 1.5f, 2.0f, 3.0f, 4.0f, 8.0f };

    // Short delays switch the LFO on hard; longer ones fade it in.
    static float fadeTimeFor (float d)
    {
        if (d < 0.135f) return 0.0f;
        if (d < 0.271f) return 0.264f;
        if (d < 0.406f) return 0.529f;
        if (d < 0.542f) return 0.793f;
        return 1.084f;
    }

    float ctlPole = 0.0f, ctlGain = 0.0f, invSR = 0.0f;
    float driftCos = 1.0f, driftSin = 0.0f;
    float driftLpFeedback = 0.0f, driftLpNorm = 0.0f;
    float wavePole = 0.0f, waveGain = 0.0f;
    Stretch chunkStretch, spanStretch;
    orvan::DerivedValue divisionOf; // the synced division, redone when the rate moves

    float lastNoteOnCount = 0.0f;
    bool noKeys = false;
    float delayTime = 0.0f;
    float phase = 0.0f;
    float randomValue = 0.0f;
    float waveSmooth = 0.0f;
    orvan::Lcg noise;
    float driftC = 0.0f, driftS = 0.0f;
    bool driftStarted = false;
    float driftHeld = 0.0f;
    float driftLp[5] {};
    float modPhase = 0.0f;
    float rateSmooth = 0.0f;
    float modRateSmooth = 0.0f;

    // Sine phases the wave smoother has not seen yet (it sleeps under the sine).
    static constexpr int sinePhaseCapacity = 2048;
    float sinePhases[sinePhaseCapacity] {};
    int sinePhaseWrite = 0, sinePhasesPending = 0;
};
