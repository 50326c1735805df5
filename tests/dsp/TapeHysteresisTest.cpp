// The tape's magnetisation model on its own: the hysteresis loop it traces
// under a slow field, and the fast evaluation (tabulated Langevin function,
// folded field positions, two channels in lanes) against the plain equations.

#include "OrvanTapeHysteresis.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

using namespace orvan::tape;

namespace
{
// M over the last of three cycles of a slow sine field of amplitude h0 (lane 1 gets -h0).
struct Loop
{
    std::vector<double> h, m, mNegated;
};

Loop traceLoop (double h0, bool halves)
{
    const auto& table = LangevinTable::get();
    constexpr int period = 4800, cycles = 3;
    TapeHysteresis::State s = TapeHysteresis::State::rest();
    Double2 hPrev {};
    Loop loop;
    for (int n = 1; n <= cycles * period; ++n)
    {
        const double h = h0 * std::sin (2.0 * M_PI * n / period);
        const Double2 field { h, -h }, mid = 0.5 * (field + hPrev);
        s = halves ? TapeHysteresis::twoHalfSteps (s, hPrev, mid, field, table) : TapeHysteresis::singleStep (s, hPrev, mid, field, table);
        hPrev = field;
        if (n > (cycles - 1) * period)
        {
            loop.h.push_back (h);
            loop.m.push_back (s.m[0]);
            loop.mNegated.push_back (s.m[1]);
        }
    }
    return loop;
}
} // namespace

// Under a strong slow field the tape traces a hysteresis loop: it keeps a
// remanent magnetisation when the field passes zero, needs a reverse field to
// lose it, and the loop is point-symmetric.
TEST (TapeHysteresis, StrongFieldTracesASymmetricLoop)
{
    for (bool halves : { true, false })
    {
        SCOPED_TRACE (halves ? "two half steps" : "single step");
        const Loop loop = traceLoop (60000.0, halves);
        const size_t quarter = loop.h.size() / 4;
        const double mMax = loop.m[quarter];                  // at the field's crest
        const double remanentDown = loop.m[2 * quarter];      // field falling through zero
        const double remanentUp = loop.m[0];                  // field rising through zero
        EXPECT_GT (mMax, 0.3 * JilesAtherton::ms);
        EXPECT_LT (mMax, JilesAtherton::ms);
        EXPECT_GT (remanentDown, 0.05 * mMax);
        EXPECT_NEAR (remanentUp, -remanentDown, 1e-3 * mMax);

        // On the falling branch M reaches zero only once the field has reversed.
        size_t k = quarter;
        while (k < 3 * quarter && loop.m[k] > 0.0)
            ++k;
        EXPECT_LT (loop.h[k], -0.01 * 60000.0);

        for (size_t i = 0; i < loop.m.size(); ++i)
            ASSERT_NEAR (loop.mNegated[i], -loop.m[i], 1e-9 * mMax);
    }
}

// A weak field on virgin tape sees the reversible susceptibility c Ms/(3a) / (1 - alpha c Ms/(3a)).
TEST (TapeHysteresis, WeakFieldSeesTheInitialSusceptibility)
{
    const Loop loop = traceLoop (10.0, true);
    const double chi = (JilesAtherton::cMsOverA / 3.0) / (1.0 - JilesAtherton::alphaCMsOverA / 3.0);
    EXPECT_NEAR (loop.m[loop.h.size() / 4] / 10.0, chi, 0.01 * chi);
}

// The table reproduces L(Q) and the reversible term of the closed form, near zero,
// across the pieces and past the table's end.
TEST (TapeHysteresis, TabulatedLangevinMatchesTheClosedForm)
{
    const auto& table = LangevinTable::get();
    std::vector<double> fields = { 0.0, 1e-7, 5e-4, 9.9e-4, 1.1e-3, 0.01, 0.2, 19.99, 20.0, 20.01, 150.0 };
    for (double q = -25.0; q < 25.0; q += 0.0173)
        fields.push_back (q);
    for (double q : fields)
        for (double sign : { 1.0, -1.0 })
        {
            const double field = sign * q;
            const double u = field * LangevinTable::perUnit + LangevinTable::offset;
            Double2 l, reversible;
            TapeHysteresis::langevin (Double2 { u, u }, l, reversible, table);
            double lExact, reversibleExact;
            JilesAtherton::exact (field, lExact, reversibleExact);
            EXPECT_NEAR (l[0], lExact, 1e-8 * std::fabs (lExact) + 1e-14) << "Q = " << field;
            EXPECT_NEAR (reversible[0], reversibleExact, 1e-8 * reversibleExact) << "Q = " << field;
        }
}

