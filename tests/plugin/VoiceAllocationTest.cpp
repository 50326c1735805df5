/*
 * Drives note allocation through the whole processor by playing MIDI in short blocks and reading
 * each voice's note, gate, frequency, gain and pan targets. The cases cover poly mode 0 stealing
 * and reuse, poly mode 1 fading, unison spreading and rebalancing, solo legato, the release paths
 * (velocity-zero note-ons, mode changes, CC 120 and 123), and the note-on and keys-held counters
 * the processor exposes. Each test uses the fixture's block, on, off and cc helpers, which change
 * state in order, so the steps depend on the ones before them.
 */
#include "ProcessorFixture.h"

using Allocation = ProcessorFixture;

namespace
{
// Returns the first voice that holds the note with its gate open, or -1. A released voice with the
// same note does not count.
int voiceWithNote (ProcessorFixture& f, int note)
{
    for (int i = 0; i < OrvandeliumAudioProcessor::numVoices; ++i)
        if (f.voice (i).note == note && f.gate (i))
            return i;
    return -1;
}
} // namespace

TEST_F (Allocation, PolyOneStealsTheOldestNoteWithoutReleasingIt)
{
    // One silent block runs before any note-on.
    block (256);
    // Eight notes, 60 to 67, each arrive in their own block, so every voice is busy and note 60 is
    // the oldest.
    for (int k = 0; k < 8; ++k)
        block (32, { on (0, 60 + k, 40 + k) });
    const int oldest = voiceWithNote (*this, 60);
    ASSERT_GE (oldest, 0);
    block (32, { on (0, 72, 127) });
    EXPECT_EQ (voiceWithNote (*this, 72), oldest);
    // The stolen voice's gate stays at 1.0 instead of closing and reopening, while its frequency
    // and gain move to the new note. A velocity of 127 gives a gain of 127/127 = 1.
    EXPECT_EQ (*voice (oldest).gateZones.front(), 1.0f);
    EXPECT_FLOAT_EQ (freq (oldest), noteHz (72));
    EXPECT_FLOAT_EQ (*voice (oldest).gainZones.front(), 1.0f);
}

TEST_F (Allocation, PolyOnePrefersSleepingThenLongestReleasedVoices)
{
    block (256, { on (0, 60) });
    const int first = voiceWithNote (*this, 60);
    block (256, { off (0, 60) });
    // others are asleep by now (three silent blocks); a sleeping one is preferred
    block (256);
    block (256, { on (0, 62) });
    EXPECT_NE (voiceWithNote (*this, 62), first);

    // with every voice busy or released, the longest-released one is reused
    auto fresh = std::make_unique<OrvandeliumAudioProcessor>();
    proc = std::move (fresh);
    proc->prepareToPlay (rate, blockSize);
    for (int k = 0; k < 8; ++k)
        block (16, { on (0, 60 + k) });
    block (16, { off (0, 63) });
    block (16, { off (0, 61) });
    // Searches by note alone, because the wanted voice is already released and voiceWithNote would
    // skip it.
    const int released63 = [&] { for (int i = 0; i < 8; ++i) if (voice (i).note == 63) return i; return -1; }();
    block (16, { on (0, 80) });
    // Note 63 was released a block earlier than 61, so its voice has been released the longest and
    // is reused.
    EXPECT_EQ (voiceWithNote (*this, 80), released63);
}

TEST_F (Allocation, PolyTwoFadesReleasedVoicesAtEachNote)
{
    set ("/Orvandelium/Play/Mode", 1);
    for (int k = 0; k < 8; ++k)
        block (16, { on (0, 60 + k) });
    block (16, { off (0, 60), off (0, 61) });
    const int a = [&] { for (int i = 0; i < 8; ++i) if (voice (i).note == 60) return i; return -1; }();
    block (16, { on (0, 70) });
    // The other released voice, note 61, starts fading towards zero left gain instead of being
    // reused.
    for (int i = 0; i < 8; ++i)
        if (voice (i).note == 61)
        {
            EXPECT_TRUE (voice (i).fading);
            EXPECT_EQ (voice (i).targetL, 0.0f);
        }
    EXPECT_EQ (voiceWithNote (*this, 70), a);
}

