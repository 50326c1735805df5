#pragma once
// The engine both ensemble blocks run: four smoothed controls, a unipolar
// triangle LFO and one line read by two taps swept in antiphase, each tap
// through a 7 kHz one-pole. The blocks differ only in what they feed into the
// line and how they mix the taps back.

#include "OrvanEnsembleControls.h"
#include "OrvanLagrangeRead.h"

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

    // inputScale: 0.4 per voice, 0.5 on the summed pair.
    void setSampleRate (int sampleRate, float inputScale)
    {
        fs = clampSampleRate (sampleRate);
        // Below 44.1 Hz the law would overshoot and, below 22.05 Hz, diverge:
        // there the smoothers follow their targets at once.
        smoothGain = orvan::controlSmoothingGain (fs);
        smoothPole = 1.0f - smoothGain;
        invFs = 1.0f / fs;
        tonePole = std::exp (-43982.297f / fs);
        toneGain = 1.0f - tonePole;
        inputGain = inputScale * (1.0f - tonePole);
        samplesPerMs = 0.001f * fs;
    }

    void clear()
    {
        rateS = depthS = mixS = gateS = 0.0f;
        phase = 0.0f;
        lineIn = 0.0f;
        toneA = toneB = 0.0f;
        write = 0;
        line.clear();
    }

    void startAt (const Targets& t)
    {
        rateS = t.rate;
        depthS = t.depth;
        mixS = t.mix;
        gateS = t.gate;
    }

    static Targets targetsFrom (const EnsembleControls& c, float gate)
    {
        return { clampTo (c.rate, 0.2f, 3.0f), clampTo (c.depth, 0.0f, 1.0f), clampTo (c.mix, 0.0f, 1.0f), gate };
    }

    // Runs n <= chunkSize samples of line input u.
    void run (int n, const float* u, const Targets& t, Chunk& out)
    {
        float tri[chunkSize], sweep[chunkSize];
        const int first = write;

        for (int i = 0; i < n; ++i)
        {
            rateS = smoothPole * rateS + smoothGain * t.rate;
            depthS = smoothPole * depthS + smoothGain * t.depth;
            mixS = smoothPole * mixS + smoothGain * t.mix;
            gateS = smoothPole * gateS + smoothGain * t.gate;

            phase = orvan::wrapPhase (phase + rateS * invFs);
            tri[i] = 1.0f - std::fabs (2.0f * phase - 1.0f);
            sweep[i] = 7.6f * depthS;

            lineIn = tonePole * lineIn + inputGain * u[i];
            line.put (first + i, lineIn);

            out.gate[i] = gateS;
            out.mix[i] = mixS;
        }
        write = (first + n) & (lineSize - 1);

        // The two taps move in antiphase: A grows with the triangle, B shrinks.
        float delayA[chunkSize], delayB[chunkSize];
        Lagrange4Chunk<chunkSize> readA, readB;
        for (int i = 0; i < n; ++i)
        {
            delayA[i] = clampTo ((5.0f + sweep[i] * tri[i]) * samplesPerMs, 4.0f, 4092.0f);
            delayB[i] = clampTo ((5.0f + sweep[i] * (1.0f - tri[i])) * samplesPerMs, 4.0f, 4092.0f);
        }
        readA.weigh (delayA, n, maxOffset);
        readB.weigh (delayB, n, maxOffset);

        // Every read reaches at least two samples back and at most 4096, so
        // writing the whole chunk first changes nothing a read sees.
        for (int i = 0; i < n; ++i)
        {
            toneA = tonePole * toneA + toneGain * readA.read (i, line, first + i);
            toneB = tonePole * toneB + toneGain * readB.read (i, line, first + i);
            out.toneA[i] = toneA;
            out.toneB[i] = toneB;
        }
    }

private:
    float fs = 1.0f, smoothGain = 0.0f, smoothPole = 1.0f, invFs = 1.0f;
    float tonePole = 0.0f, toneGain = 1.0f, inputGain = 0.0f, samplesPerMs = 0.001f;

    float rateS = 0.0f, depthS = 0.0f, mixS = 0.0f, gateS = 0.0f;
    float phase = 0.0f;
    float lineIn = 0.0f;
    float toneA = 0.0f, toneB = 0.0f;
    int write = 0;
    GuardedRing<lineSize> line;
};
} // namespace orvan
