/*
 * Tests how the processor renders blocks. It covers MIDI positions splitting a block into
 * sub-blocks, events past the end of a block, and empty and odd-sized blocks. It also checks the
 * crossfade table and tape choice for each sample rate, voices and effect stages sleeping after
 * silence and waking again, and the echo unit coming to rest. The last tests cover the per-voice
 * ensemble, the version string and log, and the supported bus layouts. Most tests use the
 * fixture's processor; some build extra processors to compare two renders sample by sample.
 */
#include "ProcessorFixture.h"

using RenderGraph = ProcessorFixture;

// Events split the block into sub-blocks; rendering must equal the same
// events delivered at the starts of separate host blocks.
TEST_F (RenderGraph, SubBlocksFollowEventPositions)
{
    struct Case
    {
        const char* name;
        std::vector<std::pair<int, int>> events; // position, note
        int n;
    };
    // Each case lists note-ons as (position, note) in ascending order, plus the block length n.
    const Case cases[] = {
        { "events at 0, 17 and 17", { { 0, 60 }, { 17, 64 }, { 17, 67 } }, 64 },
        { "note-on at the last sample", { { 63, 60 } }, 64 },
        { "three positions", { { 5, 48 }, { 30, 55 }, { 31, 62 } }, 97 },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto whole = std::make_unique<OrvandeliumAudioProcessor>();
        auto split = std::make_unique<OrvandeliumAudioProcessor>();
        whole->prepareToPlay (rate, blockSize);
        split->prepareToPlay (rate, blockSize);

        juce::AudioBuffer<float> wholeOut (2, c.n);
        juce::MidiBuffer midi;
        for (auto& [pos, note] : c.events)
            midi.addEvent (juce::MidiMessage::noteOn (1, note, (juce::uint8) 100), pos);
        whole->processBlock (wholeOut, midi);

        // split: host blocks starting at every distinct event position
        std::vector<int> cuts { 0 };
        // Because positions ascend, comparing with the last cut drops duplicates. For example,
        // events at 0, 17 and 17 with n = 64 give cuts 0, 17 and 64, so host blocks of 17 and 47
        // samples.
        for (auto& [pos, note] : c.events)
            if (pos != cuts.back())
                cuts.push_back (pos);
        cuts.push_back (c.n);
        std::vector<float> splitOut;
        for (size_t k = 0; k + 1 < cuts.size(); ++k)
        {
            juce::AudioBuffer<float> b (2, cuts[k + 1] - cuts[k]);
            juce::MidiBuffer m;
            for (auto& [pos, note] : c.events)
                if (pos == cuts[k])
                    m.addEvent (juce::MidiMessage::noteOn (1, note, (juce::uint8) 100), 0);
            split->processBlock (b, m);
            splitOut.insert (splitOut.end(), b.getReadPointer (0), b.getReadPointer (0) + b.getNumSamples());
        }

        for (int i = 0; i < c.n; ++i)
            ASSERT_EQ (wholeOut.getSample (0, i), splitOut[(size_t) i]) << "sample " << i;
    }
}

TEST_F (RenderGraph, EventBeyondTheBlockIsHandledAfterIt)
{
    // Both note-ons lie at or past the end of the 64-sample block. The block stays silent, yet
    // both voices gate on and voice 1 takes note 64's pitch, so such events are applied after the
    // block's samples and sound in the next block.
    auto out = block (64, { on (64, 60), on (500, 64) });
    for (int i = 0; i < 64; ++i)
        ASSERT_EQ (out.getSample (0, i), 0.0f);
    EXPECT_TRUE (gate (0));
    EXPECT_TRUE (gate (1));
    EXPECT_FLOAT_EQ (freq (1), noteHz (64));
    auto next = block (256);
    EXPECT_GT (next.getMagnitude (0, 0, 256), 0.0f);
}

TEST_F (RenderGraph, EmptyBlockRendersNothingAndDropsItsMidi)
{
    // A zero-length block still consumes its MIDI, which the fixture checks, but opens no gate.
    block (0, { on (0, 60) });
    for (int i = 0; i < OrvandeliumAudioProcessor::numVoices; ++i)
        EXPECT_FALSE (gate (i));
}

