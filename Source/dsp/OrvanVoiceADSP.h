#pragma once
// voiceA: a voice's two oscillators, sub-oscillator, noise / ring modulator,
// mixer and its two envelopes.

#include "OrvanBilinearSections.h"
#include "OrvanCpuDispatch.h"
#include "OrvanLanes.h"
#include "OrvanDspBlock.h"
#include "OrvanFastMath.h"
#include "OrvanNoise.h"
#include "OrvanStepResidual.h"
#include "OrvanVoiceEnvelope.h"

#include <limits>

// voiceA's controls, in declaration order.
struct OrvanVoiceAControls
{
    FAUSTFLOAT env1Attack, env1Decay, env1Sustain, env1Release, env1Curve, env1Type;
    FAUSTFLOAT age, bendRange;
    FAUSTFLOAT pitchLfoDepth, pitchLfoTarget, pitchEnvDepth;
    FAUSTFLOAT playMode, glide, uniDetune, uniSpread, pin;
    FAUSTFLOAT bend, mod;
    FAUSTFLOAT vco1Range, vco1Wave;
    FAUSTFLOAT vco2Range, vco2Wave, vco2Fine, vco2Sync, vco2SubRange;
    FAUSTFLOAT xmodDepth;
    FAUSTFLOAT pwmWidth, pwmDepth, pwmSource;
    FAUSTFLOAT mixVco1, mixVco2, mixSub, mixSubType, mixNoise, mixNoiseSrc;
    FAUSTFLOAT env2Attack, env2Decay, env2Sustain, env2Release, env2Curve, env2Type;
    FAUSTFLOAT freq, gate;

    using Row = orvan::ControlRow<OrvanVoiceAControls>;
    static constexpr Row rows[] = {
        Row::top ("Orvandelium"),
        Row::group ("11", "Env1"),
        Row::slider (&OrvanVoiceAControls::env1Attack, "0", "Attack", 0.83f, 0.0f, 10.0f, 0.01f),
        Row::slider (&OrvanVoiceAControls::env1Decay, "1", "Decay", 4.29f, 0.0f, 10.0f, 0.01f),
        Row::slider (&OrvanVoiceAControls::env1Sustain, "2", "Sustain", 0.61f, 0.0f, 1.0f, 0.01f),
        Row::slider (&OrvanVoiceAControls::env1Release, "3", "Release", 3.68f, 0.0f, 10.0f, 0.01f),
        Row::slider (&OrvanVoiceAControls::env1Curve, "4", "Curve", 0.0f, 0.0f, 1.0f, 0.01f),
        Row::slider (&OrvanVoiceAControls::env1Type, "5", "Type", 0.0f, 0.0f, 1.0f, 1.0f, { "style", orvan::envelopeTypeMenu }),
        Row::close(),
        Row::group ("12", "Master"),
        Row::slider (&OrvanVoiceAControls::age, "1", "Age", 0.25f, 0.0f, 1.0f, 0.01f),
        Row::slider (&OrvanVoiceAControls::bendRange, "2", "Bend Range", 2.0f, 0.0f, 12.0f, 1.0f, { "unit", "st" }),
        Row::close(),
        Row::group ("14", "Pitch"),
        Row::slider (&OrvanVoiceAControls::pitchLfoDepth, "0", "LFO Depth", 0.0f, 0.0f, 1.0f, 0.01f),
        Row::menu (&OrvanVoiceAControls::pitchLfoTarget, "1", "LFO Target", 2.0f, 2.0f, "menu{'VCO1':0;'VCO2':1;'Both':2}"),
        Row::slider (&OrvanVoiceAControls::pitchEnvDepth, "2", "Env Depth", 0.0f, -1.0f, 1.0f, 0.01f),
        Row::close(),
        Row::group ("17", "Play"),
        Row::menu (&OrvanVoiceAControls::playMode, "0", "Mode", 0.0f, 3.0f, "menu{'POLY-1':0;'POLY-2':1;'UNISON':2;'SOLO':3}"),
        Row::slider (&OrvanVoiceAControls::glide, "1", "Glide", 0.001f, 0.001f, 2.0f, 0.001f, { "scale", "log" }, { "unit", "s" }),
        Row::slider (&OrvanVoiceAControls::uniDetune, "2", "Uni Detune", 12.0f, 0.0f, 50.0f, 0.1f, { "unit", "cents" }),
        Row::slider (&OrvanVoiceAControls::uniSpread, "3", "Uni Spread", 0.6f, 0.0f, 1.0f, 0.01f),
        Row::slider (&OrvanVoiceAControls::pin, "9", "pin", 0.0f, 0.0f, 0.0f, 1.0f, { "hidden", "" }),
        Row::close(),
        Row::group ("1", "Perform"),
        Row::slider (&OrvanVoiceAControls::bend, "0", "Bend", 0.0f, -1.0f, 1.0f, 0.001f),
        Row::slider (&OrvanVoiceAControls::mod, "1", "Mod", 0.0f, 0.0f, 1.0f, 0.001f),
        Row::close(),
        Row::group ("2", "VCO1"),
        Row::menu (&OrvanVoiceAControls::vco1Range, "0", "Range", 1.0f, 3.0f, "menu{'16':0;'8':1;'4':2;'2':3}"),
        Row::menu (&OrvanVoiceAControls::vco1Wave, "1", "Wave", 0.0f, 3.0f, "menu{'Saw':0;'Pulse':1;'Tri':2;'Square':3}"),
        Row::close(),
        Row::group ("3", "VCO2"),
        Row::menu (&OrvanVoiceAControls::vco2Range, "0", "Range", 1.0f, 4.0f, "menu{'16':0;'8':1;'4':2;'2':3;'LOW':4}"),
        Row::menu (&OrvanVoiceAControls::vco2Wave, "1", "Wave", 0.0f, 3.0f, "menu{'Saw':0;'Pulse':1;'Tri':2;'Noise':3}"),
        Row::slider (&OrvanVoiceAControls::vco2Fine, "2", "Fine", 0.0f, -50.0f, 50.0f, 0.1f, { "unit", "cents" }),
        Row::check (&OrvanVoiceAControls::vco2Sync, "3", "Sync"),
        Row::slider (&OrvanVoiceAControls::vco2SubRange, "5", "Sub Range", 0.0f, -12.0f, 12.0f, 1.0f, { "unit", "st" }),
        Row::close(),
        Row::group ("4", "XMod"),
        Row::slider (&OrvanVoiceAControls::xmodDepth, "0", "Depth", 0.0f, 0.0f, 1.0f, 0.01f),
        Row::close(),
        Row::group ("5", "PWM"),
        Row::slider (&OrvanVoiceAControls::pwmWidth, "0", "PW", 0.492f, 0.45f, 0.91f, 0.002f),
        Row::slider (&OrvanVoiceAControls::pwmDepth, "1", "Depth", 0.0f, 0.0f, 1.0f, 0.01f),
        Row::menu (&OrvanVoiceAControls::pwmSource, "2", "Source", 0.0f, 2.0f, "menu{'Manual':0;'LFO':1;'ENV-1':2}"),
        Row::close(),
        Row::group ("6", "Mixer"),
        Row::slider (&OrvanVoiceAControls::mixVco1, "0", "VCO1", 0.8f, 0.0f, 1.0f, 0.01f),
        Row::slider (&OrvanVoiceAControls::mixVco2, "1", "VCO2", 0.0f, 0.0f, 1.0f, 0.01f),
        Row::slider (&OrvanVoiceAControls::mixSub, "2", "Sub", 0.0f, 0.0f, 1.0f, 0.01f),
        Row::menu (&OrvanVoiceAControls::mixSubType, "3", "Sub Type", 0.0f, 2.0f, "menu{'Sq -1':0;'Sq -2':1;'Pulse -2':2}"),
        Row::slider (&OrvanVoiceAControls::mixNoise, "4", "Noise", 0.0f, 0.0f, 1.0f, 0.01f),
        Row::menu (&OrvanVoiceAControls::mixNoiseSrc, "5", "Noise Src", 0.0f, 1.0f, "menu{'Noise':0;'Ring Mod':1}"),
        Row::close(),
        Row::group ("9", "Env2"),
        Row::slider (&OrvanVoiceAControls::env2Attack, "0", "Attack", 1.35f, 0.0f, 10.0f, 0.01f),
        Row::slider (&OrvanVoiceAControls::env2Decay, "1", "Decay", 3.89f, 0.0f, 10.0f, 0.01f),
        Row::slider (&OrvanVoiceAControls::env2Sustain, "2", "Sustain", 0.19f, 0.0f, 1.0f, 0.01f),
        Row::slider (&OrvanVoiceAControls::env2Release, "3", "Release", 3.89f, 0.0f, 10.0f, 0.01f),
        Row::slider (&OrvanVoiceAControls::env2Curve, "4", "Curve", 0.0f, 0.0f, 1.0f, 0.01f),
        Row::slider (&OrvanVoiceAControls::env2Type, "5", "Type", 0.0f, 0.0f, 1.0f, 1.0f, { "style", orvan::envelopeTypeMenu }),
        Row::close(),
        Row::slider (&OrvanVoiceAControls::freq, nullptr, "freq", 440.0f, 20.0f, 10000.0f, 0.01f),
        Row::button (&OrvanVoiceAControls::gate, "gate"),
        Row::close(),
    };
};

