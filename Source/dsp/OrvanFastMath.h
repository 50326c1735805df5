#pragma once
// Float-accurate (a few ulp) replacements for the transcendental functions a
// per-sample loop needs. Branch-free and always inlined, so loops over arrays
// of them vectorise, also inside the wide-target functions.

#include "OrvanCpuDispatch.h"

#include <cstdint>
#include <cmath>
#include <cstring>
#include <type_traits>
#include <emmintrin.h>

namespace orvan::fast
{
ORVAN_ALWAYS_INLINE float bitsToFloat (int32_t i) { float f; std::memcpy (&f, &i, 4); return f; }
ORVAN_ALWAYS_INLINE int32_t floatToBits (float f) { int32_t i; std::memcpy (&i, &f, 4); return i; }

// c ? a : b as a bit blend. Both sides are always computed, which keeps the
// compiler from sinking a division into a branch it then cannot vectorise.
ORVAN_ALWAYS_INLINE float blend (bool c, float a, float b)
{
    const int32_t m = -int32_t (c);
    return bitsToFloat ((floatToBits (a) & m) | (floatToBits (b) & ~m));
}

ORVAN_ALWAYS_INLINE float min (float a, float b) { return blend (b < a, b, a); }
ORVAN_ALWAYS_INLINE float max (float a, float b) { return blend (b > a, b, a); }
ORVAN_ALWAYS_INLINE float clamp (float x, float lo, float hi) { return min (max (x, lo), hi); }

// min for non-negative ints, without a compare; positive floats order like their bits.
// In place, for an int or for lanes of ints (lanes of eight are not passed by value outside wide code).
template <typename Bits>
ORVAN_ALWAYS_INLINE void minBits (Bits& a, int32_t b)
{
    const Bits d = a - b;
    a = b + (d & (d >> 31));
}

// 2^x for x in [-126, 126]; outside that range the result is garbage, so
// callers that cannot bound x use exp2 below.
ORVAN_ALWAYS_INLINE float exp2InRange (float x)
{
    // Adding and removing 1.5 * 2^23 rounds to the nearest integer.
    const float n = (x + 12582912.0f) - 12582912.0f;
    const float f = x - n; // -0.5 .. 0.5
    float p = 1.535336188319500e-4f;
    p = p * f + 1.339887440266574e-3f;
    p = p * f + 9.618437357674640e-3f;
    p = p * f + 5.550332471162809e-2f;
    p = p * f + 2.402264791363012e-1f;
    p = p * f + 6.931472028550421e-1f;
    p = p * f + 1.0f;
    return p * bitsToFloat ((int32_t (n) + 127) << 23);
}

// 2^x, saturating outside [-126, 126].
ORVAN_ALWAYS_INLINE float exp2 (float x) { return exp2InRange (clamp (x, -126.0f, 126.0f)); }

// max (x, floor) and min (max (x, lo), hi) on rows of lanes, by the packed
// instructions' rule (the second operand where either is NaN). Rows of four
// take the instructions themselves, which the baseline build has no blend for.
template <typename L>
ORVAN_ALWAYS_INLINE void raiseLanes (L& x, const L& floor)
{
    if constexpr (sizeof (L) == sizeof (__m128))
        x = (L) _mm_max_ps ((__m128) x, (__m128) floor);
    else
        x = x > floor ? x : floor;
}
template <typename L>
ORVAN_ALWAYS_INLINE void clampLanes (L& x, const L& lo, const L& hi)
{
    raiseLanes (x, lo);
    if constexpr (sizeof (L) == sizeof (__m128))
        x = (L) _mm_min_ps ((__m128) x, (__m128) hi);
    else
        x = x < hi ? x : hi;
}

// 2^x for the oscillators' per-sample pitch, a row of lanes at once, saturating
// outside [-126, 126]. The Taylor series of e^(f ln 2) (first dropped term
// below 6e-9), evaluated in pairs (Estrin) rather than one long chain, since
// the cross-modulated pitch waits for it every sample; the small part is
// summed first and 1 added last, which keeps the rounding within about half
// an ulp. Its rounding differs from exp2's and the stored sound of both
// voices depends on each, so the two series stay apart.
// In place, as rows of eight lanes only live inside the wide build. A
// lane-wise operation with a scalar rounds as with that scalar in each lane.
template <typename L>
ORVAN_ALWAYS_INLINE void pitchExp2InPlace (L& x)
{
    using Ints = decltype (x < x);
    const L zero {}, low = zero - 126.0f, high = zero + 126.0f, magic = zero + 12582912.0f;
    clampLanes (x, low, high);
    const L r = (x + magic) - magic;
    const L f = x - r; // -0.5 .. 0.5
    const L f2 = f * f, f4 = f2 * f2;
    const L p23 = 2.4022651e-01f + 5.5504109e-02f * f;
    const L p45 = 9.6181291e-03f + 1.3333558e-03f * f;
    const L p67 = 1.5403530e-04f + 1.5252734e-05f * f;
    const L p47 = p45 + p67 * f2;
    const L t = (6.9314718e-01f * f + p23 * f2) + p47 * f4;
    const L p = 1.0f + t;
    const Ints e = (__builtin_convertvector (r, Ints) + 127) << 23;
    x = p * (L) e;
}
ORVAN_ALWAYS_INLINE __m128 pitchExp2 (__m128 x)
{
    pitchExp2InPlace (x);
    return x;
}

// The same on one lane, so scalar and packed callers get identical bits.
ORVAN_ALWAYS_INLINE float pitchExp2 (float x) { return _mm_cvtss_f32 (pitchExp2 (_mm_set_ss (x))); }

// ln(x) for x > 0 (a denormal reads as its exponent field, about -88).
ORVAN_ALWAYS_INLINE float log (float x)
{
    const int32_t bits = floatToBits (x);
    int32_t e = ((bits >> 23) & 0xff) - 127;
    float m = bitsToFloat ((bits & 0x007fffff) | 0x3f800000); // 1 .. 2
    // Centre the mantissa on 1 (sqrt(0.5) .. sqrt(2)) so the series converges fast.
    const bool big = m > 1.41421356f;
    m = blend (big, m * 0.5f, m);
    e += int32_t (big);
    const float z = m - 1.0f;
    const float zz = z * z;
    float p = 7.0376836292e-2f;
    p = p * z - 1.1514610310e-1f;
    p = p * z + 1.1676998740e-1f;
    p = p * z - 1.2420140846e-1f;
    p = p * z + 1.4249322787e-1f;
    p = p * z - 1.6668057665e-1f;
    p = p * z + 2.0000714765e-1f;
    p = p * z - 2.4999993993e-1f;
    p = p * z + 3.3333331174e-1f;
    const float fe = float (e);
    float y = z * zz * p;
    y += fe * -2.12194440e-4f;
    y += -0.5f * zz;
    return z + y + fe * 0.693359375f;
}

// x^1.04 for finite x >= 0, written as x * 2^(0.04 log2 x) so the rounding of
// the logarithm hardly reaches the result. At 0 the logarithm is merely
// very negative, and the product is 0.
ORVAN_ALWAYS_INLINE float pow104 (float x)
{
    return x * exp2InRange (0.057707802f * log (x)); // 0.04 / ln 2
}

// tanh from 2^x: an odd series below 0.625, 1 - 2 / (e^(2|x|) + 1) above.
ORVAN_ALWAYS_INLINE float tanh (float x)
{
    const float ax = std::fabs (x);
    // Small arguments: odd polynomial (no cancellation near 0).
    const float z = x * x;
    float p = -5.70498872745e-3f;
    p = p * z + 2.06390887954e-2f;
    p = p * z - 5.37397155531e-2f;
    p = p * z + 1.33314422036e-1f;
    p = p * z - 3.33332819422e-1f;
    const float small = p * z * x + x;
    // Large arguments: 1 - 2 / (e^(2|x|) + 1); from |x| = 10 on that rounds to 1.
    const float a = min (ax, 10.0f);
    const float big = 1.0f - 2.0f / (exp2InRange (2.8853900818f * a) + 1.0f);
    const float sbig = bitsToFloat (floatToBits (big) | (floatToBits (x) & int32_t (0x80000000u)));
    return blend (ax < 0.625f, small, sbig);
}

// tanh as x P(x^2) / Q(x^2), a rational fit of degree 4 over 4 in x^2 on
// |x| <= 9.1 (beyond which tanh is 1 in float). Within 7 ulp (4e-7) of the
// exact value everywhere and never above 1 in magnitude; exact for |x| below
// 2^-12. The clamps work on the bit patterns: a float min/max makes the
// compiler branch instead of vectorising. Cheaper than tanh above and used by
// the chorus and ensemble; each tanh's rounding is part of the stored sound of
// the blocks that use it.
// In place, for a float or for lanes (with the same bits in each lane).
template <typename T>
ORVAN_ALWAYS_INLINE void tanhRationalInPlace (T& v)
{
    constexpr int32_t limitBits = 0x4111999a; // 9.1f; also takes NaN to 9.1
    constexpr int32_t oneBits = 0x3f800000;
    using Bits = std::conditional_t<std::is_same_v<T, float>, int32_t, decltype (v < v)>;
    Bits bits, magnitude;
    std::memcpy (&bits, &v, sizeof v);
    magnitude = bits & 0x7fffffff;
    minBits (magnitude, limitBits);
    T x;
    std::memcpy (&x, &magnitude, sizeof x);
    const T z = x * x;
    const T p = 1.0f + z * (1.3377500650e-01f + z * (3.4912915369e-03f + z * (2.0534112892e-05f + z * 1.3242893033e-08f)));
    const T q = 1.0f + z * (4.6710820922e-01f + z * (2.5860918395e-02f + z * (3.2784228984e-04f + z * 7.7324765757e-07f)));
    const T y = x * p / q;
    Bits result;
    std::memcpy (&result, &y, sizeof y);
    minBits (result, oneBits);
    result |= bits & int32_t (0x80000000);
    std::memcpy (&v, &result, sizeof v);
}

ORVAN_ALWAYS_INLINE float tanhRational (float v)
{
    tanhRationalInPlace (v);
    return v;
}

// sin(2 pi t) for a phase t in turns, |t| < 2^22. The quarter-turn folds are
// exact in float, so the series only ever sees |2 pi x| <= pi/2, where its
// first omitted term is below 1e-9.
ORVAN_ALWAYS_INLINE float sinTurns (float t)
{
    float x = t - ((t + 12582912.0f) - 12582912.0f); // -0.5 .. 0.5
    x = blend (x > 0.25f, 0.5f - x, x);
    x = blend (x < -0.25f, -0.5f - x, x);
    const float w = 6.28318530718f * x;
    const float ww = w * w;
    float p = 1.6059043837e-10f;   // 1/13!
    p = p * ww - 2.5052108385e-8f; // 1/11!
    p = p * ww + 2.7557319224e-6f;
    p = p * ww - 1.9841269841e-4f;
    p = p * ww + 8.3333333333e-3f;
    p = p * ww - 1.6666666667e-1f;
    return p * ww * w + w;
}

// tan(x) for x in [0, 0.5 pi).
ORVAN_ALWAYS_INLINE float tanHalfPi (float x)
{
    // Reduce to |z| <= pi/4 around 0 or pi/2; near pi/2 tan = -1 / tan(z).
    const bool upper = x > 0.785398163f;
    const float y = blend (upper, 2.0f, 0.0f);
    const float z = ((x - y * 0.78515625f) - y * 2.4187564849853515625e-4f) - y * 3.77489497744594108e-8f;
    const float zz = z * z;
    float p = 9.38540185543e-3f;
    p = p * zz + 3.11992232697e-3f;
    p = p * zz + 2.44301354525e-2f;
    p = p * zz + 5.34112807005e-2f;
    p = p * zz + 1.33387994085e-1f;
    p = p * zz + 3.33331568548e-1f;
    const float t = p * zz * z + z;
    return blend (upper, -1.0f / t, t);
}
} // namespace orvan::fast
