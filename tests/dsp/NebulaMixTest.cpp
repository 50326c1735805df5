// The Nebula mix: the dry/wet law across the Mix range, the fade of the unit
// with its On switch, and independence from how a run is split.

#include "OrvanNebulaMixDSP.h"
#include "DspTestUtil.h"

#include <gtest/gtest.h>
#include <xmmintrin.h>

using namespace orvantest;

namespace
{
constexpr int sr = 48000;

struct Mixer
{
    OrvanNebulaMixDSP block;
    ZoneFinder z;

    Mixer (float on, float mix)
    {
        _mm_setcsr (_mm_getcsr() | 0x8040);
        block.init (sr);
        z = zonesOf (block);
        z["Nebula/On"] = on;
        z["Nebula/Mix"] = mix;
    }
};

// Six distinct signals, so a swapped or dropped input shows: dry, echo and
// reverb for each side.
Channels sixInputs (int n)
{
    Channels in (6, Signal (size_t (n)));
    const double hz[6] = { 110, 170, 230, 290, 370, 430 };
    for (int c = 0; c < 6; ++c)
        for (int i = 0; i < n; ++i)
            in[size_t (c)][size_t (i)] = float ((0.2 + 0.05 * c) * std::sin (2 * M_PI * hz[c] * i / sr));
    return in;
}
} // namespace

TEST (NebulaMix, SettledMixLawWeighsDryAndReturns)
{
    constexpr int n = 2 * sr, from = sr; // both glides settled after the first second
    const auto in = sixInputs (n);
    struct Case { float mix; double wet, dry; };
    const Case cases[] = { { 0.0f, 0.0, 1.0 }, { 0.25f, 0.5, 1.0 }, { 0.5f, 1.0, 1.0 }, { 0.75f, 1.0, 0.5 }, { 1.0f, 1.0, 0.0 } };
    for (const auto& c : cases)
    {
        Mixer m (1.0f, c.mix);
        const auto out = render (m.block, n, in);
        for (int ch = 0; ch < 2; ++ch)
        {
            double worst = 0.0;
            for (int i = from; i < n; ++i)
            {
                const double expected = c.dry * in[size_t (ch)][size_t (i)] + c.wet * (in[size_t (ch + 2)][size_t (i)] + in[size_t (ch + 4)][size_t (i)]);
                worst = std::max (worst, std::fabs (out[size_t (ch)][size_t (i)] - expected));
            }
            EXPECT_LT (worst, 1e-4) << "mix " << c.mix << " channel " << ch;
        }
    }
}

// Off, the returns never reach the output: exactly dry, both from the start
// and once the gate has faded out after the unit was on.
TEST (NebulaMix, OffGivesExactlyTheDrySignal)
{
    constexpr int n = 3 * sr;
    const auto in = sixInputs (n);
    {
        Mixer m (0.0f, 1.0f);
        const auto out = render (m.block, n, in);
        EXPECT_EQ (out[0], in[0]);
        EXPECT_EQ (out[1], in[1]);
    }
    Mixer m (1.0f, 1.0f);
    render (m.block, n, in);
    m.z["Nebula/On"] = 0.0f;
    const auto out = render (m.block, n, in);
    EXPECT_GT (peak (out[0], 0, sr / 100), 0.0) << "the returns fade out, not cut";
    for (int ch = 0; ch < 2; ++ch)
        for (int i = n - sr; i < n; ++i)
            ASSERT_EQ (out[size_t (ch)][size_t (i)], in[size_t (ch)][size_t (i)]) << "channel " << ch << " sample " << i;
}

// Switched on from rest, the wet part rises from zero over tens of
// milliseconds (the gate and the mix both glide from 0).
TEST (NebulaMix, SwitchingOnFadesTheReturnsIn)
{
    constexpr int n = sr / 2;
    const Signal zero (size_t (n), 0.0f), one (size_t (n), 1.0f);
    Mixer m (1.0f, 0.5f);
    const auto out = render (m.block, n, { zero, zero, one, zero, zero, one });
    for (int ch = 0; ch < 2; ++ch)
    {
        const Signal& y = out[size_t (ch)];
        EXPECT_LT (y[0], 0.01);
        for (int i = 1; i < n; ++i) ASSERT_GE (y[size_t (i)], y[size_t (i - 1)]);
        size_t half = 0;
        while (half < y.size() && y[half] < 0.5f) ++half;
        EXPECT_GT (half, size_t (sr / 100)) << "half level after " << half << " samples";
        EXPECT_LT (half, size_t (sr * 6 / 100)) << "half level after " << half << " samples";
        EXPECT_NEAR (y.back(), 1.0, 1e-3);
    }
}

// At a few hertz the smoothing law would overshoot and then diverge; the
// smoothers follow their targets at once instead, so a settled mix still
// gives dry plus both returns at unity.
TEST (NebulaMix, TinyRatesSettleOnTheMixLaw)
{
    for (int rate : { 1, 10, 30, 44 })
    {
        OrvanNebulaMixDSP block;
        block.init (rate);
        auto z = zonesOf (block);
        z["Nebula/On"] = 1.0f;
        z["Nebula/Mix"] = 0.5f;
        constexpr int n = 4000;
        const Channels in = { Signal (n, 0.5f), Signal (n, -0.25f), Signal (n, 0.125f), Signal (n, 0.0625f), Signal (n, 0.25f), Signal (n, -0.5f) };
        const auto out = render (block, n, in);
        EXPECT_NEAR (out[0].back(), 0.5 + 0.125 + 0.25, 1e-5) << "rate " << rate;
        EXPECT_NEAR (out[1].back(), -0.25 + 0.0625 - 0.5, 1e-5) << "rate " << rate;
    }
}