TEST_F (RenderGraph, AnyBlockSizeRendersFiniteAudio)
{
    for (int n : { 1, 7, 255, 256, 1000, 4096 })
    {
        // The second note falls on the last sample; for n = 1, both notes fall on sample 0.
        auto out = block (n, { on (0, 60), on (n - 1, 72) });
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < n; ++i)
                ASSERT_TRUE (std::isfinite (out.getSample (c, i))) << n;
    }
    auto later = block (256);
    EXPECT_GT (later.getMagnitude (0, 256), 0.0f);
}

TEST_F (RenderGraph, CrossfadeTableAndTapeChoiceFollowTheRate)
{
    struct Case { double rate; int length; bool tape96; };
    // The table lengths match 5 ms of samples, e.g. 44100 × 0.005 = 220.5 → 221, with one entry at
    // rate 1. The 96 kHz tape is used from 88200 Hz up, so 88199 does not use it.
    for (auto c : { Case { 44100, 221, false }, Case { 48000, 240, false }, Case { 88199, 441, false },
                    Case { 88200, 441, true }, Case { 192000, 960, true }, Case { 1, 1, false } })
    {
        proc->prepareToPlay (c.rate, 64);
        const auto& table = proc->getCrossfadeTable();
        ASSERT_EQ ((int) table.size(), c.length) << c.rate;
        // The table's last entry reaches exactly 1.
        EXPECT_EQ (table.back(), 1.0f);
        EXPECT_EQ (proc->isUsingTape96(), c.tape96) << c.rate;
        if (c.length > 2)
        {
            // The first entry follows a raised cosine, 0.5 - 0.5·cos(π/length), and the entry just
            // before the midpoint stays at or below one half.
            EXPECT_NEAR (table[0], 0.5 - 0.5 * std::cos (juce::MathConstants<double>::pi / c.length), 1e-7);
            EXPECT_LT (table[(size_t) c.length / 2 - 1], 0.5f + 1e-6f);
        }
    }
}

TEST_F (RenderGraph, VoicesSleepAfterThreeSilentBlocksAndWakeForANote)
{
    block (256);
    block (256);
    EXPECT_FALSE (voice (0).asleep);
    // After the third silent block every voice sleeps, though that block still rendered all eight.
    block (256);
    for (int i = 0; i < OrvandeliumAudioProcessor::numVoices; ++i)
        EXPECT_TRUE (voice (i).asleep);
    EXPECT_EQ (proc->lastBlock().voicesRendered, 8);

    block (256);
    // By the fourth silent block nothing is rendered and no effect stage runs.
    EXPECT_EQ (proc->lastBlock().voicesRendered, 0);
    EXPECT_FALSE (proc->lastBlock().ensPost || proc->lastBlock().chorus || proc->lastBlock().nebula);

    // A single note wakes exactly one voice.
    block (256, { on (10, 60) });
    EXPECT_EQ (proc->lastBlock().voicesRendered, 1);
    EXPECT_FALSE (voice (0).asleep);
}

TEST_F (RenderGraph, ReleasedNoteFallsSilentAndItsVoiceSleeps)
{
    block (256, { on (0, 60) });
    for (int b = 0; b < 100; ++b)
        block (256);
    block (256, { off (0, 60) });
    int blocks = 0;
    // The loop is capped at 20 s of blocks (3750), so a voice that never sleeps still ends it. The
    // voice must sleep within 10 s.
    while (! voice (0).asleep && blocks < 48000 * 20 / 256)
    {
        block (256);
        ++blocks;
    }
    EXPECT_TRUE (voice (0).asleep);
    EXPECT_LT (blocks * 256 / rate, 10.0);
}

