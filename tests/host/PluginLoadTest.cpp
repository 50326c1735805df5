/*
 * Loads the built bundle and checks how it presents itself to a host. It must report the expected
 * description and one stereo output bus, with MIDI in and no MIDI out. It must publish 94 distinct
 * path-named parameters and at most one other automatable parameter. Blocks of any size up to the
 * announced maximum must render finite audio.
 */
#include "HostFixture.h"

TEST (Plugin, LoadsAsAStereoInstrument)
{
    auto host = loadPlugin();
    ASSERT_NE (host, nullptr);
    const auto& d = host->description();
    EXPECT_EQ (d.name, "Orvandelium");
    EXPECT_EQ (d.manufacturerName, "Quellmark");
    EXPECT_EQ (d.version, "1.0.0");
    EXPECT_EQ (d.pluginFormatName, "VST3");
    EXPECT_TRUE (d.isInstrument);
    EXPECT_EQ (d.category, "Instrument|Synth");

    auto& p = host->plugin();
    EXPECT_EQ (p.getBusCount (true), 0);
    ASSERT_EQ (p.getBusCount (false), 1);
    EXPECT_EQ (p.getBus (false, 0)->getName(), "Output");
    EXPECT_EQ (p.getBus (false, 0)->getCurrentLayout(), juce::AudioChannelSet::stereo());
    EXPECT_TRUE (p.acceptsMidi());
    EXPECT_FALSE (p.producesMidi());
}

TEST (Plugin, PublishesNinetyFourParametersNamedByTheirPaths)
{
    auto host = loadPlugin();
    ASSERT_NE (host, nullptr);
    const auto names = pluginParameterNames (*host);
    EXPECT_EQ (names.size(), 94);
    // Removing duplicates from a copy leaves 94 only if every name is distinct.
    juce::StringArray unique (names);
    unique.removeDuplicates (false);
    EXPECT_EQ (unique.size(), 94);
    EXPECT_EQ (names[0], "/Orvandelium/Env1/Attack");
    EXPECT_EQ (names[93], "/Orvandelium/Settings/Filter_Model");

    // everything else the wrapper adds is not for automation, apart from its bypass switch
    int automatableOthers = 0;
    for (auto* p : host->plugin().getParameters())
        if (! p->getName (1024).startsWith ("/Orvandelium/") && p->isAutomatable())
            ++automatableOthers;
    EXPECT_LE (automatableOthers, 1);
    // hosts scan every parameter at each block: the controllers nobody acts on share one
    EXPECT_LT (host->plugin().getParameters().size(), 200);
}

// VST3 hosts never exceed the block size they announced; every size up to it must work.
TEST (Plugin, RendersAnyBlockSize)
{
    // 4096 is the largest block announced, and the sizes below go up to exactly that.
    auto host = loadPlugin (44100, 4096);
    ASSERT_NE (host, nullptr);
    int64_t total = 0;
    for (int n : { 0, 1, 17, 255, 256, 1000, 4096, 3 })
    {
        juce::AudioBuffer<float> buffer (2, n);
        buffer.clear();
        juce::MidiBuffer midi;
        if (n > 0)
        {
            // For n > 0 the first note lands at sample 0, pitch 48 + n % 24 (for n = 17 that is
            // 65), and the second lands on the last sample; at n = 1 both share sample 0.
            midi.addEvent (juce::MidiMessage::noteOn (1, 48 + n % 24, (juce::uint8) 100), 0);
            midi.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 90), n - 1);
        }
        host->processBlock (buffer, midi);
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < n; ++i)
                ASSERT_TRUE (std::isfinite (buffer.getSample (c, i))) << "block " << n;
        total += n;
    }
    juce::AudioBuffer<float> after (2, 512);
    juce::MidiBuffer none;
    host->processBlock (after, none);
    // Notes started in the odd-sized blocks must still sound in an ordinary 512-sample block
    // afterwards.
    EXPECT_GT (after.getMagnitude (0, 512), 0.0f);
}
