#pragma once
// voiceB: a voice's high-pass stage, drive, resonant state-variable filter
// and amplifier.

#include "OrvanBilinearSections.h"
#include "OrvanCpuDispatch.h"
#include "OrvanDspBlock.h"
#include "OrvanFastMath.h"
#include "OrvanLanes.h"
#include "OrvanNoise.h"

#include <array>

// voiceB's controls, in declaration order.
struct OrvanVoiceBControls
{
    FAUSTFLOAT vcaMode, vcaVelDepth;
    FAUSTFLOAT env1Type;
    FAUSTFLOAT age, bendVcf;
    FAUSTFLOAT vcaThump;
    FAUSTFLOAT bend, mod, modVcf;
    FAUSTFLOAT hpfPosition;
    FAUSTFLOAT cutoff, resonance, vcfMode, drive, envDepth, envPolarity, lfoDepth, keyTrack, vcfVelDepth, slope;
    FAUSTFLOAT freq, gain, gate;

    using Row = orvan::ControlRow<OrvanVoiceBControls>;
    static constexpr Row rows[] = {
        Row::top ("Orvandelium"),
        Row::group ("10", "VCA"),
        Row::menu (&OrvanVoiceBControls::vcaMode, "0", "Mode", 0.0f, 1.0f, "menu{'Env':0;'Gate':1}"),
        Row::slider (&OrvanVoiceBControls::vcaVelDepth, "1", "Vel Depth", 0.0f, 0.0f, 1.0f, 0.01f),
        Row::close(),
        Row::group ("11", "Env1"),
        Row::slider (&OrvanVoiceBControls::env1Type, "5", "Type", 0.0f, 0.0f, 1.0f, 1.0f, { "style", orvan::envelopeTypeMenu }),
        Row::close(),
        Row::group ("12", "Master"),
        Row::slider (&OrvanVoiceBControls::age, "1", "Age", 0.25f, 0.0f, 1.0f, 0.01f),
        Row::slider (&OrvanVoiceBControls::bendVcf, "5", "Bend VCF", 0.0f, 0.0f, 1.0f, 0.01f),
        Row::close(),
        Row::group ("18", "Settings"),
        Row::slider (&OrvanVoiceBControls::vcaThump, "3", "VCA Thump", 0.0f, 0.0f, 1.0f, 0.01f),
        Row::close(),
        Row::group ("1", "Perform"),
        Row::slider (&OrvanVoiceBControls::bend, "0", "Bend", 0.0f, -1.0f, 1.0f, 0.001f),
        Row::slider (&OrvanVoiceBControls::mod, "1", "Mod", 0.0f, 0.0f, 1.0f, 0.001f),
        Row::slider (&OrvanVoiceBControls::modVcf, "3", "Mod VCF", 0.0f, 0.0f, 1.0f, 0.01f),
        Row::close(),
        Row::group ("7", "HPF"),
        Row::menu (&OrvanVoiceBControls::hpfPosition, "0", "Position", 1.0f, 3.0f, "menu{'Boost':0;'Flat':1;'Step2':2;'Step3':3}"),
        Row::close(),
        Row::group ("8", "VCF"),
        Row::slider (&OrvanVoiceBControls::cutoff, "0", "Cutoff", 0.7274f, 0.0f, 1.0f, 0.001f),
        Row::slider (&OrvanVoiceBControls::resonance, "1", "Resonance", 0.2708f, 0.0f, 1.0f, 0.01f),
        Row::menu (&OrvanVoiceBControls::vcfMode, "2", "Mode", 0.0f, 2.0f, "menu{'LP':0;'BP':1;'HP':2}"),
        Row::slider (&OrvanVoiceBControls::drive, "3", "Drive", 0.2f, 0.0f, 2.0f, 0.01f),
        Row::slider (&OrvanVoiceBControls::envDepth, "4", "Env Depth", 0.3f, 0.0f, 1.0f, 0.01f),
        Row::menu (&OrvanVoiceBControls::envPolarity, "5", "Env Polarity", 0.0f, 1.0f, "menu{'+':0;'-':1}"),
        Row::slider (&OrvanVoiceBControls::lfoDepth, "6", "LFO Depth", 0.0f, 0.0f, 1.0f, 0.01f),
        Row::slider (&OrvanVoiceBControls::keyTrack, "7", "Key Track", 0.5f, 0.0f, 1.0f, 0.01f),
        Row::slider (&OrvanVoiceBControls::vcfVelDepth, "8", "Vel Depth", 0.0f, 0.0f, 1.0f, 0.01f),
        Row::menu (&OrvanVoiceBControls::slope, "9", "Slope", 0.0f, 1.0f, "menu{'24dB':0;'12dB':1}"),
        Row::close(),
        Row::slider (&OrvanVoiceBControls::freq, nullptr, "freq", 440.0f, 20.0f, 10000.0f, 0.01f),
        Row::slider (&OrvanVoiceBControls::gain, nullptr, "gain", 0.8f, 0.0f, 1.0f, 0.001f),
        Row::button (&OrvanVoiceBControls::gate, "gate"),
        Row::close(),
    };
};