class OrvanVoiceADSP : public orvan::DspBlock<OrvanVoiceADSP, OrvanVoiceAControls>
{
public:
    static constexpr const char* className = "OrvanVoiceADSP";
    static constexpr const char* processName = "voiceA";
    static constexpr unsigned libraries = orvan::basicsLib | orvan::filtersLib | orvan::mathsLib | orvan::noisesLib | orvan::platformLib;

    int getNumInputs() override { return 2; }
    int getNumOutputs() override { return 4; }
    void instanceConstants (int rate) override
    {
        const float sr = orvan::clampSampleRate (rate);
        const double srd = double (sr);

        ctlGain = orvan::controlSmoothingGain (sr);
        ctlPole = 1.0f - ctlGain;
        fadePole = std::exp (-fadeRate / sr);
        fadeGain = 1.0f - fadePole;
        invSR = 1.0f / sr;
        maxFreq = maxFreqPerRate * sr;
        glidePoleOf = {}; // it depends on the rate
        controlsSeen.forget(); // and so do the values derived per call

        const double dp = std::exp (-driftRate / srd);
        driftPole = float (dp);
        driftGain = float (std::ldexp (1.0 - dp, -31));
        driftNorm = float (driftDepth / std::sqrt ((1.0 - dp) / (1.0 + dp)));

        // Corners stay below 0.45 fs, so the high-passes also stay stable at very low rates.
        const double c130 = 1.0 / std::tan (M_PI * orvan::guardCorner (noiseHighPassHz, srd) / srd);
        hp130 = FirstOrder::at (c130);
        hp130.k = float (std::ldexp (c130, -31)); // also reads the summed noise words as -1..1

        const double e = std::tan (M_PI * orvan::guardCorner (noiseLowPassHz, srd) / srd);
        const double a0 = (1.0 / e + sqrt2) / e + 1.0;
        lpA1 = float (2.0 * (1.0 - 1.0 / (e * e)));
        lpA2 = float ((1.0 / e - sqrt2) / e + 1.0);
        lpInvA0 = float (1.0 / a0);
        // Normalises the filtered noise to a fixed power whatever the rate.
        const double l = (sqrt2 + e) * e + 1.0, m = e * e - 1.0, o = (e - sqrt2) * e + 1.0;
        const double r = o / l + 1.0;
        const double p = 2.0 * (4.0 * m * m / l - o * r) / l + (6.0 * r - 16.0 * m / l);
        const double d = (r * r - 4.0 * m * m / (l * l)) * (1.0 - o / l) * l * l;
        const double k = a0 * std::sqrt (noisePowerFit * e * e * e * e * p / d);
        noiseMixGain = float (noiseMixLevel / k);
        noiseXModGain = float (noiseXModLevel / k);

        // Samples after which the noise high-pass has forgotten its start to 1e-9.
        const double hpPole = (c130 - 1.0) / (c130 + 1.0);
        noiseMemory = int (std::min (double (maxNoiseMemory), std::ceil (std::log (1e-9) / std::log (std::max (std::fabs (hpPole), 1e-3)))));

        const double q26 = 1.0 / std::tan (M_PI * orvan::guardCorner (ringHighPassHz, srd) / srd);
        hp26 = FirstOrder::at (q26);

        subInc2 = 0.5f / sr;
        subInc4 = 0.25f / sr;

        // At least one sample, so very low rates tick every sample instead of dividing by zero.
        tickLen = std::max (1, int (OrvanVoiceEnvelope::tickSeconds * sr + 0.5f));
        env1.setSampleRate (sr);
        env2.setSampleRate (sr);

        for (int i = 0; i < numSmoothed; ++i)
        {
            const bool fade = i == smNoiseSrc || i == smType1 || i == smType2;
            smoothPole[i] = fade ? fadePole : ctlPole;
            smoothGain[i] = fade ? fadeGain : ctlGain;
        }
    }

    void instanceClear() override
    {
        state = State {};
        prevGate = 0.0f;
        env1.clear();
        env2.clear();
    }

    // The next compute starts the control smoothers at their targets instead
    // of where they stopped: a voice waking for a note must not fade in from
    // half-set controls, whatever the host's block size.
    void startControlsAtTargets() { controlsAtTargets = true; }

    void compute (int count, FAUSTFLOAT** inputs, FAUSTFLOAT** outputs) override
    {
        if (count <= 0) return;
        prepareBlock();
        for (int pos = 0; pos < count; pos += chunkSize)
        {
            const int n = std::min (chunkSize, count - pos);
            float* out[4] = { outputs[0] + pos, outputs[1] + pos, outputs[2] + pos, outputs[3] + pos };
            computeChunk (n, pos == 0, inputs[0] + pos, inputs[1] + pos, out);
        }
        prevGate = gate;
    }

private:
    static constexpr int chunkSize = 32;
    static constexpr int padding = 7; // lanes past the chunk in a row of eight
    static constexpr float middleC = 261.626f;
    static constexpr float invMiddleC = 0.00382225f; // 1 / 261.626 Hz
    static constexpr float log2e = 1.442695f;

