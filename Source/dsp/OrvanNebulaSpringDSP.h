#pragma once
// Reverb tank of the Nebula unit: four feedback springs, each a long line
// closed through a damping low-pass, a low shelf and a cascade of short
// all-passes whose dispersion gives the chirp. The springs run side by side
// in the lanes of one vector (A, B, C, D), so each all-pass stage is a single
// vector operation for all four.

#include "OrvanCpuDispatch.h"
#include "OrvanBilinearSections.h"
#include "OrvanDspBlock.h"
#include "OrvanRestLatch.h"

#include <algorithm>
#include <cstring>

// The spring tank's controls.
struct OrvanNebulaSpringControls
{
    FAUSTFLOAT on, tone, size, mode, volume, echoToTank;

    using Row = orvan::ControlRow<OrvanNebulaSpringControls>;
    static constexpr Row rows[] = {
        Row::top ("Orvandelium"),
        Row::group ("17", "Nebula"),
        Row::check (&OrvanNebulaSpringControls::on, "0", "On"),
        Row::slider (&OrvanNebulaSpringControls::tone, "16", "Reverb Tone", 0.5f, 0.0f, 1.0f, 0.01f),
        Row::slider (&OrvanNebulaSpringControls::size, "17", "Reverb Size", 0.5f, 0.0f, 1.0f, 0.01f),
        Row::menu (&OrvanNebulaSpringControls::mode, "1", "Mode", 10.0f, 11.0f, orvan::nebulaModeMenu),
        Row::slider (&OrvanNebulaSpringControls::volume, "5", "Reverb Vol", 0.6f, 0.0f, 1.5f, 0.01f),
        Row::close(),
        Row::group ("18", "Settings"),
        Row::check (&OrvanNebulaSpringControls::echoToTank, "0", "Echo To Tank"),
        Row::close(),
        Row::close(),
    };
};

class OrvanNebulaSpringDSP : public orvan::DspBlock<OrvanNebulaSpringDSP, OrvanNebulaSpringControls>
{
    using Lanes = float __attribute__ ((vector_size (16)));
    using Pair = float __attribute__ ((vector_size (32))); // two samples of Lanes

    static constexpr int kStages = 52;
    static constexpr int kMaxApDelay = 63;
    static constexpr int kLineLen = 8192;    // per spring line
    static constexpr int kPreLen = 2048;     // per pre-delay line
    static constexpr int kChunk = 32;
    static constexpr int kStageLen = kMaxApDelay + kChunk; // per all-pass: history, then one chunk
    static constexpr float kApGain = 0.37f;
    static constexpr float kShelfGain = 1.0387236f; // +0.33 dB below 450 Hz

public:
    static constexpr const char* className = "OrvanNebulaSpringDSP";
    static constexpr const char* processName = "nebulaSpring";
    static constexpr unsigned libraries = orvan::basicsLib | orvan::delaysLib | orvan::filtersLib | orvan::mathsLib | orvan::platformLib | orvan::signalsLib;

    int getNumInputs() override { return 4; }
    int getNumOutputs() override { return 3; }

    void instanceConstants (int sr) override
    {
        fs = orvan::clampSampleRate (sr);
        // Below 44.1 Hz the law would overshoot and, below 22.05 Hz, diverge:
        // there the smoothers follow their targets at once.
        smoothGain = orvan::controlSmoothingGain (fs);
        piOverFs = float (M_PI) / fs;
        cutoffLimit = orvan::cornerLimit (fs);

        inputHighPass = orvan::SecondOrderCoeffs::at (cornerK (354.0f), 1.4142135f);
        const float k450 = cornerK (450.0f);
        shelfFirst = orvan::FirstOrderCoeffs<>::at (k450);
        shelfSecond = orvan::SecondOrderCoeffs::at (k450, 1.0f);

        // The rate clamp keeps both well inside their buffers (1057 and 24 at 192 kHz).
        preDelay = std::min (orvan::clampTo (int (0.00551f * fs), 0, 8192), kPreLen - 1);
        apDelay = std::min (orvan::clampTo (int (0.000125f * fs + 0.5f), 1, 65), kMaxApDelay);

        static constexpr float lengthPerHz[4] = { 0.0352209993f, 0.0357227996f, 0.0409904011f, 0.0404210016f };
        chunkLimit = kChunk;
        for (int k = 0; k < 4; ++k)
        {
            const float m = orvan::clampTo (lengthPerHz[k] * fs, 4.0f, 16380.0f);
            const int r = int (m);
            const float f = m - std::floor (m);
            readNear[k] = orvan::clampTo (r + 1, 1, 16386); // the far tap is the sample before it
            readFrac[k] = f;
            readFracNear[k] = 1.0f - f;
            // A chunk may only read what earlier chunks wrote.
            chunkLimit = std::min (chunkLimit, readNear[k]);
        }
    }

