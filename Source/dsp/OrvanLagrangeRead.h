#pragma once
// The fourth-order Lagrange fractional delay read of every delay line: its
// weights, a plain reader, and Lagrange4Chunk for a run of delays at once.
//
// Lagrange4Chunk: the weights of a whole chunk are
// computed in one loop that compiles to vector code, then each read takes its
// five taps as one contiguous run. For delays d with 1.5 <= d < maxOffset - 1.5
// the result is bit-identical to Lagrange4::at (d).read (...); outside that
// range the taps are kept within [0, maxOffset] as a block rather than each.
//
// The line is a power-of-two ring followed by a guard of four samples that
// mirror its first four (GuardedRing keeps it so), so a run never wraps.

#include "OrvanDspCommon.h"

namespace orvan
{
// Weights of the taps i..i+4 for the fraction f = delay - i, 1.5 <= f < 2.5.
// T is a float or a vector of floats.
template <typename T>
__attribute__ ((always_inline)) inline void lagrange4Weights (T f, T& h0, T& h1, T& h2, T& h3, T& h4)
{
    const T f1 = f - 1.0f, f2 = f - 2.0f, f3 = f - 3.0f, f4 = f - 4.0f;
    h0 = f1 * f2 * f3 * f4 * (1.0f / 24.0f);
    h1 = -f * f2 * f3 * f4 * (1.0f / 6.0f);
    h2 = f * f1 * f3 * f4 * 0.25f;
    h3 = -f * f1 * f2 * f4 * (1.0f / 6.0f);
    h4 = f * f1 * f2 * f3 * (1.0f / 24.0f);
}

// Fourth-order Lagrange fractional read: taps at integer offsets i..i+4
// behind the write position, weighted by h[k]. Offsets are clamped to
// [0, maxOffset] by the caller's line.
struct Lagrange4
{
    int i = 0;
    float h[5] {};

    static Lagrange4 at (float delay)
    {
        constexpr float o = 1.499995f;
        Lagrange4 t;
        const float dm = delay - o;
        t.i = int (dm);
        lagrange4Weights (delay - std::floor (dm), t.h[0], t.h[1], t.h[2], t.h[3], t.h[4]);
        return t;
    }

    // line: ring buffer of power-of-two size (mask = size - 1); write: index of the newest sample.
    float read (const float* line, int mask, int write, int maxOffset) const
    {
        float acc = 0.0f;
        for (int k = 0; k < 5; ++k)
        {
            const int off = clampTo (i + k, 0, maxOffset);
            acc += line[(write - off) & mask] * h[k];
        }
        return acc;
    }
};

template <int Size>
struct GuardedRing
{
    static_assert ((Size & (Size - 1)) == 0, "ring size must be a power of two");
    static constexpr int mask = Size - 1;
    static constexpr int guard = 4;

    float data[Size + guard] {};

    void clear() { std::fill (std::begin (data), std::end (data), 0.0f); }

    void put (int position, float v)
    {
        const int p = position & mask;
        data[p] = v;
        if (p < guard)
            data[Size + p] = v;
    }

    // put (first + i, v[i]) for i < n: one copy where the run stays clear of the ring's end and its start.
    [[gnu::always_inline]] void putRun (int first, const float* v, int n)
    {
        const int p = first & mask;
        if (p < guard || p + n > Size)
        {
            for (int i = 0; i < n; ++i)
                put (first + i, v[i]);
            return;
        }
        std::copy_n (v, n, data + p);
    }
};

template <int N>
struct Lagrange4Chunk
{
    int32_t offset[N];
    float h0[N], h1[N], h2[N], h3[N], h4[N];

    [[gnu::always_inline]] void weigh (const float* delay, int n, int maxOffset)
    {
        constexpr float o = 1.499995f;
        for (int j = 0; j < n; ++j)
        {
            const float d = delay[j];
            // d - o > 0 here, so truncation is the floor.
            const int32_t i = int32_t (d - o);
            offset[j] = clampTo (i, 0, maxOffset - 4);
            lagrange4Weights (d - float (i), h0[j], h1[j], h2[j], h3[j], h4[j]);
        }
    }

    // newest: position of the newest sample as seen by read j.
    template <int Size>
    float read (int j, const GuardedRing<Size>& line, int newest) const
    {
        const float* t = line.data + ((newest - offset[j] - 4) & GuardedRing<Size>::mask);
        float acc = 0.0f;
        acc += t[4] * h0[j];
        acc += t[3] * h1[j];
        acc += t[2] * h2[j];
        acc += t[1] * h3[j];
        acc += t[0] * h4[j];
        return acc;
    }

    // Reads 0..n-1 into out, read j seeing first + j as its newest sample: the
    // values of read(), eight at a time where the eight reads' offsets are at
    // most one apart. Each tap of the eight then lies in one of two runs of the
    // line a sample apart, so it is two loads and a pick instead of a gather;
    // a delay swept slowly moves its offset by one every few dozen samples.
    template <int Size>
    [[gnu::always_inline]] void readAll (int n, const GuardedRing<Size>& line, int first, float* out) const
    {
        using Floats = float __attribute__ ((vector_size (32)));
        using Ints = int32_t __attribute__ ((vector_size (32)));
        auto load = [] (const auto* p, auto& v) __attribute__ ((always_inline)) { __builtin_memcpy (&v, p, sizeof v); };
        int j = 0;
        for (; j + 8 <= n; j += 8)
        {
            Ints offsets;
            load (offset + j, offsets);
            // The largest and smallest offset, by folding the lanes onto each other.
            Ints top = offsets, bottom = offsets;
            auto fold = [&] (const Ints& t, const Ints& b) __attribute__ ((always_inline)) {
                top = top > t ? top : t;
                bottom = bottom < b ? bottom : b;
            };
            fold (__builtin_shufflevector (top, top, 4, 5, 6, 7, 0, 1, 2, 3), __builtin_shufflevector (bottom, bottom, 4, 5, 6, 7, 0, 1, 2, 3));
            fold (__builtin_shufflevector (top, top, 2, 3, 0, 1, 6, 7, 4, 5), __builtin_shufflevector (bottom, bottom, 2, 3, 0, 1, 6, 7, 4, 5));
            fold (__builtin_shufflevector (top, top, 1, 0, 3, 2, 5, 4, 7, 6), __builtin_shufflevector (bottom, bottom, 1, 0, 3, 2, 5, 4, 7, 6));
            const int32_t farthest = top[0];
            // Read l starts at start + l, or one later where its offset is one less.
            const int start = (first + j - farthest - 4) & GuardedRing<Size>::mask;
            if (farthest - bottom[0] > 1 || start > Size - 9)
            {
                for (int k = j; k < j + 8; ++k)
                    out[k] = read (k, line, first + k);
                continue;
            }
            const auto later = offsets != farthest;
            const float* run = line.data + start;
            Floats acc {};
            // acc += tap k * w, the tap picked from the two runs.
            auto add = [&] (int k, const Floats& w) __attribute__ ((always_inline)) {
                Floats a, b;
                load (run + k, a);
                load (run + k + 1, b);
                acc += (later ? b : a) * w;
            };
            Floats w0, w1, w2, w3, w4;
            load (h0 + j, w0);
            load (h1 + j, w1);
            load (h2 + j, w2);
            load (h3 + j, w3);
            load (h4 + j, w4);
            add (4, w0);
            add (3, w1);
            add (2, w2);
            add (1, w3);
            add (0, w4);
            __builtin_memcpy (out + j, &acc, sizeof acc);
        }
        for (; j < n; ++j)
            out[j] = read (j, line, first + j);
    }
};
} // namespace orvan
