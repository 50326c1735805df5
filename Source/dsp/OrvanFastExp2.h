#pragma once
// 2^x for the per-sample pitch evaluations: a rounded split into integer and
// fraction, a degree-7 polynomial for the fraction and an exponent built from
// bits. Within a few ulp of the exact value for |x| <= 126. The scalar form
// runs the same packed instructions on one lane, so both give identical bits.

#include <emmintrin.h>

namespace orvan
{
inline __m128 fastExp2 (__m128 x)
{
    x = _mm_min_ps (_mm_max_ps (x, _mm_set1_ps (-126.0f)), _mm_set1_ps (126.0f));
    // Adding and removing 1.5 * 2^23 rounds to the nearest integer.
    const __m128 magic = _mm_set1_ps (12582912.0f);
    const __m128 r = _mm_sub_ps (_mm_add_ps (x, magic), magic);
    const __m128 f = _mm_sub_ps (x, r); // -0.5 .. 0.5
    // Taylor series of e^(f ln 2); the first dropped term is below 6e-9.
    // Evaluated in pairs (Estrin) rather than one long chain, since the
    // cross-modulated pitch waits for it every sample.
    // The small part is summed first and 1 added last, which keeps the rounding
    // within about half an ulp.
    auto c = [] (float v) { return _mm_set1_ps (v); };
    const __m128 f2 = _mm_mul_ps (f, f), f4 = _mm_mul_ps (f2, f2);
    const __m128 p23 = _mm_add_ps (c (2.4022651e-01f), _mm_mul_ps (c (5.5504109e-02f), f));
    const __m128 p45 = _mm_add_ps (c (9.6181291e-03f), _mm_mul_ps (c (1.3333558e-03f), f));
    const __m128 p67 = _mm_add_ps (c (1.5403530e-04f), _mm_mul_ps (c (1.5252734e-05f), f));
    const __m128 p47 = _mm_add_ps (p45, _mm_mul_ps (p67, f2));
    const __m128 t = _mm_add_ps (_mm_add_ps (_mm_mul_ps (c (6.9314718e-01f), f), _mm_mul_ps (p23, f2)), _mm_mul_ps (p47, f4));
    const __m128 p = _mm_add_ps (c (1.0f), t);
    const __m128i e = _mm_slli_epi32 (_mm_add_epi32 (_mm_cvttps_epi32 (r), _mm_set1_epi32 (127)), 23);
    return _mm_mul_ps (p, _mm_castsi128_ps (e));
}

inline float fastExp2 (float x)
{
    return _mm_cvtss_f32 (fastExp2 (_mm_set_ss (x)));
}
} // namespace orvan
