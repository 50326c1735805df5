#pragma once
// Output stage: master volume on a smoothed, curved law, hard-limited so the
// host never sees more than +-2. Also carries the build number and two
// settings that are stored with the sound but shape nothing here.

#include "OrvanDspCommon.h"

class OrvanMasterDSP : public dsp
{
public:
    int getNumInputs() override { return 2; }
    int getNumOutputs() override { return 2; }

    void metadata (Meta* m) override
    {
        orvan::declareBlockMetadata (m, "OrvanMasterDSP", "master", orvan::mathsLib | orvan::platformLib | orvan::signalsLib);
    }

    int getSampleRate() override { return sampleRate; }

    void init (int sr) override { instanceInit (sr); }

    void instanceInit (int sr) override
    {
        instanceConstants (sr);
        instanceResetUserInterface();
        instanceClear();
    }

    void instanceConstants (int sr) override
    {
        sampleRate = sr;
        volGain = orvan::controlSmoothingGain (orvan::clampSampleRate (sr));
        volPole = 1.0f - volGain;
    }

    void instanceResetUserInterface() override
    {
        volume = 0.8f;
        version = 1000.0f;
        oscCharacter = 0.0f;
        filterModel = 0.0f;
    }

    void instanceClear() override { volSmooth = 0.0f; }

    OrvanMasterDSP* clone() override { return new OrvanMasterDSP(); }

    void buildUserInterface (UI* ui) override
    {
        ui->openVerticalBox ("Orvandelium");

        ui->declare (nullptr, "12", "");
        ui->openHorizontalBox ("Master");
        ui->declare (&volume, "0", "");
        ui->addHorizontalSlider ("Volume", &volume, 0.8f, 0.0f, 1.0f, 0.01f);
        ui->closeBox();

        ui->declare (nullptr, "17", "");
        ui->openHorizontalBox ("Meta");
        ui->declare (&version, "0", "");
        ui->declare (&version, "hidden", "1");
        ui->addHorizontalSlider ("Version", &version, 1000.0f, 0.0f, 9999.0f, 1.0f);
        ui->closeBox();

        ui->declare (nullptr, "18", "");
        ui->openHorizontalBox ("Settings");
        ui->declare (&oscCharacter, "1", "");
        ui->declare (&oscCharacter, "style", "menu{'Zeus':0;'Hera':1}");
        ui->addNumEntry ("Osc Character", &oscCharacter, 0.0f, 0.0f, 1.0f, 1.0f);
        ui->declare (&filterModel, "2", "");
        ui->declare (&filterModel, "style", "menu{'QM-6':0}");
        ui->addNumEntry ("Filter Model", &filterModel, 0.0f, 0.0f, 0.0f, 1.0f);
        ui->closeBox();

        ui->closeBox();
    }

    void compute (int count, FAUSTFLOAT** inputs, FAUSTFLOAT** outputs) override
    {
        using orvan::clampTo;
        const float target = clampTo (volume, 0.0f, 1.0f);
        const float* inL = inputs[0];
        const float* inR = inputs[1];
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
            outL[i] = clampTo (inL[i] * 0.35f * curvedGain, -2.0f, 2.0f);
            outR[i] = clampTo (inR[i] * 0.35f * curvedGain, -2.0f, 2.0f);
            ++i;
            if (volSmooth == before)
                break;
        }
        const float gain = curvedGain;
        for (int k = i; k < count; ++k)
            outL[k] = clampTo (inL[k] * 0.35f * gain, -2.0f, 2.0f);
        for (int k = i; k < count; ++k)
            outR[k] = clampTo (inR[k] * 0.35f * gain, -2.0f, 2.0f);
    }

private:
    int sampleRate = 0;
    float volPole = 0.0f, volGain = 0.0f;

    float volume = 0.8f;
    float version = 1000.0f;
    float oscCharacter = 0.0f;
    float filterModel = 0.0f;

    float volSmooth = 0.0f;
    float curvedFrom = 0.0f, curvedGain = 0.0f; // pow (0, 1.53) = 0
};
