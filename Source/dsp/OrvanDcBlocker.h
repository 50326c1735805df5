#pragma once
// Keeps DC and sub-audio swings (a pulse's offset, its slow width
// modulation) out of the summed voices, so the effects and the output never
// carry them: a fourth-order Butterworth high-pass at 10 Hz, 0.02 dB down at
// 20 Hz and flat above, 25 dB down at 5 Hz and 56 dB at 2 Hz. Two
// trapezoidal state-variable sections in double precision, which stay exact
// this far below the sample rate.

#include "OrvanRestLatch.h"

#include <algorithm>
#include <cmath>

namespace orvan
{
class DcBlocker
{
public:
    static constexpr double cornerHz = 10.0;

    void setSampleRate (double sampleRate)
    {
        const double sr = std::clamp (sampleRate, 1.0, 192000.0);
        g = std::tan (M_PI * std::min (cornerHz, 0.45 * sr) / sr);
        for (int s = 0; s < sections; ++s)
            norm[s] = 1.0 / (1.0 + damping[s] * g + g * g);
        clear();
    }

    void clear()
    {
        for (auto& section : state)
            section = {};
    }

    void process (float* l, float* r, int n)
    {
        // Silence into a settled filter is silence out. A state this small
        // could only ever add less than 1e-20 to the output.
        if (peakOf (l, n) == 0.0f && peakOf (r, n) == 0.0f && isSettled())
        {
            clear();
            return;
        }
        run (l, r, n);
    }

    // A state this small could only ever add less than 1e-20 to the output.
    bool isSettled() const
    {
        for (auto& section : state)
            for (int c = 0; c < 2; ++c)
                if (std::abs (section.s1[c]) >= settledLevel || std::abs (section.s2[c]) >= settledLevel)
                    return false;
        return true;
    }

private:
    static constexpr int sections = 2;
    // 1/Q of the two pole pairs of the fourth-order Butterworth
    static constexpr double damping[sections] = { 1.8477590650225735, 0.7653668647301796 };

    static constexpr double settledLevel = 1e-20;

    using Pair = double __attribute__ ((vector_size (16))); // lane 0 left, lane 1 right

    // Both channels of a section in one pair of lanes.
    struct Section
    {
        Pair s1 {}, s2 {};
    };

    // The channels run side by side, so the recurrence's latency is paid once.
    void run (float* l, float* r, int n)
    {
        Section st[sections];
        std::copy (state, state + sections, st);
        for (int i = 0; i < n; ++i)
        {
            Pair v { l[i], r[i] };
            for (int s = 0; s < sections; ++s)
            {
                const Pair hp = (v - (damping[s] + g) * st[s].s1 - st[s].s2) * norm[s];
                const Pair v1 = g * hp, bp = v1 + st[s].s1;
                st[s].s1 = bp + v1;
                st[s].s2 += 2.0 * g * bp;
                v = hp;
            }
            l[i] = float (v[0]);
            r[i] = float (v[1]);
        }
        std::copy (st, st + sections, state);
    }

    double g = 0, norm[sections] {};
    Section state[sections];
};
} // namespace orvan