    void instanceClear() override
    {
        rest.clear();
        echoSmooth = volumeSmooth = gateSmooth = 0.0f;
        inputFilter = {};
        toneTwo = {};
        toneFourA = {};
        toneFourB = {};
        for (auto& frame : pre)
            frame[0] = frame[1] = 0.0f;
        prePos = 0;
        damping = {};
        shelfLowFirst = {};
        shelfHighFirst = {};
        shelfLowSecond = {};
        shelfHighSecond = {};
        for (auto& stage : allpass)
            std::fill (std::begin (stage), std::end (stage), Lanes {});
        std::fill (std::begin (line), std::end (line), Lanes {});
        linePos = 0;
    }

    void compute (int count, FAUSTFLOAT** inputs, FAUSTFLOAT** outputs) override
    {
        orvan::cpu::ExactWide::run (*this, count, inputs, outputs);
    }

private:
    friend struct orvan::cpu::ExactWide;

    ORVAN_ALWAYS_INLINE void process (int count, FAUSTFLOAT** inputs, FAUSTFLOAT** outputs)
    {
        if (count < 1) return;

        // Modes 0 to 3 are echo only: nothing new enters the tank, the tail rings on.
        const float reverbFlag = orvan::clampTo (float (mode), 0.0f, 11.0f) >= 3.5f ? 1.0f : 0.0f;
        const float echoTarget = orvan::clampTo (float (echoToTank), 0.0f, 1.0f);
        const float volumeTarget = orvan::clampTo (float (volume), 0.0f, 1.5f);
        const float gateTarget = orvan::clampTo (float (on), 0.0f, 1.0f);

        if (rest.mayRest (isIdle (count, inputs, reverbFlag, echoTarget, volumeTarget, gateTarget), [this] { return statePeak(); }))
        {
            std::fill_n (outputs[0], count, 0.0f);
            std::fill_n (outputs[1], count, 0.0f);
            std::fill_n (outputs[2], count, gateSmooth);
            return;
        }

        // Block-rate controls: size sets damping and loop gains, tone the output corners.
        const float s = orvan::clampTo (size, 0.0f, 1.0f);
        dampCoeffs = orvan::FirstOrderCoeffs<>::at (cornerK (10800.0f * std::pow (0.5555556f, 1.0f - s)));
        const float decayDivisor = std::pow (1.80419576f, s);
        loopGain = Lanes { std::pow (10.0f, -0.0809790194f / decayDivisor), std::pow (10.0f, -0.0820317492f / decayDivisor),
                           std::pow (10.0f, -0.0930826589f / decayDivisor), std::pow (10.0f, -0.0918881148f / decayDivisor) };

        const float t = orvan::clampTo (tone, 0.0f, 1.0f);
        const float kTone1 = cornerK (830.0f * std::pow (7.83132553f, t));
        const float kTone2 = cornerK (3400.0f * std::pow (0.514705896f, t));
        toneTwoCoeffs = orvan::SecondOrderCoeffs::at (kTone1, 1.4142135f);
        toneFourACoeffs = orvan::SecondOrderCoeffs::at (kTone2, 1.84775901f);
        toneFourBCoeffs = orvan::SecondOrderCoeffs::at (kTone2, 0.765366852f);

        for (int done = 0; done < count;)
        {
            const int len = std::min (chunkLimit, count - done);
            const float* in[4] = { inputs[0] + done, inputs[1] + done, inputs[2] + done, inputs[3] + done };
            float* out[3] = { outputs[0] + done, outputs[1] + done, outputs[2] + done };
            renderChunk (len, in, out, reverbFlag, echoTarget, volumeTarget, gateTarget);
            done += len;
        }
        rest.ran (std::max (orvan::peakOf (outputs[0], count), orvan::peakOf (outputs[1], count)));
    }

private:
    // Settled smoothers and nothing audible entering the tank: the echo
    // (with its hiss) counts only while Echo To Tank lets it in.
    bool isIdle (int count, FAUSTFLOAT** inputs, float reverbFlag, float echoTarget, float volumeTarget, float gateTarget) const
    {
        const float pole = 1.0f - smoothGain;
        auto settled = [&] (float s, float target) { return pole * s + smoothGain * target == s; };
        if (! (settled (echoSmooth, echoTarget) && settled (volumeSmooth, volumeTarget) && settled (gateSmooth, gateTarget)))
            return false;
        const int heard = reverbFlag == 0.0f ? 0 : echoSmooth == 0.0f ? 2 : 4;
        for (int ch = 0; ch < heard; ++ch)
            if (orvan::peakOf (inputs[ch], count) >= orvan::quietLevel)
                return false;
        return true;
    }

