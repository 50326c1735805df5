// The two ensemble blocks, measured from their signals: the modulated taps'
// delays, the tone of the wet path, the gate crossfade and the dry path.

#include "OrvanEnsPostDSP.h"
#include "OrvanEnsPreDSP.h"
#include "OrvanCpuDispatch.h"
#include "OrvanLagrangeRead.h"
#include "OrvanFastMath.h"

#include "DspTestUtil.h"

#include <gtest/gtest.h>
#include <xmmintrin.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

using namespace orvantest;

namespace
{
const bool flushDenormals = [] { _mm_setcsr (_mm_getcsr() | 0x8040); return true; }();

template <typename Block>
std::unique_ptr<Block> made (int sampleRate)
{
    auto b = std::make_unique<Block>();
    b->init (sampleRate);
    return b;
}

Signal clicks (int n, int first, int spacing, float amp)
{
    Signal s (size_t (n), 0.0f);
    for (int i = first; i < n; i += spacing) s[size_t (i)] = amp;
    return s;
}

// Mean arrival time (first moment) of the response in [from, from + length),
// relative to `from`. Every stage of the wet path keeps its DC gain, so the
// moments of the stages add: lines and one-poles contribute their mean delays.
double centroid (const Signal& s, int from, int length)
{
    double m0 = 0, m1 = 0;
    for (int k = 0; k < length; ++k)
    {
        m0 += s[size_t (from + k)];
        m1 += double (k) * s[size_t (from + k)];
    }
    return m1 / m0;
}

// Mean delay, in samples, of the two 7 kHz one-poles in the wet path.
double toneDelay (double fs)
{
    const double a = std::exp (-2.0 * M_PI * 7000.0 / fs);
    return 2.0 * a / (1.0 - a);
}
} // namespace

// After the block was on, switching it off must settle to an exact pass-through
// (0.4 x per voice, x on the bus) with a zero gate.
TEST (EnsembleBlocks, SettleToExactPassThroughWhenTheirPositionIsNotSelected)
{
    const int fs = 48000, n = 3 * fs;
    Signal x (n);
    orvan::Lcg noise;
    for (auto& v : x) v = noise.next();
    Signal y (x.rbegin(), x.rend());
    const size_t tail = size_t (n - fs / 4);

    struct Case { bool perVoice; float onPosition, offPosition; };
    for (const Case c : { Case { true, 1, 0 }, Case { true, 1, 2 }, Case { false, 2, 0 }, Case { false, 2, 1 } })
    {
        SCOPED_TRACE (std::string (c.perVoice ? "pre" : "post") + " off at " + std::to_string (c.offPosition));
        std::unique_ptr<dsp> b;
        if (c.perVoice) b = made<OrvanEnsPreDSP> (fs); else b = made<OrvanEnsPostDSP> (fs);
        auto z = zonesOf (*b);
        z["Ensemble/Position"] = c.onPosition;
        auto on = render (*b, fs / 2, { x, y });
        EXPECT_GT (on.back().back(), 0.99f);
        z["Ensemble/Position"] = c.offPosition;
        auto off = render (*b, n, { x, y });
        for (size_t i = tail; i < size_t (n); ++i)
        {
            ASSERT_EQ (off.back()[i], 0.0f) << i;
            if (c.perVoice)
                ASSERT_EQ (off[0][i], 0.4f * x[i]) << i;
            else
                ASSERT_TRUE (off[0][i] == x[i] && off[1][i] == y[i]) << i;
        }
    }
}

