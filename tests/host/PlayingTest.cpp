#include "HostFixture.h"

TEST (Playing, DemoPhraseAndChordSoundCleanly)
{
    struct Case { const char* name; juce::MidiMessageSequence midi; double seconds; };
    const Case cases[] = {
        { "demo phrase", demoPhrase(), demoPhraseSeconds() + 1 },
        { "chord", chord ({ 48, 55, 60, 64, 67 }, 2.0), 3.0 },
    };
    for (auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto host = loadPlugin();
        ASSERT_NE (host, nullptr);
        auto audio = host->render (c.midi, c.seconds);
        const auto levels = measureLevels (audio);
        EXPECT_TRUE (levels.finite);
        EXPECT_GT (levels.rmsDb, -40.0);
        EXPECT_LT (levels.peakDb, 20 * std::log10 (2.0) - 0.01) << "never pinned at the output limit";
    }
}

// Note starts and voice steals may not jump further than the sound itself
// does once it is playing: gain ramps and envelopes keep them smooth.
TEST (Playing, NoteStartsAndStealsDoNotClick)
{
    auto host = loadPlugin();
    ASSERT_NE (host, nullptr);
    juce::MidiMessageSequence seq;
    // eight notes held, then four more steal the oldest while all sound
    for (int k = 0; k < 8; ++k)
        seq.addEvent (juce::MidiMessage::noteOn (1, 48 + 3 * k, 0.8f), 0.25 * k);
    for (int k = 0; k < 4; ++k)
        seq.addEvent (juce::MidiMessage::noteOn (1, 50 + 3 * k, 0.8f), 2.5 + 0.25 * k);
    seq.sort();
    auto audio = host->render (seq, 4.0);
    const int rate = 48000;
    const float steady = maxJump (audio, (int) (2.1 * rate), (int) (2.5 * rate));
    ASSERT_GT (steady, 0.0f);
    EXPECT_LE (maxJump (audio, 0, (int) (2.1 * rate)), steady * 1.5f);
    EXPECT_LE (maxJump (audio, (int) (2.5 * rate), 4 * rate), steady * 1.5f);
}

TEST (Playing, AReleasedNoteFallsToSilence)
{
    auto host = loadPlugin();
    ASSERT_NE (host, nullptr);
    auto audio = host->render (chord ({ 60 }, 1.0), 6.0);
    EXPECT_GT (audio.getMagnitude (0, 48000), 0.0f);
    // once the voice sleeps nothing reaches the output at all
    EXPECT_EQ (audio.getMagnitude ((int) (5.5 * 48000), (int) (0.5 * 48000)), 0.0f);
}

// VST3 brings controllers as parameters: all sound off and all notes off must
// still arrive on any channel, and the controllers the processor ignores
// (sharing one parameter) must change nothing.
TEST (Playing, OnlyAllSoundOffAndAllNotesOffStopHeldNotes)
{
    struct Case { int channel, controller; bool stops; };
    const Case cases[] = { { 1, 123, true }, { 16, 123, true }, { 3, 120, true },
                           { 1, 1, false }, { 1, 64, false }, { 16, 7, false } };
    for (auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.channel) + " " + juce::String (c.controller));
        auto host = loadPlugin();
        ASSERT_NE (host, nullptr);
        auto seq = chord ({ 48, 60, 67 }, 10.0);
        seq.addEvent (juce::MidiMessage::controllerEvent (c.channel, c.controller, 127), 0.5);
        seq.sort();
        auto audio = host->render (seq, 6.0);
        EXPECT_GT (audio.getMagnitude (0, 24000), 0.0f);
        EXPECT_EQ (audio.getMagnitude ((int) (5.5 * 48000), (int) (0.5 * 48000)) == 0.0f, c.stops);
    }
}