    // The largest magnitude anywhere in the tank, its filters and lines.
    float statePeak() const
    {
        Lanes m {};
        auto take = [&m] (Lanes v) { m = m > v ? m : v; m = m > -v ? m : -v; };
        auto takeAll = [&take] (const Lanes* v, int n) { for (int i = 0; i < n; ++i) take (v[i]); };
        takeAll (line, kLineLen);
        for (auto& stage : allpass)
            takeAll (stage, apDelay);
        for (auto* f : { &damping, &shelfLowFirst })
            take (f->x1), take (f->y1);
        take (shelfHighFirst.x1), take (shelfHighFirst.y1);
        take (shelfLowSecond.w1), take (shelfLowSecond.w2);
        take (shelfHighSecond.w1), take (shelfHighSecond.w2);
        for (auto* f : { &toneTwo, &toneFourA, &toneFourB })
            take (f->w1), take (f->w2);
        take (inputFilter.w1), take (inputFilter.w2);
        return std::max ({ m[0], m[1], m[2], m[3], orvan::peakOf (pre[0], 2 * kPreLen) });
    }

    // Each spring's line read at its length behind position w.
    __attribute__ ((always_inline)) Lanes nearTaps (int w) const
    {
        Lanes v;
        for (int k = 0; k < 4; ++k)
            v[k] = line[(w - readNear[k]) & (kLineLen - 1)][k];
        return v;
    }

    // Every corner stays below 0.45 fs: at low rates the brighter tone corners
    // would otherwise pass Nyquist, where the bilinear section turns unstable.
    float cornerK (float hz) const { return 1.0f / std::tan (piOverFs * std::min (hz, cutoffLimit)); }

    // The filter states live in locals for the chunk: written back through
    // members, each recurrence would wait on a store and a reload per sample.
    __attribute__ ((always_inline)) void renderChunk (int len, const float* const* in, float* const* out, float reverbFlag, float echoTarget,
                      float volumeTarget, float gateTarget)
    {
        const float pole = 1.0f - smoothGain;
        Lanes x[kChunk];
        float vol[kChunk];

        // Tank input per channel (left, right in lanes 0 and 1): high-passed and
        // pre-delayed; A and D hear the left, B and C the right. Then the line
        // read, damping, shelf and loop gain for all four springs at once.
        float echoNow = echoSmooth, volumeNow = volumeSmooth, gateNow = gateSmooth;
        auto input = inputFilter;
        auto damp = damping;
        auto lowFirst = shelfLowFirst;
        auto highFirst = shelfHighFirst;
        auto lowSecond = shelfLowSecond;
        auto highSecond = shelfHighSecond;
        int at = prePos;
        // Each spring's far tap is one sample behind its near one: the near tap of the sample before.
        Lanes far = nearTaps (linePos - 1);
        for (int n = 0; n < len; ++n)
        {
            echoNow = pole * echoNow + smoothGain * echoTarget;
            volumeNow = pole * volumeNow + smoothGain * volumeTarget;
            gateNow = pole * gateNow + smoothGain * gateTarget;
            vol[n] = volumeNow;
            out[2][n] = gateNow;

            const Lanes dry { in[0][n], in[1][n] }, sent { in[2][n], in[3][n] };
            const Lanes h = input.run (inputHighPass, reverbFlag * (dry + 0.5f * echoNow * sent));
            pre[at][0] = h[0];
            pre[at][1] = h[1];
            const float* p = pre[(at - preDelay) & (kPreLen - 1)];
            at = (at + 1) & (kPreLen - 1);
            const Lanes feed { p[0], p[1], p[1], p[0] };

            const Lanes near = nearTaps (linePos + n);
            const Lanes d = readFracNear * near + readFrac * far;
            far = near;
            const Lanes damped = damp.run (dampCoeffs, d);
            const Lanes low = lowSecond.run (shelfSecond, lowFirst.run (shelfFirst, damped));
            const Lanes high = highSecond.run (shelfSecond, highFirst.run (shelfFirst, damped));
            x[n] = loopGain * (high + kShelfGain * low) + feed;
        }
        echoSmooth = echoNow, volumeSmooth = volumeNow, gateSmooth = gateNow;
        inputFilter = input;
        damping = damp;
        shelfLowFirst = lowFirst;
        shelfHighFirst = highFirst;
        shelfLowSecond = lowSecond;
        shelfHighSecond = highSecond;
        prePos = at;

        disperse (len, x);

        // Outputs, left and right in lanes 0 and 1.
        auto two = toneTwo;
        auto fourA = toneFourA;
        auto fourB = toneFourB;
        for (int n = 0; n < len; ++n)
        {
            line[(linePos + n) & (kLineLen - 1)] = x[n];
            const Lanes ac = __builtin_shufflevector (x[n], Lanes {}, 0, 1, 4, 4);
            const Lanes db = __builtin_shufflevector (x[n], Lanes {}, 3, 2, 4, 4);
            const float g = 2.43f * vol[n];
            const Lanes y = g * fourB.run (toneFourBCoeffs, fourA.run (toneFourACoeffs, two.run (toneTwoCoeffs, 0.5f * (ac + db))));
            out[0][n] = y[0];
            out[1][n] = y[1];
        }
        toneTwo = two;
        toneFourA = fourA;
        toneFourB = fourB;
        linePos = (linePos + len) & (kLineLen - 1);
    }