    // Rates and corners.
    static constexpr float fadeRate = 50.0f;          // menu switches fade over 20 ms
    static constexpr float maxFreqPerRate = 0.2f;     // oscillators stay below a fifth of the rate
    static constexpr float minFreq = 0.01f, minIncrement = 1e-6f;
    static constexpr double driftRate = 157.07964;    // 2 pi 25 Hz: the drift noise's low-pass
    static constexpr double driftDepth = 0.0015588464;
    static constexpr double noiseHighPassHz = 130.0, noiseLowPassHz = 12763.0, ringHighPassHz = 26.0;
    static constexpr double sqrt2 = 1.4142135;        // Butterworth damping of the noise low-pass
    static constexpr double noisePowerFit = 0.9845;
    static constexpr double noiseMixLevel = 0.4249847, noiseXModLevel = 0.3172076;
    static constexpr float noiseXModOffset = 0.015f;
    static constexpr int maxNoiseMemory = 8192;

    // Pitch and modulation laws.
    static constexpr float lowRangeOctaves = 0.20833333f; // 5/24: VCO2 Low runs 0.5 .. 16 Hz over the Sub Range
    static constexpr float noteSpread = 0.12f;        // Age's spread of the envelope times per note
    static constexpr float randomPitch = 0.002f;      // Age's fixed offset per voice, in octaves
    static constexpr float pwmRange = 0.22f, minWidth = 0.03f, maxWidth = 0.97f;
    static constexpr float xmodThreshold = 0.086f, xmodScale = 6.35f;
    static constexpr float xmodSawOffset = 0.622f, xmodPulseLevel = 0.57f, xmodTriLevel = -0.46f;

    // Wave shapes.
    static constexpr float pulseOffset = 0.065f;      // where the pulse's low part starts in the cycle
    static constexpr float triOffset = 0.7685f, triPeak = 0.537f;
    static constexpr float triRise = 3.7243948f, triFall = 4.3196545f; // 2 / peak, 2 / (1 - peak)
    static constexpr float squareWidth = 0.495f;

    // Ring modulator and mixer.
    static constexpr float ringLevel = 1.1f, ringOffset = 0.0166f, ringBleed = 0.0376f;
    static constexpr float mainOutLevel = 0.4f;

    // Seeds of the per-voice random values.
    static constexpr uint32_t seedHash = 1597334677u, counterHash = 747796405u, seedMul = 69069u;

    enum Smoothed
    {
        smAge, smBend, smMod, smLfoDepth, smEnvDepth, smFine, smPw, smPwmDepth, smXMod,
        smMixVco1, smMixVco2, smMixSub, smMixNoise, smNoiseSrc, smType1, smType2, numSmoothed
    };
    // Menu values of the Wave controls (3 is VCO1's Square and VCO2's Noise).
    enum Wave { saw, pulse, tri, noise = 3 };

    static constexpr orvan::LcgJump noise3 = orvan::LcgJump::steps (3), noteNoiseChunk = orvan::LcgJump::steps (8 * chunkSize);
    static uint32_t noiseStep (uint32_t x) { return orvan::lcg::stepAfterIncrement (x); }
    static float toUnit (uint32_t x) { return orvan::lcg::toUnit (x); }
    static float wrapUnit (float x) { return x >= 1.0f ? x - 1.0f : (x < 0.0f ? x + 1.0f : x); }

    // Pulse shared by both oscillators: low while frac(phase + 0.065) < w.
    static float pulseNaive (float phase, float w)
    {
        return wrapUnit (phase + pulseOffset) < w ? -1.0f : 1.0f;
    }
    [[gnu::always_inline]] static float pulseBandLimited (float phase, float w, float twoDt, float invDt)
    {
        const float pp = wrapUnit (phase + pulseOffset);
        return (pp < w ? -1.0f : 1.0f) - 2.0f * orvan::stepResidual (pp, twoDt, invDt)
             + 2.0f * orvan::stepResidual (wrapUnit (pp - w), twoDt, invDt);
    }
    static float triNaive (float phase)
    {
        const float t = wrapUnit (phase + triOffset);
        return t < triPeak ? triRise * t - 1.0f : (1.0f - t) * triFall - 1.0f;
    }
    // VCO2's unsmoothed wave (Saw, Pulse or Tri) at a phase.
    static float vco2Naive (int wave, float phase, float w)
    {
        switch (wave)
        {
            case saw: return 1.0f - 2.0f * phase;
            case pulse: return pulseNaive (phase, w);
            default: return triNaive (phase);
        }
    }

    // VCO2's value at phase 0, where a sync restart sends it.
    static float vco2Start (int wave, float w)
    {
        return wave == saw ? 1.0f : (wave == tri ? 0.0f : (pulseOffset < w ? -1.0f : 1.0f));
    }

    void prepareBlock()
    {
        if (controlsSeen.moved (*this))
            deriveControls();
        if (controlsAtTargets)
        {
            std::copy (targets, targets + numSmoothed, state.smoothed);
            controlsAtTargets = false;
        }
        gateOn = gate > 0.5f;
        triggered = gateOn && prevGate <= 0.5f;
    }

    // The block-rate values, the smoothers' targets and the envelopes' laws.
    void deriveControls()
    {
        using orvan::clampTo;
        const float f = clampTo (freq, 20.0f, 10000.0f);
        const float key = keyOf (f, [] (float fr) { return std::log (invMiddleC * fr) * log2e; });
        const float g = clampTo (glide, 0.001f, 2.0f);
        glidePole = glidePoleOf (g, [this] (float t) { return t < 0.0015f ? 0.0f : std::exp (-invSR / t); });
        glideIn = (1.0f - glidePole) * key;

        bendRangeC = clampTo (bendRange, 0.0f, 12.0f);
        subRangeC = clampTo (vco2SubRange, -12.0f, 12.0f);
        lowFreq = lowFreqOf (subRangeC, [] (float r) { return clampTo (0.5f * std::exp2 ((r + 12.0f) * lowRangeOctaves), 0.05f, 40.0f); });

        range1 = clampTo (vco1Range, 0.0f, 3.0f);
        range2 = clampTo (vco2Range, 0.0f, 4.0f);
        wave1 = int (clampTo (vco1Wave, 0.0f, 3.0f) + 0.5f);
        const float w2 = clampTo (vco2Wave, 0.0f, 3.0f);
        wave2 = w2 > 2.5f ? int (noise) : (w2 < 0.5f ? int (saw) : (w2 < 1.5f ? int (pulse) : int (tri)));
        const float target = clampTo (pitchLfoTarget, 0.0f, 2.0f);
        toVco1 = (target < 0.5f || target > 1.5f) ? 1.0f : 0.0f;
        toVco2 = target > 0.5f ? 1.0f : 0.0f;
        syncOn = clampTo (vco2Sync, 0.0f, 1.0f) > 0.5f;
        vco2Low = range2 > 3.5f;
        const float src = clampTo (pwmSource, 0.0f, 2.0f);
        pwmSrc = src < 0.5f ? 0 : (src < 1.5f ? 1 : 2);
        subType = int (clampTo (mixSubType, 0.0f, 2.0f) + 0.5f);

        hashSeed = uint32_t (int32_t (f * 64.0f)) * seedHash;

        const float clamped[numSmoothed] = {
            clampTo (age, 0.0f, 1.0f), clampTo (bend, -1.0f, 1.0f), clampTo (mod, 0.0f, 1.0f),
            clampTo (pitchLfoDepth, 0.0f, 1.0f), clampTo (pitchEnvDepth, -1.0f, 1.0f), clampTo (vco2Fine, -50.0f, 50.0f),
            clampTo (pwmWidth, 0.45f, 0.91f), clampTo (pwmDepth, 0.0f, 1.0f), clampTo (xmodDepth, 0.0f, 1.0f),
            clampTo (mixVco1, 0.0f, 1.0f), clampTo (mixVco2, 0.0f, 1.0f), clampTo (mixSub, 0.0f, 1.0f),
            clampTo (mixNoise, 0.0f, 1.0f), clampTo (mixNoiseSrc, 0.0f, 1.0f), clampTo (env1Type, 0.0f, 1.0f),
            clampTo (env2Type, 0.0f, 1.0f)
        };
        std::copy (clamped, clamped + numSmoothed, targets);
        for (int i = 0; i < numSmoothed; ++i) smoothIn[i] = smoothGain[i] * targets[i];

        env1.prepare (env1Attack, env1Decay, env1Sustain, env1Release, env1Curve);
        env2.prepare (env2Attack, env2Decay, env2Sustain, env2Release, env2Curve);
    }

