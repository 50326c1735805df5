// Cost of one voiceA instance holding a note, rendered in host-sized blocks.
// "audio_s_per_cpu_s" is how many seconds of audio one CPU second renders.

#include "OrvanVoiceADSP.h"
#include "DspTestUtil.h"

#include <benchmark/benchmark.h>
#include <xmmintrin.h>

#include <cmath>
#include <vector>

namespace
{
constexpr int sampleRate = 48000;
constexpr int blockSize = 256;

using Setup = void (*) (orvantest::ZoneFinder&);

// replay > 0: the key is released and pressed again every `replay` blocks,
// so that the envelopes keep moving.
void runHeldNote (benchmark::State& state, Setup setup, int replay = 0)
{
    _mm_setcsr (_mm_getcsr() | 0x8040);
    OrvanVoiceADSP voice;
    voice.init (sampleRate);
    auto z = orvantest::zonesOf (voice);
    setup (z);
    z["freq"] = 220.0f;
    z["gate"] = 1.0f;

    // Live LFO inputs, as the globals block delivers them.
    std::vector<float> lfo (blockSize), vib (blockSize), out[4];
    for (auto& o : out) o.assign (blockSize, 0.0f);
    float* ins[2] = { lfo.data(), vib.data() };
    float* outs[4] = { out[0].data(), out[1].data(), out[2].data(), out[3].data() };
    double lfoPhase = 0.0;
    auto fillInputs = [&] {
        for (int i = 0; i < blockSize; ++i)
        {
            lfo[i] = float (std::sin (lfoPhase));
            vib[i] = float (std::sin (lfoPhase * 5.7));
            lfoPhase += 2.0 * M_PI / sampleRate;
        }
    };

    // Let the control smoothers and the attack settle first.
    for (int b = 0; b < sampleRate / blockSize; ++b)
    {
        fillInputs();
        voice.compute (blockSize, ins, outs);
    }
    fillInputs();
    float& gate = z["gate"];
    int blocks = 0;
    for (auto _ : state)
    {
        if (replay > 0 && ++blocks % replay == 0)
            gate = gate > 0.5f ? 0.0f : 1.0f;
        voice.compute (blockSize, ins, outs);
        benchmark::DoNotOptimize (out[1].data());
        benchmark::ClobberMemory();
    }
    state.counters["audio_s_per_cpu_s"] = benchmark::Counter (double (blockSize) / sampleRate, benchmark::Counter::kIsIterationInvariantRate);
}
} // namespace

// Default patch: VCO1 saw only.
static void VoiceADefault (benchmark::State& state)
{
    runHeldNote (state, [] (orvantest::ZoneFinder&) {});
}
BENCHMARK (VoiceADefault);

// Everything sounding: both oscillators, sync, cross-modulation, PWM, sub,
// ring modulation, vibrato, pitch LFO and envelope modulation.
static void VoiceAEverything (benchmark::State& state)
{
    runHeldNote (state, [] (orvantest::ZoneFinder& z) {
        z["VCO1/Wave"] = 1.0f;
        z["PWM/Source"] = 1.0f;
        z["PWM/Depth"] = 0.5f;
        z["VCO2/Range"] = 2.0f;
        z["VCO2/Sync"] = 1.0f;
        z["XMod/Depth"] = 0.4f;
        z["Mixer/VCO2"] = 0.7f;
        z["Mixer/Sub"] = 0.5f;
        z["Mixer/Sub Type"] = 2.0f;
        z["Mixer/Noise"] = 0.3f;
        z["Mixer/Noise Src"] = 1.0f;
        z["Pitch/LFO Depth"] = 0.3f;
        z["Pitch/Env Depth"] = 0.2f;
        z["Perform/Mod"] = 0.5f;
        z["Env2/Type"] = 1.0f;
    });
}
BENCHMARK (VoiceAEverything);

// Default patch with the key pressed and released every 64 blocks (0.34 s):
// both envelopes attack, decay and release instead of resting.
static void VoiceAEnvelopesMoving (benchmark::State& state)
{
    runHeldNote (state, [] (orvantest::ZoneFinder&) {}, 64);
}
BENCHMARK (VoiceAEnvelopesMoving);