// Clicks on both channels of the bus; each click's wet response (left: tap A,
// right: tap B) gives that moment's delay. At full depth the taps sweep 5 to
// 12.6 ms in antiphase (their sum is constant) with the period 1 / Rate.
TEST (EnsPost, TapDelaysSweepInAntiphaseAtTheRate)
{
    const int fs = 48000, spacing = 1000, warm = 9600;
    struct Case { float rate, depth; double hz; int periodClicks; bool leftRisingAtFirstClick; };
    const Case cases[] {
        { 1.2f, 1.0f, 1.2, 40, true },
        { 2.4f, 0.5f, 2.4, 20, false },
        { 6.0f, 1.0f, 3.0, 16, false }, // clamped to 3 Hz
        { 1.2f, 0.0f, 1.2, 0, false },  // no sweep: both taps fixed at 5 ms
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE ("rate " + std::to_string (c.rate) + " depth " + std::to_string (c.depth));
        auto b = made<OrvanEnsPostDSP> (fs);
        auto z = zonesOf (*b);
        z["Ensemble/Position"] = 2;
        z["Ensemble/Rate"] = c.rate;
        z["Ensemble/Depth"] = c.depth;
        z["Ensemble/Mix"] = 1;
        const int count = 2 * std::max (c.periodClicks, 20);
        const int n = warm + count * spacing;
        const auto x = clicks (n, warm, spacing, 0.01f);
        const auto out = render (*b, n, { x, x });

        std::vector<double> a, bb;
        for (int k = 0; k < count; ++k)
        {
            const int at = warm + k * spacing;
            a.push_back ((centroid (out[0], at + 1, spacing - 1) + 1 - toneDelay (fs)) * 1000.0 / fs);
            bb.push_back ((centroid (out[1], at + 1, spacing - 1) + 1 - toneDelay (fs)) * 1000.0 / fs);
        }
        // The triangle is seen once per click: its corners may fall half a click away.
        const double sweep = 7.6 * c.depth, corner = 0.02 + sweep / std::max (c.periodClicks, 1);
        EXPECT_NEAR (*std::min_element (a.begin(), a.end()), 5.0, corner);
        EXPECT_NEAR (*std::max_element (a.begin(), a.end()), 5.0 + sweep, corner);
        EXPECT_NEAR (*std::min_element (bb.begin(), bb.end()), 5.0, corner);
        EXPECT_NEAR (*std::max_element (bb.begin(), bb.end()), 5.0 + sweep, corner);
        // A click arrives when the delay has moved on: each measure is the delay
        // at its own arrival time, so two measures taken d1 and d2 after one click
        // differ from the instant relation by up to |slope| * |d1 - d2|.
        const double slope = 2.0 * sweep * c.hz / 1000.0;
        for (size_t k = 0; k < a.size(); ++k)
            EXPECT_NEAR (a[k] + bb[k], 10.0 + sweep, 0.02 + slope * std::fabs (a[k] - bb[k])) << k;
        if (c.periodClicks > 0)
        {
            const size_t p = size_t (c.periodClicks);
            for (size_t k = 0; k + p < a.size(); ++k)
            {
                EXPECT_NEAR (a[k], a[k + p], 0.02) << k;
                EXPECT_NEAR (a[k] + a[k + p / 2], 10.0 + sweep, 0.02 + slope * std::fabs (a[k] - a[k + p / 2])) << k;
            }
        }
        if (c.leftRisingAtFirstClick)
        {
            // A quarter cycle in, the LFO is still rising from the bottom of its
            // triangle: the left tap is the short one and growing.
            EXPECT_LT (a[0], bb[0]);
            EXPECT_GT (a[1], a[0]);
        }
    }
}

// At depth 0 the wet path is a fixed 5 ms delay through two 7 kHz one-poles
// y <- a y + (1 - a) x, a = exp(-2 pi 7000 / fs), and a 0.515 * tanh(0.97 y)
// stage, linear for small signals.
TEST (EnsPost, WetPathHasTheToneOfTwoSevenKilohertzPoles)
{
    struct Case { int fs; double hz; };
    for (const Case c : { Case { 48000, 1000 }, Case { 48000, 7000 }, Case { 48000, 15000 }, Case { 96000, 7000 }, Case { 96000, 30000 } })
    {
        SCOPED_TRACE (std::to_string (c.fs) + " Hz rate, " + std::to_string (c.hz) + " Hz tone");
        auto b = made<OrvanEnsPostDSP> (c.fs);
        auto z = zonesOf (*b);
        z["Ensemble/Position"] = 2;
        z["Ensemble/Depth"] = 0;
        z["Ensemble/Mix"] = 1;
        const int n = c.fs + 32768;
        Signal x (n);
        for (int i = 0; i < n; ++i) x[size_t (i)] = 0.01f * float (std::sin (2.0 * M_PI * c.hz * i / c.fs));
        const auto out = render (*b, n, { x, x });
        Signal wet (n), dry (n);
        for (int i = 0; i < n; ++i)
        {
            wet[size_t (i)] = out[0][size_t (i)] - 0.5f * x[size_t (i)];
            ASSERT_EQ (out[0][size_t (i)], out[1][size_t (i)]); // same tap, same input on both sides
        }
        const double a = std::exp (-2.0 * M_PI * 7000.0 / c.fs), w = 2.0 * M_PI * c.hz / c.fs;
        const double pole = (1 - a) / std::sqrt (1 - 2 * a * std::cos (w) + a * a);
        const double expected = 0.515 * 0.97 * pole * pole;
        EXPECT_NEAR (rms (wet, size_t (c.fs)) / rms (x, size_t (c.fs)), expected, expected * 0.01);
    }
}

