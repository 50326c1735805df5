#pragma once
// The engine both ensemble blocks run: four smoothed controls, a unipolar
// triangle LFO and one line read by two taps swept in antiphase, each tap
// through a 7 kHz one-pole. The blocks differ only in what they feed into the
// line and how they mix the taps back.

#include "OrvanEnsembleControls.h"
#include "OrvanLagrangeRead.h"
#include "OrvanLanes.h"

namespace orvan
{
class EnsembleLine
{
public:
    static constexpr int chunkSize = 32;
    static constexpr int lineSize = 8192; // holds the longest read (4096) with room to spare
    static constexpr int maxOffset = 4096;

    // Per-chunk results the blocks mix from.
    struct Chunk
    {
        float gate[chunkSize], mix[chunkSize], toneA[chunkSize], toneB[chunkSize];
    };

    // Control values after clamping, read once per compute call.
    struct Targets
    {
        float rate, depth, mix, gate;
    };

    // The serial part of a chunk: the smoothers, the LFO phase and the line's
    // input filter before the reads, the taps' one-poles after them. T is a
    // float (one line) or lanes (one line per lane, see OrvanLanes.h).
    template <typename T>
    struct Recurrences
    {
        T smoothPole {}, smoothGain {}, invFs {}, tonePole {}, toneGain {}, inputGain {};
        T rate {}, depth {}, mix {}, gate {}; // targets
        T rateS {}, depthS {}, mixS {}, gateS {}, phase {}, lineIn {}, toneA {}, toneB {};

        // Calls f (a.x, b.x) for every member x, in one order for every use.
        template <typename A, typename B, typename F>
        static void eachMember (A& a, B& b, F f)
        {
            f (a.smoothPole, b.smoothPole); f (a.smoothGain, b.smoothGain); f (a.invFs, b.invFs);
            f (a.tonePole, b.tonePole); f (a.toneGain, b.toneGain); f (a.inputGain, b.inputGain);
            f (a.rate, b.rate); f (a.depth, b.depth); f (a.mix, b.mix); f (a.gate, b.gate);
            f (a.rateS, b.rateS); f (a.depthS, b.depthS); f (a.mixS, b.mixS); f (a.gateS, b.gateS);
            f (a.phase, b.phase); f (a.lineIn, b.lineIn); f (a.toneA, b.toneA); f (a.toneB, b.toneB);
        }

        // n samples of line input u: the triangle, the sweep depth, the
        // filtered line input and the smoothed gate and mix.
        ORVAN_ALWAYS_INLINE void before (int n, const T* u, T* tri, T* sweep, T* lineOut, T* gateOut, T* mixOut)
        {
            // Locals: the arrays may not alias the state then.
            T r = rateS, d = depthS, m = mixS, g = gateS, p = phase, li = lineIn;
            for (int i = 0; i < n; ++i)
            {
                r = smoothPole * r + smoothGain * rate;
                d = smoothPole * d + smoothGain * depth;
                m = smoothPole * m + smoothGain * mix;
                g = smoothPole * g + smoothGain * gate;

                p = p + r * invFs;
                lanes::wrapPhase (p);
                T centred = 2.0f * p - 1.0f;
                lanes::makeAbs (centred);
                tri[i] = 1.0f - centred;
                sweep[i] = 7.6f * d;

                li = tonePole * li + inputGain * u[i];
                lineOut[i] = li;

                gateOut[i] = g;
                mixOut[i] = m;
            }
            rateS = r, depthS = d, mixS = m, gateS = g, phase = p, lineIn = li;
        }

        // The taps' reads through their one-poles.
        ORVAN_ALWAYS_INLINE void after (int n, const T* readA, const T* readB, T* outA, T* outB)
        {
            T a = toneA, b = toneB;
            for (int i = 0; i < n; ++i)
            {
                a = tonePole * a + toneGain * readA[i];
                b = tonePole * b + toneGain * readB[i];
                outA[i] = a;
                outB[i] = b;
            }
            toneA = a, toneB = b;
        }
    };

    // What a chunk carries from before the reads to after them.
    struct Staged
    {
        float tri[chunkSize], sweep[chunkSize], lineOut[chunkSize], readA[chunkSize], readB[chunkSize];
    };

    // inputScale: 0.4 per voice, 0.5 on the summed pair.
    void setSampleRate (int sampleRate, float inputScale)
    {
        const float fs = clampSampleRate (sampleRate);
        // Below 44.1 Hz the law would overshoot and, below 22.05 Hz, diverge:
        // there the smoothers follow their targets at once.
        state.smoothGain = orvan::controlSmoothingGain (fs);
        state.smoothPole = 1.0f - state.smoothGain;
        state.invFs = 1.0f / fs;
        state.tonePole = std::exp (-43982.297f / fs);
        state.toneGain = 1.0f - state.tonePole;
        state.inputGain = inputScale * (1.0f - state.tonePole);
        samplesPerMs = 0.001f * fs;
    }

    void clear()
    {
        state.rateS = state.depthS = state.mixS = state.gateS = 0.0f;
        state.phase = 0.0f;
        state.lineIn = 0.0f;
        state.toneA = state.toneB = 0.0f;
        write = 0;
        line.clear();
    }

    void startAt (const Targets& t)
    {
        state.rateS = t.rate;
        state.depthS = t.depth;
        state.mixS = t.mix;
        state.gateS = t.gate;
    }

    void aim (const Targets& t)
    {
        state.rate = t.rate;
        state.depth = t.depth;
        state.mix = t.mix;
        state.gate = t.gate;
    }

    static Targets targetsFrom (const EnsembleControls& c, float gate)
    {
        return { clampTo (c.rate, 0.2f, 3.0f), clampTo (c.depth, 0.0f, 1.0f), clampTo (c.mix, 0.0f, 1.0f), gate };
    }

    // Runs n <= chunkSize samples of line input u.
    ORVAN_ALWAYS_INLINE void run (int n, const float* u, const Targets& t, Chunk& out)
    {
        Staged staged;
        aim (t);
        state.before (n, u, staged.tri, staged.sweep, staged.lineOut, out.gate, out.mix);
        read (n, staged);
        state.after (n, staged.readA, staged.readB, out.toneA, out.toneB);
    }

    // The middle of a chunk, after its recurrences before the reads: the line
    // takes the chunk, the two taps read it.
    ORVAN_ALWAYS_INLINE void read (int n, Staged& s)
    {
        const int first = write;
        line.putRun (first, s.lineOut, n);
        write = (first + n) & (lineSize - 1);

        // The two taps move in antiphase: A grows with the triangle, B shrinks.
        float delayA[chunkSize], delayB[chunkSize];
        Lagrange4Chunk<chunkSize> readA, readB;
        for (int i = 0; i < n; ++i)
        {
            delayA[i] = clampTo ((5.0f + s.sweep[i] * s.tri[i]) * samplesPerMs, 4.0f, 4092.0f);
            delayB[i] = clampTo ((5.0f + s.sweep[i] * (1.0f - s.tri[i])) * samplesPerMs, 4.0f, 4092.0f);
        }
        readA.weigh (delayA, n, maxOffset);
        readB.weigh (delayB, n, maxOffset);

        // Every read reaches at least two samples back and at most 4096, so
        // writing the whole chunk first changes nothing a read sees.
        readA.readAll (n, line, first, s.readA);
        readB.readAll (n, line, first, s.readB);
    }

    Recurrences<float> state;

private:
    float samplesPerMs = 0.001f;
    int write = 0;
    GuardedRing<lineSize> line;
};
} // namespace orvan