class OrvanVoiceBDSP : public orvan::DspBlock<OrvanVoiceBDSP, OrvanVoiceBControls>
{
public:
    static constexpr const char* className = "OrvanVoiceBDSP";
    static constexpr const char* processName = "voiceB";
    static constexpr unsigned libraries = orvan::basicsLib | orvan::filtersLib | orvan::mathsLib | orvan::noisesLib | orvan::platformLib | orvan::signalsLib;

    int getNumInputs() override { return 5; }
    int getNumOutputs() override { return 1; }
    void instanceConstants (int rate) override
    {
        const float sr = orvan::clampSampleRate (rate);
        ctlGain = orvan::controlSmoothingGain (sr);
        ctlPole = 1.0f - ctlGain;
        invSR = 1.0f / sr;
        envPole = std::exp (-envSmoothingRate / sr);
        envGain = 1.0f - envPole;
        thumpPole = std::exp (-thumpLowPassRate / sr);
        thumpGain = thumpLevel * (1.0f - thumpPole);
        // pi f / SR of each fixed corner, pi f rounded once to float
        auto fixedCorner = [sr] (double hz) { return float (M_PI * orvan::guardCorner (hz, double (sr))) / sr; };
        auto section = [] (float arg) { return FirstOrder::at (1.0f / std::tan (arg)); };
        hp074 = section (fixedCorner (thumpCornerHz));
        bw262 = section (fixedCorner (shelfCornerHz));
        hp784 = section (fixedCorner (step3CornerHz));
        hp199 = section (fixedCorner (step2CornerHz));
        fcMax = orvan::cornerLimit (sr);
        piOverSR = piFloat / sr;
        heldSvf = {}; // its coefficients depend on the rate
        controlsSeen.forget(); // and so do the gate follower's
        // the gate follower's rise and fall under either Env1 type
        for (const bool analog : { false, true })
        {
            riseCoefs[analog] = 1.0f - std::exp (-invSR / (analog ? analogRiseSeconds : firmwareFollowSeconds));
            fallCoefs[analog] = 1.0f - std::exp (-invSR / (analog ? analogFallSeconds : firmwareFollowSeconds));
        }
    }

    void instanceClear() override
    {
        prevGate = 0.0f;
        noise = 0;
        r1 = r2 = 0.0f;
        xPrev = hp262State = lp262State = hp199State = hp784State = 0.0f;
        std::fill (std::begin (smoothed), std::end (smoothed), 0.0f);
        std::fill (std::begin (bufSteady), std::end (bufSteady), false);
        smoothersRest = false;
        env = gateFollower = 0.0f;
        thumpLp = thumpLpPrev = thumpHp = 0.0f;
        svf1a = svf1b = svf2a = svf2b = 0.0f;
        boostResting = step2Resting = step3Resting = false;
        historyAt = 0;
        std::fill (std::begin (xHistory), std::end (xHistory), 0.0f);
    }

    // The next compute starts the control smoothers at their targets instead
    // of where they stopped: a voice waking for a note must not fade in from
    // half-set controls, whatever the host's block size.
    void startControlsAtTargets() { controlsAtTargets = true; }

    void compute (int count, FAUSTFLOAT** inputs, FAUSTFLOAT** outputs) override
    {
        if (count < 1) return;
        beginBlock (count, inputs, outputs);
        Recurrences<float> chains;
        chains.gather (*this, 0);
        for (int pos = 0; pos < count; pos += kChunk)
        {
            prepareChunk (pos);
            runRecurrences (chains, current, pending);
            completeChunk();
        }
        runRecurrences (chains, nullptr, pending);
        chains.scatter (*this, 0);
        finishBlock();
    }

private:
    friend class OrvanVoiceBBank;

    // Block-rate preparation: controls are read and clamped once per call.
    void beginBlock (int count, FAUSTFLOAT** inputs, FAUSTFLOAT** outputs)
    {
        blockCount = count;
        blockInputs = inputs;
        blockOutput = outputs[0];
        current = pending = nullptr;

        if (controlsSeen.moved (*this))
            deriveControls();
        if (controlsAtTargets)
        {
            std::copy (target, target + kNumSmoothed, smoothed);
            std::fill (std::begin (bufSteady), std::end (bufSteady), false);
            smoothersRest = false;
            controlsAtTargets = false;
        }

        // A gate control is constant within a call, so a note can only start on its first sample.
        const bool trig = gate > 0.5f && prevGate <= 0.5f;
        prevGate = gate;
        if (trig)
        {
            const uint32_t tap1 = orvan::lcg::stepAfterIncrement (noise);
            const uint32_t tap2 = orvan::lcg::stepAfterIncrement (tap1);
            r1 = orvan::lcg::toUnit (tap1);
            r2 = orvan::lcg::toUnit (tap2);
        }
    }