// The line carries the mid signal; each side adds its own half of the input.
TEST (EnsPost, MixesTheMidTapWithEachSidesInput)
{
    struct Case { float xL, xR, mix, outL, outR; };
    const float w = 0.515f * 0.97f; // small-signal gain of the tap stage
    const Case cases[] {
        { 0.01f, 0.0f, 1.0f, 0.01f * (0.5f * w + 0.5f), 0.01f * 0.5f * w },
        { 0.01f, 0.01f, 1.0f, 0.01f * (w + 0.5f), 0.01f * (w + 0.5f) },
        { 0.01f, 0.0f, 0.5f, 0.01f * (0.5f * (0.5f * w + 0.5f) + 0.5f), 0.01f * 0.5f * 0.5f * w },
        { 0.01f, -0.01f, 1.0f, 0.005f, -0.005f },
    };
    for (const auto& c : cases)
    {
        auto b = made<OrvanEnsPostDSP> (44100);
        auto z = zonesOf (*b);
        z["Ensemble/Position"] = 2;
        z["Ensemble/Mix"] = c.mix;
        const auto out = render (*b, 44100, { Signal (44100, c.xL), Signal (44100, c.xR) });
        EXPECT_NEAR (out[0].back(), c.outL, 2e-6f);
        EXPECT_NEAR (out[1].back(), c.outR, 2e-6f);
    }
}

// Per voice the two taps are summed: at depth 0 one click comes back once at
// 5 ms; at full depth the two copies move in antiphase, so their joint centre
// stays at 8.8 ms. While a click travels the taps move at a slope of
// 2 * 7.6 ms * Rate per second: the later copy comes back later still, and the
// copy on the growing tap is stretched and so weighs more, which moves the
// centre by up to slope * |dA - dB|.
// The dry part reaches the output at once, 0.2 x on the wet side; the two
// copies together carry 0.4 x through 2 * 0.2575 * tanh(0.97 y).
TEST (EnsPre, SumsBothTapsAroundTheMidDelay)
{
    const int fs = 48000, spacing = 1000, warm = 9600, count = 60;
    struct Case { float depth, mix; double centreMs, dryShare; };
    for (const Case c : { Case { 0.0f, 1.0f, 5.0, 0.2 }, Case { 1.0f, 1.0f, 8.8, 0.2 }, Case { 1.0f, 0.5f, 8.8, 0.3 } })
    {
        SCOPED_TRACE ("depth " + std::to_string (c.depth) + " mix " + std::to_string (c.mix));
        auto b = made<OrvanEnsPreDSP> (fs);
        auto z = zonesOf (*b);
        z["Ensemble/Position"] = 1;
        z["Ensemble/Rate"] = 0.5f;
        z["Ensemble/Depth"] = c.depth;
        z["Ensemble/Mix"] = c.mix;
        const int n = warm + count * spacing;
        const auto out = render (*b, n, { clicks (n, warm, spacing, 0.01f) });
        for (int k = 0; k < count; ++k)
        {
            const int at = warm + k * spacing;
            EXPECT_NEAR (out[0][size_t (at)], c.dryShare * 0.01, 1e-6); // the mix smoother settles a few ulp short of 1
            const double ms = (centroid (out[0], at + 1, spacing - 1) + 1 - toneDelay (fs)) * 1000.0 / fs;
            const double sweep = 7.6 * c.depth, slope = 2.0 * sweep * 0.5 / 1000.0;
            EXPECT_NEAR (ms, c.centreMs, 0.02 + slope * sweep) << k;
            double area = 0;
            for (int i = 1; i < spacing; ++i) area += out[0][size_t (at + i)];
            // A moving read resamples the click, which shifts its area by a per cent or two.
            const double gain = c.mix * 0.4 * 2 * 0.2575 * 0.97;
            EXPECT_NEAR (area / 0.01, gain, gain * (c.depth > 0 ? 0.03 : 0.001)) << k;
        }
    }
}

