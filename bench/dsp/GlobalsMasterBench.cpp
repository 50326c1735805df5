// Cost of the shared LFO block and the output stage per 256-sample block at 48 kHz.

#include "OrvanGlobalsDSP.h"
#include "OrvanMasterDSP.h"

#include <benchmark/benchmark.h>
#include <xmmintrin.h>

#include <vector>

namespace
{
// The per-sample items counted below use these values.
constexpr int sr = 48000;
constexpr int blockSize = 256;

// wave: 0 sine (unsmoothed), 3 random (through the smoother).
void globalsBlock (benchmark::State& state)
{
    // Sets the same MXCSR bits as the other DSP benchmarks, so results stay comparable.
    _mm_setcsr (_mm_getcsr() | 0x8040);
    OrvanGlobalsDSP block;
    block.init (sr);
    // Writes only the number entry labelled "Wave"; every other control keeps the value init gave
    // it.
    struct WaveSetter : public UI
    {
        float wave;
        void openTabBox (const char*) override {}
        void openHorizontalBox (const char*) override {}
        void openVerticalBox (const char*) override {}
        void closeBox() override {}
        void addButton (const char*, float*) override {}
        void addCheckButton (const char*, float*) override {}
        void addVerticalSlider (const char*, float*, float, float, float, float) override {}
        void addHorizontalSlider (const char*, float*, float, float, float, float) override {}
        void addNumEntry (const char* l, float* z, float, float, float, float) override
        {
            if (std::string (l) == "Wave") *z = wave;
        }
        void addHorizontalBargraph (const char*, float*, float, float) override {}
        void addVerticalBargraph (const char*, float*, float, float) override {}
        void addSoundfile (const char*, const char*, Soundfile**) override {}
    } setter;
    // wave must be set before buildUserInterface, which is where addNumEntry copies it into the
    // zone.
    setter.wave = float (state.range (0));
    block.buildUserInterface (&setter);

    std::vector<float> lfo (blockSize), vibrato (blockSize);
    // Two outputs, the LFO and the vibrato signal; no input buffers are passed.
    float* outs[] = { lfo.data(), vibrato.data() };
    for (auto _ : state)
    {
        block.compute (blockSize, nullptr, outs);
        benchmark::DoNotOptimize (lfo.data());
        benchmark::DoNotOptimize (vibrato.data());
    }
    // Counting samples as items makes the report show samples rendered per second.
    state.SetItemsProcessed (state.iterations() * blockSize);
}
// Args 0 and 3 select the wave passed through WaveSetter.
BENCHMARK (globalsBlock)->Arg (0)->Arg (3);

void masterBlock (benchmark::State& state)
{
    _mm_setcsr (_mm_getcsr() | 0x8040);
    OrvanMasterDSP block;
    block.init (sr);
    std::vector<float> inL (blockSize), inR (blockSize), outL (blockSize), outR (blockSize);
    for (int i = 0; i < blockSize; ++i)
    {
        // Ramps of period 37 and 53 samples give the two channels different content; e.g. i = 36
        // gives 36/37 - 0.5 ≈ 0.47.
        inL[i] = float (i % 37) / 37.0f - 0.5f;
        inR[i] = float (i % 53) / 53.0f - 0.5f;
    }
    float* ins[] = { inL.data(), inR.data() };
    float* outs[] = { outL.data(), outR.data() };
    for (auto _ : state)
    {
        block.compute (blockSize, ins, outs);
        benchmark::DoNotOptimize (outL.data());
        benchmark::DoNotOptimize (outR.data());
    }
    state.SetItemsProcessed (state.iterations() * blockSize);
}
BENCHMARK (masterBlock);
} // namespace
