#pragma once
// Per-voice ensemble: sits between a voice's oscillator mix and its filter.

#include "OrvanEnsembleControls.h"

class OrvanEnsPreDSP : public dsp
{
public:
    int getNumInputs() override { return 1; }
    int getNumOutputs() override { return 2; }

    void buildUserInterface (UI* ui) override { controls.declare (ui); }

    int getSampleRate() override { return sampleRate; }

    void init (int sr) override { instanceInit (sr); }

    void instanceInit (int sr) override
    {
        instanceConstants (sr);
        instanceResetUserInterface();
        instanceClear();
    }

    void instanceConstants (int sr) override { sampleRate = sr; }

    void instanceResetUserInterface() override { controls.reset(); }

    void instanceClear() override {}

    OrvanEnsPreDSP* clone() override { return new OrvanEnsPreDSP(); }

    void metadata (Meta* m) override { orvan::declareEnsembleMetadata (m, "OrvanEnsPreDSP", "ensPre"); }

    void compute (int count, FAUSTFLOAT** inputs, FAUSTFLOAT** outputs) override
    {
        // Placeholder: plain 0.4 pass-through, gate 0.
        for (int i = 0; i < count; ++i)
        {
            outputs[0][i] = 0.4f * inputs[0][i];
            outputs[1][i] = 0.0f;
        }
    }

private:
    orvan::EnsembleControls controls;
    int sampleRate = 0;
};
