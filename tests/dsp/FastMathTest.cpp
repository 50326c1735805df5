// The fast transcendental functions stay within a few float ulp of the exact
// functions over the ranges the blocks feed them.

#include "OrvanFastMath.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

namespace
{
// Records the largest relative error seen in a scan and the unrounded argument x where it
// occurred.
struct Worst
{
    double error = 0, at = 0;
};

// Largest error relative to max(|exact|, floor) over [lo, hi], stepping by
// `step` or, with `ratio`, geometrically.
Worst scan (std::function<float (float)> fast, std::function<double (double)> exact, double lo, double hi,
            double step, double ratio = 1.0, double floor = 0.0)
{
    Worst w;
    // With ratio > 1 the scan is geometric and step is ignored. For example, lo = 1e-30 and ratio
    // 1.00001 reach 1e30 after about ln(1e60)/1e-5 ≈ 13.8 million points. Every geometric case
    // starts above zero.
    for (double x = lo; x <= hi; x = ratio > 1.0 ? x * ratio : x + step)
    {
        // Rounding x to float first lets the exact function see the same argument as the fast one,
        // so the rounding of x is not counted as error.
        const float xf = float (x);
        const double e = exact (double (xf));
        // floor turns this into an absolute error where exact nears zero. For example, log near x
        // = 1 and sin at its zero crossings use floor 1, so a tiny exact value cannot inflate the
        // ratio.
        const double err = std::fabs (double (fast (xf)) - e) / std::max (std::fabs (e), floor);
        if (err > w.error) w = { err, x };
    }
    return w;
}

// 2.5e-7 is about four ulp at the bottom of a binade, two at the top.
constexpr double kTolerance = 2.5e-7;
} // namespace

TEST (FastMath, WithinFloatAccuracyOverTheirRanges)
{
    namespace fm = orvan::fast;
    struct Case
    {
        const char* name;
        std::function<float (float)> fast;
        std::function<double (double)> exact;
        double lo, hi, step, ratio, floor;
    };
    // A step of 0 with a ratio above 1 selects a geometric scan. The "near 0" cases use floor 0,
    // so even outputs near 1e-30 must be accurate relative to themselves.
    const Case cases[] = {
        { "exp2", [] (float x) { return fm::exp2 (x); }, [] (double x) { return std::exp2 (x); }, -30, 30, 1e-4, 1, 0 },
        { "log", [] (float x) { return fm::log (x); }, [] (double x) { return std::log (x); }, 1e-30, 1e30, 0, 1.00001, 1 },
        { "pow 1.04", [] (float x) { return fm::pow104 (x); }, [] (double x) { return std::pow (x, 1.04); }, 1e-12, 4, 0, 1.00001, 0 },
        { "tanh", [] (float x) { return fm::tanh (x); }, [] (double x) { return std::tanh (x); }, -20, 20, 1e-5, 1, 0 },
        { "tanh near 0", [] (float x) { return fm::tanh (x); }, [] (double x) { return std::tanh (x); }, 1e-30, 1, 0, 1.0001, 0 },
        { "sin of turns", [] (float x) { return fm::sinTurns (x); }, [] (double x) { return std::sin (2 * M_PI * x); }, -2, 2, 1e-6, 1, 1 },
        { "sin near 0", [] (float x) { return fm::sinTurns (x); }, [] (double x) { return std::sin (2 * M_PI * x); }, 1e-30, 0.01, 0, 1.0001, 0 },
        { "tan", [] (float x) { return fm::tanHalfPi (x); }, [] (double x) { return std::tan (x); }, 1e-6, 0.46 * M_PI, 0, 1.00001, 0 },
    };
    for (auto& c : cases)
    {
        const auto w = scan (c.fast, c.exact, c.lo, c.hi, c.step, c.ratio, c.floor);
        EXPECT_LT (w.error, kTolerance) << c.name << " at " << w.at;
    }
}

TEST (FastMath, EdgesOfTheirDomains)
{
    namespace fm = orvan::fast;
    EXPECT_EQ (fm::pow104 (0.0f), 0.0f);
    EXPECT_EQ (fm::pow104 (1.0f), 1.0f);
    EXPECT_EQ (fm::tanh (0.0f), 0.0f);
    // Large arguments must give exactly ±1, not merely a value close to it.
    EXPECT_EQ (fm::tanh (1e4f), 1.0f);
    EXPECT_EQ (fm::tanh (-1e4f), -1.0f);
    EXPECT_EQ (fm::exp2 (0.0f), 1.0f);
    EXPECT_EQ (fm::exp2 (10.0f), 1024.0f);
    // Out-of-range arguments saturate rather than wrap into garbage.
    EXPECT_GT (fm::exp2 (500.0f), 1e37f);
    EXPECT_LT (fm::exp2 (-500.0f), 1e-37f);
    // Underflow must not produce a negative value.
    EXPECT_GE (fm::exp2 (-500.0f), 0.0f);
    EXPECT_EQ (fm::min (1.0f, 2.0f), 1.0f);
    EXPECT_EQ (fm::max (1.0f, 2.0f), 2.0f);
    EXPECT_EQ (fm::clamp (5.0f, 0.0f, 2.0f), 2.0f);
    EXPECT_EQ (fm::clamp (-5.0f, 0.0f, 2.0f), 0.0f);
}

TEST (FastMath, RationalTanhStaysWithinSevenUlpOfTheExactValueAndNeverPastOne)
{
    namespace fm = orvan::fast;
    // x is a float sum, so the points are not exact multiples of the step. The loop covers about
    // 24 / 0.000731 ≈ 32800 points.
    for (float x = -12.0f; x < 12.0f; x += 0.000731f)
    {
        const double exact = std::tanh (double (x));
        // This is the float spacing just above |exact|. For example, exact 0.5 gives 2^-24. The
        // bound therefore shrinks with the value near zero.
        const float ulp = std::nextafter (float (std::fabs (exact)), 2.0f) - float (std::fabs (exact));
        const float t = fm::tanhRational (x);
        ASSERT_LE (std::fabs (double (t) - exact), 7.0 * ulp) << x;
        ASSERT_LE (std::fabs (t), 1.0f) << x;
        // tanhRational must be exactly odd.
        ASSERT_EQ (fm::tanhRational (-x), -t) << x;
    }
    EXPECT_EQ (fm::tanhRational (0.0f), 0.0f);
    EXPECT_EQ (fm::tanhRational (1e-30f), 1e-30f);
    // For small x, tanh x ≈ x − x³/3. At 2e-4 the cubic term is about 2.7e-12, a relative 1.3e-8,
    // which is well under half an ulp. So x itself is the correctly rounded answer.
    EXPECT_EQ (fm::tanhRational (2e-4f), 2e-4f);
    EXPECT_EQ (fm::tanhRational (1e30f), 1.0f);
    // An infinite argument must clamp to −1 rather than give NaN.
    EXPECT_EQ (fm::tanhRational (-INFINITY), -1.0f);
}
