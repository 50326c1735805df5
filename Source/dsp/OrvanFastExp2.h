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
    __m128 p = _mm_set1_ps (1.5252734e-05f);
    p = _mm_add_ps (_mm_mul_ps (p, f), _mm_set1_ps (1.5403530e-04f));
    p = _mm_add_ps (_mm_mul_ps (p, f), _mm_set1_ps (1.3333558e-03f));
    p = _mm_add_ps (_mm_mul_ps (p, f), _mm_set1_ps (9.6181291e-03f));
    p = _mm_add_ps (_mm_mul_ps (p, f), _mm_set1_ps (5.5504109e-02f));
    p = _mm_add_ps (_mm_mul_ps (p, f), _mm_set1_ps (2.4022651e-01f));
    p = _mm_add_ps (_mm_mul_ps (p, f), _mm_set1_ps (6.9314718e-01f));
    p = _mm_add_ps (_mm_mul_ps (p, f), _mm_set1_ps (1.0f));
    const __m128i e = _mm_slli_epi32 (_mm_add_epi32 (_mm_cvttps_epi32 (r), _mm_set1_epi32 (127)), 23);
    return _mm_mul_ps (p, _mm_castsi128_ps (e));
}

inline float fastExp2 (float x)
{
    return _mm_cvtss_f32 (fastExp2 (_mm_set_ss (x)));
}
} // namespace orvan
