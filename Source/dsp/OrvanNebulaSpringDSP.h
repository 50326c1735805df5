#pragma once
// Reverb tank of the Nebula unit: four dispersive feedback springs.

#include "OrvanDspCommon.h"

class OrvanNebulaSpringDSP : public dsp
{
public:
    int getNumInputs() override { return 4; }
    int getNumOutputs() override { return 3; }

    void metadata (Meta* m) override
    {
        m->declare ("author", "Quellmark");
        m->declare ("basics.lib/name", "Faust Basic Element Library");
        m->declare ("basics.lib/version", "1.22.0");
        m->declare ("compile_options", orvan::compileOptions ("OrvanNebulaSpringDSP", "nebulaSpring").c_str());
        m->declare ("delays.lib/name", "Faust Delay Library");
        m->declare ("delays.lib/version", "1.2.0");
        m->declare ("filename", "Orvandelium.dsp");
        m->declare ("filters.lib/name", "Faust Filters Library");
        m->declare ("filters.lib/version", "1.7.1");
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
        fs = orvan::clampSampleRate (sr);
        smoothGain = 44.1f / fs;
    }

    void instanceResetUserInterface() override
    {
        on = 0.0f;
        tone = 0.5f;
        size = 0.5f;
        mode = 10.0f;
        volume = 0.6f;
        echoToTank = 0.0f;
    }

    void instanceClear() override
    {
        echoSmooth = volumeSmooth = gateSmooth = 0.0f;
    }

    OrvanNebulaSpringDSP* clone() override { return new OrvanNebulaSpringDSP(); }

    void buildUserInterface (UI* ui) override
    {
        ui->openVerticalBox ("Orvandelium");
        ui->declare (nullptr, "17", "");
        ui->openHorizontalBox ("Nebula");
        ui->declare (&on, "0", "");
        ui->addCheckButton ("On", &on);
        ui->declare (&tone, "16", "");
        ui->addHorizontalSlider ("Reverb Tone", &tone, 0.5f, 0.0f, 1.0f, 0.01f);
        ui->declare (&size, "17", "");
        ui->addHorizontalSlider ("Reverb Size", &size, 0.5f, 0.0f, 1.0f, 0.01f);
        ui->declare (&mode, "1", "");
        ui->declare (&mode, "style", "menu{'H1':0;'H2':1;'H3':2;'H2+3':3;'H1+R':4;'H2+R':5;'H3+R':6;'H1+2+R':7;'H2+3+R':8;'H1+3+R':9;'ALL+R':10;'R':11}");
        ui->addNumEntry ("Mode", &mode, 10.0f, 0.0f, 11.0f, 1.0f);
        ui->declare (&volume, "5", "");
        ui->addHorizontalSlider ("Reverb Vol", &volume, 0.6f, 0.0f, 1.5f, 0.01f);
        ui->closeBox();
        ui->declare (nullptr, "18", "");
        ui->openHorizontalBox ("Settings");
        ui->declare (&echoToTank, "0", "");
        ui->addCheckButton ("Echo To Tank", &echoToTank);
        ui->closeBox();
        ui->closeBox();
    }

    void compute (int count, FAUSTFLOAT** inputs, FAUSTFLOAT** outputs) override
    {
        // Placeholder until the tank lands: no reverb, as with the unit bypassed.
        (void) inputs;
        for (int ch = 0; ch < 3; ++ch)
            for (int i = 0; i < count; ++i)
                outputs[ch][i] = 0.0f;
    }

private:
    int sampleRate = 0;
    float fs = 1.0f;
    float smoothGain = 0.0f;

    float on = 0.0f;
    float tone = 0.5f;
    float size = 0.5f;
    float mode = 10.0f;
    float volume = 0.6f;
    float echoToTank = 0.0f;

    float echoSmooth = 0.0f, volumeSmooth = 0.0f, gateSmooth = 0.0f;
};
