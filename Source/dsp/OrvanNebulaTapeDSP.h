#pragma once
// Tape echo for rates below 88.2 kHz: the hysteresis is integrated in two
// half-sample steps, which keeps it accurate at the lower rates.

#include "OrvanTapeEchoBlock.h"

class OrvanNebulaTapeDSP : public orvan::TapeEchoBlock<OrvanNebulaTapeDSP>
{
public:
    static constexpr const char* className = "OrvanNebulaTapeDSP";
    static constexpr const char* processName = "nebulaTape";

    using Hysteresis = orvan::tape::TapeHysteresis;
    using Double2 = orvan::tape::Double2;

    // `between` is other work, run between the slope evaluations.
    template <typename Between>
    [[gnu::always_inline]] static Hysteresis::State integrate (Hysteresis::State s, Double2 hPrev, Double2 hMid, Double2 h,
                                        const orvan::tape::LangevinTable& t, Between&& between)
    {
        return Hysteresis::twoHalfSteps (s, hPrev, hMid, h, t, between);
    }
};
