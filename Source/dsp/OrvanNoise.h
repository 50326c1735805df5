#pragma once
// The one noise generator every block draws from: 32-bit linear congruential
// steps x -> 1103515245 x + 12345 (wrapping), read as signed values scaled by
// 2^-31 to -1..1. The voices read the same sequence one addition later,
// x -> 1103515245 (x + 12345), and jump a run of those steps at once: n steps
// of either form are one affine map.

#include <cstdint>

namespace orvan
{
namespace lcg
{
constexpr uint32_t multiplier = 1103515245u;
constexpr uint32_t increment = 12345u;
constexpr float unitScale = 4.656612873077393e-10f; // 2^-31

constexpr float toUnit (uint32_t x) { return float (int32_t (x)) * unitScale; }
constexpr uint32_t step (uint32_t x) { return multiplier * x + increment; }
constexpr uint32_t stepAfterIncrement (uint32_t x) { return multiplier * (x + increment); }
} // namespace lcg

struct Lcg
{
    int32_t x = 0;
    int32_t step() { x = int32_t (lcg::step (uint32_t (x))); return x; }
    float next() { return float (step()) * lcg::unitScale; }
};

// x -> a x + b (mod 2^32): n steps of stepAfterIncrement at once.
struct LcgJump
{
    uint32_t a = 1u, b = 0u;

    static constexpr LcgJump steps (int n)
    {
        LcgJump f;
        for (int i = 0; i < n; ++i)
            f = f.thenStep();
        return f;
    }

    // n steps for any n, by repeated squaring.
    static constexpr LcgJump manySteps (uint32_t n)
    {
        LcgJump f, square = steps (1);
        for (; n != 0; n >>= 1, square = square.then (square))
            if ((n & 1u) != 0)
                f = f.then (square);
        return f;
    }

    constexpr LcgJump thenStep() const { return { lcg::multiplier * a, lcg::stepAfterIncrement (b) }; }
    constexpr LcgJump then (LcgJump g) const { return { g.a * a, g.a * b + g.b }; }
    constexpr uint32_t operator() (uint32_t x) const { return a * x + b; }
};
} // namespace orvan
