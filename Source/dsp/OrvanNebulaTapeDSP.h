#pragma once
// Tape echo for rates below 88.2 kHz: the hysteresis is integrated in two
// half-sample steps, which keeps it accurate at the lower rates.

#include "OrvanTapeEchoBlock.h"

class OrvanNebulaTapeDSP : public orvan::TapeEchoBlock<OrvanNebulaTapeDSP>
{
public:
    static constexpr const char* className = "OrvanNebulaTapeDSP";
    static constexpr const char* processName = "nebulaTape";
};