TEST_F (RenderGraph, EffectStagesRunWhileOnAndForThreeBlocksAfterFallingQuiet)
{
    // ran points to the block-report flag for that stage. The ensemble's post stage is switched on
    // by Position 2.
    struct Stage { const char* path; float on; bool OrvanRenderGraph::BlockReport::*ran; };
    for (auto s : { Stage { "/Orvandelium/Chorus/On", 1, &OrvanRenderGraph::BlockReport::chorus },
                    Stage { "/Orvandelium/Nebula/On", 1, &OrvanRenderGraph::BlockReport::nebula },
                    Stage { "/Orvandelium/Ensemble/Position", 2, &OrvanRenderGraph::BlockReport::ensPost } })
    {
        SCOPED_TRACE (s.path);
        proc->prepareToPlay (rate, blockSize);
        block (256);
        EXPECT_FALSE (proc->lastBlock().*s.ran);
        set (s.path, s.on);
        block (256);
        EXPECT_TRUE (proc->lastBlock().*s.ran);
        set (s.path, 0);
        int running = 0;
        // Blocks run until the stage stops or 4000 blocks pass.
        for (int b = 0; b < 4000 && proc->lastBlock().*s.ran; ++b)
        {
            block (256);
            running += proc->lastBlock().*s.ran ? 1 : 0;
        }
        EXPECT_FALSE (proc->lastBlock().*s.ran);
        // The stage must keep running for at least three blocks after being switched off.
        EXPECT_GE (running, 3);
    }
}

// Switched off, the echo unit is faded out; it takes no more input and rests
// once its returns are down to the tape's hiss, even with a note still
// playing, but a tape that still rings (runaway feedback) goes on.
TEST_F (RenderGraph, NebulaSwitchedOffRestsOnceOnlyItsHissRemains)
{
    struct Case { const char* name; float intensity, drive; bool noteHeld, rests; };
    for (auto c : { Case { "loudest hiss", 0.4f, 0.0f, false, true }, Case { "a note still playing", 0.4f, 0.0f, true, true },
                    Case { "runaway", 1.2f, 1.0f, false, false } })
    {
        SCOPED_TRACE (c.name);
        proc->prepareToPlay (rate, blockSize);
        for (auto [path, value] : { std::pair { "/Orvandelium/Nebula/On", 1.0f }, { "/Orvandelium/Nebula/Echo_Vol", 1.5f },
                                    { "/Orvandelium/Nebula/Treble_EQ", 12.0f }, { "/Orvandelium/Nebula/Reverb_Vol", 1.0f },
                                    { "/Orvandelium/Settings/Echo_To_Tank", 1.0f }, { "/Orvandelium/Nebula/Intensity", c.intensity },
                                    { "/Orvandelium/Nebula/Input_Drive", c.drive } })
            set (path, value);
        // One second of blocks: 48000 / 256 = 187.
        const int second = (int) rate / 256;
        block (256, { on (0, 48), on (0, 55), on (0, 60), on (0, 64) });
        for (int b = 0; b < second; ++b)
            block (256);
        block (256, { off (0, 48), off (0, 55), off (0, 60) });
        if (! c.noteHeld)
            block (256, { off (0, 64) });
        for (int b = 0; b < second; ++b)
            block (256);

        set ("/Orvandelium/Nebula/On", 0);
        int running = 0;
        // The loop waits up to 30 s for the echo unit to rest.
        for (int b = 0; b < 30 * second && proc->lastBlock().nebula; ++b)
        {
            block (256);
            running += proc->lastBlock().nebula ? 1 : 0;
        }
        EXPECT_EQ (! proc->lastBlock().nebula, c.rests) << running * 256 / rate << " s";
        if (c.rests)
            EXPECT_GT (running, second / 4); // not before it has faded out
        bool sounding = false;
        for (int i = 0; i < OrvandeliumAudioProcessor::numVoices; ++i)
            sounding = sounding || ! voice (i).asleep;
        // Voices stay awake only when a note is held.
        EXPECT_EQ (sounding, c.noteHeld);
    }
}

TEST_F (RenderGraph, EnsemblePerVoiceRunsOnlyInItsPosition)
{
    set ("/Orvandelium/Ensemble/Position", 1);
    auto withEnsemble = block (2048, { on (0, 60) });
    // Position 1 is the per-voice ensemble, so voice 0 shows a level or a change flag.
    EXPECT_TRUE (voice (0).ensLevel > 0.0f || voice (0).ensChanged);

    // A second processor with the default ensemble position renders the same note. Any sample
    // difference shows the per-voice ensemble acted.
    auto plain = std::make_unique<OrvandeliumAudioProcessor>();
    plain->prepareToPlay (rate, blockSize);
    juce::AudioBuffer<float> out (2, 2048);
    juce::MidiBuffer m;
    m.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 0);
    plain->processBlock (out, m);
    float diff = 0;
    for (int i = 0; i < 2048; ++i)
        diff = std::max (diff, std::abs (out.getSample (0, i) - withEnsemble.getSample (0, i)));
    EXPECT_GT (diff, 0.0f);
}

