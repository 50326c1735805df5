#pragma once
// Tape echo for 88.2 kHz and above: one integration step of the hysteresis
// per sample is fine enough there and halves its cost.

#include "OrvanTapeEchoBlock.h"

class OrvanNebulaTape96DSP : public orvan::TapeEchoBlock<OrvanNebulaTape96DSP>
{
public:
    static constexpr const char* className = "OrvanNebulaTape96DSP";
    static constexpr const char* processName = "nebulaTape96";

    using Hysteresis = orvan::tape::TapeHysteresis;
    using Double2 = orvan::tape::Double2;

    // `between` is other work, run between the slope evaluations.
    template <typename Between>
    [[gnu::always_inline]] static Hysteresis::State integrate (Hysteresis::State s, Double2 hPrev, Double2 hMid, Double2 h,
                                        const orvan::tape::LangevinTable& t, Between&& between)
    {
        return Hysteresis::singleStep (s, hPrev, hMid, h, t, between);
    }
};
