#pragma once
// Jiles-Atherton magnetisation of the tape coating for both channels at once
// (one lane each), integrated across the field step of a sample with
// improved-Euler (Heun) steps.
//
// The integration is one serial chain through every sample, so its latency is
// the block's cost. Hence the Langevin function L(Q) = coth(Q) - 1/Q and the
// reversible term (c Ms/a) L'/(1 - alpha (c Ms/a) L') come from a class-wide
// table of cubic pieces built in long double (relative error below 1e-8, also
// near Q = 0, where the closed form is 0/0); each evaluation hands the next one
// its table position through a single add after the division; and the
// integrators accept other work to run between slope evaluations, where the
// processor overlaps it with the chain. Fields beyond the table take the
// closed form. Double precision: in float coth(Q) - 1/Q loses most of its
// digits for small fields.

#include <cmath>
#include <cstdint>
#include <emmintrin.h>

namespace orvan::tape
{
using Double2 = double __attribute__ ((vector_size (16))); // lane 0 left, lane 1 right
using Double4 = double __attribute__ ((vector_size (32)));

inline Double2 splat (double v) { return _mm_set1_pd (v); }
template <typename Mask>
inline Double2 select (Mask m, Double2 a, Double2 b) { return m ? a : b; }
template <typename Mask>
inline bool anyLane (Mask m) { return _mm_movemask_pd ((Double2) m) != 0; }
template <typename Mask>
inline bool bothLanes (Mask m) { return _mm_movemask_pd ((Double2) m) == 3; }
// v where the mask is set, else 0.
template <typename Mask>
inline Double2 keep (Mask m, Double2 v) { return _mm_and_pd ((Double2) m, v); }

struct JilesAtherton
{
    static constexpr double ms = 350000.0;                // saturation magnetisation
    static constexpr double a = 22000.0;                  // anhysteretic shape
    static constexpr double alpha = 0.0016;               // inter-domain coupling
    static constexpr double pinning = 22410.0;            // (1 - c) k
    static constexpr double irreversible = 0.83;          // 1 - c
    static constexpr double cMsOverA = 2.7045455;         // c Ms / a
    static constexpr double alphaCMsOverA = 0.0043272725; // alpha c Ms / a
    static constexpr double limit = 700000.0;

    // L(q) and the reversible slope term, straight from their definitions.
    static void exact (double q, double& l, double& reversible)
    {
        double dl;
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
        reversible = cMsOverA * dl / (1.0 - alphaCMsOverA * dl);
    }
};

// L(q) and the reversible term on [-20, 20) in pieces of 1/32 of Q. A field is
// tracked by its table position u = 32 Q + 0.5; the piece is the nearest whole
// number to u (plus 639), and each piece is a cubic in u itself, so the powers
// of u are ready before the piece's coefficients arrive from memory.
struct LangevinTable
{
    static constexpr double perUnit = 32.0;
    static constexpr int pieces = 1280;
    static constexpr double offset = 0.5;   // u at Q = 0
    static constexpr int firstPiece = -639; // round(u) of piece 0
    static constexpr double top = pieces / 2 / perUnit;

    struct alignas (64) Piece
    {
        double l[4], reversible[4];
    };
    Piece piece[pieces];

    static const LangevinTable& get()
    {
        static const LangevinTable table;
        return table;
    }

    static double fieldOf (double u) { return (u - offset) / perUnit; }

private:
    LangevinTable()
    {
        constexpr long double h = 1.0L / perUnit;
        Node n0 = node (-top);
        for (int j = 0; j < pieces; ++j)
        {
            const Node n1 = node (-top + (j + 1) * h);
            const long double centre = j + firstPiece;
            cubicInU (piece[j].l, centre, n0.l, n1.l, h * n0.dl, h * n1.dl);
            cubicInU (piece[j].reversible, centre, n0.r, n1.r, h * n0.dr, h * n1.dr);
            n0 = n1;
        }
    }

    struct Node
    {
        long double l, dl, r, dr;
    };

