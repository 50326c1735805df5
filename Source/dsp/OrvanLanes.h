#pragma once
// Floats processed side by side, one voice per lane, and the moves between
// the voices' own sample arrays and rows of lanes. Lanes do IEEE
// float operations one lane at a time, so a voice in a lane gets the bits it
// would get alone. Code written once for a type T runs on a float (one
// voice) or on lanes (four or eight).

#include "OrvanCpuDispatch.h"
#include "OrvanDspCommon.h"

#include <cmath>

#include <immintrin.h>

namespace orvan::lanes
{
// The wide build's eight lanes; the baseline build runs groups of four.
using Lanes8 = float __attribute__ ((vector_size (32)));
using Lanes4 = float __attribute__ ((vector_size (16)));
template <typename L>
constexpr int widthOf = int (sizeof (L) / sizeof (float));

ORVAN_ALWAYS_INLINE void set (float& v, int, float x) { v = x; }
template <typename L>
ORVAN_ALWAYS_INLINE void set (L& v, int lane, float x) { v[lane] = x; }
ORVAN_ALWAYS_INLINE float get (float v, int) { return v; }
template <typename L>
ORVAN_ALWAYS_INLINE float get (const L& v, int lane) { return v[lane]; }
ORVAN_ALWAYS_INLINE void setMask (bool& m, int, bool on) { m = on; }
template <typename M>
ORVAN_ALWAYS_INLINE void setMask (M& m, int lane, bool on) { m[lane] = on ? -1 : 0; }

// |x| and the phase wrap, in place (lanes of eight are not passed by value
// outside wide code), for one voice or for lanes, with the same results.
ORVAN_ALWAYS_INLINE void makeAbs (float& x) { x = std::fabs (x); }
template <typename L>
ORVAN_ALWAYS_INLINE void makeAbs (L& x)
{
    using Bits = decltype (x < x);
    x = (L) ((Bits) x & 0x7fffffff); // the sign bit cleared, as fabs does
}
ORVAN_ALWAYS_INLINE void wrapPhase (float& y) { y = orvan::wrapPhase (y); }
template <typename L>
ORVAN_ALWAYS_INLINE void wrapPhase (L& y)
{
    using Ints = decltype (y < y);
    const L whole = __builtin_convertvector (__builtin_convertvector (y, Ints), L);
    y = y < 1.0f ? y : (y < 2.0f ? y - 1.0f : y - whole);
}

// Moves W x W tiles: out[c][t * outStep + r] = in[r][t * inStep + c]. From
// W voices' arrays into rows of lanes: in = the arrays, inStep W, out[c] =
// row c of the first tile, outStep W * W; back the other way round.
ORVAN_WIDE_EXACT_TARGET inline void transposeTiles8 (const float* const in[8], int inStep, float* const out[8], int outStep,
                                                     int tiles)
{
    for (int t = 0; t < tiles; ++t)
    {
        __m256 r[8], a[8], b[8];
        for (int k = 0; k < 8; ++k) r[k] = _mm256_loadu_ps (in[k] + t * inStep);
        for (int k = 0; k < 8; k += 2)
        {
            a[k] = _mm256_unpacklo_ps (r[k], r[k + 1]);
            a[k + 1] = _mm256_unpackhi_ps (r[k], r[k + 1]);
        }
        for (int k = 0; k < 8; k += 4)
        {
            b[k] = _mm256_shuffle_ps (a[k], a[k + 2], 0x44);
            b[k + 1] = _mm256_shuffle_ps (a[k], a[k + 2], 0xee);
            b[k + 2] = _mm256_shuffle_ps (a[k + 1], a[k + 3], 0x44);
            b[k + 3] = _mm256_shuffle_ps (a[k + 1], a[k + 3], 0xee);
        }
        for (int k = 0; k < 4; ++k)
        {
            _mm256_storeu_ps (out[k] + t * outStep, _mm256_permute2f128_ps (b[k], b[k + 4], 0x20));
            _mm256_storeu_ps (out[k + 4] + t * outStep, _mm256_permute2f128_ps (b[k], b[k + 4], 0x31));
        }
    }
}

inline void transposeTiles4 (const float* const in[4], int inStep, float* const out[4], int outStep, int tiles)
{
    for (int t = 0; t < tiles; ++t)
    {
        __m128 q[4];
        for (int k = 0; k < 4; ++k) q[k] = _mm_loadu_ps (in[k] + t * inStep);
        _MM_TRANSPOSE4_PS (q[0], q[1], q[2], q[3]);
        for (int k = 0; k < 4; ++k) _mm_storeu_ps (out[k] + t * outStep, q[k]);
    }
}

template <int W>
void transposeTiles (const float* const in[W], int inStep, float* const out[W], int outStep, int tiles)
{
    static_assert (W == 4 || W == 8);
    if constexpr (W == 8)
        transposeTiles8 (in, inStep, out, outStep, tiles);
    else
        transposeTiles4 (in, inStep, out, outStep, tiles);
}

// n samples of W voices' arrays into n rows of lanes, and back.
template <typename L, int W = widthOf<L>>
void toLanes (const float* const voices[W], L* rows, int n)
{
    float* out[W];
    for (int c = 0; c < W; ++c) out[c] = reinterpret_cast<float*> (rows + c);
    transposeTiles<W> (voices, W, out, W * W, (n + W - 1) / W);
}

template <typename L, int W = widthOf<L>>
void fromLanes (const L* rows, float* const voices[W], int n)
{
    const float* in[W];
    for (int r = 0; r < W; ++r) in[r] = reinterpret_cast<const float*> (rows + r);
    transposeTiles<W> (in, W * W, voices, W, (n + W - 1) / W);
}
} // namespace orvan::lanes
