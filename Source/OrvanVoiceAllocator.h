#pragma once

#include "OrvanNoteStack.h"
#include "OrvanPlayMode.h"

#include <array>
#include <cstdint>
#include <optional>

class OrvanVoice;

// Turns MIDI note and controller messages into writes to the voices' freq,
// gain and gate zones under the four play modes, and keeps the key and note
// counts the globals block reads. Runs on the audio thread: nothing here
// allocates or locks.
class OrvanVoiceAllocator
{
public:
    static constexpr int numVoices = 8;
    using Voices = std::array<OrvanVoice*, numVoices>;

    // What the host parameters say at the start of a block.
    struct Settings
    {
        OrvanPlayMode mode = OrvanPlayMode::poly1;
        float uniDetune = 12.0f, uniSpread = 0.6f;
    };

    explicit OrvanVoiceAllocator (const Voices& voicesToPlay) : voices (voicesToPlay) {}

    // Zones of the globals block's hidden host controls; either may be null.
    void setCountZones (float* noteOnCount, float* keysHeld);

    // After prepareToPlay: forgets every note; the next block re-applies the mode.
    void reset (int rampLengthSamples);

    // A mode change releases every gate; in UNISON changed spread re-voices the gated voices.
    void beginBlock (const Settings& blockSettings);

    void handleMidi (const uint8_t* data, int size);

    // Writes the held-key count to its zone, after each batch of events.
    void publishKeysHeld();

    void noteOnPoly (int channel, int note, float velocity, bool fadeReleased);
    void allVoicesOff();
    void applyUnisonVoicing (OrvanVoice& voice);
    void rebalanceUnisonVoices();

    const OrvanNoteStack& heldNotes() const { return notes; }

private:
    void noteOn (int channel, int note, float velocity);
    void noteOff (int channel, int note);
    void allNotesOff();
    void voiceNoteOn (OrvanVoice& v, int channel, int note);
    void releaseVoice (OrvanVoice& v);
    void soloNoteOn (int channel, int note, float velocity);
    void soloNoteOff (int channel, int note);

    Voices voices;
    Settings settings;
    std::optional<OrvanPlayMode> lastPlayMode;
    float lastUniDetune = -1, lastUniSpread = -1;
    int rampLength = 240;

    // 64-bit so that allocation order survives any session length
    int64_t noteOnStamp = 0, releaseStamp = 0;
    OrvanNoteStack notes;

    float* noteOnCountZone = nullptr;
    int noteOnCounter = 0;
    float* keysHeldZone = nullptr;
    std::array<std::array<bool, 128>, 16> keysHeld {};
    int keysHeldCount = 0;
};
