#pragma once
// Shared ground for every DSP block: the block contract and the few
// numeric idioms all blocks use the same way.

#ifndef FAUSTFLOAT
#define FAUSTFLOAT float
#endif

#include <faust/dsp/dsp.h>
#include <faust/gui/UI.h>
#include <faust/gui/meta.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>

namespace orvan
{
// Every block derives its constants from a rate kept inside 1..192000.
inline float clampSampleRate (int sampleRate)
{
    return float (std::min (192000, std::max (1, sampleRate)));
}

// Gain of the shared control smoother s <- (1 - g) s + g v. Below 44.1 Hz the
// plain 44.1/SR would overshoot and diverge; there it simply follows at once.
inline float controlSmoothingGain (float sampleRate)
{
    return std::min (44.1f / sampleRate, 1.0f);
}

template <typename T>
inline T clampTo (T v, T lo, T hi) { return std::min (hi, std::max (lo, v)); }

// 32-bit linear congruential noise, scaled to -1..1 by 2^-31 of its signed value.
struct Lcg
{
    int32_t x = 0;
    int32_t step() { x = int32_t (1103515245u * uint32_t (x) + 12345u); return x; }
    float next() { return float (step()) * 4.656612873077393e-10f; }
};

// Fourth-order Lagrange fractional read: taps at integer offsets i..i+4
// behind the write position, weighted by h[k]. Offsets are clamped to
// [0, maxOffset] by the caller's line.
struct Lagrange4
{
    int i = 0;
    float h[5] {};

    static Lagrange4 at (float delay)
    {
        constexpr float o = 1.499995f;
        Lagrange4 t;
        const float dm = delay - o;
        t.i = int (dm);
        const float f = delay - std::floor (dm);
        const float f1 = f - 1.0f, f2 = f - 2.0f, f3 = f - 3.0f, f4 = f - 4.0f;
        t.h[0] = f1 * f2 * f3 * f4 * (1.0f / 24.0f);
        t.h[1] = -f * f2 * f3 * f4 * (1.0f / 6.0f);
        t.h[2] = f * f1 * f3 * f4 * 0.25f;
        t.h[3] = -f * f1 * f2 * f4 * (1.0f / 6.0f);
        t.h[4] = f * f1 * f2 * f3 * (1.0f / 24.0f);
        return t;
    }

    // line: ring buffer of power-of-two size (mask = size - 1); write: index of the newest sample.
    float read (const float* line, int mask, int write, int maxOffset) const
    {
        float acc = 0.0f;
        for (int k = 0; k < 5; ++k)
        {
            const int off = clampTo (i + k, 0, maxOffset);
            acc += line[(write - off) & mask] * h[k];
        }
        return acc;
    }
};

// The compile-options string every block reports in its metadata.
inline std::string compileOptions (const char* className, const char* processName)
{
    return std::string ("-lang cpp -i -fpga-mem-th 4 -ct 1 -cn ") + className + " -pn " + processName
         + " -es 1 -mcd 16 -mdd 1024 -mdy 33 -single -ftz 0 -vec -lv 1 -vs 32";
}
} // namespace orvan
