// Cost of the tape echo on a busy stereo bus, in 256-sample blocks, reported
// as seconds of audio rendered per second of CPU time.

#include "OrvanNebulaTape96DSP.h"
#include "OrvanNebulaTapeDSP.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>
#include <xmmintrin.h>

namespace
{
// Instantiated for both tape variants registered at the end.
template <typename Block>
void tapeEcho (benchmark::State& state)
{
    // Sets the same MXCSR bits as the other DSP benchmarks.
    _mm_setcsr (_mm_getcsr() | 0x8040);
    // The sample rate comes from the registered Arg, and init uses it.
    const int rate = int (state.range (0));
    constexpr int block = 256;
    auto tape = std::make_unique<Block>();
    tape->init (rate);

    // Every stage busy: all three heads, strong feedback, wow and flutter on.
    struct Controls : UI
    {
        Block& b;
        explicit Controls (Block& block) : b (block) {}
        // Controls whose labels match none of these keep their init values; each widget type is
        // routed here.
        void set (const char* label, float* zone)
        {
            const std::string l (label);
            if (l == "Intensity") *zone = 0.9f;
            if (l == "Input Drive") *zone = 0.6f;
            if (l == "Wow Depth" || l == "Flutter Depth") *zone = 0.5f;
            if (l == "Mode") *zone = 10.0f;
            if (l == "On") *zone = 1.0f;
        }
        void openTabBox (const char*) override {}
        void openHorizontalBox (const char*) override {}
        void openVerticalBox (const char*) override {}
        void closeBox() override {}
        void addButton (const char* l, float* z) override { set (l, z); }
        void addCheckButton (const char* l, float* z) override { set (l, z); }
        void addVerticalSlider (const char* l, float* z, float, float, float, float) override { set (l, z); }
        void addHorizontalSlider (const char* l, float* z, float, float, float, float) override { set (l, z); }
        void addNumEntry (const char* l, float* z, float, float, float, float) override { set (l, z); }
        void addHorizontalBargraph (const char*, float*, float, float) override {}
        void addVerticalBargraph (const char*, float*, float, float) override {}
        void addSoundfile (const char*, const char*, Soundfile**) override {}
    } controls (*tape);
    tape->buildUserInterface (&controls);

    // A few seconds of noisy chords, looped.
    const int length = rate * 4;
    // Four seconds of input: at 48000 Hz, 192000 samples per channel.
    std::vector<float> left (length), right (length);
    orvan::Lcg noise;
    for (int i = 0; i < length; ++i)
    {
        const float t = float (i) / float (rate);
        // Three sines of 0.2 each can sum to about 0.6; the noise added to each channel adds up to
        // 0.05 more.
        const float chord = 0.2f * (std::sin (6.2831853f * 220.0f * t) + std::sin (6.2831853f * 277.2f * t) + std::sin (6.2831853f * 329.6f * t));
        left[i] = chord + 0.05f * noise.next();
        right[i] = chord + 0.05f * noise.next();
    }
    std::vector<float> out0 (block), out1 (block), out2 (block);
    float* outs[3] = { out0.data(), out1.data(), out2.data() };

    // Read offset into the looped input; it advances one block per iteration.
    int pos = 0;
    for (auto _ : state)
    {
        float* ins[2] = { left.data() + pos, right.data() + pos };
        tape->compute (block, ins, outs);
        benchmark::DoNotOptimize (out0.data());
        pos += block;
        // Wraps before a block would run past the end: at 48000 Hz the 750 blocks fit exactly, at
        // 44100 Hz the last 16 samples are never read.
        if (pos + block > length) pos = 0;
    }
    state.counters["audio_s_per_cpu_s"] = benchmark::Counter (double (state.iterations()) * block / rate, benchmark::Counter::kIsRate);
}
} // namespace

// Each tape variant is timed at two rates; the 96 variant at 96000 and 48000.
BENCHMARK_TEMPLATE (tapeEcho, OrvanNebulaTapeDSP)->Arg (48000)->Arg (44100);
BENCHMARK_TEMPLATE (tapeEcho, OrvanNebulaTape96DSP)->Arg (96000)->Arg (48000);
