// The voice allocator on its own: eight voices whose zones are plain floats.

#include "OrvanVoice.h"
#include "OrvanVoiceAllocator.h"

#include <gtest/gtest.h>

namespace
{
// Wires a real allocator to eight voices whose freq, gain and gate zones point at rows of a plain
// float array. The allocator can then run without the processor, and the counters can be read
// directly.
struct LooseVoices
{
    std::array<OrvanVoice, OrvanVoiceAllocator::numVoices> voices;
    std::array<std::array<float, 3>, OrvanVoiceAllocator::numVoices> zones {}; // freq, gain, gate
    float noteOnCount = 0, keysHeld = 0;
    std::unique_ptr<OrvanVoiceAllocator> allocator;

    explicit LooseVoices (OrvanPlayMode mode)
    {
        // The allocator receives pointers to the voices, so the voices and zones must outlive it,
        // which holds because they are members declared before it.
        OrvanVoiceAllocator::Voices pointers {};
        for (size_t i = 0; i < voices.size(); ++i)
        {
            voices[i].freqZones = { &zones[i][0] };
            voices[i].gainZones = { &zones[i][1] };
            voices[i].gateZones = { &zones[i][2] };
            pointers[i] = &voices[i];
        }
        allocator = std::make_unique<OrvanVoiceAllocator> (pointers);
        allocator->setCountZones (&noteOnCount, &keysHeld);
        allocator->reset (240);
        allocator->beginBlock ({ mode, 12.0f, 0.6f });
    }

    // Builds one three-byte channel message from a raw status byte, so any channel and message
    // type can be sent.
    void send (uint8_t status, int note, int velocity)
    {
        const uint8_t bytes[] = { status, (uint8_t) note, (uint8_t) velocity };
        allocator->handleMidi (bytes, 3);
    }

    // Encodes each sounding voice as channel*1000 + note, sorted. The expectations show channels
    // counted from 1, so status 0x9F with note 120 gives 16120.
    std::vector<int> soundingNotes() const
    {
        std::vector<int> notes;
        for (auto& v : voices)
            if (v.gateOn())
                notes.push_back (v.channel * 1000 + v.note);
        std::sort (notes.begin(), notes.end());
        return notes;
    }
};
} // namespace

TEST (VoiceAllocator, UnisonHoldsEveryKeyAndPlaysTheNewestEight)
{
    LooseVoices f (OrvanPlayMode::unison);
    // Sends 2048 note-ons, far more than the held-note stack can keep, so it ends up full at
    // capacity.
    for (int ch = 0; ch < 16; ++ch)
        for (int note = 0; note < 128; ++note)
            f.send ((uint8_t) (0x90 | ch), note, 100);
    EXPECT_EQ (f.allocator->heldNotes().size(), OrvanNoteStack::capacity);
    EXPECT_EQ (f.keysHeld, 0.0f) << "published only after a batch";
    f.allocator->publishKeysHeld();
    EXPECT_EQ (f.keysHeld, (float) OrvanNoteStack::capacity);

    const std::vector<int> newest { 16120, 16121, 16122, 16123, 16124, 16125, 16126, 16127 };
    EXPECT_EQ (f.soundingNotes(), newest);

    // pressing a held key again moves it to the top instead of adding a copy
    f.send (0x90, 5, 100);
    EXPECT_EQ (f.allocator->heldNotes().size(), OrvanNoteStack::capacity);
    // Releasing channel 16's note 127 frees one voice, which then sounds channel 1's note 5.
    f.send (0x8f, 127, 0);
    const std::vector<int> after { 1005, 16120, 16121, 16122, 16123, 16124, 16125, 16126 };
    EXPECT_EQ (f.soundingNotes(), after);
}

TEST (VoiceAllocator, UnknownModeStartsNothingButCountsKeys)
{
    LooseVoices f (OrvanPlayMode::unknown);
    f.send (0x90, 60, 100);
    f.allocator->publishKeysHeld();
    EXPECT_TRUE (f.soundingNotes().empty());
    EXPECT_EQ (f.noteOnCount, 1.0f);
    EXPECT_EQ (f.keysHeld, 1.0f);
    // Plain mode values map to modes: 7.0 gives unknown and 2.4 gives unison.
    EXPECT_EQ (playModeFromPlain (7.0f), OrvanPlayMode::unknown);
    EXPECT_EQ (playModeFromPlain (2.4f), OrvanPlayMode::unison);
}