    // Signal state, kept together so that the render loop can work on a local copy.
    struct State
    {
        uint32_t sampleCounter = 0;
        bool everTriggered = false;
        uint32_t noteNoise = 0, noiseA = 0, noiseB = 0, mixNoiseState = 0;
        float rNote = 0, rnd1 = 0, rnd2 = 0, drift1 = 0, drift2 = 0;
        float glideKey = 0;
        float lastSpread = std::numeric_limits<float>::quiet_NaN(), lastSpreadInvM1 = 0;
        alignas (16) float smoothed[numSmoothed] {};
        float phase1 = 0, phase2 = 0, phaseSub = 0, jumpAtLastEvent = 0;
        float hp130X = 0, hp130Y = 0, lpW1 = 0, lpW2 = 0;
        uint64_t noiseOwed = 0; // samples of noise skipped while unheard
        float ringX = 0, ringY = 0;
        int tickCount = 0;
        bool tickStarted = false;
    };

    // One chunk's per-sample values, handed from each stage to the next.
    // Arrays read a row of lanes at a time carry padding lanes.
    struct Chunk
    {
        int n = 0;
        bool firstOfCall = false;
        // Smoothed controls, one row per sample. Once every smoother sits at
        // its fixed point (one more step changes nothing) the rows are all
        // the same and only the first is kept.
        bool settled = true;
        alignas (16) float sm[chunkSize][numSmoothed];
        bool noiseHeard = true, subHeard = true, vco2EdgesHeard = true, gliding = false;
        // Drift noise, glide, modulation inputs and envelopes.
        alignas (32) float d1[chunkSize + padding], d2[chunkSize + padding];
        alignas (32) float key[chunkSize + padding], lfo[chunkSize + padding], vibrato[chunkSize + padding];
        alignas (32) float noiseMix[chunkSize], noiseXMod[chunkSize], env1Out[chunkSize + padding], env2Out[chunkSize];
        // Pitch of VCO1, pulse width, cross-modulation, oscillator frequencies and increments.
        alignas (32) float x1[chunkSize + padding], width[chunkSize + padding], xmodAmount[chunkSize + padding];
        alignas (32) float f1[chunkSize + padding], f2[chunkSize + padding], dt2[chunkSize + padding], invDt2[chunkSize + padding];
        alignas (32) float dt1v[chunkSize + padding], invDt1v[chunkSize + padding], invDtSubv[chunkSize + padding];
    };

    // A held envelope with steady inputs keeps its value through the chunk.
    struct EnvelopeHold
    {
        bool steady1 = false, steady2 = false;
        float held1 = 0.0f, held2 = 0.0f;
    };

    float subIncrement() const { return subType == 0 ? subInc2 : subInc4; }

    void computeChunk (int n, bool firstOfCall, const float* in0, const float* in1, float** out)
    {
        // Working on a local copy lets the state live in registers across the
        // output stores. The envelopes keep theirs in their runners' locals.
        State st = state;
        Chunk ch;
        ch.n = n;
        ch.firstOfCall = firstOfCall;

        const EnvelopeHold hold = startControls (st, env1, env2, ch);
        advanceRandomsAndControls (st, ch);
        runDriftAndEnvelopes (st, env1, env2, hold, ch);
        takeInputs (in0, in1, ch);
        findHeard (ch);
        if (ch.noiseHeard)
            runNoise (st, ch);
        else
            skipNoise (st, ch);
        if (ch.settled)
            computePitchesOnPath<true> (st, ch);
        else
            computePitchesOnPath<false> (st, ch);
        if (ch.noiseHeard || ch.subHeard || ch.vco2EdgesHeard)
            runOscillatorsAndMixer (st, ch, out);
        else
            switch (wave1)
            {
                case saw: runVco1Only<saw> (st, ch, out[1]); break;
                case pulse: runVco1Only<pulse> (st, ch, out[1]); break;
                case tri: runVco1Only<tri> (st, ch, out[1]); break;
                default: runVco1Only<3> (st, ch, out[1]); break;
            }
        for (int i = 0; i < n; ++i)
            out[0][i] = mainOutLevel * out[1][i];
        std::copy (ch.env1Out, ch.env1Out + n, out[2]);
        std::copy (ch.env2Out, ch.env2Out + n, out[3]);

        const float* last = ch.sm[ch.settled ? 0 : n - 1];
        std::copy (last, last + numSmoothed, st.smoothed);
        state = st;
    }

    // The first row of smoothed controls, whether they have settled, and which envelopes hold.
    [[gnu::always_inline]] EnvelopeHold startControls (State& st, OrvanVoiceEnvelope& e1env, OrvanVoiceEnvelope& e2env, Chunk& ch) const
    {
        auto& sm = ch.sm;
        int same = 0xf;
        for (int k = 0; k < numSmoothed; k += 4)
        {
            const __m128 was = _mm_load_ps (st.smoothed + k);
            const __m128 next = _mm_add_ps (_mm_mul_ps (_mm_load_ps (smoothPole + k), was), _mm_load_ps (smoothIn + k));
            _mm_store_ps (sm[0] + k, next);
            same &= _mm_movemask_ps (_mm_cmpeq_ps (next, was));
        }
        const bool settled = same == 0xf;
        ch.settled = settled;

        EnvelopeHold hold;
        if (settled && ! (triggered && ch.firstOfCall))
        {
            const float spread = noteSpreadOf (st, sm[0][smAge]);
            hold.steady1 = e1env.holdsSteady (gateOn, spread, st.lastSpreadInvM1, sm[0][smType1]);
            hold.steady2 = e2env.holdsSteady (gateOn, spread, st.lastSpreadInvM1, sm[0][smType2]);
            hold.held1 = e1env.value (sm[0][smType1]);
            hold.held2 = e2env.value (sm[0][smType2]);
        }
        return hold;
    }

