#pragma once
// The tape path's bilinear-transform filter sections, corners prewarped, K = 1/tan(pi*fc/fs):
// first-order low/high-pass, the third-order Butterworth pair built from a
// first-order and a second-order section, and the shelves made from that pair.
// The sample type T is a scalar or a vector of channels side by side; the
// coefficients are held in that type, so vectors use them without broadcasts.

#include "OrvanBilinearSections.h"

#include <cmath>

namespace orvan::tape
{
inline double bilinearK (double piOverFs, double fc) { return 1.0 / std::tan (piOverFs * fc); }

// The first-order sections, coefficients held in T and worked out in double.
template <typename T>
using FirstOrderCoefs = FirstOrderCoeffs<T, double>;
template <typename T>
using FirstOrderLowPass = orvan::FirstOrderLowPass<T, T>;
template <typename T>
using FirstOrderHighPass = orvan::FirstOrderHighPass<T, T>;

// The first-order section and the s^2 + s + 1 section of the third-order Butterworth.
template <typename T>
struct ButterworthThirdCoefs
{
    FirstOrderCoefs<T> first;
    T a1 {}, a2 {}, invA0 {}, hpGain {};

    static ButterworthThirdCoefs at (double K)
    {
        ButterworthThirdCoefs c;
        c.first = FirstOrderCoefs<T>::at (K);
        const double k2 = K * K, invA0 = 1.0 / (k2 + K + 1.0);
        c.invA0 = T {} + invA0;
        c.a1 = T {} + 2.0 * (1.0 - k2);
        c.a2 = T {} + (k2 - K + 1.0);
        c.hpGain = T {} + k2 * invA0;
        return c;
    }
};

template <typename T>
struct SecondOrderState
{
    T w1 {}, w2 {};

    __attribute__ ((always_inline)) T lowPass (T u, const ButterworthThirdCoefs<T>& c)
    {
        const T w = u - (c.a1 * w1 + c.a2 * w2) * c.invA0;
        const T y = (w + 2.0 * w1 + w2) * c.invA0;
        w2 = w1;
        w1 = w;
        return y;
    }

    __attribute__ ((always_inline)) T highPass (T u, const ButterworthThirdCoefs<T>& c)
    {
        const T w = u - (c.a1 * w1 + c.a2 * w2) * c.invA0;
        const T y = (w - 2.0 * w1 + w2) * c.hpGain;
        w2 = w1;
        w1 = w;
        return y;
    }
};

// Third-order Butterworth low-pass and high-pass at one corner, each chain with its own state.
template <typename T>
struct ButterworthThirdPair
{
    FirstOrderLowPass<T> lp1;
    SecondOrderState<T> lp2;
    FirstOrderHighPass<T> hp1;
    SecondOrderState<T> hp2;

    __attribute__ ((always_inline)) T lowPass (T x, const ButterworthThirdCoefs<T>& c) { return lp2.lowPass (lp1.run (c.first, x), c); }
    __attribute__ ((always_inline)) T highPass (T x, const ButterworthThirdCoefs<T>& c) { return hp2.highPass (hp1.run (c.first, x), c); }

    // Below the corner the signal is scaled by `gain`, above it passes.
    __attribute__ ((always_inline)) T lowShelf (T x, const ButterworthThirdCoefs<T>& c, double gain) { return highPass (x, c) + gain * lowPass (x, c); }
    // Above the corner the signal is scaled by `gain`, below it passes.
    __attribute__ ((always_inline)) T highShelf (T x, const ButterworthThirdCoefs<T>& c, double gain) { return lowPass (x, c) + gain * highPass (x, c); }
};
} // namespace orvan::tape
