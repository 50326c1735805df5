#pragma once
// Tape echo for 88.2 kHz and above: one integration step of the hysteresis
// per sample is fine enough there and halves its cost.

#include "OrvanTapeEchoBlock.h"

class OrvanNebulaTape96DSP : public orvan::TapeEchoBlock<OrvanNebulaTape96DSP>
{
public:
    static constexpr const char* className = "OrvanNebulaTape96DSP";
    static constexpr const char* processName = "nebulaTape96";
};
