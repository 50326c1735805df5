#pragma once
// voiceA: a voice's two oscillators, sub-oscillator, noise / ring modulator,
// mixer and its two envelopes.

#include "OrvanDspCommon.h"

class OrvanVoiceADSP : public dsp
{
public:
    OrvanVoiceADSP() = default;

    int getNumInputs() override { return 2; }
    int getNumOutputs() override { return 4; }
    int getSampleRate() override { return fSampleRate; }

    void metadata (Meta* m) override
    {
        m->declare ("author", "Quellmark");
        m->declare ("basics.lib/name", "Faust Basic Element Library");
        m->declare ("basics.lib/version", "0.9");
        m->declare ("compile_options", orvan::compileOptions ("OrvanVoiceADSP", "voiceA").c_str());
        m->declare ("filename", "voiceA.dsp");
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
        env1Attack = 0.83f; env1Decay = 4.29f; env1Sustain = 0.61f; env1Release = 3.68f; env1Curve = 0.0f; env1Type = 0.0f;
        age = 0.25f; bendRange = 2.0f;
        pitchLfoDepth = 0.0f; pitchLfoTarget = 2.0f; pitchEnvDepth = 0.0f;
        playMode = 0.0f; glide = 0.001f; uniDetune = 12.0f; uniSpread = 0.6f; pin = 0.0f;
        bend = 0.0f; mod = 0.0f;
        vco1Range = 1.0f; vco1Wave = 0.0f;
        vco2Range = 1.0f; vco2Wave = 0.0f; vco2Fine = 0.0f; vco2Sync = 0.0f; vco2SubRange = 0.0f;
        xmodDepth = 0.0f;
        pwmWidth = 0.492f; pwmDepth = 0.0f; pwmSource = 0.0f;
        mixVco1 = 0.8f; mixVco2 = 0.0f; mixSub = 0.0f; mixSubType = 0.0f; mixNoise = 0.0f; mixNoiseSrc = 0.0f;
        env2Attack = 1.35f; env2Decay = 3.89f; env2Sustain = 0.19f; env2Release = 3.89f; env2Curve = 0.0f; env2Type = 0.0f;
        freq = 440.0f; gate = 0.0f;
    }

    void instanceClear() override {}

    OrvanVoiceADSP* clone() override { return new OrvanVoiceADSP(); }

