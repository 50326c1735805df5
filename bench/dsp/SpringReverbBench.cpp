// Spring tank throughput: 256-sample blocks of noise through the full tank
// (reverb on, echo fed to the tank). "x_realtime" is audio seconds rendered
// per CPU second.

#include "OrvanNebulaSpringDSP.h"
#include "OrvanNoise.h"

#include <benchmark/benchmark.h>
#include <faust/gui/DecoratorUI.h>
#include <xmmintrin.h>

#include <memory>
#include <vector>

namespace
{
void springTank (benchmark::State& state)
{
    _mm_setcsr (_mm_getcsr() | 0x8040);
    const int rate = int (state.range (0));
    constexpr int block = 256;

    auto spring = std::make_unique<OrvanNebulaSpringDSP>();
    spring->init (rate);
    struct Setter : public GenericUI
    {
        void addCheckButton (const char*, float* zone) override { *zone = 1.0f; }
    } setter;
    spring->buildUserInterface (&setter); // On and Echo To Tank on

    std::vector<std::vector<float>> in (4, std::vector<float> (block)), out (3, std::vector<float> (block));
    orvan::Lcg noise;
    for (auto& ch : in)
        for (auto& v : ch) v = 0.5f * noise.next();
    float* ip[4] = { in[0].data(), in[1].data(), in[2].data(), in[3].data() };
    float* op[3] = { out[0].data(), out[1].data(), out[2].data() };

    for (auto _ : state)
    {
        spring->compute (block, ip, op);
        benchmark::DoNotOptimize (out[0][block - 1]);
    }
    state.counters["x_realtime"] = benchmark::Counter (double (state.iterations()) * block / rate, benchmark::Counter::kIsRate);
}
} // namespace

BENCHMARK (springTank)->Arg (44100)->Arg (48000)->Arg (96000)->Arg (192000);
