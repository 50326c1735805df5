// The chorus/vibrato block, measured from its signals: the LFO speed along its
// period curve, the sweep of the taps, the dry share per mode and the gate.

#include "OrvanChorus501DSP.h"

#include "DspTestUtil.h"

#include <gtest/gtest.h>
#include <xmmintrin.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <string>
#include <vector>

using namespace orvantest;

namespace
{
const bool flushDenormals = [] { _mm_setcsr (_mm_getcsr() | 0x8040); return true; }();

struct Chorus
{
    std::unique_ptr<OrvanChorus501DSP> block = std::make_unique<OrvanChorus501DSP>();
    ZoneFinder z;

    Chorus (int fs, float on = 1, float intensity = 0.5f, float trim = 1, float direct = 1, float width = 1)
    {
        block->init (fs);
        z = zonesOf (*block);
        z["Chorus/On"] = on;
        z["Chorus/Intensity"] = intensity;
        z["Chorus/Rate Trim"] = trim;
        z["Chorus/Direct"] = direct;
        z["Chorus/Width"] = width;
    }
};

Signal clicks (int n, int first, int spacing, float amp)
{
    Signal s (size_t (n), 0.0f);
    for (int i = first; i < n; i += spacing) s[size_t (i)] = amp;
    return s;
}

// Delay in ms of each click's wet response (first moment of the response,
// less the mean delays of the 10 kHz line pole and the 6580 Hz tap pole).
std::vector<double> clickDelaysMs (const Signal& out, int fs, int first, int spacing, int count)
{
    const double a = std::exp (-2.0 * M_PI * 10000.0 / fs), b = std::exp (-2.0 * M_PI * 6580.0 / fs);
    const double poles = a / (1 - a) + b / (1 - b);
    std::vector<double> ms;
    for (int k = 0; k < count; ++k)
    {
        const int at = first + k * spacing;
        double m0 = 0, m1 = 0;
        for (int i = 1; i < spacing; ++i)
        {
            m0 += out[size_t (at + i)];
            m1 += double (i) * out[size_t (at + i)];
        }
        ms.push_back ((m1 / m0 - poles) * 1000.0 / fs);
    }
    return ms;
}

// Times (in clicks) at which a triangle-like sequence rises through the middle of its range.
std::vector<double> risingCrossings (const std::vector<double>& v)
{
    const double mid = 0.5 * (*std::min_element (v.begin(), v.end()) + *std::max_element (v.begin(), v.end()));
    std::vector<double> t;
    for (size_t k = 1; k < v.size(); ++k)
        if (v[k - 1] < mid && v[k] >= mid)
            t.push_back (double (k - 1) + (mid - v[k - 1]) / (v[k] - v[k - 1]));
    return t;
}
} // namespace

TEST (Chorus, SettlesToExactPassThroughWhenSwitchedOff)
{
    const int fs = 48000, n = 3 * fs;
    Signal x (n), y (n);
    orvan::Lcg noise;
    for (int i = 0; i < n; ++i) { x[size_t (i)] = noise.next(); y[size_t (i)] = noise.next(); }
    for (float direct : { 0.0f, 1.0f })
    {
        Chorus c (fs, 1, 1, 4, direct);
        const auto on = render (*c.block, fs / 2, { x, y });
        EXPECT_GT (on[2].back(), 0.99f);
        c.z["Chorus/On"] = 0;
        const auto off = render (*c.block, n, { x, y });
        for (size_t i = size_t (n - fs / 4); i < size_t (n); ++i)
            ASSERT_TRUE (off[0][i] == x[i] && off[1][i] == y[i] && off[2][i] == 0.0f) << direct << " " << i;
    }
}