    // Values and slopes at q: the series where the closed form cancels, the closed form elsewhere.
    static Node node (long double q)
    {
        const long double s = q < 0 ? -1.0L : 1.0L; // L and L'' are odd, L' even
        q = std::fabs (q);
        long double l = 0, dl = 0, ddl = 0;
        if (q < 0.25L)
        {
            // coth(q) - 1/q = sum of a[n] q^(2n+1)
            static constexpr long double a[] = { 1.0L / 3, -1.0L / 45, 2.0L / 945, -1.0L / 4725, 2.0L / 93555,
                                                 -1382.0L / 638512875, 4.0L / 18243225, -3617.0L / 162820783125.0L,
                                                 87734.0L / 38979295480125.0L, -349222.0L / 1531329465290625.0L };
            const long double q2 = q * q;
            long double below = 0, even = 1, odd = q; // q^(2n-1), q^(2n), q^(2n+1)
            for (int n = 0; n < 10; ++n)
            {
                const long double k = 2 * n + 1;
                l += a[n] * odd;
                dl += a[n] * k * even;
                ddl += a[n] * k * (k - 1) * below;
                below = odd;
                even *= q2;
                odd *= q2;
            }
        }
        else
        {
            const long double coth = 1.0L / std::tanh (q);
            l = coth - 1.0L / q;
            dl = 1.0L - coth * coth + 1.0L / (q * q);
            ddl = 2.0L * coth * (coth * coth - 1.0L) - 2.0L / (q * q * q);
        }
        constexpr long double c = JilesAtherton::cMsOverA, ac = JilesAtherton::alphaCMsOverA;
        const long double den = 1.0L - ac * dl;
        return { s * l, dl, c * dl / den, s * c * ddl / (den * den) };
    }

    // The cubic through (0, y0) and (1, y1) with slopes m0, m1 in t = u - centre + 0.5, as coefficients of u.
    static void cubicInU (double* c, long double centre, long double y0, long double y1, long double m0, long double m1)
    {
        const long double a0 = y0, a1 = m0, a2 = 3 * (y1 - y0) - 2 * m0 - m1, a3 = 2 * (y0 - y1) + m0 + m1;
        const long double s = 0.5L - centre; // t = u + s
        c[0] = double (a0 + s * (a1 + s * (a2 + s * a3)));
        c[1] = double (a1 + s * (2 * a2 + 3 * s * a3));
        c[2] = double (a2 + 3 * s * a3);
        c[3] = double (a3);
    }
};

struct TapeHysteresis
{
    using JA = JilesAtherton;

    // A table piece per lane, held as u rounded to a whole number in the low
    // bits of a double (counted from piece 0): the form the position itself
    // takes on its way to an index, so a guess is checked with one compare.
    struct PieceIndex
    {
        Double2 shifted;

        static constexpr double zero = 6755399441055744.0; // 1.5 * 2^52: adding it rounds to a whole number
        static constexpr double top = zero + (LangevinTable::pieces - 1);

        static PieceIndex of (Double2 u) { return { u + (zero - LangevinTable::firstPiece) }; }
        // The nearest piece of the table, for positions beyond it.
        PieceIndex inTable() const { return { _mm_min_pd (_mm_max_pd (shifted, splat (zero)), splat (top)) }; }

        uint32_t lane0() const { return uint32_t (_mm_cvtsi128_si64 (_mm_castpd_si128 (shifted))); }
        uint32_t lane1() const { return uint32_t (_mm_cvtsi128_si64 (_mm_castpd_si128 (_mm_unpackhi_pd (shifted, shifted)))); }
    };

    // Magnetisation, and the table position of the effective field Q = (H + alpha M)/a at the current field.
    // `guess` is the piece its evaluation most likely reads (any piece of the table will do).
    struct State
    {
        Double2 m, u;
        PieceIndex guess;

        static State rest()
        {
            const Double2 u = splat (LangevinTable::offset);
            return { Double2 {}, u, PieceIndex::of (u).inTable() };
        }
    };

