#pragma once
// Lagrange4 for a run of delays at once: the weights of a whole chunk are
// computed in one loop that compiles to vector code, then each read takes its
// five taps as one contiguous run. For delays d with 1.5 <= d < maxOffset - 1.5
// the result is bit-identical to Lagrange4::at (d).read (...); outside that
// range the taps are kept within [0, maxOffset] as a block rather than each.
//
// The line is a power-of-two ring followed by a guard of four samples that
// mirror its first four (GuardedRing keeps it so), so a run never wraps.

#include "OrvanDspCommon.h"

namespace orvan
{
template <int Size>
struct GuardedRing
{
    static_assert ((Size & (Size - 1)) == 0, "ring size must be a power of two");
    static constexpr int mask = Size - 1;
    static constexpr int guard = 4;

    float data[Size + guard] {};

    void clear() { std::fill (std::begin (data), std::end (data), 0.0f); }

    void put (int position, float v)
    {
        const int p = position & mask;
        data[p] = v;
        if (p < guard)
            data[Size + p] = v;
    }
};

template <int N>
struct Lagrange4Chunk
{
    int32_t offset[N];
    float h0[N], h1[N], h2[N], h3[N], h4[N];

    void weigh (const float* delay, int n, int maxOffset)
    {
        constexpr float o = 1.499995f;
        for (int j = 0; j < n; ++j)
        {
            const float d = delay[j];
            // d - o > 0 here, so truncation is the floor.
            const int32_t i = int32_t (d - o);
            const float f = d - float (i);
            const float f1 = f - 1.0f, f2 = f - 2.0f, f3 = f - 3.0f, f4 = f - 4.0f;
            offset[j] = clampTo (i, 0, maxOffset - 4);
            h0[j] = f1 * f2 * f3 * f4 * (1.0f / 24.0f);
            h1[j] = -f * f2 * f3 * f4 * (1.0f / 6.0f);
            h2[j] = f * f1 * f3 * f4 * 0.25f;
            h3[j] = -f * f1 * f2 * f4 * (1.0f / 6.0f);
            h4[j] = f * f1 * f2 * f3 * (1.0f / 24.0f);
        }
    }

    // newest: position of the newest sample as seen by read j.
    template <int Size>
    float read (int j, const GuardedRing<Size>& line, int newest) const
    {
        const float* t = line.data + ((newest - offset[j] - 4) & GuardedRing<Size>::mask);
        float acc = 0.0f;
        acc += t[4] * h0[j];
        acc += t[3] * h1[j];
        acc += t[2] * h2[j];
        acc += t[1] * h3[j];
        acc += t[0] * h4[j];
        return acc;
    }
};
} // namespace orvan
