#pragma once
// Per-voice ensemble: sits between a voice's oscillator mix and its filter.

#include "OrvanCpuDispatch.h"
#include "OrvanEnsembleLine.h"
#include "OrvanFastMath.h"

class OrvanEnsPreDSP : public orvan::DspBlock<OrvanEnsPreDSP, orvan::EnsembleControls>
{
public:
    static constexpr const char* className = "OrvanEnsPreDSP";
    static constexpr const char* processName = "ensPre";
    static constexpr unsigned libraries = orvan::ensembleLibraries;

    int getNumInputs() override { return 1; }
    int getNumOutputs() override { return 2; }

    void instanceConstants (int sr) override
    {
        ensemble.setSampleRate (sr, 0.4f);
    }

    void instanceClear() override { ensemble.clear(); }

    // The next compute starts the control smoothers at their targets instead
    // of where they stopped: a voice waking for a note must not fade in from
    // half-set controls, whatever the host's block size.
    void startControlsAtTargets() { controlsAtTargets = true; }

    void compute (int count, FAUSTFLOAT** inputs, FAUSTFLOAT** outputs) override
    {
        orvan::cpu::ExactWide::run (*this, count, inputs, outputs);
    }

private:
    friend struct orvan::cpu::ExactWide;
    friend class OrvanEnsPreBank;

    ORVAN_ALWAYS_INLINE void process (int count, FAUSTFLOAT** inputs, FAUSTFLOAT** outputs)
    {
        const auto targets = beginBlock();
        const float* in = inputs[0];
        orvan::EnsembleLine::Chunk chunk;

        for (int pos = 0; pos < count; pos += orvan::EnsembleLine::chunkSize)
        {
            const int n = std::min (orvan::EnsembleLine::chunkSize, count - pos);
            ensemble.run (n, in + pos, targets, chunk);
            mix (n, in + pos, chunk, outputs[0] + pos, outputs[1] + pos);
        }
    }

    // The controls as this call's targets.
    orvan::EnsembleLine::Targets beginBlock()
    {
        const orvan::EnsembleControls& controls = *this;
        const float placement = orvan::clampTo (controls.position, 0.0f, 2.0f);
        const auto targets = orvan::EnsembleLine::targetsFrom (controls, std::fabs (placement - 1.0f) < 0.5f ? 1.0f : 0.0f);
        if (controlsAtTargets)
        {
            ensemble.startAt (targets);
            controlsAtTargets = false;
        }
        return targets;
    }

    // A chunk's taps mixed with the dry input.
    ORVAN_ALWAYS_INLINE static void mix (int n, const float* in, const orvan::EnsembleLine::Chunk& chunk, float* out, float* gateOut)
    {
        for (int i = 0; i < n; ++i)
        {
            mixSample (in[i], chunk.gate[i], chunk.mix[i], chunk.toneA[i], chunk.toneB[i], out[i]);
            gateOut[i] = chunk.gate[i];
        }
    }

    // One sample x with its taps a and b, for one voice or for lanes of voices.
    template <typename T>
    ORVAN_ALWAYS_INLINE static void mixSample (const T& x, const T& g, const T& m, const T& a, const T& b, T& out)
    {
        const T dry = 0.4f * x;
        T tanhA = 0.97f * a, tanhB = 0.97f * b;
        orvan::fast::tanhRationalInPlace (tanhA);
        orvan::fast::tanhRationalInPlace (tanhB);
        const T wet = 0.2575f * (tanhA + tanhB) + 0.2f * x;
        out = g * (m * wet + (1.0f - m) * dry) + (1.0f - g) * dry;
    }

private:
    orvan::EnsembleLine ensemble;
    bool controlsAtTargets = false;
};