TEST_F (Allocation, UnisonSpreadsVoicesOverHeldNotes)
{
    set ("/Orvandelium/Play/Mode", 2);
    set ("/Orvandelium/Play/Uni_Detune", 20);
    set ("/Orvandelium/Play/Uni_Spread", 0.8f);
    block (16, { on (0, 60) });

    // The unison offset for each unisonIndex. Detune in cents is Uni_Detune times the offset, and
    // pan is Uni_Spread times the offset clamped to ±1. For offset 0.5: detune is 10 cents, pan is
    // 0.4, targetL is 0.6/√8 ≈ 0.212 and targetR is 1/√8 ≈ 0.354.
    const float factors[] = { 0, 0.25f, -0.25f, 0.5f, -0.5f, 0.75f, -0.75f, 1 };
    std::vector<float> seen;
    for (int i = 0; i < 8; ++i)
    {
        auto& v = voice (i);
        ASSERT_TRUE (gate (i));
        const float c = factors[v.unisonIndex];
        seen.push_back (c);
        EXPECT_NEAR (v.detune, 20 * c, 1e-4);
        EXPECT_NEAR (freq (i), noteHz (60) * std::pow (2.0, 20 * c / 1200.0), 1e-3);
        const float pan = juce::jlimit (-1.0f, 1.0f, 0.8f * c);
        EXPECT_NEAR (v.targetL, std::min (1 - pan, 1.0f) / std::sqrt (8.0f), 1e-6);
        EXPECT_NEAR (v.targetR, std::min (1 + pan, 1.0f) / std::sqrt (8.0f), 1e-6);
    }
    std::sort (seen.begin(), seen.end());
    EXPECT_EQ (seen.front(), -0.75f);
    EXPECT_EQ (seen.back(), 1.0f);

    // a detune change re-voices the held voices at the next block
    set ("/Orvandelium/Play/Uni_Detune", 40);
    block (16);
    for (int i = 0; i < 8; ++i)
        EXPECT_NEAR (voice (i).detune, 40 * factors[voice (i).unisonIndex], 1e-4);
}

TEST_F (Allocation, UnisonRebalancesWithoutRetriggering)
{
    set ("/Orvandelium/Play/Mode", 2);
    auto count = [&] (int note) { int n = 0; for (int i = 0; i < 8; ++i) n += (gate (i) && voice (i).note == note); return n; };

    // With three notes on eight voices the split is 3, 3, 2, and the third note gets the smaller
    // share.
    block (16, { on (0, 60, 100), on (0, 64, 90), on (0, 67, 80) });
    EXPECT_EQ (count (60), 3);
    EXPECT_EQ (count (64), 3);
    EXPECT_EQ (count (67), 2);

    std::vector<float> velocities;
    for (int i = 0; i < 8; ++i)
        velocities.push_back (*voice (i).gainZones.front());
    block (16, { on (0, 71, 10) });
    for (int note : { 60, 64, 67, 71 })
        EXPECT_EQ (count (note), 2) << note;
    // The check compares by voice index, so voices that move to note 71 keep their first gain
    // instead of taking velocity 10.
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ (*voice (i).gainZones.front(), velocities[(size_t) i]) << "moved voices keep their velocity";

    // ten notes: the two oldest fall silent until newer ones are released
    block (16, { on (0, 72), on (0, 74), on (0, 76), on (0, 77), on (0, 79), on (0, 81) });
    EXPECT_EQ (count (60), 0);
    EXPECT_EQ (count (64), 0);
    EXPECT_EQ (count (81), 1);
    block (16, { off (0, 81) });
    EXPECT_EQ (count (64), 1);
    EXPECT_EQ (count (60), 0);

    block (16, { cc (0, 123) });
    for (int i = 0; i < 8; ++i)
        EXPECT_FALSE (gate (i));
}