    void buildUserInterface (UI* ui) override
    {
        const char* envType = "menu{'RC analog':0;'Stepped firmware':1}";
        ui->openVerticalBox ("Orvandelium");

        ui->declare (nullptr, "11", "");
        ui->openHorizontalBox ("Env1");
        envelopeControls (ui, env1Attack, env1Decay, env1Sustain, env1Release, env1Curve, env1Type,
                          0.83f, 4.29f, 0.61f, 3.68f, envType);
        ui->closeBox();

        ui->declare (nullptr, "12", "");
        ui->openHorizontalBox ("Master");
        ui->declare (&age, "1", "");
        ui->addHorizontalSlider ("Age", &age, 0.25f, 0.0f, 1.0f, 0.01f);
        ui->declare (&bendRange, "2", "");
        ui->declare (&bendRange, "unit", "st");
        ui->addHorizontalSlider ("Bend Range", &bendRange, 2.0f, 0.0f, 12.0f, 1.0f);
        ui->closeBox();

        ui->declare (nullptr, "14", "");
        ui->openHorizontalBox ("Pitch");
        ui->declare (&pitchLfoDepth, "0", "");
        ui->addHorizontalSlider ("LFO Depth", &pitchLfoDepth, 0.0f, 0.0f, 1.0f, 0.01f);
        ui->declare (&pitchLfoTarget, "1", "");
        ui->declare (&pitchLfoTarget, "style", "menu{'VCO1':0;'VCO2':1;'Both':2}");
        ui->addNumEntry ("LFO Target", &pitchLfoTarget, 2.0f, 0.0f, 2.0f, 1.0f);
        ui->declare (&pitchEnvDepth, "2", "");
        ui->addHorizontalSlider ("Env Depth", &pitchEnvDepth, 0.0f, -1.0f, 1.0f, 0.01f);
        ui->closeBox();

        ui->declare (nullptr, "17", "");
        ui->openHorizontalBox ("Play");
        ui->declare (&playMode, "0", "");
        ui->declare (&playMode, "style", "menu{'POLY-1':0;'POLY-2':1;'UNISON':2;'SOLO':3}");
        ui->addNumEntry ("Mode", &playMode, 0.0f, 0.0f, 3.0f, 1.0f);
        ui->declare (&glide, "1", "");
        ui->declare (&glide, "scale", "log");
        ui->declare (&glide, "unit", "s");
        ui->addHorizontalSlider ("Glide", &glide, 0.001f, 0.001f, 2.0f, 0.001f);
        ui->declare (&uniDetune, "2", "");
        ui->declare (&uniDetune, "unit", "cents");
        ui->addHorizontalSlider ("Uni Detune", &uniDetune, 12.0f, 0.0f, 50.0f, 0.1f);
        ui->declare (&uniSpread, "3", "");
        ui->addHorizontalSlider ("Uni Spread", &uniSpread, 0.6f, 0.0f, 1.0f, 0.01f);
        ui->declare (&pin, "9", "");
        ui->declare (&pin, "hidden", "");
        ui->addHorizontalSlider ("pin", &pin, 0.0f, 0.0f, 0.0f, 1.0f);
        ui->closeBox();

        ui->declare (nullptr, "1", "");
        ui->openHorizontalBox ("Perform");
        ui->declare (&bend, "0", "");
        ui->addHorizontalSlider ("Bend", &bend, 0.0f, -1.0f, 1.0f, 0.001f);
        ui->declare (&mod, "1", "");
        ui->addHorizontalSlider ("Mod", &mod, 0.0f, 0.0f, 1.0f, 0.001f);
        ui->closeBox();

        ui->declare (nullptr, "2", "");
        ui->openHorizontalBox ("VCO1");
        ui->declare (&vco1Range, "0", "");
        ui->declare (&vco1Range, "style", "menu{'16':0;'8':1;'4':2;'2':3}");
        ui->addNumEntry ("Range", &vco1Range, 1.0f, 0.0f, 3.0f, 1.0f);
        ui->declare (&vco1Wave, "1", "");
        ui->declare (&vco1Wave, "style", "menu{'Saw':0;'Pulse':1;'Tri':2;'Square':3}");
        ui->addNumEntry ("Wave", &vco1Wave, 0.0f, 0.0f, 3.0f, 1.0f);
        ui->closeBox();

        ui->declare (nullptr, "3", "");
        ui->openHorizontalBox ("VCO2");
        ui->declare (&vco2Range, "0", "");
        ui->declare (&vco2Range, "style", "menu{'16':0;'8':1;'4':2;'2':3;'LOW':4}");
        ui->addNumEntry ("Range", &vco2Range, 1.0f, 0.0f, 4.0f, 1.0f);
        ui->declare (&vco2Wave, "1", "");
        ui->declare (&vco2Wave, "style", "menu{'Saw':0;'Pulse':1;'Tri':2;'Noise':3}");
        ui->addNumEntry ("Wave", &vco2Wave, 0.0f, 0.0f, 3.0f, 1.0f);
        ui->declare (&vco2Fine, "2", "");
        ui->declare (&vco2Fine, "unit", "cents");
        ui->addHorizontalSlider ("Fine", &vco2Fine, 0.0f, -50.0f, 50.0f, 0.1f);
        ui->declare (&vco2Sync, "3", "");
        ui->addCheckButton ("Sync", &vco2Sync);
        ui->declare (&vco2SubRange, "5", "");
        ui->declare (&vco2SubRange, "unit", "st");
        ui->addHorizontalSlider ("Sub Range", &vco2SubRange, 0.0f, -12.0f, 12.0f, 1.0f);
        ui->closeBox();

        ui->declare (nullptr, "4", "");
        ui->openHorizontalBox ("XMod");
        ui->declare (&xmodDepth, "0", "");
        ui->addHorizontalSlider ("Depth", &xmodDepth, 0.0f, 0.0f, 1.0f, 0.01f);
        ui->closeBox();

        ui->declare (nullptr, "5", "");
        ui->openHorizontalBox ("PWM");
        ui->declare (&pwmWidth, "0", "");
        ui->addHorizontalSlider ("PW", &pwmWidth, 0.492f, 0.45f, 0.91f, 0.002f);
        ui->declare (&pwmDepth, "1", "");
        ui->addHorizontalSlider ("Depth", &pwmDepth, 0.0f, 0.0f, 1.0f, 0.01f);
        ui->declare (&pwmSource, "2", "");
        ui->declare (&pwmSource, "style", "menu{'Manual':0;'LFO':1;'ENV-1':2}");
        ui->addNumEntry ("Source", &pwmSource, 0.0f, 0.0f, 2.0f, 1.0f);
        ui->closeBox();

        ui->declare (nullptr, "6", "");
        ui->openHorizontalBox ("Mixer");
        ui->declare (&mixVco1, "0", "");
        ui->addHorizontalSlider ("VCO1", &mixVco1, 0.8f, 0.0f, 1.0f, 0.01f);
        ui->declare (&mixVco2, "1", "");
        ui->addHorizontalSlider ("VCO2", &mixVco2, 0.0f, 0.0f, 1.0f, 0.01f);
        ui->declare (&mixSub, "2", "");
        ui->addHorizontalSlider ("Sub", &mixSub, 0.0f, 0.0f, 1.0f, 0.01f);
        ui->declare (&mixSubType, "3", "");
        ui->declare (&mixSubType, "style", "menu{'Sq -1':0;'Sq -2':1;'Pulse -2':2}");
        ui->addNumEntry ("Sub Type", &mixSubType, 0.0f, 0.0f, 2.0f, 1.0f);
        ui->declare (&mixNoise, "4", "");
        ui->addHorizontalSlider ("Noise", &mixNoise, 0.0f, 0.0f, 1.0f, 0.01f);
        ui->declare (&mixNoiseSrc, "5", "");
        ui->declare (&mixNoiseSrc, "style", "menu{'Noise':0;'Ring Mod':1}");
        ui->addNumEntry ("Noise Src", &mixNoiseSrc, 0.0f, 0.0f, 1.0f, 1.0f);
        ui->closeBox();

        ui->declare (nullptr, "9", "");
        ui->openHorizontalBox ("Env2");
        envelopeControls (ui, env2Attack, env2Decay, env2Sustain, env2Release, env2Curve, env2Type,
                          1.35f, 3.89f, 0.19f, 3.89f, envType);
        ui->closeBox();

        ui->addHorizontalSlider ("freq", &freq, 440.0f, 20.0f, 10000.0f, 0.01f);
        ui->addButton ("gate", &gate);

        ui->closeBox();
    }

