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
    declareBlockMetadata (m, className, processName, delaysLib | mathsLib | platformLib | signalsLib);
}
} // namespace orvan
