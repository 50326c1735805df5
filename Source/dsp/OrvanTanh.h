#pragma once
// Single-precision tanh without branches or library calls, so a loop over a
// chunk of samples compiles to vector code: x P(x^2) / Q(x^2), a rational fit
// of degree 4 over 4 in x^2 on |x| <= 9.1 (beyond which tanh is 1 in float).
// Within 7 ulp (4e-7) of the exact value everywhere and never above 1 in
// magnitude; exact for |x| below 2^-12. The clamps work on the bit patterns:
// a float min/max makes the compiler branch instead of vectorising.

#include <cstdint>
#include <cstring>

namespace orvan
{
inline int32_t floatBits (float f)
{
    int32_t b;
    std::memcpy (&b, &f, sizeof b);
    return b;
}

inline float bitsFloat (int32_t b)
{
    float f;
    std::memcpy (&f, &b, sizeof f);
    return f;
}

// min for non-negative ints, without a compare; positive floats order like their bits.
inline int32_t minBits (int32_t a, int32_t b)
{
    const int32_t d = a - b;
    return b + (d & (d >> 31));
}

inline float tanhVec (float v)
{
    constexpr int32_t limitBits = 0x4111999a; // 9.1f; also takes NaN to 9.1
    constexpr int32_t oneBits = 0x3f800000;
    const int32_t bits = floatBits (v);
    const float x = bitsFloat (minBits (bits & 0x7fffffff, limitBits));
    const float z = x * x;
    const float p = 1.0f + z * (1.3377500650e-01f + z * (3.4912915369e-03f + z * (2.0534112892e-05f + z * 1.3242893033e-08f)));
    const float q = 1.0f + z * (4.6710820922e-01f + z * (2.5860918395e-02f + z * (3.2784228984e-04f + z * 7.7324765757e-07f)));
    return bitsFloat (minBits (floatBits (x * p / q), oneBits) | (bits & int32_t (0x80000000)));
}
} // namespace orvan
