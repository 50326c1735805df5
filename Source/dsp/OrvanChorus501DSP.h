#pragma once
// Stereo short-delay chorus and vibrato driven by one shared triangle LFO.

#include "OrvanDspCommon.h"

class OrvanChorus501DSP : public dsp
{
public:
    int getNumInputs() override { return 2; }
    int getNumOutputs() override { return 3; }

    void buildUserInterface (UI* ui) override
    {
        ui->declare (nullptr, "16", "");
        ui->openHorizontalBox ("Chorus");
        ui->declare (&on, "0", "");
        ui->addCheckButton ("On", &on);
        ui->declare (&intensity, "1", "");
        ui->addHorizontalSlider ("Intensity", &intensity, 0.5f, 0.0f, 1.0f, 0.01f);
        ui->declare (&rateTrim, "2", "");
        ui->addHorizontalSlider ("Rate Trim", &rateTrim, 1.0f, 0.25f, 4.0f, 0.01f);
        ui->declare (&direct, "3", "");
        ui->declare (&direct, "style", "menu{'Vibrato':0;'Chorus':1}");
        ui->addNumEntry ("Direct", &direct, 1.0f, 0.0f, 1.0f, 1.0f);
        ui->declare (&width, "4", "");
        ui->addHorizontalSlider ("Width", &width, 1.0f, 0.0f, 1.0f, 0.01f);
        ui->closeBox();
    }

    int getSampleRate() override { return sampleRate; }

    void init (int sr) override { instanceInit (sr); }

    void instanceInit (int sr) override
    {
        instanceConstants (sr);
        instanceResetUserInterface();
        instanceClear();
    }

    void instanceConstants (int sr) override { sampleRate = sr; }

    void instanceResetUserInterface() override
    {
        on = 0.0f;
        intensity = 0.5f;
        rateTrim = 1.0f;
        direct = 1.0f;
        width = 1.0f;
    }

    void instanceClear() override {}

    OrvanChorus501DSP* clone() override { return new OrvanChorus501DSP(); }

    void metadata (Meta* m) override
    {
        m->declare ("author", "Quellmark");
        m->declare ("basics.lib/name", "Faust Basic Element Library");
        m->declare ("basics.lib/version", "1.22.0");
        m->declare ("compile_options", orvan::compileOptions ("OrvanChorus501DSP", "chorus501").c_str());
        m->declare ("delays.lib/name", "Faust Delay Library");
        m->declare ("delays.lib/version", "1.2.0");
        m->declare ("filename", "Orvandelium.dsp");
        m->declare ("maths.lib/name", "Faust Math Library");
        m->declare ("maths.lib/version", "2.9.0");
        m->declare ("name", "Orvandelium");
        m->declare ("options", "[midi:on][nvoices:8]");
        m->declare ("platform.lib/name", "Generic Platform Library");
        m->declare ("platform.lib/version", "1.3.0");
        m->declare ("signals.lib/name", "Faust Signal Routing Library");
        m->declare ("signals.lib/version", "1.6.0");
        m->declare ("version", "1.0.0");
    }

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
    FAUSTFLOAT on = 0.0f, intensity = 0.5f, rateTrim = 1.0f, direct = 1.0f, width = 1.0f;
    int sampleRate = 0;
};