TEST_F (Allocation, SoloIsLegatoWithLastNotePriority)
{
    set ("/Orvandelium/Play/Mode", 3);
    block (16, { on (0, 57, 100) });
    EXPECT_TRUE (gate (0));
    EXPECT_FLOAT_EQ (freq (0), noteHz (57));
    block (16, { on (0, 59, 20) });
    EXPECT_FLOAT_EQ (freq (0), noteHz (59));
    // The legato note changes pitch but keeps the first note's gain of 100/127.
    EXPECT_FLOAT_EQ (*voice (0).gainZones.front(), 100 / 127.0f);
    block (16, { off (0, 59) });
    EXPECT_TRUE (gate (0));
    // After 59 is released the still-held 57 sounds again on the same voice without closing the
    // gate.
    EXPECT_FLOAT_EQ (freq (0), noteHz (57));
    block (16, { off (0, 57) });
    EXPECT_FALSE (gate (0));
    EXPECT_EQ (voice (0).note, -1);
    for (int i = 1; i < 8; ++i)
        EXPECT_FALSE (gate (i));
}

TEST_F (Allocation, VelocityZeroIsANoteOffInEveryMode)
{
    // The mode loop keeps state between passes, so each pass starts from whatever the previous
    // mode left.
    for (int mode = 0; mode < 4; ++mode)
    {
        set ("/Orvandelium/Play/Mode", (float) mode);
        block (16, { on (0, 60) });
        // A raw note-on with velocity 0 must act as a note-off.
        block (16, { { 0, juce::MidiMessage::noteOn (1, 60, (juce::uint8) 0) } });
        for (int i = 0; i < 8; ++i)
            EXPECT_FALSE (gate (i)) << "mode " << mode;
    }
}

TEST_F (Allocation, ModeChangeAndAllNotesOffReleaseEveryGate)
{
    block (16, { on (0, 60), on (0, 64), on (0, 67) });
    // A mode change alone, applied at the next block, closes every gate and clears every voice's
    // note.
    set ("/Orvandelium/Play/Mode", 2);
    block (16);
    for (int i = 0; i < 8; ++i)
    {
        EXPECT_FALSE (gate (i));
        EXPECT_EQ (voice (i).note, -1);
    }

    // CC 120 and CC 123 must both release everything in poly mode 0.
    for (int number : { 120, 123 })
    {
        set ("/Orvandelium/Play/Mode", 0);
        block (16, { on (0, 60), on (0, 62, 100, 5) });
        block (16, { cc (0, number) });
        for (int i = 0; i < 8; ++i)
            EXPECT_FALSE (gate (i)) << number;
    }
}

TEST_F (Allocation, NoteOnCountAndKeysHeldReachTheGlobalsBlock)
{
    const float* count = proc->getNoteOnCountZone();
    const float* held = proc->getKeysHeldZone();
    ASSERT_NE (count, nullptr);
    ASSERT_NE (held, nullptr);

    block (16, { on (0, 60) });
    EXPECT_EQ (*count, 1.0f);
    EXPECT_EQ (*held, 1.0f);

    // a repeated key counts as a note-on but not as another held key; a stray
    // note-off changes nothing
    block (16, { on (0, 60), on (0, 62, 100, 2), off (0, 99) });
    EXPECT_EQ (*count, 3.0f);
    EXPECT_EQ (*held, 2.0f);

    // A duplicate note-off for 60 lowers keys held only once.
    block (16, { off (0, 60), off (0, 60) });
    EXPECT_EQ (*held, 1.0f);

    block (16, { cc (0, 120) });
    EXPECT_EQ (*held, 0.0f);
    // CC 120 clears keys held, while the note-on count keeps its total.
    EXPECT_EQ (*count, 3.0f);
}