    [[gnu::always_inline]] void advanceRandomsAndControls (State& st, Chunk& ch) const
    {
        const int n = ch.n;
        const bool firstOfCall = ch.firstOfCall, settled = ch.settled;
        auto& sm = ch.sm;
        // Without a glide time, or once it has arrived, the key holds.
        const float arrived = glidePole == 0.0f ? glideIn : st.glideKey;
        ch.gliding = glidePole * arrived + glideIn != arrived;
        if (! ch.gliding)
        {
            st.glideKey = arrived;
            std::fill (ch.key, ch.key + n, arrived);
        }
        // Counter and per-note random value: a trigger only comes on the first
        // sample, so the note noise jumps the whole chunk at once.
        const bool trig = triggered && firstOfCall;
        const bool first = trig && ! st.everTriggered;
        st.everTriggered = st.everTriggered || trig;
        if (trig) st.rNote = toUnit (noise3 (st.noteNoise));
        st.noteNoise = (n == chunkSize ? noteNoiseChunk : orvan::LcgJump::manySteps (uint32_t (8 * n))) (st.noteNoise);
        // A voice's first note seeds its own random values.
        uint32_t seedA = 0, seedB = 0;
        if (first)
        {
            const uint32_t h = hashSeed + (st.sampleCounter + 1u) * counterHash;
            seedA = seedMul * h + 1u;
            seedB = h;
        }
        st.sampleCounter += uint32_t (n);
        // Per-voice random values and drift; only the first sample takes the seeds.
        st.noiseA = orvan::lcg::step (st.noiseA) + seedA;
        st.noiseB = orvan::lcg::step (st.noiseB) + seedB;
        if (first)
        {
            st.rnd2 = toUnit (st.noiseA);
            st.rnd1 = toUnit (st.noiseB);
        }

        // Each row of sm follows from the one before.
        if (! settled)
            for (int i = 0; i < n; ++i)
            {
                const float* prev = i == 0 ? st.smoothed : sm[i - 1];
                for (int k = 0; k < numSmoothed; k += 4)
                    _mm_store_ps (sm[i] + k, _mm_add_ps (_mm_mul_ps (_mm_load_ps (smoothPole + k), _mm_load_ps (prev + k)),
                                                         _mm_load_ps (smoothIn + k)));
            }
    }

    // The note's time spread for an Age value, and 1 / spread - 1 kept beside it.
    static float noteSpreadOf (State& st, float ageS)
    {
        const float spread = 1.0f + noteSpread * ageS * st.rNote;
        if (spread != st.lastSpread)
        {
            st.lastSpread = spread;
            st.lastSpreadInvM1 = 1.0f / spread - 1.0f;
        }
        return spread;
    }

    // Whether the shared firmware tick falls on the next sample.
    [[gnu::always_inline]] bool nextTick (int& count, bool& started) const
    {
        bool tick = true;
        if (started)
        {
            count = count + 1 >= tickLen ? 0 : count + 1;
            tick = count == 0;
        }
        started = true;
        return tick;
    }

    // The drift noises of the chunk (their first values already drawn), the
    // glide and `beside (i)`, all in one loop so that their recurrences overlap.
    template <bool gliding, typename Beside>
    [[gnu::always_inline]] void runDrift (State& st, Chunk& ch, Beside&& beside) const
    {
        const int n = ch.n;
        uint32_t a = st.noiseA, b = st.noiseB;
        float drift1 = st.drift1, drift2 = st.drift2, glideKey = st.glideKey;
        for (int i = 0;;)
        {
            if (gliding)
                ch.key[i] = glideKey = glidePole * glideKey + glideIn;
            ch.d2[i] = drift2 = driftPole * drift2 + driftGain * float (int32_t (a));
            ch.d1[i] = drift1 = driftPole * drift1 + driftGain * float (int32_t (b));
            beside (i);
            if (++i == n) break;
            a = orvan::lcg::step (a);
            b = orvan::lcg::step (b);
        }
        st.noiseA = a;
        st.noiseB = b;
        st.drift1 = drift1;
        st.drift2 = drift2;
        st.glideKey = glideKey;
    }

    template <typename Beside>
    [[gnu::always_inline]] void runDriftBeside (State& st, Chunk& ch, Beside&& beside) const
    {
        if (ch.gliding)
            runDrift<true> (st, ch, beside);
        else
            runDrift<false> (st, ch, beside);
    }

    // Both envelopes with their inputs held through the chunk, in the drift's loop.
    // An envelope that holds steady gives its held value and state to the bit.
    template <bool gate>
    [[gnu::always_inline]] void runDriftAndHeldEnvelopes (State& st, OrvanVoiceEnvelope& e1env, OrvanVoiceEnvelope& e2env, Chunk& ch) const
    {
        const float spread = noteSpreadOf (st, ch.sm[0][smAge]);
        const bool trig = triggered && ch.firstOfCall;
        auto run1 = e1env.heldRun<gate> (trig, spread, st.lastSpreadInvM1, ch.sm[0][smType1]);
        auto run2 = e2env.heldRun<gate> (trig, spread, st.lastSpreadInvM1, ch.sm[0][smType2]);
        int tickCount = st.tickCount;
        bool tickStarted = st.tickStarted;
        runDriftBeside (st, ch, [&] (int i) __attribute__ ((always_inline)) {
            const bool tick = nextTick (tickCount, tickStarted);
            ch.env1Out[i] = run1.step (tick);
            ch.env2Out[i] = run2.step (tick);
        });
        run1.finish (e1env);
        run2.finish (e2env);
        st.tickCount = tickCount;
        st.tickStarted = tickStarted;
    }

    // Drift, glide and the envelopes on the shared firmware tick, with the note's time spread.
    [[gnu::always_inline]] void runDriftAndEnvelopes (State& st, OrvanVoiceEnvelope& e1env, OrvanVoiceEnvelope& e2env, const EnvelopeHold& hold, Chunk& ch) const
    {
        const int n = ch.n;
        const bool firstOfCall = ch.firstOfCall, settled = ch.settled;
        const bool steady1 = hold.steady1, steady2 = hold.steady2;
        const float held1 = hold.held1, held2 = hold.held2;
        const auto& sm = ch.sm;
        auto& env1Out = ch.env1Out;
        auto& env2Out = ch.env2Out;
        if (settled && ! (steady1 && steady2))
        {
            if (gateOn)
                runDriftAndHeldEnvelopes<true> (st, e1env, e2env, ch);
            else
                runDriftAndHeldEnvelopes<false> (st, e1env, e2env, ch);
            return;
        }

        runDriftBeside (st, ch, [] (int) {});
        if (steady1 && steady2)
        {
            std::fill (env1Out, env1Out + n, held1);
            std::fill (env2Out, env2Out + n, held2);
            const int steps = st.tickStarted ? n : n - 1;
            st.tickStarted = true;
            st.tickCount = int ((long long) (st.tickCount) + steps) % tickLen;
        }
        else
            for (int i = 0; i < n; ++i)
            {
                const float* c = sm[i];
                const bool trig = triggered && firstOfCall && i == 0;
                const bool tick = nextTick (st.tickCount, st.tickStarted);
                const float spread = noteSpreadOf (st, c[smAge]);
                env1Out[i] = steady1 ? held1 : e1env.process (gateOn, trig, tick, spread, st.lastSpreadInvM1, c[smType1]);
                env2Out[i] = steady2 ? held2 : e2env.process (gateOn, trig, tick, spread, st.lastSpreadInvM1, c[smType2]);
            }
    }