    static constexpr double uPerH = LangevinTable::perUnit / JA::a;
    static constexpr double uPerM = LangevinTable::perUnit * JA::alpha / JA::a;

    static Double2 positionOf (Double2 h, Double2 m) { return (h * uPerH + m * uPerM) + LangevinTable::offset; }

    static bool inTable (Double2 u)
    {
        constexpr double lo = LangevinTable::firstPiece - 0.5, hi = lo + LangevinTable::pieces;
        return bothLanes ((u >= lo) & (u < hi));
    }

    // L and the reversible term at u from the cubics of piece p (u must lie in p):
    // (k0 + k1 u) + (k2 u^2 + k3 u^3). Both lanes' (k0, k2) multiply (1, u^2) and
    // their (k1, k3) multiply (u, u^3) in one product sum, whose halves then add.
    [[gnu::always_inline]] static void cubics (Double2 u, PieceIndex p, Double2& l, Double2& reversible, const LangevinTable& table)
    {
        const auto& p0 = table.piece[p.lane0()];
        const auto& p1 = table.piece[p.lane1()];
        const Double2 u2 = u * u, u3 = u2 * u;
        const Double4 even = __builtin_shufflevector (splat (1.0), u2, 0, 1, 2, 3);
        const Double4 odd = __builtin_shufflevector (u, u3, 0, 1, 2, 3);
        auto cubic = [&] (const double* k0, const double* k1) __attribute__ ((always_inline)) {
            Double4 a, b; // one lane's four coefficients each
            __builtin_memcpy (&a, k0, sizeof a);
            __builtin_memcpy (&b, k1, sizeof b);
            const Double4 s = __builtin_shufflevector (a, b, 0, 4, 2, 6) * even + __builtin_shufflevector (a, b, 1, 5, 3, 7) * odd;
            return __builtin_shufflevector (s, s, 0, 1) + __builtin_shufflevector (s, s, 2, 3);
        };
        l = cubic (p0.l, p1.l);
        reversible = cubic (p0.reversible, p1.reversible);
    }

    [[gnu::always_inline]] static void langevin (Double2 u, Double2& l, Double2& reversible, const LangevinTable& table)
    {
        if (__builtin_expect (! inTable (u), 0))
        {
            // lanes go through plain doubles: only GCC binds references to vector lanes
            for (int k = 0; k < 2; ++k)
            {
                double lane = 0.0, laneReversible = 0.0;
                JA::exact (LangevinTable::fieldOf (u[k]), lane, laneReversible);
                l[k] = lane;
                reversible[k] = laneReversible;
            }
            return;
        }
        cubics (u, PieceIndex::of (u), l, reversible, table);
    }

    // The same values, read first from the guessed piece: its coefficients are
    // loaded while u is still being worked out, which takes the index and the
    // load off the serial chain. A wrong guess is found by one compare and
    // redone; a position moves by much less than a piece between the
    // evaluations that share a guess, so that is rare.
    [[gnu::always_inline]] static void langevin (Double2 u, PieceIndex guess, Double2& l, Double2& reversible, const LangevinTable& table)
    {
        cubics (u, guess, l, reversible, table);
        // A guess is a piece of the table, so a position in it is in the table too.
        if (__builtin_expect (! bothLanes (PieceIndex::of (u).shifted == guess.shifted), 0))
            missedGuess (u, l, reversible, table);
    }

    // Out of line, so the eight evaluations of a sample keep their code compact.
    [[gnu::noinline, gnu::cold]] static void missedGuess (const Double2& u, Double2& l, Double2& reversible, const LangevinTable& table)
    {
        langevin (u, l, reversible, table);
    }

    struct Slope
    {
        Double2 f;    // dM/dH
        Double2 next; // base + gain f, the table position this slope leads to
    };

