/*
 * Post-sum ensemble on the stereo voice bus. Each chunk sums left and right and runs the result
 * through one EnsembleLine, which returns two tone taps, a gate and a mix for each sample. Each
 * channel's wet signal is a soft-clipped tap plus half its dry input. That wet signal is blended
 * with dry by the mix, then by the gate, and the gate goes out on the third output. The line's
 * targets are worked out once per call from the controls.
 */
#pragma once
// Post-sum ensemble: runs once on the stereo voice bus.

#include "OrvanEnsembleLine.h"
#include "OrvanFastMath.h"

class OrvanEnsPostDSP : public orvan::DspBlock<OrvanEnsPostDSP, orvan::EnsembleControls>
{
public:
    static constexpr const char* className = "OrvanEnsPostDSP";
    static constexpr const char* processName = "ensPost";
    static constexpr unsigned libraries = orvan::ensembleLibraries;

    int getNumInputs() override { return 2; }
    int getNumOutputs() override { return 3; }

    void instanceConstants (int sr) override
    {
        ensemble.setSampleRate (sr, 0.5f);
    }

    void instanceClear() override { ensemble.clear(); }

    void compute (int count, FAUSTFLOAT** inputs, FAUSTFLOAT** outputs) override
    {
        const orvan::EnsembleControls& controls = *this;
        const float placement = orvan::clampTo (controls.position, 0.0f, 2.0f);
        // Only a position above 1.5 passes 1 as the second argument; position 2 passes 1 and
        // position 1 passes 0.
        const auto targets = orvan::EnsembleLine::targetsFrom (controls, placement > 1.5f ? 1.0f : 0.0f);
        const float* inL = inputs[0];
        const float* inR = inputs[1];
        float* outL = outputs[0];
        float* outR = outputs[1];
        float* gateOut = outputs[2];
        orvan::EnsembleLine::Chunk chunk;
        float sum[orvan::EnsembleLine::chunkSize];

        for (int pos = 0; pos < count; pos += orvan::EnsembleLine::chunkSize)
        {
            const int n = std::min (orvan::EnsembleLine::chunkSize, count - pos);
            for (int i = 0; i < n; ++i)
                sum[i] = inL[pos + i] + inR[pos + i];
            ensemble.run (n, sum, targets, chunk);
            // The growing tap goes left, the shrinking one right.
            for (int i = 0; i < n; ++i)
            {
                const float xL = inL[pos + i], xR = inR[pos + i];
                const float g = chunk.gate[i], m = chunk.mix[i];
                const float wetL = 0.515f * orvan::fast::tanhRational (0.97f * chunk.toneA[i]) + 0.5f * xL;
                const float wetR = 0.515f * orvan::fast::tanhRational (0.97f * chunk.toneB[i]) + 0.5f * xR;
                // At g = 0, or at m = 0, the output is exactly the dry input; only g = m = 1 gives
                // the full wet signal.
                outL[pos + i] = g * (m * wetL + (1.0f - m) * xL) + (1.0f - g) * xL;
                outR[pos + i] = g * (m * wetR + (1.0f - m) * xR) + (1.0f - g) * xR;
                gateOut[pos + i] = g;
            }
        }
    }

private:
    // The line keeps its state between calls; only instanceClear resets it.
    orvan::EnsembleLine ensemble;
};