// The gate output glides with s <- (1 - 44.1/fs) s + (44.1/fs) v: one time
// constant (1 / 44.1 s) after a switch it has gone 63 % of the way.
TEST (EnsembleBlocks, GateOutputGlidesWithTheControlSmoother)
{
    struct Case { bool perVoice; int fs; };
    for (const Case c : { Case { true, 44100 }, Case { true, 96000 }, Case { false, 48000 }, Case { false, 192000 } })
    {
        SCOPED_TRACE (std::string (c.perVoice ? "pre " : "post ") + std::to_string (c.fs));
        std::unique_ptr<dsp> b;
        if (c.perVoice) b = made<OrvanEnsPreDSP> (c.fs); else b = made<OrvanEnsPostDSP> (c.fs);
        auto z = zonesOf (*b);
        const int gate = b->getNumOutputs() - 1;
        const int tau = int (std::lround (c.fs / 44.1));
        z["Ensemble/Position"] = c.perVoice ? 1 : 2;
        const auto up = render (*b, 10 * tau, {}, 100);
        EXPECT_NEAR (up[size_t (gate)][0], 44.1 / c.fs, 1e-6);
        EXPECT_NEAR (up[size_t (gate)][size_t (tau - 1)], 1 - std::exp (-1.0), 0.005);
        for (int i = 1; i < 10 * tau; ++i) ASSERT_GE (up[size_t (gate)][size_t (i)], up[size_t (gate)][size_t (i - 1)]);
        z["Ensemble/Position"] = 0;
        const auto down = render (*b, tau);
        EXPECT_NEAR (down[size_t (gate)][size_t (tau - 1)], std::exp (-1.0), 0.005);
    }
}

// Loud noise at rates from the bottom of the clamp to above it: everything stays finite
// and bounded by the output law, and a rate above 192 kHz behaves as 192 kHz.
TEST (EnsembleBlocks, LongRunsStayFiniteAtAnyRate)
{
    for (int fs : { 0, 1, 800, 44100, 192000 })
    {
        SCOPED_TRACE (fs);
        auto pre = made<OrvanEnsPreDSP> (fs);
        auto post = made<OrvanEnsPostDSP> (fs);
        zonesOf (*pre)["Ensemble/Position"] = 1;
        zonesOf (*post)["Ensemble/Position"] = 2;
        zonesOf (*post)["Ensemble/Rate"] = 3;
        const int second = std::max (fs, 1000); // the lowest rates run many cycles' worth
        orvan::Lcg noise;
        for (int s = 0; s < 60; ++s)
        {
            Signal x (second), y (second);
            for (int i = 0; i < second; ++i) { x[size_t (i)] = 4 * noise.next(); y[size_t (i)] = 4 * noise.next(); }
            const auto a = render (*pre, second, { x });
            const auto b = render (*post, second, { x, y });
            for (size_t k = 0; k < size_t (second); ++k)
            {
                ASSERT_TRUE (std::isfinite (a[0][k]) && std::isfinite (b[0][k]) && std::isfinite (b[1][k])) << s << " " << k;
                ASSERT_LE (std::fabs (a[0][k]), 0.515f + 0.4f * std::fabs (x[k]) + 1e-5f);
                ASSERT_LE (std::fabs (b[0][k]), 0.515f + std::fabs (x[k]) + 1e-5f);
                ASSERT_LE (std::fabs (b[1][k]), 0.515f + std::fabs (y[k]) + 1e-5f);
            }
        }
    }

    auto atTop = made<OrvanEnsPostDSP> (192000);
    auto above = made<OrvanEnsPostDSP> (400000);
    zonesOf (*atTop)["Ensemble/Position"] = 2;
    zonesOf (*above)["Ensemble/Position"] = 2;
    Signal x (50000);
    orvan::Lcg noise;
    for (auto& v : x) v = noise.next();
    EXPECT_TRUE (render (*atTop, 50000, { x, x }) == render (*above, 50000, { x, x }));
}

