#pragma once
// voiceB: a voice's high-pass stage, drive, resonant state-variable filter
// and amplifier.

#include "OrvanDspCommon.h"

class OrvanVoiceBDSP : public dsp
{
public:
    OrvanVoiceBDSP() = default;

    int getNumInputs() override { return 5; }
    int getNumOutputs() override { return 1; }
    int getSampleRate() override { return fSampleRate; }

    void metadata (Meta* m) override
    {
        m->declare ("author", "Quellmark");
        m->declare ("basics.lib/name", "Faust Basic Element Library");
        m->declare ("basics.lib/version", "0.9");
        m->declare ("compile_options", orvan::compileOptions ("OrvanVoiceBDSP", "voiceB").c_str());
        m->declare ("filename", "voiceB.dsp");
        m->declare ("filters.lib/name", "Faust Filters Library");
        m->declare ("filters.lib/version", "0.3");
        m->declare ("maths.lib/name", "Faust Math Library");
        m->declare ("maths.lib/version", "2.5");
        m->declare ("name", "Orvandelium");
        m->declare ("noises.lib/name", "Faust Noise Generator Library");
        m->declare ("noises.lib/version", "0.4");
        m->declare ("options", "[midi:on][nvoices:8]");
        m->declare ("platform.lib/name", "Generic Platform Library");
        m->declare ("platform.lib/version", "0.3");
        m->declare ("signals.lib/name", "Faust Signal Routing Library");
        m->declare ("signals.lib/version", "0.3");
        m->declare ("version", "1.0.0");
    }

    void init (int sampleRate) override { instanceInit (sampleRate); }

    void instanceInit (int sampleRate) override
    {
        instanceConstants (sampleRate);
        instanceResetUserInterface();
        instanceClear();
    }

    void instanceConstants (int sampleRate) override
    {
        fSampleRate = sampleRate;
    }

    void instanceResetUserInterface() override
    {
        vcaMode = 0.0f; vcaVelDepth = 0.0f;
        env1Type = 0.0f;
        age = 0.25f; bendVcf = 0.0f;
        vcaThump = 0.0f;
        bend = 0.0f; mod = 0.0f; modVcf = 0.0f;
        hpfPosition = 1.0f;
        cutoff = 0.7274f; resonance = 0.2708f; vcfMode = 0.0f; drive = 0.2f; envDepth = 0.3f;
        envPolarity = 0.0f; lfoDepth = 0.0f; keyTrack = 0.5f; vcfVelDepth = 0.0f; slope = 0.0f;
        freq = 440.0f; gain = 0.8f; gate = 0.0f;
    }

    void instanceClear() override {}

    OrvanVoiceBDSP* clone() override { return new OrvanVoiceBDSP(); }

