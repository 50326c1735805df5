#pragma once
// Post-sum ensemble: runs once on the stereo voice bus.

#include "OrvanEnsembleControls.h"

class OrvanEnsPostDSP : public dsp
{
public:
    int getNumInputs() override { return 2; }
    int getNumOutputs() override { return 3; }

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

    OrvanEnsPostDSP* clone() override { return new OrvanEnsPostDSP(); }

    void metadata (Meta* m) override { orvan::declareEnsembleMetadata (m, "OrvanEnsPostDSP", "ensPost"); }

    void compute (int count, FAUSTFLOAT** inputs, FAUSTFLOAT** outputs) override
    {
        // Placeholder: inputs pass through, gate 0.
        for (int i = 0; i < count; ++i)
        {
            outputs[0][i] = inputs[0][i];
            outputs[1][i] = inputs[1][i];
            outputs[2][i] = 0.0f;
        }
    }

private:
    orvan::EnsembleControls controls;
    int sampleRate = 0;
};