    [[gnu::always_inline]] void takeInputs (const float* in0, const float* in1, Chunk& ch) const
    {
        const int n = ch.n;
        std::copy (in0, in0 + n, ch.lfo);
        std::copy (in1, in1 + n, ch.vibrato);
        for (int i = n; i < n + padding; ++i) // padding lanes, computed and ignored
            ch.key[i] = ch.lfo[i] = ch.vibrato[i] = ch.env1Out[i] = ch.d1[i] = ch.d2[i] = 0.0f;
    }

    // What any sample of the chunk hears, so that the rest skips its set-up:
    // the noise (VCO2's Noise wave, or the mixer's noise level on the noise
    // side of its source switch), the sub, and VCO2's edges (through its mixer
    // level, the ring modulator or cross-modulation).
    void findHeard (Chunk& ch) const
    {
        ch.noiseHeard = wave2 == noise;
        ch.subHeard = ch.vco2EdgesHeard = false;
        for (int i = 0; i < (ch.settled ? 1 : ch.n); ++i)
        {
            const float* c = ch.sm[i];
            ch.noiseHeard = ch.noiseHeard || (c[smMixNoise] != 0.0f && c[smNoiseSrc] < 1.0f);
            ch.subHeard = ch.subHeard || c[smMixSub] != 0.0f;
            ch.vco2EdgesHeard = ch.vco2EdgesHeard || c[smMixVco2] != 0.0f || (c[smMixNoise] != 0.0f && c[smNoiseSrc] > 0.0f)
                             || c[smXMod] > xmodThreshold;
        }
    }

    // One sample of noise: two summed uniform values, high-passed at 130 Hz,
    // Butterworth low-passed.
    [[gnu::always_inline]] float noiseSample (State& st) const
    {
        const uint32_t u2 = noiseStep (st.mixNoiseState);
        const uint32_t u1 = noiseStep (u2);
        st.mixNoiseState = u1;
        const float x = float (int32_t (u1)) + float (int32_t (u2));
        const float y = hp130.highPass (x, st.hp130X, st.hp130Y);
        st.hp130X = x;
        st.hp130Y = y;
        const float w = y - lpInvA0 * (lpA1 * st.lpW1 + lpA2 * st.lpW2);
        const float nf = w + 2.0f * st.lpW1 + st.lpW2;
        st.lpW2 = st.lpW1;
        st.lpW1 = w;
        return nf;
    }

    [[gnu::always_inline]] void runNoise (State& st, Chunk& ch) const
    {
        catchUpNoise (st);
        for (int i = 0; i < ch.n; ++i)
        {
            const float nf = noiseSample (st);
            ch.noiseMix[i] = noiseMixGain * nf;
            ch.noiseXMod[i] = noiseXModGain * nf + noiseXModOffset;
        }
    }

    // Unheard noise is not made; the samples it owes are made when it is next heard.
    void skipNoise (State& st, Chunk& ch) const
    {
        std::fill (ch.noiseMix, ch.noiseMix + ch.n, 0.0f);
        st.noiseOwed += uint64_t (ch.n);
    }

    // Runs the chain through the samples it skipped, so the noise goes on as if
    // it had never stopped. After a long pause only the last stretch is run, from
    // rest: by then the filters have forgotten what came before it.
    void catchUpNoise (State& st) const
    {
        if (st.noiseOwed > uint64_t (noiseMemory))
        {
            st.mixNoiseState = orvan::LcgJump::manySteps (uint32_t (2 * (st.noiseOwed - uint64_t (noiseMemory)))) (st.mixNoiseState);
            st.hp130X = st.hp130Y = st.lpW1 = st.lpW2 = 0.0f;
            st.noiseOwed = uint64_t (noiseMemory);
        }
        for (; st.noiseOwed > 0; --st.noiseOwed)
            noiseSample (st);
    }

    // Rows of lanes live in place, as rows of eight only live inside the wide build.
    template <typename L>
    static ORVAN_ALWAYS_INLINE void loadRow (L& r, const float* p) { std::memcpy (&r, p, sizeof r); }
    template <typename L>
    static ORVAN_ALWAYS_INLINE void storeRow (float* p, const L& v) { std::memcpy (p, &v, sizeof v); }

    // The smoothed controls the pitch stage reads, for a row of samples
    // (rows past the chunk repeat its last). Settled chunks fill them once,
    // so that they stay in registers across the stores.
    template <typename L>
    struct PitchControls
    {
        L age, lfoDepth, envDepth, bend, mod, fine, pw, pwmDepth, xmod;

        template <bool settled>
        ORVAN_ALWAYS_INLINE void fill (const Chunk& ch, int i)
        {
            const std::pair<L*, int> rows[] = { { &age, smAge }, { &lfoDepth, smLfoDepth }, { &envDepth, smEnvDepth },
                                                { &bend, smBend }, { &mod, smMod }, { &fine, smFine }, { &pw, smPw },
                                                { &pwmDepth, smPwmDepth }, { &xmod, smXMod } };
            for (auto [row, control] : rows)
                for (int l = 0; l < orvan::lanes::widthOf<L>; ++l)
                    (*row)[l] = ch.sm[settled ? 0 : std::min (i + l, ch.n - 1)][control];
        }
    };

