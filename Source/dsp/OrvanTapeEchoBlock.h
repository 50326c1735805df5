#pragma once
// The tape echo shared by both tape blocks: controls, tape loop, heads and
// modulation. The variants differ only in how finely the hysteresis is
// integrated, which each supplies as Variant::integrate.

#include "OrvanDspCommon.h"

namespace orvan
{
template <typename Variant>
class TapeEchoBlock : public dsp
{
public:
    int getNumInputs() override { return 2; }
    int getNumOutputs() override { return 3; }
    int getSampleRate() override { return sampleRate; }

    static void classInit (int) {}

    void init (int rate) override
    {
        classInit (rate);
        instanceInit (rate);
    }

    void instanceInit (int rate) override
    {
        instanceConstants (rate);
        instanceResetUserInterface();
        instanceClear();
    }

    void instanceConstants (int rate) override
    {
        sampleRate = rate;
        fs = clampSampleRate (rate);
    }

    void instanceResetUserInterface() override
    {
        bpm = 120.0f;
        on = 0.0f;
        bassEq = 0.0f;
        trebleEq = 0.0f;
        wowRate = 1.0f;
        wowDepth = 0.3f;
        flutterDepth = 0.15f;
        tapeCondition = 0.5f;
        mode = 10.0f;
        repeatRate = 375.0f;
        intensity = 0.4f;
        echoVol = 0.7f;
        inputDrive = 0.3f;
        sync = 0.0f;
        syncDiv = 6.0f;
    }

    void instanceClear() override {}

    dsp* clone() override { return new Variant(); }

    void metadata (Meta* m) override
    {
        m->declare ("analyzers.lib/name", "Faust Analyzer Library");
        m->declare ("analyzers.lib/version", "1.3.0");
        m->declare ("author", "Quellmark");
        m->declare ("basics.lib/name", "Faust Basic Element Library");
        m->declare ("basics.lib/version", "1.22.0");
        m->declare ("compile_options", compileOptions (Variant::className, Variant::processName).c_str());
        m->declare ("delays.lib/name", "Faust Delay Library");
        m->declare ("delays.lib/version", "1.2.0");
        m->declare ("filename", "Orvandelium.dsp");
        m->declare ("filters.lib/name", "Faust Filters Library");
        m->declare ("filters.lib/version", "1.7.1");
        m->declare ("maths.lib/name", "Faust Math Library");
        m->declare ("maths.lib/version", "2.9.0");
        m->declare ("name", "Orvandelium");
        m->declare ("noises.lib/name", "Faust Noise Generator Library");
        m->declare ("noises.lib/version", "1.4.1");
        m->declare ("options", "[midi:on][nvoices:8]");
        m->declare ("platform.lib/name", "Generic Platform Library");
        m->declare ("platform.lib/version", "1.3.0");
        m->declare ("signals.lib/name", "Faust Signal Routing Library");
        m->declare ("signals.lib/version", "1.6.0");
        m->declare ("version", "1.0.0");
    }

    void buildUserInterface (UI* ui) override
    {
        ui->openVerticalBox ("Orvandelium");
        ui->declare (nullptr, "12", "");
        ui->openHorizontalBox ("Master");
        ui->declare (&bpm, "3", "");
        ui->addHorizontalSlider ("BPM", &bpm, 120.0f, 20.0f, 300.0f, 0.1f);
        ui->closeBox();
        ui->declare (nullptr, "17", "");
        ui->openHorizontalBox ("Nebula");
        ui->declare (&on, "0", "");
        ui->addCheckButton ("On", &on);
        ui->declare (&bassEq, "10", "");
        ui->declare (&bassEq, "unit", "dB");
        ui->addHorizontalSlider ("Bass EQ", &bassEq, 0.0f, -12.0f, 12.0f, 0.1f);
        ui->declare (&trebleEq, "11", "");
        ui->declare (&trebleEq, "unit", "dB");
        ui->addHorizontalSlider ("Treble EQ", &trebleEq, 0.0f, -12.0f, 12.0f, 0.1f);
        ui->declare (&wowRate, "12", "");
        ui->declare (&wowRate, "unit", "Hz");
        ui->addHorizontalSlider ("Wow Rate", &wowRate, 1.0f, 0.2f, 4.0f, 0.01f);
        ui->declare (&wowDepth, "13", "");
        ui->addHorizontalSlider ("Wow Depth", &wowDepth, 0.3f, 0.0f, 1.0f, 0.01f);
        ui->declare (&flutterDepth, "14", "");
        ui->addHorizontalSlider ("Flutter Depth", &flutterDepth, 0.15f, 0.0f, 1.0f, 0.01f);
        ui->declare (&tapeCondition, "15", "");
        ui->addHorizontalSlider ("Tape Condition", &tapeCondition, 0.5f, 0.0f, 1.0f, 0.01f);
        ui->declare (&mode, "1", "");
        ui->declare (&mode, "style", "menu{'H1':0;'H2':1;'H3':2;'H2+3':3;'H1+R':4;'H2+R':5;'H3+R':6;'H1+2+R':7;'H2+3+R':8;'H1+3+R':9;'ALL+R':10;'R':11}");
        ui->addNumEntry ("Mode", &mode, 10.0f, 0.0f, 11.0f, 1.0f);
        ui->declare (&repeatRate, "2", "");
        ui->declare (&repeatRate, "unit", "ms");
        ui->addHorizontalSlider ("Repeat Rate", &repeatRate, 375.0f, 50.0f, 1500.0f, 1.0f);
        ui->declare (&intensity, "3", "");
        ui->addHorizontalSlider ("Intensity", &intensity, 0.4f, 0.0f, 1.2f, 0.01f);
        ui->declare (&echoVol, "4", "");
        ui->addHorizontalSlider ("Echo Vol", &echoVol, 0.7f, 0.0f, 1.5f, 0.01f);
        ui->declare (&inputDrive, "7", "");
        ui->addHorizontalSlider ("Input Drive", &inputDrive, 0.3f, 0.0f, 1.0f, 0.01f);
        ui->declare (&sync, "8", "");
        ui->addCheckButton ("Sync", &sync);
        ui->declare (&syncDiv, "9", "");
        ui->declare (&syncDiv, "style", "menu{'1/1':0;'1/2.':1;'1/2':2;'1/4.':3;'1/2T':4;'1/4':5;'1/8.':6;'1/4T':7;'1/8':8;'1/16.':9;'1/8T':10;'1/16':11;'1/16T':12;'1/32':13;'1/32T':14}");
        ui->addNumEntry ("Sync Div", &syncDiv, 6.0f, 0.0f, 14.0f, 1.0f);
        ui->closeBox();
        ui->closeBox();
    }

    void compute (int count, FAUSTFLOAT** inputs, FAUSTFLOAT** outputs) override
    {
        // Placeholder until the tape model lands: the input passes through, gate 0.
        for (int i = 0; i < count; ++i)
        {
            outputs[0][i] = inputs[0][i];
            outputs[1][i] = inputs[1][i];
            outputs[2][i] = 0.0f;
        }
    }

protected:
    int sampleRate = 0;
    float fs = 1.0f;

    FAUSTFLOAT bpm = 120.0f, on = 0.0f, bassEq = 0.0f, trebleEq = 0.0f, wowRate = 1.0f, wowDepth = 0.3f,
               flutterDepth = 0.15f, tapeCondition = 0.5f, mode = 10.0f, repeatRate = 375.0f, intensity = 0.4f,
               echoVol = 0.7f, inputDrive = 0.3f, sync = 0.0f, syncDiv = 6.0f;
};
} // namespace orvan