// Reading first from a guessed piece is only a way to go faster: whatever the
// guess (right, a neighbour, far off, the table's ends), the values are those
// of the plain lookup to the bit, also at the table's edges and beyond them.
TEST (TapeHysteresis, AGuessedPieceNeverChangesAValue)
{
    const auto& table = LangevinTable::get();
    using PieceIndex = TapeHysteresis::PieceIndex;
    const double lo = LangevinTable::firstPiece - 0.5, hi = lo + LangevinTable::pieces;
    std::vector<double> positions = { lo, std::nextafter (lo, -1e9), std::nextafter (lo, 1e9), hi, std::nextafter (hi, -1e9),
                                      hi + 0.5, lo - 0.5, 0.5, 0.0, -0.5, 1.5, 1e6, -1e6, 1e300, -1e300 };
    std::mt19937 rng (7);
    std::uniform_real_distribution<double> anywhere (lo - 40.0, hi + 40.0);
    for (int k = 0; k < 2000; ++k)
        positions.push_back (anywhere (rng));
    auto bits = [] (Double2 v) {
        std::vector<uint64_t> b (2);
        std::memcpy (b.data(), &v, sizeof v);
        return b;
    };
    for (double u : positions)
    {
        const Double2 lanes { u, -u };
        Double2 l, reversible;
        TapeHysteresis::langevin (lanes, l, reversible, table);
        const std::vector<Double2> guesses = { lanes, lanes + 1.0, lanes - 1.0, Double2 { u, u } + 300.0, splat (lo), splat (hi - 1.0), splat (-1e9) };
        for (Double2 near : guesses)
        {
            Double2 lGuessed, reversibleGuessed;
            TapeHysteresis::langevin (lanes, PieceIndex::of (near).inTable(), lGuessed, reversibleGuessed, table);
            EXPECT_EQ (bits (lGuessed), bits (l)) << "u = " << u << ", guessed near " << near[0];
            EXPECT_EQ (bits (reversibleGuessed), bits (reversible)) << "u = " << u << ", guessed near " << near[0];
        }
    }
}

// The model written out plainly, one channel, for comparison with the fast evaluation.
namespace plain
{
double slope (double h, double m, double delta)
{
    const double q = (h + 0.0016 * m) / 22000.0;
    double l, dl;
    if (std::fabs (q) < 0.001)
    {
        l = q / 3.0 - q * q * q / 45.0;
        dl = 1.0 / 3.0 - q * q / 15.0;
    }
    else
    {
        const double coth = 1.0 / std::tanh (q);
        l = coth - 1.0 / q;
        dl = 1.0 - coth * coth + 1.0 / (q * q);
    }
    const double man = 350000.0 * l;
    double den = delta * 22410.0 - 0.0016 * (man - m);
    if (std::fabs (den) < 0.001)
        den = den >= 0.0 ? 0.001 : -0.001;
    const double pinned = delta * (man - m) >= 0.0 ? 1.0 : 0.0;
    return 0.83 * pinned * (man - m) / den + 2.7045455 * dl / (1.0 - 0.0043272725 * dl);
}

double heun (double m, double h0, double h1)
{
    const double dh = h1 - h0, delta = dh >= 0.0 ? 1.0 : -1.0;
    const double f1 = slope (h0, m, delta), f2 = slope (h1, m + dh * f1, delta);
    return m + dh * (f1 + f2) / 2.0;
}
} // namespace plain

// Noisy fields from hiss level to deep saturation: both integrations follow the plain equations.
TEST (TapeHysteresis, FastEvaluationFollowsThePlainEquations)
{
    const auto& table = LangevinTable::get();
    std::mt19937 rng (3);
    std::normal_distribution<double> noise;
    // Beyond about 1e5 the noise alone moves the field by more than the model can follow in one
    // step, and the steps turn chaotic; the deepest case is therefore smooth.
    struct Case
    {
        double level, roughness;
    };
    for (auto c : { Case { 3.0, 0.2 }, Case { 300.0, 0.2 }, Case { 3000.0, 0.2 }, Case { 30000.0, 0.2 }, Case { 300000.0, 0.0 } })
        for (bool halves : { true, false })
        {
            const double level = c.level;
            SCOPED_TRACE ("field level " + std::to_string (level) + (halves ? ", two half steps" : ", single step"));
            TapeHysteresis::State s = TapeHysteresis::State::rest();
            Double2 hPrev {};
            double left = 0.0, right = 0.0, worst = 0.0, largest = 0.0;
            for (int n = 1; n <= 20000; ++n)
            {
                const double a = level * (std::sin (0.01 * n) + c.roughness * noise (rng));
                const double b = level * (0.5 * std::sin (0.013 * n) + c.roughness * noise (rng));
                const Double2 h { a, b }, mid = 0.5 * (h + hPrev);
                if (halves)
                {
                    s = TapeHysteresis::twoHalfSteps (s, hPrev, mid, h, table);
                    left = plain::heun (plain::heun (left, hPrev[0], mid[0]), mid[0], a);
                    right = plain::heun (plain::heun (right, hPrev[1], mid[1]), mid[1], b);
                }
                else
                {
                    s = TapeHysteresis::singleStep (s, hPrev, mid, h, table);
                    left = plain::heun (left, hPrev[0], a);
                    right = plain::heun (right, hPrev[1], b);
                }
                left = std::clamp (left, -700000.0, 700000.0);
                right = std::clamp (right, -700000.0, 700000.0);
                hPrev = h;
                worst = std::max ({ worst, std::fabs (s.m[0] - left), std::fabs (s.m[1] - right) });
                largest = std::max ({ largest, std::fabs (left), std::fabs (right) });
            }
            EXPECT_LT (worst, 1e-7 * largest);
        }
}