    // The smoothers' targets and the per-call values of the controls.
    void deriveControls()
    {
        using orvan::clampTo;
        smoothersRest = false; // the targets may have moved
        const float position = clampTo (hpfPosition, 0.0f, 3.0f);
        target[kVcaMode] = clampTo (vcaMode, 0.0f, 1.0f);
        target[kThump] = clampTo (vcaThump, 0.0f, 1.0f);
        target[kSlope] = clampTo (slope, 0.0f, 1.0f);
        target[kCutoff] = clampTo (cutoff, 0.0f, 1.0f);
        target[kVcaVel] = clampTo (vcaVelDepth, 0.0f, 1.0f);
        target[kVcfVel] = clampTo (vcfVelDepth, 0.0f, 1.0f);
        target[kKeyTrack] = clampTo (keyTrack, 0.0f, 1.0f);
        target[kLfoDepth] = clampTo (lfoDepth, 0.0f, 1.0f);
        target[kEnvDepth] = clampTo (envDepth, 0.0f, 1.0f);
        target[kBendVcf] = clampTo (bendVcf, 0.0f, 1.0f);
        target[kMod] = clampTo (mod, 0.0f, 1.0f);
        target[kModVcf] = clampTo (modVcf, 0.0f, 1.0f);
        target[kAge] = clampTo (age, 0.0f, 1.0f);
        target[kResonance] = clampTo (resonance, 0.0f, 1.0f);
        target[kBend] = clampTo (bend, -1.0f, 1.0f);
        target[kDrive] = clampTo (drive, 0.0f, 2.0f);
        target[kBoost] = position < 0.5f ? 1.0f : 0.0f;
        target[kFlat] = std::fabs (position - 1.0f) < 0.5f ? 1.0f : 0.0f;
        target[kStep2] = std::fabs (position - 2.0f) < 0.5f ? 1.0f : 0.0f;
        target[kStep3] = std::fabs (position - 3.0f) < 0.5f ? 1.0f : 0.0f;

        const float velocity = clampTo (gain, 0.0f, 1.0f);
        const float mode = clampTo (vcfMode, 0.0f, 2.0f);
        const float polarity = clampTo (envPolarity, 0.0f, 1.0f);
        const float type = clampTo (env1Type, 0.0f, 1.0f);
        const float note = clampTo (freq, 20.0f, 10000.0f);

        Block& b = block;
        b.pol = (1.0f - 2.0f * polarity) * envelopeSpan;
        b.kt = keyTracking (note, [] (float f) { return std::log (invMiddleC * f) * log2eOverTen; });
        b.vVcf = (velocity - 0.5f) * 0.5f;
        b.vVca = 1.0f - velocity;
        b.hpOut1 = mode > 1.5f;
        b.hpOut2 = mode > 0.5f;
        b.dampGain = (mode > 0.5f && mode <= 1.5f) ? bandPassDamping : 1.0f;
        b.gain24 = mode > 1.5f ? highPass24Gain : (mode > 0.5f ? bandPass24Gain : 1.0f);
        const bool analog = type <= 0.5f;
        b.riseCoef = riseCoefs[analog];
        b.fallCoef = fallCoefs[analog];
        b.gate = gate;
    }

    // Everything of the chunk at pos before its serial recurrences. Section 2
    // of a chunk runs beside section 1 of the next one, so the two serial
    // chains overlap; the last chunk finishes on its own.
    void prepareChunk (int pos)
    {
        current = &chunks[pending == &chunks[0] ? 1 : 0];
        Chunk& chunk = *current;
        chunk.n = std::min (kChunk, blockCount - pos);
        chunk.out = blockOutput + pos;
        float* in[5];
        for (int c = 0; c < 5; ++c) in[c] = blockInputs[c] + pos;

        advanceNoise (chunk.n);
        smoothControls (chunk.n);
        const Heard heard = heardPositions();
        if (orvan::cpu::Path::wide)
            prepareWide (heard, in, chunk);
        else
            prepareBaseline (heard, in, chunk);
    }

    // The pending chunk's output, then everything of the current chunk after
    // section 1; it becomes the pending one.
    void completeChunk()
    {
        if (orvan::cpu::Path::wide)
            completeWide();
        else
            completeBaseline();
        pending = current;
    }

    void finishBlock()
    {
        if (orvan::cpu::Path::wide)
            writeOutputWide (*pending);
        else
            writeOutputBaseline (*pending);
    }

    static constexpr int kChunk = 64;

    // Rates and corners of the fixed filters.
    static constexpr float envSmoothingRate = 2000.0f;  // Env1 smoothed over 0.5 ms
    static constexpr float thumpLowPassRate = 500.0f;   // the thump's 2 ms low-pass
    static constexpr float thumpLevel = 0.0596f;
    static constexpr double thumpCornerHz = 0.74;
    static constexpr double shelfCornerHz = 262.0;      // Position 0's low-shelf crossover
    static constexpr double step2CornerHz = 199.0;      // Position 2's 6 dB/octave high-pass
    static constexpr double step3CornerHz = 784.0;      // Position 3's
    static constexpr float shelfGain = 2.041738f;       // +6.2 dB below the crossover
    static constexpr float piFloat = 3.14159274f;       // pi rounded to float

    // Filter laws.
    static constexpr float invMiddleC = 0.00382225f;    // 1 / 261.626 Hz
    static constexpr float log2eOverTen = 0.14426951f;  // key tracking: a tenth of the octaves above middle C
    static constexpr float cutoffOctavesPerUnit = 9.965784f;  // log2 1000: one unit of modulation is a factor of 1000
    static constexpr float cutoffOctaves = 10.965784f;        // log2 2000: Cutoff sweeps 10 Hz .. 20 kHz
    static constexpr float maxCutoffOctaves = 19.931568f;
    static constexpr float envelopeSpan = 1.1003433f; // cutoffOctaves / cutoffOctavesPerUnit: full depth spans the range
    static constexpr float cutoffFloorHz = 10.0f, minCutoffHz = 20.0f;
    static constexpr float ageSpread = 0.04f, modWheelDepth = 0.12f, bendDepth = 0.35f, lfoRange = 0.3f;
    // Saturation before the filter: slope 1.1 at small levels.
    static constexpr float saturationNorm = 0.90163934f, saturationLinear = 0.22f;
    static constexpr float saturationCurve = 0.1344f, saturationDrive = 7.4404764f;
    static constexpr float sectionDrive = 1.6666666f, sectionLevel = 0.6f; // between the two sections
    static constexpr float slope12Gain = 0.75535524f;
    static constexpr float bandPassDamping = 0.8f;
    static constexpr float bandPass24Gain = 1.202264f, highPass24Gain = 0.87096357f;
    static constexpr float log2Of10 = 3.32192809f;

