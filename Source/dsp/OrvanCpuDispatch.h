#pragma once
// Hot DSP loops built twice, for baseline x86-64 and for AVX2 (with or without
// FMA), and the flag that picks one at run time, so the plug-in still runs on
// a CPU without them. A block puts its loop body in an ORVAN_ALWAYS_INLINE
// function and calls it from one wide-target function and one plain one.
//
//   ORVAN_WIDE_TARGET        AVX2 and FMA: products and sums fuse, so results
//                            differ from the baseline build in the last bits
//   ORVAN_WIDE_EXACT_TARGET  AVX2 alone: wider vectors, the baseline's roundings
//
// ORVAN_BASELINE_CPU=1 in the environment keeps the baseline build on every CPU
// (to hear or test it); tests may also set orvan::cpu::Path::wide directly.

#include <cstdlib>

#if (defined(__x86_64__) || defined(__i386__)) && defined(__GNUC__)
 #define ORVAN_WIDE_TARGET __attribute__ ((target ("avx2,fma")))
 #define ORVAN_WIDE_EXACT_TARGET __attribute__ ((target ("avx2")))
 #define ORVAN_HAS_WIDE_TARGET 1
#else
 #define ORVAN_WIDE_TARGET
 #define ORVAN_WIDE_EXACT_TARGET
 #define ORVAN_HAS_WIDE_TARGET 0
#endif

#if defined(__GNUC__)
 #define ORVAN_ALWAYS_INLINE inline __attribute__ ((always_inline))
#else
 #define ORVAN_ALWAYS_INLINE inline
#endif

namespace orvan::cpu
{
inline bool cpuRunsWide()
{
#if ORVAN_HAS_WIDE_TARGET
    __builtin_cpu_init();
    return __builtin_cpu_supports ("avx2") && __builtin_cpu_supports ("fma");
#else
    return false;
#endif
}

inline bool baselineRequested()
{
    const char* v = std::getenv ("ORVAN_BASELINE_CPU");
    return v != nullptr && *v != 0 && *v != '0';
}

// Read once at load time, before any audio thread runs.
struct Path
{
    static inline bool wide = cpuRunsWide() && ! baselineRequested();
};

// Runs a block whose whole loop is its `process (count, inputs, outputs)` on
// the wide build where the CPU has it; that build keeps the baseline's
// roundings (fused multiply-adds would move the stored renders), so the bits
// are the same either way. A block lets it in with
// `friend struct orvan::cpu::ExactWide;`.
struct ExactWide
{
    template <class Block, class Sample>
    static void run (Block& block, int count, Sample** inputs, Sample** outputs)
    {
        if (Path::wide)
            runWide (block, count, inputs, outputs);
        else
            block.process (count, inputs, outputs);
    }

private:
    template <class Block, class Sample>
    ORVAN_WIDE_EXACT_TARGET static void runWide (Block& block, int count, Sample** inputs, Sample** outputs)
    {
        block.process (count, inputs, outputs);
    }
};
} // namespace orvan::cpu