    // dM/dH at (u, m) for fields moving in direction delta (+1 or -1). The
    // position `base + gain f` for the next evaluation is formed so that it
    // waits only for the division, not for f.
    [[gnu::always_inline]] static Slope slope (Double2 u, PieceIndex guess, Double2 m, Double2 delta, Double2 base, Double2 gain,
                                               const LangevinTable& table)
    {
        // With u = Ms L - M: den = delta (1 - c) k - alpha u, pinned part (1 - c) u / den where delta u >= 0.
        const Double2 denAtZero = delta * JA::pinning + JA::alpha * m;
        const Double2 numAtZero = JA::irreversible * m;
        Double2 l, reversible;
        langevin (u, guess, l, reversible, table);

        Double2 den = denAtZero - (JA::alpha * JA::ms) * l;
        // Unreachable while |M| <= 700000 (|alpha u| stays below 1700), kept as the model's guard.
        if (__builtin_expect (anyLane (_mm_andnot_pd (splat (-0.0), den) < 0.001), 0))
            den = select (_mm_andnot_pd (splat (-0.0), den) < 0.001, select (den >= 0.0, splat (0.001), splat (-0.001)), den);
        const auto pinning = delta * (JA::ms * l - m) >= 0.0;
        const Double2 pinned = keep (pinning, ((JA::irreversible * JA::ms) * l - numAtZero) / den);
        const Double2 movedByPinned = keep (pinning, ((gain * (JA::irreversible * JA::ms)) * l - gain * numAtZero) / den);
        return { pinned + reversible, (base + gain * reversible) + movedByPinned };
    }

    // One Heun step across the field step h0 -> h1, starting from s (at h0).
    // `between` runs between its two slope evaluations.
    template <typename Between>
    [[gnu::always_inline]] static State heun (State s, Double2 h0, Double2 h1, const LangevinTable& table, Between&& between)
    {
        const Double2 dh = h1 - h0;
        const Double2 delta = select (dh >= 0.0, splat (1.0), splat (-1.0));
        const Double2 uAtH1 = positionOf (h1, s.m);
        // Both later evaluations at h1 (this step's second, the next step's
        // first) sit within a magnetisation change of uAtH1, which is known early.
        const PieceIndex atH1 = PieceIndex::of (uAtH1).inTable();
        const Slope s1 = slope (s.u, s.guess, s.m, delta, uAtH1, dh * uPerM, table);
        between();
        const Double2 half = 0.5 * dh;
        const Slope s2 = slope (s1.next, atH1, s.m + dh * s1.f, delta, uAtH1 + (half * uPerM) * s1.f, half * uPerM, table);
        return { s.m + half * (s1.f + s2.f), s2.next, atH1 };
    }

    [[gnu::always_inline]] static State clamped (State s, Double2 h)
    {
        const Double2 lim = splat (JA::limit);
        if (__builtin_expect (! bothLanes (_mm_andnot_pd (splat (-0.0), s.m) <= lim), 0))
        {
            s.m = _mm_min_pd (_mm_max_pd (s.m, -lim), lim);
            s.u = positionOf (h, s.m);
        }
        return s;
    }

    // The whole sample in one step; `between` runs once between slope evaluations.
    template <typename Between>
    [[gnu::always_inline]] static State singleStep (State s, Double2 hPrev, Double2, Double2 h, const LangevinTable& table, Between&& between)
    {
        return clamped (heun (s, hPrev, h, table, between), h);
    }

    // Two half-sample steps through the midpoint field; `between` runs three times between slope evaluations.
    template <typename Between>
    [[gnu::always_inline]] static State twoHalfSteps (State s, Double2 hPrev, Double2 hMid, Double2 h, const LangevinTable& table, Between&& between)
    {
        const State mid = heun (s, hPrev, hMid, table, between);
        between();
        return clamped (heun (mid, hMid, h, table, between), h);
    }

    static State singleStep (State s, Double2 hPrev, Double2 hMid, Double2 h, const LangevinTable& table)
    {
        return singleStep (s, hPrev, hMid, h, table, [] {});
    }

    static State twoHalfSteps (State s, Double2 hPrev, Double2 hMid, Double2 h, const LangevinTable& table)
    {
        return twoHalfSteps (s, hPrev, hMid, h, table, [] {});
    }
};
} // namespace orvan::tape
