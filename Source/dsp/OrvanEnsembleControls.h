#pragma once
// The four controls the per-voice and the post-sum ensemble share; both blocks
// declare them under the same paths so one host parameter drives all of them.

#include "OrvanDspCommon.h"

namespace orvan
{
struct EnsembleControls
{
    FAUSTFLOAT position = 0.0f, rate = 0.313f, depth = 1.0f, mix = 0.9f;

    void reset()
    {
        position = 0.0f;
        rate = 0.313f;
        depth = 1.0f;
        mix = 0.9f;
    }

    void declare (UI* ui)
    {
        ui->declare (nullptr, "15", "");
        ui->openHorizontalBox ("Ensemble");
        ui->declare (&position, "0", "");
        ui->declare (&position, "style", "menu{'Off':0;'Pre':1;'Post':2}");
        ui->addNumEntry ("Position", &position, 0.0f, 0.0f, 2.0f, 1.0f);
        ui->declare (&rate, "1", "");
        ui->declare (&rate, "unit", "Hz");
        ui->addHorizontalSlider ("Rate", &rate, 0.313f, 0.2f, 3.0f, 0.001f);
        ui->declare (&depth, "2", "");
        ui->addHorizontalSlider ("Depth", &depth, 1.0f, 0.0f, 1.0f, 0.01f);
        ui->declare (&mix, "3", "");
        ui->addHorizontalSlider ("Mix", &mix, 0.9f, 0.0f, 1.0f, 0.01f);
        ui->closeBox();
    }
};

inline void declareEnsembleMetadata (Meta* m, const char* className, const char* processName)
{
    m->declare ("author", "Quellmark");
    m->declare ("compile_options", compileOptions (className, processName).c_str());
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
} // namespace orvan