    // 52 all-passes (0.37 + z^-D)/(1 + 0.37 z^-D) in series, stage by stage
    // over the chunk, which gives the same values as sample by sample. Each
    // stage's buffer holds its last D values followed by this chunk's, so two
    // samples (D >= 2 apart from what they read) run as one eight-wide vector.
    __attribute__ ((always_inline)) void disperse (int len, Lanes* x)
    {
        const int d = apDelay;
        const int pairs = d >= 2 ? len / 2 : 0;
        for (int s = 0; s < kStages; s += 4)
        {
            Lanes* b0 = allpass[s];
            Lanes* b1 = allpass[s + 1];
            Lanes* b2 = allpass[s + 2];
            Lanes* b3 = allpass[s + 3];
            for (int i = 0; i < pairs; ++i)
            {
                const int n = 2 * i;
                Pair a;
                load (a, x + n);
                allpassStage (b0 + n, d, a);
                allpassStage (b1 + n, d, a);
                allpassStage (b2 + n, d, a);
                allpassStage (b3 + n, d, a);
                store (x + n, a);
            }
            for (int n = 2 * pairs; n < len; ++n)
            {
                allpassStage (b0 + n, d, x[n]);
                allpassStage (b1 + n, d, x[n]);
                allpassStage (b2 + n, d, x[n]);
                allpassStage (b3 + n, d, x[n]);
            }
            // The last D values become the next chunk's history, two at a time
            // (the ranges may overlap; the copy runs forward, so what it reads
            // is never overwritten first); a few vectors, not worth a call.
            for (Lanes* b : { b0, b1, b2, b3 })
            {
                int k = 0;
                for (; k + 2 <= d; k += 2)
                {
                    Pair v;
                    load (v, b + len + k);
                    store (b + k, v);
                }
                if (k < d)
                    b[k] = b[len + k];
            }
        }
    }

    // Vectors pass by reference: the eight-wide one has no register ABI in the baseline build.
    template <typename V>
    __attribute__ ((always_inline)) static void load (V& v, const Lanes* p) { std::memcpy (&v, p, sizeof v); }

    template <typename V>
    __attribute__ ((always_inline)) static void store (Lanes* p, const V& v) { std::memcpy (p, &v, sizeof v); }

    // at[0] is the value D samples back, at[D] the place of this one.
    template <typename V>
    __attribute__ ((always_inline)) static void allpassStage (Lanes* at, int d, V& a)
    {
        V old;
        load (old, at);
        const V v = a - kApGain * old;
        store (at + d, v);
        a = kApGain * v + old;
    }

    static_assert (kStages % 4 == 0, "the cascade runs in groups of four stages");

    float fs = 1.0f;
    float smoothGain = 0.0f;
    float piOverFs = 0.0f;
    float cutoffLimit = 0.0f;


    // Rate constants.
    orvan::SecondOrderCoeffs inputHighPass;
    orvan::FirstOrderCoeffs<> shelfFirst;
    orvan::SecondOrderCoeffs shelfSecond;
    int preDelay = 0, apDelay = 1, chunkLimit = 1;
    int readNear[4] {};
    Lanes readFrac {}, readFracNear {};

    // Block constants.
    orvan::FirstOrderCoeffs<> dampCoeffs;
    Lanes loopGain {};
    orvan::SecondOrderCoeffs toneTwoCoeffs, toneFourACoeffs, toneFourBCoeffs;

    // Signal state.
    float echoSmooth = 0.0f, volumeSmooth = 0.0f, gateSmooth = 0.0f;
    orvan::SecondOrderHighPass<Lanes> inputFilter; // left, right in lanes 0 and 1
    float pre[kPreLen][2] {};
    int prePos = 0;

    orvan::FirstOrderLowPass<Lanes> damping;
    orvan::FirstOrderLowPass<Lanes> shelfLowFirst;
    orvan::FirstOrderHighPass<Lanes> shelfHighFirst;
    orvan::SecondOrderLowPass<Lanes> shelfLowSecond;
    orvan::SecondOrderHighPass<Lanes> shelfHighSecond;
    Lanes allpass[kStages][kStageLen] {};
    Lanes line[kLineLen] {};
    int linePos = 0;

    orvan::SecondOrderLowPass<Lanes> toneTwo, toneFourA, toneFourB; // left, right in lanes 0 and 1
    orvan::RestLatch rest;
};