// The chunked Lagrange read must match the reference read bit for bit, and
// that read must be a delay: on a ramp it returns the ramp's value D samples back.
TEST (LagrangeRead, ChunkFormMatchesTheReferenceAndDelaysExactly)
{
    orvan::GuardedRing<8192> ring;
    float plain[8192];
    const int newest = 5000;
    for (int p = newest - 4200; p <= newest; ++p)
    {
        ring.put (p, float (p) * 0.25f);
        plain[p & 8191] = float (p) * 0.25f;
    }
    std::vector<float> delays;
    for (float d = 1.5f; d < 4094.0f; d = d * 1.013f + 0.0371f) delays.push_back (d);
    for (size_t start = 0; start < delays.size(); start += 32)
    {
        const int n = int (std::min<size_t> (32, delays.size() - start));
        orvan::Lagrange4Chunk<32> chunk;
        chunk.weigh (delays.data() + start, n, 4096);
        for (int j = 0; j < n; ++j)
        {
            const float d = delays[start + size_t (j)];
            const float ref = orvan::Lagrange4::at (d).read (plain, 8191, newest, 4096);
            ASSERT_EQ (chunk.read (j, ring, newest), ref) << d;
            ASSERT_NEAR (ref, (float (newest) - d) * 0.25f, 2e-3f) << d;
        }
    }
}

// The wrap-around of the ring: reads that straddle position 0 use the guard copy.
TEST (LagrangeRead, ReadsAcrossTheRingsStart)
{
    orvan::GuardedRing<16> ring;
    float plain[16];
    for (int p = 0; p < 20; ++p)
    {
        ring.put (p, float (p * p));
        plain[p & 15] = float (p * p);
    }
    for (int newest = 16; newest < 20; ++newest)
        for (float d : { 2.0f, 2.3f, 3.7f, 5.0f })
        {
            orvan::Lagrange4Chunk<1> chunk;
            chunk.weigh (&d, 1, 12);
            ASSERT_EQ (chunk.read (0, ring, newest), orvan::Lagrange4::at (d).read (plain, 15, newest, 12)) << newest << " " << d;
        }
}

namespace
{
using Chunk32 = orvan::Lagrange4Chunk<32>;
template <int Size>
void readAllPlain (const Chunk32& c, int n, const orvan::GuardedRing<Size>& ring, int first, float* out) { c.readAll (n, ring, first, out); }
template <int Size>
ORVAN_WIDE_EXACT_TARGET void readAllWide (const Chunk32& c, int n, const orvan::GuardedRing<Size>& ring, int first, float* out)
{
    c.readAll (n, ring, first, out);
}
} // namespace

// Reading a chunk eight at a time gives each read's own value to the bit,
// whatever the eight offsets do (equal, stepping by one either way, far
// apart) and wherever the reads fall on the ring, its end included; in the
// baseline build and the wide one.
TEST (LagrangeRead, RunsOfReadsMatchOneByOne)
{
    constexpr int size = 64;
    orvan::GuardedRing<size> ring;
    orvan::Lcg noise;
    for (int p = 0; p < size; ++p) ring.put (p, noise.next());

    struct Sweep
    {
        const char* name;
        float start, step;
    };
    const Sweep sweeps[] = { { "held", 9.3f, 0.0f }, { "rising", 5.2f, 0.29f }, { "falling", 40.7f, -0.31f },
                             { "jumping", 6.0f, 1.77f }, { "slow", 2.0f, 0.013f } };
    auto readAll = orvan::cpu::cpuRunsWide() ? readAllWide<size> : readAllPlain<size>;
    for (auto read : { readAllPlain<size>, readAll })
        for (const Sweep& sweep : sweeps)
            for (int n : { 32, 29, 7 })
                for (int first = 0; first < size; ++first)
                {
                    float delays[32];
                    for (int j = 0; j < n; ++j) delays[j] = sweep.start + sweep.step * float (j);
                    Chunk32 chunk;
                    chunk.weigh (delays, n, 48);
                    float runs[32];
                    read (chunk, n, ring, first, runs);
                    for (int j = 0; j < n; ++j)
                    {
                        const float one = chunk.read (j, ring, first + j);
                        ASSERT_EQ (std::memcmp (&runs[j], &one, sizeof one), 0)
                            << sweep.name << ", n " << n << ", first " << first << ", read " << j;
                    }
                }
}

// Writing a run at once leaves the ring (its guard included) as writing the
// samples one by one does: inside, at the ring's start and across its end.
TEST (LagrangeRead, RunsWriteAsSamplesDo)
{
    constexpr int size = 16;
    orvan::Lcg noise;
    float v[12];
    for (auto& x : v) x = noise.next();
    for (int first = -20; first < 40; ++first)
        for (int n : { 1, 5, 12 })
        {
            orvan::GuardedRing<size> one, run;
            for (int i = 0; i < n; ++i) one.put (first + i, v[i]);
            run.putRun (first, v, n);
            ASSERT_EQ (std::memcmp (one.data, run.data, sizeof one.data), 0) << "first " << first << ", n " << n;
        }
}
