// Each effect block switched on, rendering 256-sample blocks at 48 kHz.
// Real-time factor = 256 / 48000 s divided by the time per block.

#include "OrvanChorus501DSP.h"
#include "OrvanEnsPostDSP.h"
#include "OrvanEnsPreDSP.h"

#include <benchmark/benchmark.h>
#include <xmmintrin.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace
{
constexpr int sampleRate = 48000;
constexpr int blockSize = 256;

struct Zones : public UI
{
    std::map<std::string, float*> byLabel;
    void openTabBox (const char*) override {}
    void openHorizontalBox (const char*) override {}
    void openVerticalBox (const char*) override {}
    void closeBox() override {}
    void addButton (const char* l, float* z) override { byLabel[l] = z; }
    void addCheckButton (const char* l, float* z) override { byLabel[l] = z; }
    void addVerticalSlider (const char* l, float* z, float, float, float, float) override { byLabel[l] = z; }
    void addHorizontalSlider (const char* l, float* z, float, float, float, float) override { byLabel[l] = z; }
    void addNumEntry (const char* l, float* z, float, float, float, float) override { byLabel[l] = z; }
    void addHorizontalBargraph (const char*, float*, float, float) override {}
    void addVerticalBargraph (const char*, float*, float, float) override {}
    void addSoundfile (const char*, const char*, Soundfile**) override {}
};

template <typename Block>
void runBlock (benchmark::State& state, const char* label, float value)
{
    _mm_setcsr (_mm_getcsr() | 0x8040);
    auto block = std::make_unique<Block>();
    block->init (sampleRate);
    Zones zones;
    block->buildUserInterface (&zones);
    *zones.byLabel.at (label) = value;

    const int ni = block->getNumInputs(), no = block->getNumOutputs();
    std::vector<std::vector<float>> in (ni, std::vector<float> (blockSize)), out (no, std::vector<float> (blockSize));
    uint32_t noise = 1;
    for (auto& ch : in)
        for (auto& s : ch)
        {
            noise = noise * 1664525u + 1013904223u;
            s = float (int32_t (noise)) * 2.0e-10f;
        }
    std::vector<float*> ip, op;
    for (auto& ch : in) ip.push_back (ch.data());
    for (auto& ch : out) op.push_back (ch.data());

    for (auto _ : state)
    {
        block->compute (blockSize, ip.data(), op.data());
        benchmark::DoNotOptimize (op[0][blockSize - 1]);
    }
    const double audioSeconds = double (state.iterations()) * blockSize / sampleRate;
    state.counters["xRealTime"] = benchmark::Counter (audioSeconds, benchmark::Counter::kIsRate);
}

void ensPreOn (benchmark::State& s) { runBlock<OrvanEnsPreDSP> (s, "Position", 1.0f); }
void ensPostOn (benchmark::State& s) { runBlock<OrvanEnsPostDSP> (s, "Position", 2.0f); }
void chorusOn (benchmark::State& s) { runBlock<OrvanChorus501DSP> (s, "On", 1.0f); }
} // namespace

BENCHMARK (ensPreOn);
BENCHMARK (ensPostOn);
BENCHMARK (chorusOn);
