// The chorus and the spring stop computing once their input is silent and
// their state has decayed. Whatever rests must come back as if it had run:
// the chorus sweep keeps moving, the tank picks up where it was. A twin fed
// a faint signal just above the resting level never rests; after a long
// silence both must answer the next phrase alike.

#include "DspTestUtil.h"
#include "OrvanChorus501DSP.h"
#include "OrvanNebulaSpringDSP.h"

#include <gtest/gtest.h>
#include <xmmintrin.h>

#include <memory>
#include <random>

namespace
{
constexpr int rate = 48000;

template <typename Block>
std::unique_ptr<Block> switchedOn()
{
    auto b = std::make_unique<Block>();
    b->init (rate);
    auto z = orvantest::zonesOf (*b);
    for (auto& [path, zone] : z.zones)
        if (path.size() > 3 && path.compare (path.size() - 3, 3, "/On") == 0)
            *zone = 1.0f;
    return b;
}

// A phrase of noise, a long silence (or a faint hum), the phrase again.
orvantest::Channels phrases (int channels, int phraseLength, int silenceLength, float hum)
{
    std::mt19937 rng { 7 };
    std::uniform_real_distribution<float> u (-0.3f, 0.3f);
    orvantest::Channels in ((size_t) channels, orvantest::Signal ((size_t) (2 * phraseLength + silenceLength)));
    for (auto& ch : in)
        for (size_t i = 0; i < ch.size(); ++i)
        {
            const bool silent = i >= (size_t) phraseLength && i < (size_t) (phraseLength + silenceLength);
            ch[i] = silent ? (i % 2 ? hum : -hum) : u (rng);
        }
    return in;
}

template <typename Block>
void restingChangesNothingHeard (int inputs)
{
    _mm_setcsr (_mm_getcsr() | 0x8040);
    const int phrase = rate / 4, silence = 12 * rate;
    auto resting = switchedOn<Block>();
    auto awake = switchedOn<Block>();
    const auto a = orvantest::render (*resting, 2 * phrase + silence, phrases (inputs, phrase, silence, 0.0f));
    const auto b = orvantest::render (*awake, 2 * phrase + silence, phrases (inputs, phrase, silence, 2e-10f));

    const size_t from = (size_t) (phrase + silence);
    for (int ch = 0; ch < 2; ++ch)
    {
        EXPECT_GT (orvantest::rms (b[(size_t) ch], from), 0.01);
        double worst = 0;
        for (size_t i = from; i < a[(size_t) ch].size(); ++i)
            worst = std::max (worst, (double) std::fabs (a[(size_t) ch][i] - b[(size_t) ch][i]));
        // A sweep or tank that stood still while resting is off by a large part of the signal.
        EXPECT_LT (worst, 1e-4) << "channel " << ch;
    }
}
} // namespace

TEST (EffectRest, ChorusSweepMovesOnWhileResting) { restingChangesNothingHeard<OrvanChorus501DSP> (2); }

TEST (EffectRest, SpringTankResumesWhereItRested) { restingChangesNothingHeard<OrvanNebulaSpringDSP> (4); }