    // Pitches in octaves relative to middle C, oscillator frequencies and
    // increments, pulse width and cross-modulation amount, a row of lanes of
    // samples at a time. VCO1's values are redone per sample where
    // cross-modulation moves it.
    template <bool settled, typename L>
    [[gnu::always_inline]] void computePitches (const State& st, Chunk& ch) const
    {
        constexpr int width = orvan::lanes::widthOf<L>;
        const int n = ch.n;
        const bool subHeard = ch.subHeard, vco2EdgesHeard = ch.vco2EdgesHeard, low = vco2Low;
        const int source = pwmSrc;
        const float subInc = subIncrement();
        // None of these is -0, so adding it to zeros fills the lanes with it.
        const L zero {}, one = zero + 1.0f, lo = zero + minFreq, hi = zero + maxFreq, minDt = zero + minIncrement;
        const L narrowest = zero + minWidth, widest = zero + maxWidth, lowRange = zero + lowFreq;
        PitchControls<L> c;
        if (settled)
            c.template fill<true> (ch, 0);
        for (int i = 0; i < n; i += width)
        {
            if (! settled)
                c.template fill<false> (ch, i);
            L e1, in0, in1, key, drift1, drift2;
            loadRow (e1, ch.env1Out + i);
            loadRow (in0, ch.lfo + i);
            loadRow (in1, ch.vibrato + i);
            loadRow (key, ch.key + i);
            loadRow (drift1, ch.d1 + i);
            loadRow (drift2, ch.d2 + i);

            // pm = 2 EnvDepth Env1 + LfoDepth in0 / 6 (octaves); bm = BendRange Bend + 0.5 Mod in1 (semitones).
            L lfoDepth = c.lfoDepth;
            orvan::fast::clampLanes (lfoDepth, zero, one);
            const L pm = (2.0f * c.envDepth) * e1 + (lfoDepth * in0) * (1.0f / 6.0f);
            const L bm = bendRangeC * c.bend + (0.5f * c.mod) * in1;
            const L age2 = c.age * (drift2 * driftNorm + randomPitch * st.rnd2);
            const L age1 = c.age * (drift1 * driftNorm + randomPitch * st.rnd1);
            L o2 = toVco2 * pm + c.fine * (1.0f / 1200.0f);
            o2 = o2 + (bm + subRangeC) * (1.0f / 12.0f);
            o2 = ((o2 + age2) + (range2 - 1.0f)) + key;
            L o1 = ((toVco1 * pm + age1) + range1) + key;
            o1 = (o1 + bm * (1.0f / 12.0f)) - one;
            storeRow (ch.x1 + i, o1);

            const L src = source == 0 ? zero : (source == 1 ? in0 : 2.0f * e1 - one);
            L pw = c.pw + (pwmRange * c.pwmDepth) * src;
            orvan::fast::clampLanes (pw, narrowest, widest);
            storeRow (ch.width + i, pw);
            L xmodOver = c.xmod - xmodThreshold;
            orvan::fast::raiseLanes (xmodOver, zero);
            storeRow (ch.xmodAmount + i, xmodOver * xmodScale);

            L fr1 = o1;
            orvan::fast::pitchExp2InPlace (fr1);
            fr1 = middleC * fr1;
            orvan::fast::clampLanes (fr1, lo, hi);
            const L inc1 = fr1 * invSR;
            L dt1 = inc1, subDt = fr1 * subInc;
            orvan::fast::raiseLanes (dt1, minDt);
            orvan::fast::raiseLanes (subDt, minDt);
            storeRow (ch.f1 + i, fr1);
            storeRow (ch.dt1v + i, inc1);
            storeRow (ch.invDt1v + i, one / dt1);
            storeRow (ch.invDtSubv + i, subHeard ? one / subDt : one);

            L f = o2;
            if (low)
                f = lowRange;
            else
            {
                orvan::fast::pitchExp2InPlace (f);
                f = middleC * f;
            }
            orvan::fast::clampLanes (f, lo, hi);
            L d = f * invSR;
            orvan::fast::raiseLanes (d, minDt);
            storeRow (ch.f2 + i, f);
            storeRow (ch.dt2 + i, d);
            storeRow (ch.invDt2 + i, vco2EdgesHeard ? one / d : one);
        }
    }

    // The pitch stage in rows of eight on the wide build, of four on the baseline one, with the same bits.
    template <bool settled>
    ORVAN_WIDE_EXACT_TARGET void computePitchesWide (const State& st, Chunk& ch) const
    {
        computePitches<settled, orvan::lanes::Lanes8> (st, ch);
    }
    template <bool settled>
    [[gnu::always_inline]] void computePitchesOnPath (const State& st, Chunk& ch) const
    {
        if (orvan::cpu::Path::wide)
            computePitchesWide<settled> (st, ch);
        else
            computePitches<settled, orvan::lanes::Lanes4> (st, ch);
    }

    // One sample of the three phases: VCO1, VCO2 with its sync restart, and the sub.
    [[gnu::always_inline]] void advancePhases (float& phase1, float& phase2, float& phaseSub, float& jumpAtLastEvent,
                                               float fr1, float dt1, float fr2, float dtB, float w) const
    {
        phase1 += dt1;
        const bool wrapped = phase1 >= 1.0f;
        if (wrapped) phase1 -= 1.0f;

        if (wrapped && syncOn)
        {
            // Restart VCO2 at the instant inside this sample where VCO1 wrapped;
            // the jump is taken at that instant, from where VCO2 had got to.
            const float restart = phase1 * (fr2 / fr1);
            const float reached = wrapUnit (phase2 + (1.0f - phase1 / dt1) * dtB);
            jumpAtLastEvent = wave2 == noise ? 0.0f : vco2Start (wave2, w) - vco2Naive (wave2, reached, w);
            phase2 = restart;
        }
        else
        {
            phase2 += dtB;
            if (phase2 >= 1.0f)
            {
                phase2 -= 1.0f;
                jumpAtLastEvent = wave2 == saw ? 2.0f : 0.0f;
            }
        }

        phaseSub += fr1 * subInc4;
        if (phaseSub >= 1.0f) phaseSub -= 1.0f;
    }

    [[gnu::always_inline]] static float vco1Sample (int wave, float phase, float w, float dt1, float invDt1)
    {
        const float twoDt = 2.0f * std::max (minIncrement, dt1);
        switch (wave)
        {
            case saw: return sawBandLimited (phase, twoDt, invDt1);
            case pulse: return pulseBandLimited (phase, w, twoDt, invDt1);
            case tri: return triNaive (phase);
            default: return pulseBandLimited (phase, squareWidth, twoDt, invDt1);
        }
    }

    // While only VCO1 is heard, the other parts' phases and the ring
    // modulator's filter go on and nothing else is made. One loop per wave,
    // with state and constants in locals so that they stay in registers
    // across the output stores.
    template <int wave>
    [[gnu::always_inline]] void runVco1Only (State& st, const Chunk& ch, float* mixOut) const
    {
        const int n = ch.n;
        const float* c = ch.sm[0];
        const int rowStep = ch.settled ? 0 : numSmoothed;
        const FirstOrder hp = hp26;
        float phase1 = st.phase1, phase2 = st.phase2, phaseSub = st.phaseSub, jump = st.jumpAtLastEvent;
        float ringX = st.ringX, ringY = st.ringY;
        for (int i = 0; i < n; ++i, c += rowStep)
        {
            const float w = ch.width[i], dt1 = ch.dt1v[i];
            advancePhases (phase1, phase2, phaseSub, jump, ch.f1[i], dt1, ch.f2[i], ch.dt2[i], w);
            const float o1 = vco1Sample (wave, phase1, w, dt1, ch.invDt1v[i]);
            ringY = hp.highPass (o1, ringX, ringY);
            ringX = o1;
            // The mixer's sum with the silent parts' zeros.
            mixOut[i] = c[smMixVco1] * o1 + 0.0f;
        }
        st.phase1 = phase1;
        st.phase2 = phase2;
        st.phaseSub = phaseSub;
        st.jumpAtLastEvent = jump;
        st.ringX = ringX;
        st.ringY = ringY;
    }

