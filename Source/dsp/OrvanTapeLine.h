#pragma once
// The tape loop of both channels: frames of (left, right) in one ring, so a
// head reads both channels with the same loads. The write saturates (tanh);
// heads read with the fourth-order Lagrange interpolation.

#include "OrvanDspCommon.h"
#include "OrvanLagrangeRead.h"
#include "OrvanTapeHysteresis.h"

#include <xmmintrin.h>

namespace orvan::tape
{
using Float4 = float __attribute__ ((vector_size (16)));

// tanh for both lanes, about 1e-9 relative: the series below 0.25, 1 - 2/(e^2y + 1) above.
[[gnu::always_inline]] inline Double2 saturate (Double2 y)
{
    const Double2 sign = _mm_and_pd (splat (-0.0), y);
    const Double2 a = _mm_min_pd (_mm_andnot_pd (splat (-0.0), y), splat (20.0));
    const Double2 a2 = a * a;
    const Double2 series = a + a * a2 * (-1.0 / 3.0 + a2 * (2.0 / 15.0 + a2 * (-17.0 / 315.0 + a2 * (62.0 / 2835.0))));
    // Quiet writes need only the series (the branch follows the signal level).
    if (bothLanes (a < 0.25))
        return _mm_or_pd (series, sign);

    // e^x = 2^k e^r with |r| <= ln2/2; the rounded k sits in the low bits of t.
    const Double2 x = a + a;
    const Double2 t = x * 1.4426950408889634 + 6755399441055744.0;
    const Double2 k = t - 6755399441055744.0;
    const Double2 r = (x - k * 6.93147180369123816490e-01) - k * 1.90821492927058770002e-10;
    const Double2 r2 = r * r, r4 = r2 * r2;
    const Double2 er = ((1.0 + r) + r2 * (1.0 / 2 + r * (1.0 / 6)))
                     + r4 * ((1.0 / 24 + r * (1.0 / 120)) + r2 * (1.0 / 720 + r * (1.0 / 5040)) + r4 * (1.0 / 40320));
    const __m128i scale = _mm_slli_epi64 (_mm_add_epi64 (_mm_castpd_si128 (t), _mm_set1_epi64x (1023)), 52);
    const Double2 e = er * _mm_castsi128_pd (scale);
    const Double2 exponential = 1.0 - 2.0 / (e + 1.0);

    return _mm_or_pd (select (a < 0.25, series, exponential), sign);
}

// One head's read for one sample: the Lagrange weights paired per channel, nearest tap first in time order.
struct HeadRead
{
    int offset = 0; // integer part of the read, in frames behind the write
    Float4 w[3];    // (h4, h4, h3, h3), (h2, h2, h1, h1), (h0, h0, 0, 0)

    // The fourth-order Lagrange read of Lagrange4::at for three delays at once.
    // The split into whole and fraction is done in double: a delay of a few
    // seconds in float would move in steps of 1/64 sample (1/16 at 192 kHz).
    // With delays in [1, maxOffset - 4] the taps i..i+4 never need the per-tap clamp.
    [[gnu::always_inline]] static void at (double d0, double d1, double d2, int maxOffset, HeadRead* heads)
    {
        auto split = [] (Double2 delay, __m128i& whole) __attribute__ ((always_inline)) {
            const Double2 dm = delay - 1.499995;
            whole = _mm_cvttpd_epi32 (dm);
            const Double2 truncated = _mm_cvtepi32_pd (whole);
            return _mm_cvtpd_ps (delay - (truncated - _mm_and_pd ((Double2) (dm < truncated), splat (1.0))));
        };
        __m128i wholeA, wholeB;
        const Float4 fA = split (Double2 { d0, d1 }, wholeA);
        const Float4 fB = split (Double2 { d2, d2 }, wholeB);
        const Float4 f = _mm_movelh_ps (fA, fB); // lanes: head 1, 2, 3, 3
        alignas (16) int offsets[4];
        _mm_store_si128 ((__m128i*) offsets, _mm_unpacklo_epi64 (wholeA, wholeB));

        Float4 h0, h1, h2, h3, h4;
        lagrange4Weights (f, h0, h1, h2, h3, h4);
        const Float4 h0z = _mm_unpacklo_ps (h0, Float4 {}); // (h0[0], 0, h0[1], 0)
        const Float4 h0zHigh = _mm_unpackhi_ps (h0, Float4 {});

        heads[0].w[0] = _mm_shuffle_ps (h4, h3, _MM_SHUFFLE (0, 0, 0, 0));
        heads[0].w[1] = _mm_shuffle_ps (h2, h1, _MM_SHUFFLE (0, 0, 0, 0));
        heads[0].w[2] = _mm_shuffle_ps (h0z, h0z, _MM_SHUFFLE (1, 1, 0, 0));
        heads[1].w[0] = _mm_shuffle_ps (h4, h3, _MM_SHUFFLE (1, 1, 1, 1));
        heads[1].w[1] = _mm_shuffle_ps (h2, h1, _MM_SHUFFLE (1, 1, 1, 1));
        heads[1].w[2] = _mm_shuffle_ps (h0z, h0z, _MM_SHUFFLE (3, 3, 2, 2));
        heads[2].w[0] = _mm_shuffle_ps (h4, h3, _MM_SHUFFLE (2, 2, 2, 2));
        heads[2].w[1] = _mm_shuffle_ps (h2, h1, _MM_SHUFFLE (2, 2, 2, 2));
        heads[2].w[2] = _mm_shuffle_ps (h0zHigh, h0zHigh, _MM_SHUFFLE (1, 1, 0, 0));
        for (int k = 0; k < 3; ++k)
            heads[k].offset = clampTo (offsets[k], 0, maxOffset - 4);
    }
};

template <int sizeLog2>
struct StereoTapeLine
{
    static constexpr int size = 1 << sizeLog2;
    static constexpr int mask = size - 1;
    static constexpr int mirror = 8; // frames copied past the end, so every read is contiguous

    float frames[2 * (size + mirror)];

    void clear() { std::fill (std::begin (frames), std::end (frames), 0.0f); }

    [[gnu::always_inline]] void write (int pos, Double2 v)
    {
        const Float4 f = _mm_cvtpd_ps (v);
        _mm_storel_pi ((__m64*) (frames + 2 * pos), f);
        if (pos < mirror)
            _mm_storel_pi ((__m64*) (frames + 2 * (pos + size)), f);
    }

    // Both channels of one head, still spread over the four lanes; fold() adds the halves.
    [[gnu::always_inline]] Float4 read (int writePos, const HeadRead& h) const
    {
        const float* p = frames + 2 * ((writePos - h.offset - 4) & mask);
        return _mm_loadu_ps (p) * h.w[0] + _mm_loadu_ps (p + 4) * h.w[1] + _mm_loadu_ps (p + 8) * h.w[2];
    }

    static Double2 fold (Float4 v) { return _mm_cvtps_pd (v + _mm_movehl_ps (v, v)); }
};
} // namespace orvan::tape