    // Amplifier laws.
    static constexpr float envelopeThreshold = 0.045f;
    static constexpr float envelopeScale = 1.0582011f;  // 1 / (1 - threshold): reaches 1 at full envelope
    static constexpr float ageGainSpread = 0.14f;
    static constexpr float analogRiseSeconds = 0.00114f, analogFallSeconds = 0.00191f, firmwareFollowSeconds = 0.00064f;

    enum Smoothed
    {
        kResonance, kCutoff, kEnvDepth, kLfoDepth, kKeyTrack, kVcfVel, kVcaVel, kBendVcf, kModVcf,
        kBend, kMod, kAge, kDrive, kThump, kSlope, kVcaMode, kBoost, kFlat, kStep2, kStep3, kNumSmoothed,
        kSpare = kNumSmoothed // scratch slot that pads the groups of four
    };

    using FirstOrder = orvan::FirstOrderCoeffs<>;

    // Per-call values derived from the controls.
    struct Block
    {
        float pol, kt, vVcf, vVca, dampGain, gain24, riseCoef, fallCoef, gate;
        bool hpOut1, hpOut2;
    };

    // The noise generator advances eight steps per sample; a chunk of n samples
    // is one jump, tabulated for every n.
    static constexpr int noiseStepsPerSample = 8;
    static constexpr std::array<orvan::LcgJump, kChunk + 1> noiseJumps()
    {
        std::array<orvan::LcgJump, kChunk + 1> t {};
        orvan::LcgJump m;
        t[0] = m;
        for (int n = 1; n <= kChunk; ++n)
        {
            for (int k = 0; k < noiseStepsPerSample; ++k)
                m = m.thenStep();
            t[size_t (n)] = m;
        }
        return t;
    }

    void advanceNoise (int n)
    {
        static constexpr auto jumps = noiseJumps();
        noise = jumps[size_t (n)] (noise);
    }

    // Resonance -> damping of the state-variable filter.
    static float damping (float rho)
    {
        if (rho < 0.2604f) return 2.0f;
        if (rho < 0.3125f) return 2.0f - 14.307294f * (rho - 0.2604f);
        if (rho < 0.4167f) return 1.25459f - 4.6387715f * (rho - 0.3125f);
        if (rho < 0.46875f) return 0.77123f - 3.0808837f * (rho - 0.4167f);
        if (rho < 0.5f) return 0.61087f - 4.13888f * (rho - 0.46875f);
        if (rho < 0.6852f) return 0.48153f - 0.67699784f * (rho - 0.5f);
        if (rho < 0.8704f) return 0.35615f - 0.60404968f * (rho - 0.6852f);
        return 0.24428f - 0.24629630f * (rho - 0.8704f);
    }

    // Resonance -> loudness compensation in dB.
    static float compensationDb (float rho)
    {
        if (rho < 0.2604f) return 0.0f;
        if (rho < 0.3125f) return -28.790787f * (rho - 0.2604f);
        if (rho < 0.4167f) return -1.5f - 25.911709f * (rho - 0.3125f);
        if (rho < 0.46875f) return -4.2f - 28.818443f * (rho - 0.4167f);
        if (rho < 0.5f) return -5.7f - 73.6f * (rho - 0.46875f);
        if (rho < 0.6852f) return -8.0f - 15.118791f * (rho - 0.5f);
        if (rho < 0.8704f) return -10.8f - 22.13823f * (rho - 0.6852f);
        return -14.9f - 7.716049f * (rho - 0.8704f);
    }

    static float dbToGain (float db) { return orvan::fast::exp2InRange (db * 0.05f * log2Of10); }

    // Runs the control smoothers over n samples into buf. A smoother sitting on
    // its fixed point needs no work (its buffer already holds that value);
    // the moving ones run four at a time so their recurrences overlap.
    void smoothControls (int n)
    {
        // Each sat on its fixed point last chunk, and neither it nor its target has moved since.
        if (smoothersRest) return;
        int moving[kNumSmoothed + 3];
        int count = 0;
        for (int k = 0; k < kNumSmoothed; ++k)
        {
            const float y = smoothed[k];
            if (ctlPole * y + ctlGain * target[k] == y)
            {
                if (! bufSteady[k])
                {
                    std::fill (buf[k], buf[k] + kChunk, y);
                    bufSteady[k] = true;
                }
            }
            else
            {
                moving[count++] = k;
                bufSteady[k] = false;
            }
        }
        for (int j = count; j % 4 != 0; ++j) moving[j] = kSpare;
        for (int j = 0; j < count; j += 4)
        {
            const int k0 = moving[j], k1 = moving[j + 1], k2 = moving[j + 2], k3 = moving[j + 3];
            float y0 = smoothed[k0], y1 = smoothed[k1], y2 = smoothed[k2], y3 = smoothed[k3];
            const float x0 = target[k0], x1 = target[k1], x2 = target[k2], x3 = target[k3];
            for (int i = 0; i < n; ++i)
            {
                buf[k0][i] = y0 = ctlPole * y0 + ctlGain * x0;
                buf[k1][i] = y1 = ctlPole * y1 + ctlGain * x1;
                buf[k2][i] = y2 = ctlPole * y2 + ctlGain * x2;
                buf[k3][i] = y3 = ctlPole * y3 + ctlGain * x3;
            }
            smoothed[k0] = y0; smoothed[k1] = y1; smoothed[k2] = y2; smoothed[k3] = y3;
        }
        smoothersRest = count == 0;
    }