    [[gnu::always_inline]] void runOscillatorsAndMixer (State& st, const Chunk& ch, float** out) const
    {
        const int n = ch.n;
        const bool settled = ch.settled;
        const auto& sm = ch.sm;
        const auto& width = ch.width;
        const auto& x1 = ch.x1;
        const auto& xmodAmount = ch.xmodAmount;
        const auto& f1 = ch.f1;
        const auto& f2 = ch.f2;
        const auto& dt2 = ch.dt2;
        const auto& invDt2 = ch.invDt2;
        const auto& dt1v = ch.dt1v;
        const auto& invDt1v = ch.invDt1v;
        const auto& invDtSubv = ch.invDtSubv;
        const auto& noiseMix = ch.noiseMix;
        const auto& noiseXMod = ch.noiseXMod;
        // Oscillators, ring modulator, mixer.
        const float subInc = subIncrement();
        const bool vco2Noise = wave2 == noise;
        for (int i = 0; i < n; ++i)
        {
            const float* c = sm[settled ? 0 : i];
            const float w = width[i];
            const float fr2 = f2[i], dtB = dt2[i], invDtB = invDt2[i], twoDtB = 2.0f * dtB;

            float fr1 = f1[i], dt1 = dt1v[i], invDt1 = invDt1v[i], invDtSub = invDtSubv[i];
            if (xmodAmount[i] > 0.0f)
            {
                // VCO2 at its previous phase, shaped into a pitch offset for VCO1.
                float xs;
                if (vco2Noise)
                    xs = noiseXMod[i];
                else if (wave2 == saw)
                    xs = xmodSawOffset - 0.5f * sawBandLimited (st.phase2, twoDtB, invDtB);
                else if (wave2 == pulse)
                    xs = xmodPulseLevel * (1.0f - pulseBandLimited (st.phase2, w, twoDtB, invDtB));
                else
                    xs = xmodTriLevel * triNaive (st.phase2);
                const __m128 fx = _mm_mul_ss (_mm_set_ss (middleC), orvan::fast::pitchExp2 (_mm_set_ss (x1[i] + xmodAmount[i] * xs)));
                const __m128 f = _mm_min_ss (_mm_max_ss (fx, _mm_set_ss (minFreq)), _mm_set_ss (maxFreq));
                const __m128 d = _mm_mul_ss (f, _mm_set_ss (invSR)), one = _mm_set_ss (1.0f), minDt = _mm_set_ss (minIncrement);
                fr1 = _mm_cvtss_f32 (f);
                dt1 = _mm_cvtss_f32 (d);
                invDt1 = _mm_cvtss_f32 (_mm_div_ss (one, _mm_max_ss (d, minDt)));
                invDtSub = _mm_cvtss_f32 (_mm_div_ss (one, _mm_max_ss (_mm_mul_ss (f, _mm_set_ss (subInc)), minDt)));
            }

            advancePhases (st.phase1, st.phase2, st.phaseSub, st.jumpAtLastEvent, fr1, dt1, fr2, dtB, w);
            const float o1 = vco1Sample (wave1, st.phase1, w, dt1, invDt1);

            // Ring modulator on a 26 Hz high-passed VCO1: its filter runs whether heard or not.
            const float h = hp26.highPass (o1, st.ringX, st.ringY);
            st.ringX = o1;
            st.ringY = h;
            // VCO2: its own edges, the next event ahead (sync restart or saw
            // wrap) and the last one behind. Skipped while nothing hears it.
            const bool ringHeard = c[smMixNoise] != 0.0f && c[smNoiseSrc] > 0.0f;
            float o2 = 0.0f;
            if (vco2Noise)
                o2 = noiseMix[i];
            else if (c[smMixVco2] != 0.0f || ringHeard)
            {
                o2 = wave2 == pulse ? pulseBandLimited (st.phase2, w, twoDtB, invDtB) : vco2Naive (wave2, st.phase2, w);
                bool syncAhead = false;
                if (syncOn && 1.0f - st.phase1 < 2.0f * dt1)
                {
                    const float tau1 = (1.0f - st.phase1) / dt1, tau2 = (1.0f - st.phase2) / dtB;
                    if (tau1 < tau2)
                    {
                        syncAhead = true;
                        const float jump = vco2Start (wave2, w) - vco2Naive (wave2, wrapUnit (st.phase2 + (1.0f - st.phase1) * (fr2 / fr1)), w);
                        o2 += jump * (1.0f - orvan::smoothedStep (tau1));
                    }
                }
                if (! syncAhead && wave2 == saw && 1.0f - st.phase2 < twoDtB)
                    o2 += 2.0f * (1.0f - orvan::smoothedStep ((1.0f - st.phase2) * invDtB));
                if (st.phase2 < twoDtB)
                    o2 += st.jumpAtLastEvent * (orvan::smoothedStep (st.phase2 * invDtB) - 1.0f);
            }

            // Sub-oscillator, one or two octaves below VCO1. Skipped while silent.
            float sub = 0.0f;
            if (c[smMixSub] != 0.0f)
                sub = subOscillator (st.phaseSub, fr1 * subInc, invDtSub);

            // Ring modulator, then the mixer.
            const float mix = c[smMixVco1] * o1 + c[smMixVco2] * o2 + c[smMixSub] * sub;
            const float ns = c[smNoiseSrc];
            float nb = noiseMix[i];
            if (ns > 0.0f)
            {
                const float ring = (ringLevel * h + ringOffset) * o2 + ringBleed * o1;
                nb = ns * ring + (1.0f - ns) * nb;
            }
            out[1][i] = mix + c[smMixNoise] * nb;
        }

    }

    [[gnu::always_inline]] static float sawBandLimited (float phase, float twoDt, float invDt)
    {
        return 1.0f - 2.0f * phase + 2.0f * orvan::stepResidual (phase, twoDt, invDt);
    }

    // dt: the sub wave's own phase increment (before its floor), invDt: 1 / max(1e-6, dt).
    float subOscillator (float phaseSub, float dt, float invDt) const
    {
        using orvan::stepResidual;
        const float twoDt = 2.0f * std::max (minIncrement, dt);
        if (subType == 0)
        {
            const float q = wrapUnit (2.0f * phaseSub);
            return (q < 0.5f ? 1.0f : -1.0f) + 2.0f * stepResidual (q, twoDt, invDt)
                 - 2.0f * stepResidual (wrapUnit (q - 0.5f), twoDt, invDt);
        }
        const float edge = subType == 1 ? 0.5f : 0.25f;
        const float high = subType == 1 ? 1.0f : 1.5f;
        return (phaseSub < edge ? high : high - 2.0f) + 2.0f * stepResidual (phaseSub, twoDt, invDt)
             - 2.0f * stepResidual (wrapUnit (phaseSub - edge), twoDt, invDt);
    }

    // Rate constants.
    float ctlPole = 0, ctlGain = 0, fadePole = 0, fadeGain = 0, invSR = 0, maxFreq = 0;
    float driftPole = 0, driftGain = 0, driftNorm = 0;
    // Noise high-pass at 130 Hz and the ring modulator's 26 Hz high-pass, worked out in double.
    using FirstOrder = orvan::FirstOrderCoeffs<float, double>;
    FirstOrder hp130, hp26;
    float lpA1 = 0, lpA2 = 0, lpInvA0 = 0, noiseMixGain = 0, noiseXModGain = 0;
    float subInc2 = 0, subInc4 = 0;
    int tickLen = 1;
    int noiseMemory = 1;
    alignas (16) float smoothPole[numSmoothed] {};
    float smoothGain[numSmoothed] {};

    // Block-rate values.
    float glidePole = 0, glideIn = 0, bendRangeC = 0, subRangeC = 0, lowFreq = 0, range1 = 0, range2 = 0;
    orvan::DerivedValue keyOf, glidePoleOf, lowFreqOf; // per-call transcendentals, redone on a change
    float toVco1 = 0, toVco2 = 0;
    int wave1 = 0, wave2 = 0, pwmSrc = 0, subType = 0;
    bool syncOn = false, vco2Low = false, gateOn = false, triggered = false;
    uint32_t hashSeed = 0;
    alignas (16) float smoothIn[numSmoothed] {};
    float targets[numSmoothed] {};
    orvan::ControlsSeen<OrvanVoiceAControls> controlsSeen;

    State state;
    float prevGate = 0;
    bool controlsAtTargets = false;
    OrvanVoiceEnvelope env1, env2;
};