    void compute (int count, FAUSTFLOAT** inputs, FAUSTFLOAT** outputs) override
    {
        (void) inputs;
        // Placeholder until the oscillators land: the voice is silent.
        for (int c = 0; c < 4; ++c)
            std::fill (outputs[c], outputs[c] + count, 0.0f);
    }

private:
    static void envelopeControls (UI* ui, float& attack, float& decay, float& sustain, float& release,
                                  float& curve, float& type, float a, float d, float s, float r, const char* typeMenu)
    {
        ui->declare (&attack, "0", "");
        ui->addHorizontalSlider ("Attack", &attack, a, 0.0f, 10.0f, 0.01f);
        ui->declare (&decay, "1", "");
        ui->addHorizontalSlider ("Decay", &decay, d, 0.0f, 10.0f, 0.01f);
        ui->declare (&sustain, "2", "");
        ui->addHorizontalSlider ("Sustain", &sustain, s, 0.0f, 1.0f, 0.01f);
        ui->declare (&release, "3", "");
        ui->addHorizontalSlider ("Release", &release, r, 0.0f, 10.0f, 0.01f);
        ui->declare (&curve, "4", "");
        ui->addHorizontalSlider ("Curve", &curve, 0.0f, 0.0f, 1.0f, 0.01f);
        ui->declare (&type, "5", "");
        ui->declare (&type, "style", typeMenu);
        ui->addHorizontalSlider ("Type", &type, 0.0f, 0.0f, 1.0f, 1.0f);
    }

    int fSampleRate = 0;

    // Controls, in declaration order.
    float env1Attack, env1Decay, env1Sustain, env1Release, env1Curve, env1Type;
    float age, bendRange;
    float pitchLfoDepth, pitchLfoTarget, pitchEnvDepth;
    float playMode, glide, uniDetune, uniSpread, pin;
    float bend, mod;
    float vco1Range, vco1Wave;
    float vco2Range, vco2Wave, vco2Fine, vco2Sync, vco2SubRange;
    float xmodDepth;
    float pwmWidth, pwmDepth, pwmSource;
    float mixVco1, mixVco2, mixSub, mixSubType, mixNoise, mixNoiseSrc;
    float env2Attack, env2Decay, env2Sustain, env2Release, env2Curve, env2Type;
    float freq, gate;
};