    // Per-sample coefficients of the trapezoidal state-variable sections:
    // band = a1 s1 + a2 (v - s2), low = s2 + a2 s1 + a3 (v - s2), the same
    // b = (g (v - s2) + s1) / D and l = s2 + g b with a shorter dependency chain.
    template <typename T>
    struct SvfCoefs
    {
        T a1[kChunk] {}, a2[kChunk] {}, a3[kChunk] {}, gk[kChunk] {};
    };

    // The coefficients of the last chunk whose cutoff and damping held: a
    // sustained note's next chunks take them instead of working them out.
    struct HeldSvf
    {
        bool valid = false;
        int32_t octaveBits = 0, dampingBits = 0;
        float gk = 0, a1 = 0, a2 = 0, a3 = 0;

        bool holds (float octaves, float damping) const
        {
            return valid && orvan::fast::floatToBits (octaves) == octaveBits && orvan::fast::floatToBits (damping) == dampingBits;
        }
        void keep (float octaves, float damping, const SvfCoefs<float>& k)
        {
            valid = true;
            octaveBits = orvan::fast::floatToBits (octaves);
            dampingBits = orvan::fast::floatToBits (damping);
            gk = k.gk[0]; a1 = k.a1[0]; a2 = k.a2[0]; a3 = k.a3[0];
        }
        void fill (SvfCoefs<float>& k, int n) const
        {
            std::fill (k.gk, k.gk + n, gk);
            std::fill (k.a1, k.a1 + n, a1);
            std::fill (k.a2, k.a2 + n, a2);
            std::fill (k.a3, k.a3 + n, a3);
        }
    };

    template <typename T, typename Mask>
    ORVAN_ALWAYS_INLINE static T svfStep (const SvfCoefs<T>& k, int i, T v, Mask highPassOut, T& s1, T& s2)
    {
        const T v3 = v - s2;
        const T band = k.a1[i] * s1 + k.a2[i] * v3;
        const T low = s2 + k.a2[i] * s1 + k.a3[i] * v3;
        s1 = 2.0f * band - s1;
        s2 = 2.0f * low - s2;
        return highPassOut ? v3 - k.gk[i] * band : low;
    }

    // What a chunk's serial recurrences read and write, for one voice (T =
    // float) or one voice per lane.
    template <typename T>
    struct Chain
    {
        int n = 0;
        SvfCoefs<T> k;
        T xs[kChunk] {}, env1[kChunk] {}, vm[kChunk] {}, thp[kChunk] {}; // into section 1 and the controls
        T y1[kChunk] {}, e[kChunk] {}, gf[kChunk] {}, thump[kChunk] {};  // out of them
        T w[kChunk] {}, y2[kChunk] {};                                   // section 2's input and output
    };

    // The serial recurrences: section 1 and beside it (independent, so they
    // overlap) Env1 smoothing, the gate follower and the thump; section 2 of
    // the chunk before. The same operations in the same order whatever T is.
    template <typename T>
    struct Recurrences
    {
        using Mask = decltype (T {} < T {});
        T s1 {}, s2 {}, q1 {}, q2 {}, ev {}, f {}, t {}, tp {}, h {};
        T envPole {}, envGain {}, thumpPole {}, thumpGain {}, gate {}, riseCoef {}, fallCoef {};
        orvan::FirstOrderCoeffs<T> hp074;
        Mask hpOut1 {}, hpOut2 {};

        // Loads a voice's state and block constants into a lane, and back.
        void gather (const OrvanVoiceBDSP& v, int lane)
        {
            using orvan::lanes::set;
            set (s1, lane, v.svf1a); set (s2, lane, v.svf1b); set (q1, lane, v.svf2a); set (q2, lane, v.svf2b);
            set (ev, lane, v.env); set (f, lane, v.gateFollower);
            set (t, lane, v.thumpLp); set (tp, lane, v.thumpLpPrev); set (h, lane, v.thumpHp);
            set (envPole, lane, v.envPole); set (envGain, lane, v.envGain);
            set (thumpPole, lane, v.thumpPole); set (thumpGain, lane, v.thumpGain);
            set (hp074.k, lane, v.hp074.k); set (hp074.oneMinusK, lane, v.hp074.oneMinusK);
            set (hp074.invOnePlusK, lane, v.hp074.invOnePlusK);
            set (gate, lane, v.block.gate); set (riseCoef, lane, v.block.riseCoef); set (fallCoef, lane, v.block.fallCoef);
            orvan::lanes::setMask (hpOut1, lane, v.block.hpOut1);
            orvan::lanes::setMask (hpOut2, lane, v.block.hpOut2);
        }

