/*
 * Renders the plug-in with each effect setting in the table and checks two things. First, the
 * effect must audibly change the demo phrase compared with an untouched instance. Second,
 * switching the effect on and off during a chord must glide rather than click. Each case loads a
 * fresh instance, so no setting carries from one case to the next.
 */
#include "HostFixture.h"

namespace
{
struct Effect
{
    const char* path;
    double on;
};
// Ensemble Position appears twice, with 1 and 2, so both non-zero positions are covered; the
// switching test later returns every path to 0.
const Effect effects[] = {
    { "/Orvandelium/Ensemble/Position", 1 },
    { "/Orvandelium/Ensemble/Position", 2 },
    { "/Orvandelium/Chorus/On", 1 },
    { "/Orvandelium/Nebula/On", 1 },
};
} // namespace

TEST (Effects, EachEffectChangesTheDemoPhrase)
{
    auto plain = loadPlugin();
    ASSERT_NE (plain, nullptr);
    // The reference comes from its own instance with every parameter at its default, rendered once
    // for all cases.
    const auto reference = plain->render (demoPhrase(), demoPhraseSeconds());
    for (auto& e : effects)
    {
        SCOPED_TRACE (juce::String (e.path) + " = " + juce::String (e.on));
        auto host = loadPlugin();
        ASSERT_NE (host, nullptr);
        ASSERT_TRUE (host->setPlainValue (e.path, e.on));
        auto audio = host->render (demoPhrase(), demoPhraseSeconds());
        const auto levels = measureLevels (audio);
        EXPECT_TRUE (levels.finite);
        EXPECT_GT (levels.rmsDb, -40.0);
        juce::AudioBuffer<float> diff (audio);
        for (int c = 0; c < 2; ++c)
            diff.addFrom (c, 0, reference, c, 0, reference.getNumSamples(), -1.0f);
        // The residue (effect render minus reference) must stay within 30 dB of the reference
        // level; anything quieter counts as no audible change.
        EXPECT_GT (measureLevels (diff).rmsDb, measureLevels (reference).rmsDb - 30.0);
    }
}

// Switching an effect during playback glides instead of clicking.
TEST (Effects, SwitchingDuringPlaybackDoesNotClick)
{
    const int rate = 48000;
    for (auto& e : effects)
    {
        SCOPED_TRACE (juce::String (e.path) + " = " + juce::String (e.on));
        auto host = loadPlugin();
        ASSERT_NE (host, nullptr);
        auto audio = host->render (chord ({ 48, 55, 60, 64 }, 6.0), 6.0, [&] (int64_t at) {
            // Switch points are rounded down to a multiple of 256, the block size loadPlugin uses
            // by default, so the comparison can meet a block start; at 48 kHz, 96000 and 192000
            // already divide by 256, so nothing is removed.
            if (at == 2 * rate - (2 * rate) % 256)
                host->setPlainValue (e.path, e.on);
            if (at == 4 * rate - (4 * rate) % 256)
                host->setPlainValue (e.path, 0);
        });
        // Steady-state steps come from windows just before each switch, one with the effect off
        // and one with it on; the spans after the switches may step at most 1.5 times the larger.
        const float steadyOff = maxJump (audio, (int) (1.5 * rate), (int) (1.95 * rate));
        const float steadyOn = maxJump (audio, (int) (3.5 * rate), (int) (3.95 * rate));
        const float steady = std::max (steadyOff, steadyOn);
        ASSERT_GT (steady, 0.0f);
        EXPECT_LE (maxJump (audio, (int) (1.95 * rate), (int) (2.3 * rate)), steady * 1.5f);
        EXPECT_LE (maxJump (audio, (int) (3.95 * rate), (int) (4.3 * rate)), steady * 1.5f);
    }
}