TEST_F (RenderGraph, VersionTextAndLog)
{
    struct Case { int build; const char* text; };
    // From these cases, 1215 gives v1.2.15 and 927 gives v0.9.27: the thousands are the first
    // number, the hundreds digit the second, and the last two digits the third. A negative build
    // gives an empty string.
    for (auto c : { Case { 1000, "v1.0.0" }, Case { 927, "v0.9.27" }, Case { 1215, "v1.2.15" }, Case { 1005, "v1.0.5" },
                    Case { 0, "v0.0.0" }, Case { -1, "" } })
        EXPECT_EQ (OrvandeliumAudioProcessor::buildIdToVersionString (c.build), juce::String (c.text)) << c.build;

    auto tmp = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("orvan-log-test");
    tmp.deleteRecursively();
    tmp.createDirectory();
    const auto previous = juce::SystemStats::getEnvironmentVariable ("TMPDIR", {});
    // TMPDIR is redirected only while one processor is built and destroyed; that processor writes
    // the version log under it.
    setenv ("TMPDIR", tmp.getFullPathName().toRawUTF8(), 1);
    { OrvandeliumAudioProcessor p; }
    setenv ("TMPDIR", previous.toRawUTF8(), 1);
    // An empty previous value means TMPDIR was unset, so it is removed again.
    if (previous.isEmpty())
        unsetenv ("TMPDIR");

    const auto text = tmp.getChildFile ("Quellmark_Orvandelium/dsp_version.log").loadFileAsString();
    EXPECT_TRUE (text.contains ("Orvandelium DSP version proof"));
    EXPECT_TRUE (text.contains ("[DSP VERSION] Meta/Version = 1000 (v1.0.0)"));
    // The log names the process set for eight voices and the 94 parameters.
    EXPECT_TRUE (text.contains ("[DSP VERSION] process set: globals + 8 x (voiceA, ensPre, voiceB) + ensPost, chorus501, "
                                "nebulaTape/nebulaTape96, nebulaSpring, nebulaMix, master; 94 APVTS params"));
    tmp.deleteRecursively();
}

TEST_F (RenderGraph, OnlyNoInputAndStereoOutputLayoutsAreSupported)
{
    using Set = juce::AudioChannelSet;
    juce::AudioProcessor::BusesLayout stereo, mono, withInput;
    stereo.outputBuses.add (Set::stereo());
    mono.outputBuses.add (Set::mono());
    withInput.outputBuses.add (Set::stereo());
    withInput.inputBuses.add (Set::stereo());
    EXPECT_TRUE (proc->isBusesLayoutSupported (stereo));
    EXPECT_FALSE (proc->isBusesLayoutSupported (mono));
    EXPECT_FALSE (proc->isBusesLayoutSupported (withInput));
    EXPECT_EQ (proc->getName(), "Orvandelium");
    // There is one program, and its name is empty.
    EXPECT_EQ (proc->getNumPrograms(), 1);
    EXPECT_EQ (proc->getProgramName (0), "");
}

TEST (RenderGraphOddHosts, UnpreparedOrMonoCallsAreSafe)
{
    juce::ScopedJuceInitialiser_GUI juceInit;
    OrvandeliumAudioProcessor proc;
    juce::AudioBuffer<float> stereo (2, 128);
    juce::MidiBuffer midi;
    midi.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 0);
    // Without prepareToPlay, the block has zero magnitude but the MIDI is still consumed.
    proc.processBlock (stereo, midi);
    EXPECT_EQ (stereo.getMagnitude (0, 128), 0.0f);
    EXPECT_TRUE (midi.isEmpty());

    proc.prepareToPlay (48000, 128);
    juce::AudioBuffer<float> mono (1, 128);
    midi.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 0);
    // The first call consumes the note, so the later three calls get an empty MIDI buffer. The
    // sound must still reach the single mono channel.
    for (int i = 0; i < 4; ++i)
        proc.processBlock (mono, midi);
    EXPECT_GT (mono.getMagnitude (0, 128), 0.0f);
}