        void scatter (OrvanVoiceBDSP& v, int lane) const
        {
            using orvan::lanes::get;
            v.svf1a = get (s1, lane); v.svf1b = get (s2, lane); v.svf2a = get (q1, lane); v.svf2b = get (q2, lane);
            v.env = get (ev, lane); v.gateFollower = get (f, lane);
            v.thumpLp = get (t, lane); v.thumpLpPrev = get (tp, lane); v.thumpHp = get (h, lane);
        }

        // Section 1 and the controls over cur (if any), section 2 over pending (if any).
        // A local copy keeps the state in registers: the chunk's arrays
        // could otherwise alias it.
        ORVAN_ALWAYS_INLINE void run (Chain<T>* cur, Chain<T>* pending)
        {
            Recurrences r = *this;
            const int n = cur != nullptr ? cur->n : 0, pn = pending != nullptr ? pending->n : 0;
            const int both = std::min (n, pn);
            for (int i = 0; i < both; ++i)
            {
                r.section1AndControls (*cur, i);
                r.section2 (*pending, i);
            }
            for (int i = both; i < n; ++i) r.section1AndControls (*cur, i);
            for (int i = both; i < pn; ++i) r.section2 (*pending, i);
            *this = r;
        }

        ORVAN_ALWAYS_INLINE void section1AndControls (Chain<T>& c, int i)
        {
            c.y1[i] = svfStep (c.k, i, c.xs[i], hpOut1, s1, s2);
            ev = envPole * ev + envGain * c.env1[i];
            c.e[i] = ev;
            f = f + (gate - f) * (f < gate ? riseCoef : fallCoef);
            c.gf[i] = f;
            // Thump: a 2 ms low-pass of the control swing, high-passed at 0.74 Hz.
            const T ctl = (1.0f - c.vm[i]) * ev + c.vm[i] * f;
            t = thumpPole * t - thumpGain * ctl;
            h = hp074.highPass (t, tp, h);
            tp = t;
            c.thump[i] = c.thp[i] * h;
        }

        ORVAN_ALWAYS_INLINE void section2 (Chain<T>& c, int i) { c.y2[i] = svfStep (c.k, i, c.w[i], hpOut2, q1, q2); }
    };

    // A high-pass position whose weight rests at zero is not heard, so its
    // filters do not run. The input's recent past is kept instead; a position
    // coming back replays it into its filters from rest, which leaves them
    // within float accuracy of where running all along would have.
    static constexpr int historyLength = 2048; // the slowest filter, 199 Hz at 192 kHz, settles to 2e-6
    static constexpr int historyMask = historyLength - 1;

    struct Heard
    {
        bool boost, step2, step3;
    };

    bool restsAtZero (int k) const { return bufSteady[k] && smoothed[k] == 0.0f; }

    Heard heardPositions()
    {
        const Heard h { ! restsAtZero (kBoost), ! restsAtZero (kStep2), ! restsAtZero (kStep3) };
        if (h.boost && boostResting) replayHistory (bw262, &hp262State, &lp262State);
        if (h.step2 && step2Resting) replayHistory (hp199, &hp199State, nullptr);
        if (h.step3 && step3Resting) replayHistory (hp784, &hp784State, nullptr);
        boostResting = ! h.boost;
        step2Resting = ! h.step2;
        step3Resting = ! h.step3;
        return h;
    }

    void replayHistory (const FirstOrder& f, float* highPassState, float* lowPassState)
    {
        float xp = xHistory[size_t (historyAt)], hp = 0.0f, lp = xp;
        for (int j = 0; j < historyLength; ++j)
        {
            const float x = xHistory[size_t ((historyAt + j) & historyMask)];
            hp = f.highPass (x, xp, hp);
            lp = f.lowPass (x, xp, lp);
            xp = x;
        }
        *highPassState = hp;
        if (lowPassState != nullptr) *lowPassState = lp;
    }

    // The ring's free run, then its start again: one or two plain copies.
    void recordHistory (int n, const float* x)
    {
        const int first = std::min (n, historyLength - historyAt);
        std::copy (x, x + first, xHistory + historyAt);
        std::copy (x + first, x + n, xHistory);
        historyAt = (historyAt + n) & historyMask;
    }

    // A chunk: its serial part and the per-sample factors of its output.
    struct Chunk : Chain<float>
    {
        float* out = nullptr;
        float slope24[kChunk] {}, slope12[kChunk] {}, comp[kChunk] {}, amp[kChunk] {}, level[kChunk] {};
    };

    static void runRecurrences (Recurrences<float>& chains, Chunk* cur, Chunk* pend)
    {
        if (orvan::cpu::Path::wide)
            runRecurrencesWide (chains, cur, pend);
        else
            chains.run (cur, pend);
    }

    ORVAN_WIDE_EXACT_TARGET static void runRecurrencesWide (Recurrences<float>& chains, Chunk* cur, Chunk* pend)
    {
        chains.run (cur, pend);
    }

    ORVAN_WIDE_EXACT_TARGET void prepareWide (const Heard& heard, float* const* in, Chunk& chunk) { prepare (heard, in, chunk); }
    void prepareBaseline (const Heard& heard, float* const* in, Chunk& chunk) { prepare (heard, in, chunk); }

