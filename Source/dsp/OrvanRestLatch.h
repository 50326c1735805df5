#pragma once
// When an effect may stop computing: its input is silent, its smoothers have
// settled and every value of its state has decayed below quietLevel, so
// whatever it would still put out lies below -180 dB. The state is measured,
// not timed, because a long echo or reverb tail has no fixed length.

#include <algorithm>
#include <cmath>
#include <emmintrin.h>

namespace orvan
{
inline constexpr float quietLevel = 1e-10f;

// The largest magnitude of x - y (NaN ignored), four lanes at a time; y may
// be null, for the largest magnitude in x.
inline float peakOfDifference (const float* x, const float* y, int n)
{
    const __m128 magnitude = _mm_castsi128_ps (_mm_set1_epi32 (0x7fffffff));
    __m128 lanes = _mm_setzero_ps();
    int i = 0;
    if (y == nullptr)
        for (; i + 4 <= n; i += 4)
            lanes = _mm_max_ps (_mm_and_ps (_mm_loadu_ps (x + i), magnitude), lanes);
    else
        for (; i + 4 <= n; i += 4)
            lanes = _mm_max_ps (_mm_and_ps (_mm_sub_ps (_mm_loadu_ps (x + i), _mm_loadu_ps (y + i)), magnitude), lanes);
    alignas (16) float part[4];
    _mm_store_ps (part, lanes);
    float m = 0.0f;
    for (float v : part)
        m = std::max (m, v);
    for (; i < n; ++i)
        m = std::max (m, std::fabs (y == nullptr ? x[i] : x[i] - y[i]));
    return m;
}

// The largest magnitude in x (NaN ignored).
inline float peakOf (const float* x, int n) { return peakOfDifference (x, nullptr, n); }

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
