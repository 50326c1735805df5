// Each effect block switched on, rendering 256-sample blocks at 48 kHz.
// xRealTime: seconds of audio rendered per second of CPU time (printed with a
// "/s" suffix), i.e. the real-time factor.

#include "OrvanChorus501DSP.h"
#include "OrvanEnsPostDSP.h"
#include "OrvanEnsPreBank.h"
#include "OrvanEnsPreDSP.h"

#include <benchmark/benchmark.h>
#include <xmmintrin.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace
{
// Every benchmark here renders at this rate and block size, and the xRealTime counters depend on
// both.
constexpr int sampleRate = 48000;
constexpr int blockSize = 256;

// A UI that only records each control's value pointer under its label; layout calls and bargraphs
// are ignored, and a repeated label keeps the last pointer.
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

// Times one effect block alone: label names the control set to value after init, and every other
// control keeps its initial value.
template <typename Block>
void runBlock (benchmark::State& state, const char* label, float value)
{
    // ORs the flush-to-zero and denormals-are-zero bits into MXCSR, so decaying tails do not hit
    // slow denormal arithmetic while timing.
    _mm_setcsr (_mm_getcsr() | 0x8040);
    auto block = std::make_unique<Block>();
    block->init (sampleRate);
    Zones zones;
    // Zone pointers exist only after buildUserInterface; byLabel.at on the next line throws
    // std::out_of_range if the label is not present.
    block->buildUserInterface (&zones);
    *zones.byLabel.at (label) = value;

    const int ni = block->getNumInputs(), no = block->getNumOutputs();
    // Buffers are sized from the block's own channel counts, so this works for blocks with any
    // number of inputs and outputs.
    std::vector<std::vector<float>> in (ni, std::vector<float> (blockSize)), out (no, std::vector<float> (blockSize));
    uint32_t noise = 1;
    for (auto& ch : in)
        for (auto& s : ch)
        {
            // Linear congruential step; the same seed gives the same input on every run.
            noise = noise * 1664525u + 1013904223u;
            // Reinterpreting as int32 and scaling keeps samples within about ±0.43, since 2^31
            // times 2e-10 is roughly 0.43.
            s = float (int32_t (noise)) * 2.0e-10f;
        }
    std::vector<float*> ip, op;
    for (auto& ch : in) ip.push_back (ch.data());
    for (auto& ch : out) op.push_back (ch.data());

    // The input is the same block each iteration; only the effect's internal state moves.
    for (auto _ : state)
    {
        block->compute (blockSize, ip.data(), op.data());
        // Reading the last output sample keeps the compiler from dropping compute as unused work.
        benchmark::DoNotOptimize (op[0][blockSize - 1]);
    }
    // kIsRate divides this by elapsed time: 1000 iterations give 1000*256/48000 = 5.33 s of audio,
    // and 0.1 s of CPU would read 53.3.
    const double audioSeconds = double (state.iterations()) * blockSize / sampleRate;
    state.counters["xRealTime"] = benchmark::Counter (audioSeconds, benchmark::Counter::kIsRate);
}

// The costlier placement of the ensemble: inside all eight voices, then the chorus.
void eightVoicesOfEnsPreThenChorus (benchmark::State& state)
{
    _mm_setcsr (_mm_getcsr() | 0x8040);
    // Each voice gets its own instance, as each voice carries its own ensemble state.
    std::vector<std::unique_ptr<OrvanEnsPreDSP>> voices;
    for (int v = 0; v < 8; ++v)
    {
        voices.push_back (std::make_unique<OrvanEnsPreDSP>());
        voices.back()->init (sampleRate);
        // A fresh Zones per voice is enough, because the zone it records lives inside that voice's
        // DSP and outlives z.
        Zones z;
        voices.back()->buildUserInterface (&z);
        *z.byLabel.at ("Position") = 1.0f;
    }
    OrvanChorus501DSP chorus;
    chorus.init (sampleRate);
    Zones z;
    chorus.buildUserInterface (&z);
    *z.byLabel.at ("On") = 1.0f;

    // gate is scratch shared by the voices' second output and the chorus's third; whatever they
    // write there is overwritten and never read.
    std::vector<float> voiceIn (blockSize), voiceOut (blockSize), gate (blockSize), busL (blockSize), busR (blockSize), outL (blockSize), outR (blockSize);
    uint32_t noise = 1;
    for (auto& s : voiceIn)
    {
        noise = noise * 1664525u + 1013904223u;
        s = float (int32_t (noise)) * 2.0e-10f;
    }
    for (auto _ : state)
    {
        // The bus is cleared each iteration because the voices are summed into it.
        std::fill (busL.begin(), busL.end(), 0.0f);
        for (auto& v : voices)
        {
            float* in[] { voiceIn.data() };
            float* out[] { voiceOut.data(), gate.data() };
            v->compute (blockSize, in, out);
            for (int i = 0; i < blockSize; ++i) busL[size_t (i)] += voiceOut[size_t (i)];
        }
        // The summed mono bus is copied to both chorus inputs.
        busR = busL;
        float* in[] { busL.data(), busR.data() };
        float* out[] { outL.data(), outR.data(), gate.data() };
        chorus.compute (blockSize, in, out);
        benchmark::DoNotOptimize (outL[blockSize - 1]);
    }
    const double audioSeconds = double (state.iterations()) * blockSize / sampleRate;
    state.counters["xRealTime"] = benchmark::Counter (audioSeconds, benchmark::Counter::kIsRate);
}

// Eight voices' ensembles, each alone (Bank 0) or all eight in the lanes of
// the bank (Bank 1); each iteration renders one block of all eight.
void eightVoicesOfEnsPre (benchmark::State& state)
{
    _mm_setcsr (_mm_getcsr() | 0x8040);
    std::vector<std::unique_ptr<OrvanEnsPreDSP>> voices;
    // One input, output and gate buffer per voice, so each voice keeps separate channels as in the
    // bank layout.
    std::vector<std::vector<float>> in (8, std::vector<float> (blockSize)), out (8, std::vector<float> (blockSize)),
        gate (8, std::vector<float> (blockSize));
    OrvanEnsPreDSP* blocks[8];
    float* inPtrs[8][1];
    float* outPtrs[8][2];
    // ins/outs hold per-voice pointer arrays, the shape both compute and bank.compute take.
    float** ins[8];
    float** outs[8];
    uint32_t noise = 1;
    for (int v = 0; v < 8; ++v)
    {
        voices.push_back (std::make_unique<OrvanEnsPreDSP>());
        voices.back()->init (sampleRate);
        Zones z;
        voices.back()->buildUserInterface (&z);
        *z.byLabel.at ("Position") = 1.0f;
        for (auto& s : in[size_t (v)])
        {
            // The noise state runs on across voices, so each voice gets a different input block.
            noise = noise * 1664525u + 1013904223u;
            s = float (int32_t (noise)) * 2.0e-10f;
        }
        blocks[v] = voices.back().get();
        inPtrs[v][0] = in[size_t (v)].data();
        outPtrs[v][0] = out[size_t (v)].data();
        outPtrs[v][1] = gate[size_t (v)].data();
        ins[v] = inPtrs[v];
        outs[v] = outPtrs[v];
    }
    OrvanEnsPreBank bank;
    // range(0) is the Bank argument registered below: 0 times the eight voices one after another,
    // 1 the bank.
    const bool together = state.range (0) != 0;
    for (auto _ : state)
    {
        if (together)
            bank.compute (blockSize, 8, blocks, ins, outs);
        else
            for (int v = 0; v < 8; ++v) blocks[v]->compute (blockSize, ins[v], outs[v]);
        // Only voice 0's output is kept observable.
        benchmark::DoNotOptimize (out[0][blockSize - 1]);
    }
    const double audioSeconds = double (state.iterations()) * blockSize / sampleRate;
    state.counters["xRealTime"] = benchmark::Counter (audioSeconds, benchmark::Counter::kIsRate);
}

void eightVoicesOfEnsPreBaselineCpu (benchmark::State& state)
{
    // Saves the flag, forces it false for one run and restores it, so benchmarks run later see the
    // earlier value.
    const bool wide = orvan::cpu::Path::wide;
    orvan::cpu::Path::wide = false;
    eightVoicesOfEnsPre (state);
    orvan::cpu::Path::wide = wide;
}

void ensPreOn (benchmark::State& s) { runBlock<OrvanEnsPreDSP> (s, "Position", 1.0f); }
// ensPost is driven with Position 2, ensPre with 1.
void ensPostOn (benchmark::State& s) { runBlock<OrvanEnsPostDSP> (s, "Position", 2.0f); }
void chorusOn (benchmark::State& s) { runBlock<OrvanChorus501DSP> (s, "On", 1.0f); }
} // namespace

BENCHMARK (ensPreOn);
BENCHMARK (ensPostOn);
BENCHMARK (chorusOn);
BENCHMARK (eightVoicesOfEnsPreThenChorus);
// Runs twice, with Bank 0 and Bank 1, shown as "Bank:0" and "Bank:1" in the result names.
BENCHMARK (eightVoicesOfEnsPre)->ArgName ("Bank")->Arg (0)->Arg (1);
BENCHMARK (eightVoicesOfEnsPreBaselineCpu)->ArgName ("Bank")->Arg (0)->Arg (1);
