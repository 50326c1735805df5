#pragma once
// The four controls the per-voice and the post-sum ensemble share; both blocks
// declare them under the same paths so one host parameter drives all of them.

#include "OrvanDspBlock.h"

namespace orvan
{
struct EnsembleControls
{
    FAUSTFLOAT position, rate, depth, mix;

    using Row = ControlRow<EnsembleControls>;
    static constexpr Row rows[] = {
        Row::group ("15", "Ensemble"),
        Row::menu (&EnsembleControls::position, "0", "Position", 0.0f, 2.0f, "menu{'Off':0;'Pre':1;'Post':2}"),
        Row::slider (&EnsembleControls::rate, "1", "Rate", 0.313f, 0.2f, 3.0f, 0.001f, { "unit", "Hz" }),
        Row::slider (&EnsembleControls::depth, "2", "Depth", 1.0f, 0.0f, 1.0f, 0.01f),
        Row::slider (&EnsembleControls::mix, "3", "Mix", 0.9f, 0.0f, 1.0f, 0.01f),
        Row::close(),
    };
};

// The libraries both ensemble blocks name in their metadata.
inline constexpr unsigned ensembleLibraries = delaysLib | mathsLib | platformLib | signalsLib;
} // namespace orvan
