// Each effect block switched on, rendering 256-sample blocks at 48 kHz.
// xRealTime: seconds of audio rendered per second of CPU time (printed with a
// "/s" suffix), i.e. the real-time factor.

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

// The costlier placement of the ensemble: inside all eight voices, then the chorus.
void eightVoicesOfEnsPreThenChorus (benchmark::State& state)
{
    _mm_setcsr (_mm_getcsr() | 0x8040);
    std::vector<std::unique_ptr<OrvanEnsPreDSP>> voices;
    for (int v = 0; v < 8; ++v)
    {
        voices.push_back (std::make_unique<OrvanEnsPreDSP>());
        voices.back()->init (sampleRate);
        Zones z;
        voices.back()->buildUserInterface (&z);
        *z.byLabel.at ("Position") = 1.0f;
    }
    OrvanChorus501DSP chorus;
    chorus.init (sampleRate);
    Zones z;
    chorus.buildUserInterface (&z);
    *z.byLabel.at ("On") = 1.0f;

    std::vector<float> voiceIn (blockSize), voiceOut (blockSize), gate (blockSize), busL (blockSize), busR (blockSize), outL (blockSize), outR (blockSize);
    uint32_t noise = 1;
    for (auto& s : voiceIn)
    {
        noise = noise * 1664525u + 1013904223u;
        s = float (int32_t (noise)) * 2.0e-10f;
    }
    for (auto _ : state)
    {
        std::fill (busL.begin(), busL.end(), 0.0f);
        for (auto& v : voices)
        {
            float* in[] { voiceIn.data() };
            float* out[] { voiceOut.data(), gate.data() };
            v->compute (blockSize, in, out);
            for (int i = 0; i < blockSize; ++i) busL[size_t (i)] += voiceOut[size_t (i)];
        }
        busR = busL;
        float* in[] { busL.data(), busR.data() };
        float* out[] { outL.data(), outR.data(), gate.data() };
        chorus.compute (blockSize, in, out);
        benchmark::DoNotOptimize (outL[blockSize - 1]);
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
BENCHMARK (eightVoicesOfEnsPreThenChorus);
