#pragma once
// First- and second-order filter sections by the bilinear transform with
// prewarping, K = 1/tan(pi*fc/fs). Higher Butterworth orders are chains of
// these. The state type T may be a float or a vector of floats (one filter
// per lane, all lanes sharing the coefficients).

namespace orvan
{
// The one first-order section of every block. C is the coefficients' type (a
// float, or a vector holding them in every lane so vectors use them without
// broadcasts); R is the type K and the coefficients are worked out in before
// they are stored.
template <typename C = float, typename R = C>
struct FirstOrderCoeffs
{
    C k {}, oneMinusK {}, invOnePlusK {};

    static C splat (R v) { return C {} + v; }
    static FirstOrderCoeffs at (R K) { return { splat (K), splat (R (1) - K), splat (R (1) / (R (1) + K)) }; }

    // y = (x + x' - (1 - K)*y') / (1 + K): unity gain at DC.
    template <typename T>
    T lowPass (T x, T xPrev, T yPrev) const { return (x + xPrev - oneMinusK * yPrev) * invOnePlusK; }

    // y = (K*(x - x') - (1 - K)*y') / (1 + K): unity gain at Nyquist.
    template <typename T>
    T highPass (T x, T xPrev, T yPrev) const { return (k * (x - xPrev) - oneMinusK * yPrev) * invOnePlusK; }
};

// The sections with their own input and output history.
template <typename T, typename C = float>
struct FirstOrderLowPass
{
    T x1 {}, y1 {};

    template <typename R>
    [[gnu::always_inline]] T run (const FirstOrderCoeffs<C, R>& c, T x)
    {
        y1 = c.lowPass (x, x1, y1);
        x1 = x;
        return y1;
    }
};

template <typename T, typename C = float>
struct FirstOrderHighPass
{
    T x1 {}, y1 {};

    template <typename R>
    [[gnu::always_inline]] T run (const FirstOrderCoeffs<C, R>& c, T x)
    {
        y1 = c.highPass (x, x1, y1);
        x1 = x;
        return y1;
    }
};

// Denominator K^2 + d*K + 1, 2*(1 - K^2), K^2 - d*K + 1 for the damping d of
// one Butterworth pole pair (sqrt 2 for order two, 1 for the pair of order three).
struct SecondOrderCoeffs
{
    float kk = 0.0f, a1 = 0.0f, a2 = 0.0f, invA0 = 1.0f;

    static SecondOrderCoeffs at (float K, float damping)
    {
        const float kk = K * K;
        return { kk, 2.0f * (1.0f - kk), kk - damping * K + 1.0f, 1.0f / (kk + damping * K + 1.0f) };
    }
};

// w = u - (a1*w' + a2*w'')/a0; the low-pass reads (w + 2w' + w'')/a0.
template <typename T>
struct SecondOrderLowPass
{
    T w1 {}, w2 {};

    T run (const SecondOrderCoeffs& c, T x)
    {
        const T w = x - (c.a1 * w1 + c.a2 * w2) * c.invA0;
        const T y = (w + 2.0f * w1 + w2) * c.invA0;
        w2 = w1;
        w1 = w;
        return y;
    }
};

// Same recursion; the high-pass reads K^2*(w - 2w' + w'')/a0.
template <typename T>
struct SecondOrderHighPass
{
    T w1 {}, w2 {};

    T run (const SecondOrderCoeffs& c, T x)
    {
        const T w = x - (c.a1 * w1 + c.a2 * w2) * c.invA0;
        const T y = c.kk * (w - 2.0f * w1 + w2) * c.invA0;
        w2 = w1;
        w1 = w;
        return y;
    }
};
} // namespace orvan