    ORVAN_WIDE_EXACT_TARGET void completeWide() { complete(); }
    void completeBaseline() { complete(); }

    ORVAN_WIDE_EXACT_TARGET void writeOutputWide (Chunk& chunk) { writeOutput (chunk); }
    void writeOutputBaseline (Chunk& chunk) { writeOutput (chunk); }

    ORVAN_ALWAYS_INLINE static void writeOutput (Chunk& c)
    {
        for (int i = 0; i < c.n; ++i)
        {
            float f = 2.0f * (c.slope24[i] * c.y2[i] + c.slope12[i]);
            f = f * c.comp[i];
            c.out[i] = c.level[i] * (c.amp[i] * f + c.thump[i]);
        }
    }

    // True when the n values are bit for bit the same.
    ORVAN_ALWAYS_INLINE static bool allSame (const float* v, int n)
    {
        const int32_t first = orvan::fast::floatToBits (v[0]);
        int32_t differ = 0;
        for (int i = 1; i < n; ++i) differ |= orvan::fast::floatToBits (v[i]) ^ first;
        return differ == 0;
    }

    // One first-order high-pass position, weighted into u.
    ORVAN_ALWAYS_INLINE static void addHighPass (int n, const FirstOrder& f, const float* x, float xp, const float* weight,
                                                 float& state, float* u)
    {
        float s = state;
        for (int i = 0; i < n; ++i)
        {
            s = f.highPass (x[i], xp, s);
            xp = x[i];
            u[i] = u[i] + weight[i] * s;
        }
        state = s;
    }

    // The chunk's input stage, drive, saturation and filter coefficients, and
    // the controls its recurrences read.
    ORVAN_ALWAYS_INLINE void prepare (const Heard& heard, float* const* in, Chunk& chunk)
    {
        namespace fm = orvan::fast;
        const Block& b = block;
        const int n = chunk.n;
        const float* const res = buf[kResonance];
        const float* const cut = buf[kCutoff];
        const float* const envD = buf[kEnvDepth];
        const float* const lfoD = buf[kLfoDepth];
        const float* const keyT = buf[kKeyTrack];
        const float* const vcfV = buf[kVcfVel];
        const float* const bendV = buf[kBendVcf];
        const float* const modV = buf[kModVcf];
        const float* const bnd = buf[kBend];
        const float* const md = buf[kMod];
        const float* const ag = buf[kAge];
        const float* const drv = buf[kDrive];
        const float* const x = in[0];
        const float* const env2 = in[2];
        const float* const lfo = in[3];
        const float* const vib = in[4];

        // High-pass / bass-boost positions, cross-faded in the order Boost,
        // Flat, Step2, Step3, then the drive gain.
        float u[kChunk];
        {
            const float* const wBoost = buf[kBoost];
            const float* const wFlat = buf[kFlat];
            if (heard.boost)
            {
                float xp = xPrev, a = hp262State, l = lp262State;
                for (int i = 0; i < n; ++i)
                {
                    a = bw262.highPass (x[i], xp, a);
                    l = bw262.lowPass (x[i], xp, l);
                    xp = x[i];
                    u[i] = wBoost[i] * (a + shelfGain * l) + wFlat[i] * x[i];
                }
                hp262State = a; lp262State = l;
            }
            else
            {
                for (int i = 0; i < n; ++i) u[i] = wFlat[i] * x[i];
            }
            if (heard.step2) addHighPass (n, hp199, x, xPrev, buf[kStep2], hp199State, u);
            if (heard.step3) addHighPass (n, hp784, x, xPrev, buf[kStep3], hp784State, u);
            xPrev = x[n - 1];
            recordHistory (n, x);
            for (int i = 0; i < n; ++i) u[i] = (2.0f * drv[i] + 1.0f) * u[i];
        }

        // Resonance laws: one evaluation when the smoothed resonance is at rest.
        float kd[kChunk];
        float* const comp = chunk.comp;
        if (bufSteady[kResonance])
        {
            const float rho = orvan::clampTo (res[0], 0.0f, 1.0f);
            const float k = damping (rho) * b.dampGain;
            const float c = heldCompensation (rho, [] (float r) { return dbToGain (compensationDb (r)); });
            for (int i = 0; i < n; ++i) { kd[i] = k; comp[i] = c; }
        }
        else
        {
            for (int i = 0; i < n; ++i)
            {
                const float rho = orvan::clampTo (res[i], 0.0f, 1.0f);
                kd[i] = damping (rho) * b.dampGain;
                comp[i] = dbToGain (compensationDb (rho));
            }
        }

        // Saturation and the cutoff: independent per sample.
        float xs[kChunk], octaves[kChunk]; // local: the loop vectorises without alias checks
        for (int i = 0; i < n; ++i)
        {
            xs[i] = saturationNorm * (saturationLinear * u[i] + saturationCurve * fm::tanh (saturationDrive * u[i]));
            const float m = ageSpread * ag[i] * r1 + modWheelDepth * modV[i] * md[i] * vib[i] + bendDepth * bendV[i] * bnd[i]
                          + b.pol * envD[i] * env2[i] + lfoRange * lfoD[i] * lfo[i] + keyT[i] * b.kt + vcfV[i] * b.vVcf;
            octaves[i] = fm::clamp (cutoffOctavesPerUnit * m + cutoffOctaves * cut[i], 0.0f, maxCutoffOctaves);
        }
        // A held note with settled envelopes and no LFO keeps its cutoff:
        // its filter coefficients are worked out once and kept for the chunks after.
        SvfCoefs<float>& k = chunk.k;
        auto coefsAt = [this, &k, &kd, &octaves] (int i) __attribute__ ((always_inline)) {
            const float fc = fm::clamp (cutoffFloorHz * fm::exp2InRange (octaves[i]), minCutoffHz, fcMax);
            const float g = fm::tanHalfPi (piOverSR * fc);
            k.gk[i] = g + kd[i];
            k.a1[i] = 1.0f / (1.0f + g * k.gk[i]);
            k.a2[i] = g * k.a1[i];
            k.a3[i] = g * k.a2[i];
        };
        if (allSame (octaves, n) && bufSteady[kResonance])
        {
            if (! heldSvf.holds (octaves[0], kd[0]))
            {
                coefsAt (0);
                heldSvf.keep (octaves[0], kd[0], k);
            }
            heldSvf.fill (k, n);
        }
        else
            for (int i = 0; i < n; ++i) coefsAt (i);

        std::copy (xs, xs + n, chunk.xs);
        std::copy (in[1], in[1] + n, chunk.env1);
        std::copy (buf[kVcaMode], buf[kVcaMode] + n, chunk.vm);
        std::copy (buf[kThump], buf[kThump] + n, chunk.thp);
    }