// LFO frequency = Rate Trim / P, P along the curve through (0, 3.338),
// (2.5, 2.498), (5, 1.666), (7.5, 0.999), (10, 0.278) over x = 10 * Intensity.
// Measured from the period of the tap delay seen by clicks.
TEST (Chorus, LfoRunsAtTrimOverThePeriodCurve)
{
    const int fs = 48000, spacing = 240, warm = 14400;
    struct Case { float intensity, trim; double hz; };
    const Case cases[] {
        { 0.0f, 1.0f, 1 / 3.338 },
        { 0.1f, 2.0f, 2 / (3.338 - 0.336) },
        { 0.25f, 1.0f, 1 / 2.498 },
        { 0.6f, 1.0f, 1 / (1.666 - 0.2668) },
        { 0.85f, 0.5f, 0.5 / (0.999 - 0.2884) },
        { 1.0f, 1.0f, 1 / 0.278 },
        { 1.0f, 4.0f, 4 / 0.278 },
        { 2.0f, 9.0f, 4 / 0.278 }, // both clamped
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE ("intensity " + std::to_string (c.intensity) + " trim " + std::to_string (c.trim));
        Chorus ch (fs, 1, c.intensity, c.trim, 0, 0);
        const int count = int (3.5 / c.hz * fs / spacing);
        const int n = warm + count * spacing;
        const auto out = render (*ch.block, n, { clicks (n, warm, spacing, 0.01f), clicks (n, warm, spacing, 0.01f) });
        const auto t = risingCrossings (clickDelaysMs (out[0], fs, warm, spacing, count));
        ASSERT_GE (t.size(), 3u);
        const double periodS = (t.back() - t.front()) / double (t.size() - 1) * spacing / fs;
        EXPECT_NEAR (1 / periodS, c.hz, c.hz * 0.003);
    }
}

// Each tap sweeps 0.2 to 3.39 ms. At full width the left LFO runs 0.4918 of
// a cycle ahead, so the two delays nearly mirror each other; at width 0 both
// lines are read alike.
TEST (Chorus, TapsSweepTheirRangeWithTheLeftPhaseSetByWidth)
{
    const int fs = 48000, spacing = 240, warm = 14400, count = 2000;
    const int n = warm + count * spacing;
    const auto x = clicks (n, warm, spacing, 0.01f);

    Chorus wide (fs, 1, 0.5f, 1, 0, 1);
    const auto out = render (*wide.block, n, { x, x });
    const auto left = clickDelaysMs (out[0], fs, warm, spacing, count);
    const auto right = clickDelaysMs (out[1], fs, warm, spacing, count);
    for (const auto* d : { &left, &right })
    {
        EXPECT_NEAR (*std::min_element (d->begin(), d->end()), 0.2, 0.02);
        EXPECT_NEAR (*std::max_element (d->begin(), d->end()), 3.39, 0.02);
    }
    // tri(q) + tri(q + 0.4918) stays within 2 * 0.0082 of 1.
    for (size_t k = 0; k < left.size(); ++k)
        ASSERT_NEAR (left[k] + right[k], 0.4 + 3.19, 3.19 * 0.0164 + 0.02) << k;
    // The right side passes each point of the cycle 0.4918 of a cycle after the left.
    const auto tl = risingCrossings (left), tr = risingCrossings (right);
    ASSERT_GE (tl.size(), 3u);
    ASSERT_GE (tr.size(), 1u);
    const double period = (tl.back() - tl.front()) / double (tl.size() - 1);
    const double lag = std::fmod (tr.front() - tl.front() + 10 * period, period) / period;
    EXPECT_NEAR (lag, 0.4918, 0.002);

    Chorus narrow (fs, 1, 0.5f, 1, 0, 0);
    const auto same = render (*narrow.block, n, { x, x });
    EXPECT_TRUE (same[0] == same[1]);
}

