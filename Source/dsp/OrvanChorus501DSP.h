/*
 * Stereo chorus and vibrato: each input passes a one-pole into its own ring line and is read back,
 * with four-point Lagrange interpolation, at a delay swept by a triangle LFO. The read is filtered
 * by a second one-pole, soft-clipped and crossfaded with the dry input by a smoothed on gate,
 * which also goes out on the third output. Work runs in chunks of up to 32 samples. Each chunk
 * smooths the controls and writes the line, then works out the LFO steps, phases and delays, then
 * reads, filters and mixes. When the input is quiet and every smoother has settled, a rest latch
 * may skip this work. In that case only the phase and the write index move on, and the outputs are
 * zero.
 */
#pragma once
// Stereo short-delay chorus and vibrato driven by one shared triangle LFO.

#include "OrvanCpuDispatch.h"
#include "OrvanDspBlock.h"
#include "OrvanLagrangeRead.h"
#include "OrvanFastMath.h"
#include "OrvanRestLatch.h"

// The chorus block's controls.
struct OrvanChorus501Controls
{
    FAUSTFLOAT on, intensity, rateTrim, direct, width;

    using Row = orvan::ControlRow<OrvanChorus501Controls>;
    // One table feeds both the interface and the reset of the zones; after a reset the block
    // starts in chorus mode at intensity 0.5, trim 1 and full width.
    static constexpr Row rows[] = {
        Row::group ("16", "Chorus"),
        Row::check (&OrvanChorus501Controls::on, "0", "On"),
        Row::slider (&OrvanChorus501Controls::intensity, "1", "Intensity", 0.5f, 0.0f, 1.0f, 0.01f),
        Row::slider (&OrvanChorus501Controls::rateTrim, "2", "Rate Trim", 1.0f, 0.25f, 4.0f, 0.01f),
        Row::menu (&OrvanChorus501Controls::direct, "3", "Direct", 1.0f, 1.0f, "menu{'Vibrato':0;'Chorus':1}"),
        Row::slider (&OrvanChorus501Controls::width, "4", "Width", 1.0f, 0.0f, 1.0f, 0.01f),
        Row::close(),
    };
};

class OrvanChorus501DSP : public orvan::DspBlock<OrvanChorus501DSP, OrvanChorus501Controls>
{
public:
    static constexpr const char* className = "OrvanChorus501DSP";
    static constexpr const char* processName = "chorus501";
    static constexpr unsigned libraries = orvan::basicsLib | orvan::delaysLib | orvan::mathsLib | orvan::platformLib | orvan::signalsLib;

    int getNumInputs() override { return 2; }
    // Outputs 0 and 1 carry the left and right audio; output 2 carries the smoothed gate for each
    // sample.
    int getNumOutputs() override { return 3; }

    void instanceConstants (int sr) override
    {
        fs = orvan::clampSampleRate (sr);
        // Below 44.1 Hz the law would overshoot and, below 22.05 Hz, diverge:
        // there the smoothers follow their targets at once.
        smoothGain = orvan::controlSmoothingGain (fs);
        // At 48000 Hz the gain is 44.1/48000, about 0.000919, and the pole takes the rest, so each
        // smoother keeps about 99.9% of its value per sample.
        smoothPole = 1.0f - smoothGain;
        invFs = 1.0f / fs;
        // Both poles are exp(-c/fs) and lie in (0, 1) for any clamped rate, so each one-pole stays
        // stable; they move closer to 1 as the rate rises.
        linePole = std::exp (-62831.85f / fs);
        tonePole = std::exp (-41343.36f / fs);
        samplesPerMs = 0.001f * fs;
    }

    void instanceClear() override
    {
        // The smoothers restart from zero, so after a clear the gate rises from 0: output begins
        // fully dry and intensity, trim and width ramp up from zero.
        gateS = intensityS = trimS = widthS = 0.0f;
        phase = 0.0f;
        lineInL = lineInR = 0.0f;
        toneL = toneR = 0.0f;
        write = 0;
        lineL.clear();
        lineR.clear();
        rest.clear();
    }

    void compute (int count, FAUSTFLOAT** inputs, FAUSTFLOAT** outputs) override
    {
        orvan::cpu::ExactWide::run (*this, count, inputs, outputs);
    }

private:
    friend struct orvan::cpu::ExactWide;