    // The pending chunk's output, then the current chunk's amplifier and
    // the section 1 output that feeds its section 2.
    ORVAN_ALWAYS_INLINE void complete()
    {
        namespace fm = orvan::fast;
        const Block& b = block;
        Chunk& chunk = *current;
        const int n = chunk.n;
        const float* const vcaV = buf[kVcaVel];
        const float* const ag = buf[kAge];
        const float* const slp = buf[kSlope];
        const float* const vm = buf[kVcaMode];
        if (pending != nullptr) writeOutput (*pending);

        // Env1 at rest (a sustained note): one evaluation of the amplifier law, kept while it rests.
        const float* const e = chunk.e;
        float aE[kChunk];
        auto ampLaw = [] (float x) __attribute__ ((always_inline)) { return fm::pow104 (fm::max ((x - envelopeThreshold) * envelopeScale, 0.0f)); };
        if (allSame (e, n))
            std::fill (aE, aE + n, heldAmp (e[0], ampLaw));
        else
            for (int i = 0; i < n; ++i) aE[i] = ampLaw (e[i]);

        // Everything of this chunk's output but section 2.
        for (int i = 0; i < n; ++i)
        {
            const float t1 = fm::tanh (chunk.y1[i] * sectionDrive);
            chunk.w[i] = sectionLevel * t1;
            chunk.slope24[i] = (1.0f - slp[i]) * b.gain24;
            chunk.slope12[i] = slp[i] * slope12Gain * t1;
            chunk.amp[i] = (1.0f - vm[i]) * aE[i] + vm[i] * chunk.gf[i];
            chunk.level[i] = (1.0f + ageGainSpread * ag[i] * r2) * (1.0f - vcaV[i] * b.vVca);
        }
    }

    // Rate constants.
    float ctlPole = 0, ctlGain = 0, invSR = 0, envPole = 0, envGain = 0, thumpPole = 0, thumpGain = 0;
    float fcMax = 0, piOverSR = 0;
    float riseCoefs[2] {}, fallCoefs[2] {};
    orvan::DerivedValue keyTracking;
    orvan::ControlsSeen<OrvanVoiceBControls> controlsSeen;
    // Laws a held note evaluates at the same point chunk after chunk.
    orvan::DerivedValue heldCompensation, heldAmp;
    HeldSvf heldSvf;
    FirstOrder hp074, bw262, hp784, hp199;

    // Signal state.
    float prevGate = 0;
    Block block {};
    Chunk chunks[2];
    Chunk* current = nullptr;
    Chunk* pending = nullptr; // the chunk whose section 2 and output are still to run
    int blockCount = 0;
    FAUSTFLOAT** blockInputs = nullptr;
    FAUSTFLOAT* blockOutput = nullptr;
    bool controlsAtTargets = false;
    uint32_t noise = 0;
    float r1 = 0, r2 = 0;
    float xPrev = 0, hp262State = 0, lp262State = 0, hp199State = 0, hp784State = 0;
    float smoothed[kNumSmoothed + 1] {};
    float env = 0, gateFollower = 0;
    float thumpLp = 0, thumpLpPrev = 0, thumpHp = 0;
    float svf1a = 0, svf1b = 0, svf2a = 0, svf2b = 0;
    // High-pass positions not run while unheard, and the input's recent past.
    bool boostResting = false, step2Resting = false, step3Resting = false;
    int historyAt = 0;
    float xHistory[historyLength] {};

    // Per-call targets and per-chunk smoothed values.
    float target[kNumSmoothed + 1] {};
    float buf[kNumSmoothed + 1][kChunk] {};
    bool bufSteady[kNumSmoothed] {}; // buf[k] holds smoothed[k] in every slot
    bool smoothersRest = false;      // every bufSteady, and no smoother can move until a target does
};
