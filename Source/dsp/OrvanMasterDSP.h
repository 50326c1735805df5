#pragma once
// Output stage: master volume on a smoothed, curved law, hard-limited so the
// host never sees more than +-2. Also carries the build number and two
// settings that are stored with the sound but shape nothing here.

#include "OrvanDspBlock.h"

#include <algorithm>

// The master block's controls.
struct OrvanMasterControls
{
    FAUSTFLOAT volume, version, oscCharacter, filterModel;

    using Row = orvan::ControlRow<OrvanMasterControls>;
    static constexpr Row rows[] = {
        Row::top ("Orvandelium"),
        Row::group ("12", "Master"),
        Row::slider (&OrvanMasterControls::volume, "0", "Volume", 0.8f, 0.0f, 1.0f, 0.01f),
        Row::close(),
        Row::group ("17", "Meta"),
        Row::slider (&OrvanMasterControls::version, "0", "Version", 1000.0f, 0.0f, 9999.0f, 1.0f, { "hidden", "1" }),
        Row::close(),
        Row::group ("18", "Settings"),
        Row::menu (&OrvanMasterControls::oscCharacter, "1", "Osc Character", 0.0f, 1.0f, "menu{'Zeus':0;'Hera':1}"),
        Row::menu (&OrvanMasterControls::filterModel, "2", "Filter Model", 0.0f, 0.0f, "menu{'QM-6':0}"),
        Row::close(),
        Row::close(),
    };
};

class OrvanMasterDSP : public orvan::DspBlock<OrvanMasterDSP, OrvanMasterControls>
{
public:
    static constexpr const char* className = "OrvanMasterDSP";
    static constexpr const char* processName = "master";
    static constexpr unsigned libraries = orvan::mathsLib | orvan::platformLib | orvan::signalsLib;

    int getNumInputs() override { return 2; }
    int getNumOutputs() override { return 2; }

    void instanceConstants (int sr) override
    {
        volGain = orvan::controlSmoothingGain (orvan::clampSampleRate (sr));
        volPole = 1.0f - volGain;
    }

    void instanceClear() override { volSmooth = 0.0f; }

    void compute (int count, FAUSTFLOAT** inputs, FAUSTFLOAT** outputs) override
    {
        run (count, inputs[0], inputs[1], outputs);
    }

    // compute for an input known to be silent: silence out, the smoother moved on.
    void computeSilence (int count, FAUSTFLOAT** outputs)
    {
        run (count, nullptr, nullptr, outputs);
    }

private:
    // Null inputs stand for silence.
    void run (int count, const float* inL, const float* inR, FAUSTFLOAT** outputs)
    {
        using orvan::clampTo;
        const float target = clampTo (volume, 0.0f, 1.0f);
        float* outL = outputs[0];
        float* outR = outputs[1];

        // While the smoother moves, sample by sample; once it repeats its
        // value it has reached its fixed point and the gain holds for the call.
        int i = 0;
        while (i < count)
        {
            const float before = volSmooth;
            volSmooth = volPole * volSmooth + volGain * target;
            // The curve puts more of the fader's travel into the quiet end.
            if (volSmooth != curvedFrom)
            {
                curvedFrom = volSmooth;
                curvedGain = std::pow (volSmooth, 1.53f);
            }
            outL[i] = inL != nullptr ? clampTo (inL[i] * 0.35f * curvedGain, -2.0f, 2.0f) : 0.0f;
            outR[i] = inR != nullptr ? clampTo (inR[i] * 0.35f * curvedGain, -2.0f, 2.0f) : 0.0f;
            ++i;
            if (volSmooth == before)
                break;
        }
        if (inL == nullptr)
        {
            std::fill (outL + i, outL + count, 0.0f);
            std::fill (outR + i, outR + count, 0.0f);
            return;
        }
        const float gain = curvedGain;
        for (int k = i; k < count; ++k)
            outL[k] = clampTo (inL[k] * 0.35f * gain, -2.0f, 2.0f);
        for (int k = i; k < count; ++k)
            outR[k] = clampTo (inR[k] * 0.35f * gain, -2.0f, 2.0f);
    }

    float volPole = 0.0f, volGain = 0.0f;

    float volSmooth = 0.0f;
    float curvedFrom = 0.0f, curvedGain = 0.0f; // pow (0, 1.53) = 0
};
