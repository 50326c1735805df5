#pragma once
// Single-precision tanh without branches or library calls, so a loop over a
// chunk of samples compiles to vector code. Within 2 ulp of the exact value
// over the whole float range. The selects are done on the bit patterns: a
// float compare-and-select keeps the compiler from vectorising the loop.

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

inline float tanhVec (float x)
{
    const int32_t bits = floatBits (x);
    // |x| limited to 10 (tanh is 1 in float from 9.01 on); ordering positive
    // floats by their bits also maps NaN to 10.
    const int32_t over = (bits & 0x7fffffff) - 0x41200000;
    const int32_t absBits = 0x41200000 + (over & (over >> 31));
    const float ax = bitsFloat (absBits);

    // Small arguments: odd polynomial, no cancellation.
    const float z = ax * ax;
    const float small = ax + ax * z * (-3.333328522e-01f + z * (1.333151267e-01f + z * (-5.374465790e-02f + z * (2.065312452e-02f + z * -5.718962561e-03f))));

    // Larger ones: 1 - 2 / (e^(2|x|) + 1), with e^y = 2^n * e^r, |r| <= ln2 / 2.
    const float y = 2.0f * ax;
    const int32_t n = int32_t (y * 1.442695041f + 0.5f);
    const float fn = float (n);
    const float r = (y - fn * 0.693359375f) + fn * 2.12194440e-4f; // ln 2 split so n * hi is exact
    const float er = 1.0f + r * (1.0f + r * (0.5f + r * (1.6666667e-1f + r * (4.1666668e-2f + r * (8.3333338e-3f + r * 1.3888889e-3f)))));
    const float large = 1.0f - 2.0f / (er * bitsFloat ((n + 127) << 23) + 1.0f);

    const int32_t useSmall = -int32_t (absBits < int32_t (0x3f200000)); // |x| < 0.625
    const int32_t t = (floatBits (small) & useSmall) | (floatBits (large) & ~useSmall);
    return bitsFloat (t | (bits & int32_t (0x80000000)));
}
} // namespace orvan
