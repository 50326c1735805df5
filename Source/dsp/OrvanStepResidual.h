#pragma once
// Band-limiting of waveform jumps: the unit step smoothed by the integrated
// cubic B-spline, spread over two samples on each side of the jump.

namespace orvan
{
// The smoothed unit step at u samples from the jump (negative before it).
[[gnu::always_inline]] inline float smoothedStep (float u)
{
    if (u <= -2.0f) return 0.0f;
    if (u >= 2.0f) return 1.0f;
    if (u < -1.0f)
    {
        const float a = u + 2.0f, a2 = a * a;
        return a2 * a2 * (1.0f / 24.0f);
    }
    if (u >= 1.0f)
    {
        const float a = 2.0f - u, a2 = a * a;
        return 1.0f - a2 * a2 * (1.0f / 24.0f);
    }
    const float au = u < 0.0f ? -u : u;
    return 0.5f + u * (4.0f - 2.0f * u * u + 0.75f * au * au * au) * (1.0f / 6.0f);
}

// What a jump of unit height adds to the naive waveform, given the phase
// distance d = frac(phase - jump phase) and the phase increment dt
// (twoDt = 2 dt, invDt = 1 / dt).
[[gnu::always_inline]] inline float stepResidual (float d, float twoDt, float invDt)
{
    if (d > 1.0f - twoDt) return smoothedStep ((d - 1.0f) * invDt);
    if (d < twoDt) return smoothedStep (d * invDt) - 1.0f;
    return 0.0f;
}
} // namespace orvan