// Vibrato passes only the delayed signal (1.051638 * tanh(0.95 y)); chorus adds
// 1.43 * 0.499 of the dry input to 1.43 * 0.36015 * tanh(0.95 y). Direct
// switches at 0.5. A click shows both: its own sample is the dry part, the
// area of what follows is the small-signal gain of the wet part.
TEST (Chorus, DirectChoosesBetweenVibratoAndTheDryBlend)
{
    const int fs = 44100, spacing = 441, warm = 13230, count = 40;
    struct Case { float direct; double dry, wet; };
    const Case cases[] {
        { 0.0f, 0.0, 1.051638 * 0.95 },
        { 0.3f, 0.0, 1.051638 * 0.95 },
        { 0.7f, 1.43 * 0.499, 1.43 * 0.36015 * 0.95 },
        { 1.0f, 1.43 * 0.499, 1.43 * 0.36015 * 0.95 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.direct);
        Chorus ch (fs, 1, 0, 1, c.direct);
        const int n = warm + count * spacing;
        const auto x = clicks (n, warm, spacing, 0.01f);
        const auto out = render (*ch.block, n, { x, x });
        for (int k = 0; k < count; ++k)
        {
            const int at = warm + k * spacing;
            double area = 0;
            for (int i = 1; i < spacing; ++i) area += out[0][size_t (at + i)];
            // The gate settles a few ulp short of 1, which lets 1e-4 of the input through.
            EXPECT_NEAR (out[0][size_t (at)] / 0.01, c.dry, 1e-4) << k;
            EXPECT_NEAR (area / 0.01, c.wet, c.wet * 0.01) << k;
        }
    }
}

// The gate output glides with s <- (1 - 44.1/fs) s + (44.1/fs) v: one time
// constant (1 / 44.1 s) after a switch it has gone 63 % of the way.
TEST (Chorus, GateOutputGlidesWithTheControlSmoother)
{
    for (int fs : { 44100, 96000, 192000 })
    {
        SCOPED_TRACE (fs);
        Chorus c (fs);
        const int tau = int (std::lround (fs / 44.1));
        const auto up = render (*c.block, 10 * tau, {}, 100);
        EXPECT_NEAR (up[2][0], 44.1 / fs, 1e-6);
        EXPECT_NEAR (up[2][size_t (tau - 1)], 1 - std::exp (-1.0), 0.005);
        for (int i = 1; i < 10 * tau; ++i) ASSERT_GE (up[2][size_t (i)], up[2][size_t (i - 1)]);
        c.z["Chorus/On"] = 0;
        const auto down = render (*c.block, tau);
        EXPECT_NEAR (down[2][size_t (tau - 1)], std::exp (-1.0), 0.005);
    }
}

// Loud noise at the fastest LFO, at rates from the bottom of the clamp to above
// it: everything stays finite and within the output law's bound, and a rate
// above 192 kHz behaves as 192 kHz.
TEST (Chorus, LongRunsStayFiniteAtAnyRate)
{
    for (int fs : { 0, 1, 15, 44100, 192000 })
        for (float direct : { 0.0f, 1.0f })
        {
            SCOPED_TRACE (std::to_string (fs) + " direct " + std::to_string (direct));
            Chorus c (fs, 1, 1, 4, direct);
            const int second = std::max (fs, 1000);
            orvan::Lcg noise;
            for (int s = 0; s < 60; ++s)
            {
                Signal x (second), y (second);
                for (int i = 0; i < second; ++i) { x[size_t (i)] = 4 * noise.next(); y[size_t (i)] = 4 * noise.next(); }
                const auto out = render (*c.block, second, { x, y });
                // The output is a crossfade of the input and a wet signal bounded by the mode's law.
                const auto bound = [] (float in) { return std::max ({ std::fabs (in), 1.43f * (0.499f * std::fabs (in) + 0.36015f), 1.051638f }) + 1e-5f; };
                for (size_t k = 0; k < size_t (second); ++k)
                {
                    ASSERT_TRUE (std::isfinite (out[0][k]) && std::isfinite (out[1][k])) << s << " " << k;
                    ASSERT_LE (std::fabs (out[0][k]), bound (x[k]));
                    ASSERT_LE (std::fabs (out[1][k]), bound (y[k]));
                }
            }
        }

    Chorus atTop (192000, 1, 1, 4, 1), above (400000, 1, 1, 4, 1);
    Signal x (50000);
    orvan::Lcg noise;
    for (auto& v : x) v = noise.next();
    EXPECT_TRUE (render (*atTop.block, 50000, { x, x }) == render (*above.block, 50000, { x, x }));
}
