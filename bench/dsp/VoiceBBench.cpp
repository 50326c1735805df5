// Cost of one voice's filter and amplifier: 256-sample blocks at 48 kHz with a
// held note and a saw-like input, reported as audio seconds per CPU second.

#include "OrvanVoiceBBank.h"
#include "OrvanVoiceBDSP.h"
#include "DspTestUtil.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <vector>
#include <xmmintrin.h>

namespace
{
constexpr int kRate = 48000;
constexpr int kBlock = 256;

struct VoiceBRig
{
    OrvanVoiceBDSP voice;
    std::vector<std::vector<float>> in = std::vector<std::vector<float>> (5, std::vector<float> (kBlock));
    std::vector<float> out = std::vector<float> (kBlock);
    float* ip[5];
    float* op[1];
    double phase = 0, lfoPhase = 0;

    explicit VoiceBRig (float note = 220.0f)
    {
        _mm_setcsr (_mm_getcsr() | 0x8040);
        voice.init (kRate);
        auto z = orvantest::zonesOf (voice);
        z["gate"] = 1.0f;
        z["freq"] = note;
        z["VCF/Resonance"] = 0.6f;
        z["VCF/LFO Depth"] = 0.2f;
        z["Perform/Mod VCF"] = 0.5f;
        z["Perform/Mod"] = 0.5f;
        for (int c = 0; c < 5; ++c) ip[c] = in[c].data();
        op[0] = out.data();
    }

    // Saw at 220 Hz, envelopes held high, slow LFOs: modulation changes every sample.
    void fillInputs()
    {
        for (int i = 0; i < kBlock; ++i)
        {
            phase += 220.0 / kRate;
            if (phase >= 1.0) phase -= 1.0;
            lfoPhase += 3.0 / kRate;
            if (lfoPhase >= 1.0) lfoPhase -= 1.0;
            const float tri = float (4.0 * std::fabs (lfoPhase - 0.5) - 1.0);
            in[0][size_t (i)] = float (0.32 * (1.0 - 2.0 * phase));
            in[1][size_t (i)] = 0.8f;
            in[2][size_t (i)] = 0.4f + 0.1f * tri;
            in[3][size_t (i)] = tri;
            in[4][size_t (i)] = -tri;
        }
    }

    void render() { voice.compute (kBlock, ip, op); }
};

void reportRealTime (benchmark::State& state)
{
    // Rate of audio seconds rendered per second of CPU time ("x real time").
    state.counters["realtime_x"] = benchmark::Counter (double (state.iterations()) * kBlock / kRate,
                                                       benchmark::Counter::kIsRate);
}

// Controls at rest: the steady state of a held note.
void VoiceBSteady (benchmark::State& state)
{
    VoiceBRig rig;
    for (int i = 0; i < 2 * kRate / kBlock; ++i) { rig.fillInputs(); rig.render(); }
    for (auto _ : state)
    {
        rig.fillInputs();
        rig.render();
        benchmark::DoNotOptimize (rig.out.data());
    }
    reportRealTime (state);
}
BENCHMARK (VoiceBSteady);

// The same on the loops' baseline x86-64 build, as a CPU without AVX2 runs it.
void VoiceBSteadyBaselineCpu (benchmark::State& state)
{
    const bool wide = orvan::cpu::Path::wide;
    orvan::cpu::Path::wide = false;
    VoiceBSteady (state);
    orvan::cpu::Path::wide = wide;
}
BENCHMARK (VoiceBSteadyBaselineCpu);

// A control moving every block keeps every smoother busy: the worst case.
void VoiceBControlsMoving (benchmark::State& state)
{
    VoiceBRig rig;
    auto z = orvantest::zonesOf (rig.voice);
    std::vector<float*> continuous;
    for (auto* path : { "VCF/Cutoff", "VCF/Resonance", "VCF/Env Depth", "VCF/Key Track", "VCF/Drive" })
        continuous.push_back (&z[path]);
    float& position = z["HPF/Position"];
    float& vcaMode = z["VCA/Mode"];
    float& slope = z["VCF/Slope"];
    int block = 0;
    for (auto _ : state)
    {
        ++block;
        const float flip = float (block & 1);
        for (float* zone : continuous) *zone = 0.3f + 0.4f * flip;
        position = flip * 3.0f;
        vcaMode = flip;
        slope = flip;
        rig.fillInputs();
        rig.render();
        benchmark::DoNotOptimize (rig.out.data());
    }
    reportRealTime (state);
}
BENCHMARK (VoiceBControlsMoving);
// Eight held notes, each voice alone (Bank 0) or all eight in the lanes of the
// bank (Bank 1); each iteration renders one block of all eight. The inputs are
// made once, so only the voices are timed.
void VoiceBEightVoices (benchmark::State& state)
{
    std::vector<std::unique_ptr<VoiceBRig>> rigs;
    OrvanVoiceBDSP* voices[8];
    float** ins[8];
    float** outs[8];
    for (int j = 0; j < 8; ++j)
    {
        rigs.push_back (std::make_unique<VoiceBRig> (130.8f * std::pow (2.0f, float (j) / 4.0f)));
        voices[j] = &rigs.back()->voice;
        ins[j] = rigs.back()->ip;
        outs[j] = rigs.back()->op;
    }
    OrvanVoiceBBank bank;
    const bool together = state.range (0) != 0;
    for (auto& r : rigs) r->fillInputs();
    auto renderAll = [&] {
        if (together)
            bank.compute (kBlock, 8, voices, ins, outs);
        else
            for (auto& r : rigs) r->render();
    };
    for (int i = 0; i < 2 * kRate / kBlock; ++i) renderAll();
    for (auto _ : state)
    {
        renderAll();
        benchmark::DoNotOptimize (rigs[0]->out.data());
    }
    reportRealTime (state);
}
BENCHMARK (VoiceBEightVoices)->ArgName ("Bank")->Arg (0)->Arg (1);

void VoiceBEightVoicesBaselineCpu (benchmark::State& state)
{
    const bool wide = orvan::cpu::Path::wide;
    orvan::cpu::Path::wide = false;
    VoiceBEightVoices (state);
    orvan::cpu::Path::wide = wide;
}
BENCHMARK (VoiceBEightVoicesBaselineCpu)->ArgName ("Bank")->Arg (0)->Arg (1);
} // namespace
