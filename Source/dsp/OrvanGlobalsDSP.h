#pragma once
// The modulation every voice shares: the main LFO (tempo sync, onset delay,
// key trigger) on output 0 and the vibrato LFO on output 1.

#include "OrvanDspBlock.h"
#include "OrvanFastMath.h"
#include "OrvanNoise.h"

#include <array>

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

    void compute (int count, FAUSTFLOAT** /*inputs*/, FAUSTFLOAT** outputs) override
    {
        run (count, outputs[0], outputs[1]);
    }

    // Moves the state on exactly as compute would, for a stretch whose
    // outputs nobody reads (every voice asleep).
    void advance (int count) { run (count, nullptr, nullptr); }

private:
    static constexpr int chunk = 32;

    // Per-sample values handed from one stage of a chunk to the next.
    struct Chunk
    {
        float drift[chunk], delay[chunk], phase[chunk], modPhase[chunk], smooth[chunk];
    };

    void run (int count, float* lfoOut, float* modOut)
    {
        using orvan::clampTo;

        if (count <= 0)
            return;

        const float lfoRate = clampTo (rate, 0.05f, 20.0f);
        // Slow Rate settings pick long divisions when synced.
        const int division = clampTo (int ((1.0f - 0.1669041f * std::log (20.0f * lfoRate)) * 11.999f), 0, 11);
        const float syncHz = clampTo (bpm, 20.0f, 300.0f) * 0.016666668f / divisionBeats[division];
        const float onset = clampTo (delay, 0.0f, 3.0f);
        const float fadeTime = fadeTimeFor (onset);
        const float fadeSpan = std::max (fadeTime, 1e-6f);
        const int shape = int (clampTo (wave, 0.0f, 3.0f));
        const bool synced = clampTo (sync, 0.0f, 1.0f) > 0.5f;
        const bool retrigger = clampTo (keyTrig, 0.0f, 1.0f) > 0.5f;
        const float vibratoRate = clampTo (modRate, 2.0f, 10.0f);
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
                modPhase += modRateSmooth * invSR;
                if (modPhase >= 1.0f) // taken about once per cycle; the floor keeps absurd rates exact
                    modPhase -= std::floor (modPhase);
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
    static int32_t noiseStateAfter (int32_t x, int k)
    {
        return int32_t (noiseJumps[(size_t) k] (uint32_t (x) - orvan::lcg::increment) + orvan::lcg::increment);
    }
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
