#pragma once
// When an effect may stop computing: its input is silent, its smoothers have
// settled and every value of its state has decayed below quietLevel, so
// whatever it would still put out lies below -180 dB. The state is measured,
// not timed, because a long echo or reverb tail has no fixed length.

#include <algorithm>
#include <cmath>

namespace orvan
{
inline constexpr float quietLevel = 1e-10f;

inline float peakOf (const float* x, int n)
{
    float m = 0.0f;
    for (int i = 0; i < n; ++i)
        m = std::max (m, std::fabs (x[i]));
    return m;
}

class RestLatch
{
public:
    // Whether the block may skip this call. idleInput: input below quietLevel
    // and every smoother at its fixed point. statePeak() measures the whole
    // state; it runs only once the outputs have gone quiet, and then at most
    // every scanInterval calls until the state is quiet too.
    template <typename StatePeak>
    bool mayRest (bool idleInput, StatePeak&& statePeak)
    {
        if (! idleInput)
        {
            resting = false;
            return false;
        }
        if (resting)
            return true;
        if (lastOutputPeak >= quietLevel || scanWait-- > 0)
            return false;
        scanWait = scanInterval;
        resting = statePeak() < quietLevel;
        return resting;
    }

    // After a call that ran: the loudest output sample it wrote.
    void ran (float outputPeak) { lastOutputPeak = outputPeak; }

    void clear() { *this = {}; }

private:
    static constexpr int scanInterval = 16;
    bool resting = false;
    int scanWait = 0;
    float lastOutputPeak = 1.0f;
};
} // namespace orvan