    ORVAN_ALWAYS_INLINE void process (int count, FAUSTFLOAT** inputs, FAUSTFLOAT** outputs)
    {
        // Host values are pinned into each control's range once per call, before any smoothing.
        const float onT = orvan::clampTo (on, 0.0f, 1.0f);
        const float intensityT = orvan::clampTo (intensity, 0.0f, 1.0f);
        const float trimT = orvan::clampTo (rateTrim, 0.25f, 4.0f);
        const float widthT = orvan::clampTo (width, 0.0f, 1.0f);
        // Chorus blends the dry input in; vibrato is the delayed signal alone.
        const bool chorusMode = orvan::clampTo (direct, 0.0f, 1.0f) > 0.5f;
        // In vibrato mode dryPart is 0, so the wet signal is the scaled tap alone.
        const float wetScale = chorusMode ? 1.43f : 1.051638f;
        const float dryPart = chorusMode ? 0.499f : 0.0f;
        const float tapPart = chorusMode ? 0.36015f : 1.0f;
        const float* inL = inputs[0];
        const float* inR = inputs[1];
        float* outL = outputs[0];
        float* outR = outputs[1];
        float* gateOut = outputs[2];

        // The latch is told whether this call is idle and is given a way to measure the peak still
        // held in the lines and one-poles.
        if (rest.mayRest (isIdle (count, inL, inR, onT, intensityT, trimT, widthT), [this] { return statePeak(); }))
        {
            // Only the sweep moves on; the line and the tone hold values below quietLevel.
            const float step = lfoStep (intensityS, trimS);
            // The phase advances one sample at a time with the same wrap as the running path; the
            // step is constant because the smoothers are settled.
            for (int i = 0; i < count; ++i)
                phase = orvan::wrapPhase (phase + step);
            // The mask works because lineSize is a power of two. The line itself is left
            // unwritten, holding its near-silent content.
            write = (write + count) & (lineSize - 1);
            std::fill_n (outL, count, 0.0f);
            std::fill_n (outR, count, 0.0f);
            std::fill_n (gateOut, count, gateS);
            return;
        }

        // The last chunk may be short: count 70 runs as 32, 32 and 6.
        for (int pos = 0; pos < count; pos += chunkSize)
        {
            const int n = std::min (chunkSize, count - pos);
            // first marks the chunk's start in the line; the puts and both reads are all placed
            // from it.
            const int first = write;
            float gate[chunkSize], intensityC[chunkSize], trimC[chunkSize], widthC[chunkSize];

            for (int i = 0; i < n; ++i)
            {
                gateS = smoothPole * gateS + smoothGain * onT;
                intensityS = smoothPole * intensityS + smoothGain * intensityT;
                trimS = smoothPole * trimS + smoothGain * trimT;
                widthS = smoothPole * widthS + smoothGain * widthT;
                gate[i] = gateS;
                intensityC[i] = intensityS;
                trimC[i] = trimS;
                widthC[i] = widthS;

                // The line stores the one-pole-filtered input, not the raw samples.
                lineInL = linePole * lineInL + (1.0f - linePole) * inL[pos + i];
                lineInR = linePole * lineInR + (1.0f - linePole) * inR[pos + i];
                lineL.put (first + i, lineInL);
                lineR.put (first + i, lineInR);
            }
            write = (first + n) & (lineSize - 1);

            // A smoother's run is monotone, so equal ends mean it held still
            // throughout: settled controls give one step for the whole chunk.
            float step[chunkSize];
            // With settled controls, lfoStep runs once per chunk instead of n times.
            if (intensityC[0] == intensityC[n - 1] && trimC[0] == trimC[n - 1])
                std::fill (step, step + n, lfoStep (intensityC[0], trimC[0]));
            else
                for (int i = 0; i < n; ++i)
                    step[i] = lfoStep (intensityC[i], trimC[i]);

            // Each sample reads the phase reached so far, then the LFO moves on.
            float q[chunkSize];
            for (int i = 0; i < n; ++i)
            {
                q[i] = phase;
                phase = orvan::wrapPhase (phase + step[i]);
            }

            float delayL[chunkSize], delayR[chunkSize];
            for (int i = 0; i < n; ++i)
            {
                // Right reads at the shared phase, left at a phase offset that scales with width.
                // At width 0 both channels sweep together; at q = 0.6 and width 1, left reads at
                // 1.0918, which delayFor folds to 0.0918.
                delayR[i] = delayFor (q[i]);
                delayL[i] = delayFor (q[i] + 0.4918f * widthC[i]);
            }
            orvan::Lagrange4Chunk<chunkSize> readL, readR;
            // Each side's interpolation weights for its chunk of fractional delays are worked out
            // once, before that side's read.
            readL.weigh (delayL, n, maxOffset);
            readR.weigh (delayR, n, maxOffset);

            // Reads reach at least two samples back, so writing the chunk first changes nothing they see.
            float yL[chunkSize], yR[chunkSize];
            readL.readAll (n, lineL, first, yL);
            readR.readAll (n, lineR, first, yR);
            for (int i = 0; i < n; ++i)
            {
                // The second one-pole acts on the interpolated tap, after the read and before the
                // soft clip.
                toneL = tonePole * toneL + (1.0f - tonePole) * yL[i];
                toneR = tonePole * toneR + (1.0f - tonePole) * yR[i];
                yL[i] = toneL;
                yR[i] = toneR;
            }

            for (int i = 0; i < n; ++i)
            {
                // Scaling by 0.95 before tanhRational pulls the tap slightly away from the clip.
                const float tL = orvan::fast::tanhRational (0.95f * yL[i]), tR = orvan::fast::tanhRational (0.95f * yR[i]);
                const float xL = inL[pos + i], xR = inR[pos + i];
                const float wetL = wetScale * (dryPart * xL + tapPart * tL);
                const float wetR = wetScale * (dryPart * xR + tapPart * tR);
                const float g = gate[i];
                // At g = 0 the output is exactly the input; at g = 1 it is the mode's wet mix.
                outL[pos + i] = g * wetL + (1.0f - g) * xL;
                outR[pos + i] = g * wetR + (1.0f - g) * xR;
                gateOut[pos + i] = g;
            }
        }
        // The latch gets the louder channel's peak for this call.
        rest.ran (std::max (orvan::peakOf (outL, count), orvan::peakOf (outR, count)));
    }

private:
    // Silent input and every smoother at its fixed point.
    bool isIdle (int count, const float* inL, const float* inR, float onT, float intensityT, float trimT, float widthT) const
    {
        // Settled means one more smoother update would return the same float exactly, so an idle
        // call changes no smoother.
        auto settled = [this] (float s, float target) { return smoothPole * s + smoothGain * target == s; };
        return settled (gateS, onT) && settled (intensityS, intensityT) && settled (trimS, trimT) && settled (widthS, widthT)
            && orvan::peakOf (inL, count) < orvan::quietLevel && orvan::peakOf (inR, count) < orvan::quietLevel;
    }