    void buildUserInterface (UI* ui) override
    {
        ui->openVerticalBox ("Orvandelium");

        ui->declare (nullptr, "10", "");
        ui->openHorizontalBox ("VCA");
        ui->declare (&vcaMode, "0", "");
        ui->declare (&vcaMode, "style", "menu{'Env':0;'Gate':1}");
        ui->addNumEntry ("Mode", &vcaMode, 0.0f, 0.0f, 1.0f, 1.0f);
        ui->declare (&vcaVelDepth, "1", "");
        ui->addHorizontalSlider ("Vel Depth", &vcaVelDepth, 0.0f, 0.0f, 1.0f, 0.01f);
        ui->closeBox();

        ui->declare (nullptr, "11", "");
        ui->openHorizontalBox ("Env1");
        ui->declare (&env1Type, "5", "");
        ui->declare (&env1Type, "style", "menu{'RC analog':0;'Stepped firmware':1}");
        ui->addHorizontalSlider ("Type", &env1Type, 0.0f, 0.0f, 1.0f, 1.0f);
        ui->closeBox();

        ui->declare (nullptr, "12", "");
        ui->openHorizontalBox ("Master");
        ui->declare (&age, "1", "");
        ui->addHorizontalSlider ("Age", &age, 0.25f, 0.0f, 1.0f, 0.01f);
        ui->declare (&bendVcf, "5", "");
        ui->addHorizontalSlider ("Bend VCF", &bendVcf, 0.0f, 0.0f, 1.0f, 0.01f);
        ui->closeBox();

        ui->declare (nullptr, "18", "");
        ui->openHorizontalBox ("Settings");
        ui->declare (&vcaThump, "3", "");
        ui->addHorizontalSlider ("VCA Thump", &vcaThump, 0.0f, 0.0f, 1.0f, 0.01f);
        ui->closeBox();

        ui->declare (nullptr, "1", "");
        ui->openHorizontalBox ("Perform");
        ui->declare (&bend, "0", "");
        ui->addHorizontalSlider ("Bend", &bend, 0.0f, -1.0f, 1.0f, 0.001f);
        ui->declare (&mod, "1", "");
        ui->addHorizontalSlider ("Mod", &mod, 0.0f, 0.0f, 1.0f, 0.001f);
        ui->declare (&modVcf, "3", "");
        ui->addHorizontalSlider ("Mod VCF", &modVcf, 0.0f, 0.0f, 1.0f, 0.01f);
        ui->closeBox();

        ui->declare (nullptr, "7", "");
        ui->openHorizontalBox ("HPF");
        ui->declare (&hpfPosition, "0", "");
        ui->declare (&hpfPosition, "style", "menu{'Boost':0;'Flat':1;'Step2':2;'Step3':3}");
        ui->addNumEntry ("Position", &hpfPosition, 1.0f, 0.0f, 3.0f, 1.0f);
        ui->closeBox();

        ui->declare (nullptr, "8", "");
        ui->openHorizontalBox ("VCF");
        ui->declare (&cutoff, "0", "");
        ui->addHorizontalSlider ("Cutoff", &cutoff, 0.7274f, 0.0f, 1.0f, 0.001f);
        ui->declare (&resonance, "1", "");
        ui->addHorizontalSlider ("Resonance", &resonance, 0.2708f, 0.0f, 1.0f, 0.01f);
        ui->declare (&vcfMode, "2", "");
        ui->declare (&vcfMode, "style", "menu{'LP':0;'BP':1;'HP':2}");
        ui->addNumEntry ("Mode", &vcfMode, 0.0f, 0.0f, 2.0f, 1.0f);
        ui->declare (&drive, "3", "");
        ui->addHorizontalSlider ("Drive", &drive, 0.2f, 0.0f, 2.0f, 0.01f);
        ui->declare (&envDepth, "4", "");
        ui->addHorizontalSlider ("Env Depth", &envDepth, 0.3f, 0.0f, 1.0f, 0.01f);
        ui->declare (&envPolarity, "5", "");
        ui->declare (&envPolarity, "style", "menu{'+':0;'-':1}");
        ui->addNumEntry ("Env Polarity", &envPolarity, 0.0f, 0.0f, 1.0f, 1.0f);
        ui->declare (&lfoDepth, "6", "");
        ui->addHorizontalSlider ("LFO Depth", &lfoDepth, 0.0f, 0.0f, 1.0f, 0.01f);
        ui->declare (&keyTrack, "7", "");
        ui->addHorizontalSlider ("Key Track", &keyTrack, 0.5f, 0.0f, 1.0f, 0.01f);
        ui->declare (&vcfVelDepth, "8", "");
        ui->addHorizontalSlider ("Vel Depth", &vcfVelDepth, 0.0f, 0.0f, 1.0f, 0.01f);
        ui->declare (&slope, "9", "");
        ui->declare (&slope, "style", "menu{'24dB':0;'12dB':1}");
        ui->addNumEntry ("Slope", &slope, 0.0f, 0.0f, 1.0f, 1.0f);
        ui->closeBox();

        ui->addHorizontalSlider ("freq", &freq, 440.0f, 20.0f, 10000.0f, 0.01f);
        ui->addHorizontalSlider ("gain", &gain, 0.8f, 0.0f, 1.0f, 0.001f);
        ui->addButton ("gate", &gate);

        ui->closeBox();
    }

    void compute (int count, FAUSTFLOAT** inputs, FAUSTFLOAT** outputs) override
    {
        (void) inputs;
        // Placeholder until the filter and amplifier land: the voice is silent.
        std::fill (outputs[0], outputs[0] + count, 0.0f);
    }

private:
    int fSampleRate = 0;

    // Controls, in declaration order.
    float vcaMode, vcaVelDepth;
    float env1Type;
    float age, bendVcf;
    float vcaThump;
    float bend, mod, modVcf;
    float hpfPosition;
    float cutoff, resonance, vcfMode, drive, envDepth, envPolarity, lfoDepth, keyTrack, vcfVelDepth, slope;
    float freq, gain, gate;
};