    float statePeak() const
    {
        // The guard samples are scanned too, so no stored value above quietLevel is missed.
        float peak = std::max (orvan::peakOf (lineL.data, lineSize + lineL.guard), orvan::peakOf (lineR.data, lineSize + lineR.guard));
        for (float v : { lineInL, lineInR, toneL, toneR })
            peak = std::max (peak, std::fabs (v));
        return peak;
    }

    static constexpr int chunkSize = 32;
    // The longest sweep, 3.39 ms, is 651 samples at the highest rate; a read
    // never reaches past 656 samples, well inside the line.
    static constexpr int lineSize = 1024;
    static constexpr int maxOffset = 4096;

    // LFO period in seconds over x = 10 * Intensity: a line through
    // (0, 3.338), (2.5, 2.498), (5, 1.666), (7.5, 0.999) and on to (10, 0.278).
    static float lfoPeriod (float x)
    {
        static constexpr float start[4] { 0.0f, 2.5f, 5.0f, 7.5f };
        static constexpr float top[4] { 3.338f, 2.498f, 1.666f, 0.999f };
        static constexpr float slope[4] { 0.336f, 0.3328f, 0.2668f, 0.2884f };
        // k counts the breakpoints passed. At x = 6, k is 2, so the period is 1.666 - 0.2668 * 1 =
        // 1.3992 s.
        const int k = int (x >= 2.5f) + int (x >= 5.0f) + int (x >= 7.5f);
        return top[k] - slope[k] * (x - start[k]);
    }

    // Phase step per sample.
    float lfoStep (float intensityNow, float trimNow) const
    {
        // At intensity 0.5 the period is 1.666 s. With trim 1 at 48000 Hz the step is
        // 1/1.666/48000, about 1.25e-5 per sample. The 0.05 s floor caps the rate at 20 Hz times
        // the trim.
        return trimNow / std::max (lfoPeriod (10.0f * intensityNow), 0.05f) * invFs;
    }

    // Truncation equals the fractional part only for y >= 0; the phases passed here are never
    // negative.
    static float fracPositive (float y) { return y - float (int (y)); }

    // Tap delay in samples for LFO position u: 0.2 ms to 3.39 ms along a triangle.
    float delayFor (float u) const
    {
        // The triangle is 0 at frac 0, 1 at frac 0.5 and back to 0 at frac 1. At u = 0.25 tri is
        // 0.5, giving 1.795 ms, or 86.16 samples at 48000 Hz.
        const float tri = 1.0f - std::fabs (2.0f * fracPositive (u) - 1.0f);
        // The 4-sample floor only binds at low rates, since 0.2 ms is already 9.6 samples at 48000
        // Hz. The 4092 ceiling keeps every delay within the maxOffset passed to weigh.
        return orvan::clampTo ((0.2f + 3.19f * tri) * samplesPerMs, 4.0f, 4092.0f);
    }


    // These defaults hold only until instanceConstants runs; a smoothPole of 1 with a gain of 0
    // keeps each smoother still until then.
    float fs = 1.0f, smoothGain = 0.0f, smoothPole = 1.0f, invFs = 1.0f;
    float linePole = 0.0f, tonePole = 0.0f, samplesPerMs = 0.001f;

    float gateS = 0.0f, intensityS = 0.0f, trimS = 0.0f, widthS = 0.0f;
    float phase = 0.0f;
    float lineInL = 0.0f, lineInR = 0.0f;
    float toneL = 0.0f, toneR = 0.0f;
    int write = 0;
    orvan::GuardedRing<lineSize> lineL, lineR;
    orvan::RestLatch rest;
};
