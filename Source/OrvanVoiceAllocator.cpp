/*
 * Turns MIDI bytes into writes on the voices' frequency, gain and gate zones under four play
 * modes. handleMidi keeps the held-key flags and count, then routes each note to the handler for
 * settings.mode. beginBlock must supply each block's settings first: a mode change releases every
 * voice, and new unison values re-spread the gated voices. Poly modes rank the voices to pick one
 * per note. Unison spreads all voices over the newest held notes, and solo drives voice 0 from a
 * note stack. Two increasing stamps order note-ons and releases for these choices.
 */
#include "OrvanVoiceAllocator.h"

#include "OrvanVoice.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace
{
constexpr int allSoundOffController = 120, allNotesOffController = 123;

float noteFrequency (int note)
{
    // For example, note 69 gives 440 Hz, note 81 gives 880 Hz and note 60 gives about 261.6 Hz.
    return (float) (440.0 * std::pow (2.0, (note - 69) / 12.0));
}

// Spread of one unison voice: its detune in cents, pan and the gains it ramps to.
struct UnisonVoicing
{
    float detune, pan, gainL, gainR;
};

UnisonVoicing unisonLaw (int index, int groupSize, float detuneCents, float spread)
{
    // Indices 0, 1, 2, 3, 4 give offsets 0, 1, -1, 2, -2. The offset is divided by groupSize/2 in
    // integer division, so a group of 4 gives c = 0, 0.5, -0.5, 1.
    const float offset = index == 0 ? 0.0f : (index % 2 == 1 ? (index + 1) / 2.0f : -index / 2.0f);
    const float c = groupSize < 2 ? 0.0f : offset / (float) (groupSize / 2);
    const float pan = std::clamp (spread * c, -1.0f, 1.0f);
    // Gains fall by 1/sqrt(groupSize), and only the side away from the pan is cut. For a group of
    // 4 with spread 1, index 1 has pan 0.5, L = 0.25 and R = 0.5.
    const float g = 1.0f / std::sqrt ((float) (groupSize < 2 ? 1 : groupSize));
    return { detuneCents * c, pan, g * std::min (1.0f - pan, 1.0f), g * std::min (1.0f + pan, 1.0f) };
}

// Voices for held note j of n: the oldest notes get the spare voices, and
// beyond eight notes only the newest eight sound.
int voicesForNote (int j, int n, int numVoices)
{
    // With 3 notes and 8 voices, notes 0 and 1 get 3 voices and note 2 gets 2. With 10 notes,
    // notes 0 and 1 get none and the rest get 1 each.
    return n <= numVoices ? numVoices / n + (j < numVoices % n ? 1 : 0) : (j >= n - numVoices ? 1 : 0);
}

void writeFrequency (OrvanVoice& v)
{
    // Detune is in cents, so 100 cents raises the frequency by a factor of 2^(1/12).
    OrvanVoice::writeZones (v.freqZones, (float) (v.baseFrequency * std::pow (2.0, v.detune / 1200.0)));
}
} // namespace

void OrvanVoiceAllocator::setCountZones (float* noteOnCount, float* keysHeldCountZone)
{
    noteOnCountZone = noteOnCount;
    keysHeldZone = keysHeldCountZone;
}

void OrvanVoiceAllocator::reset (int rampLengthSamples)
{
    rampLength = rampLengthSamples;
    allVoicesOff();
    notes.clear();
    for (auto& ch : keysHeld)
        ch.fill (false);
    keysHeldCount = 0;
    publishKeysHeld();
    // Clearing the last mode and setting the last unison values to -1 makes the next beginBlock
    // see a change and act on it.
    lastPlayMode.reset();
    lastUniDetune = lastUniSpread = -1;
}

void OrvanVoiceAllocator::beginBlock (const Settings& blockSettings)
{
    settings = blockSettings;
    // A mode change drops all voices and queued notes. The held-key flags stay, so the count of
    // keys held is still correct.
    if (settings.mode != lastPlayMode)
    {
        lastPlayMode = settings.mode;
        allVoicesOff();
        notes.clear();
    }

    // Only gated voices are re-spread; released voices keep the detune and pan they had.
    if (settings.mode == OrvanPlayMode::unison && (settings.uniDetune != lastUniDetune || settings.uniSpread != lastUniSpread))
    {
        lastUniDetune = settings.uniDetune;
        lastUniSpread = settings.uniSpread;
        for (auto* v : voices)
            if (v->gateOn())
                applyUnisonVoicing (*v);
    }
}

void OrvanVoiceAllocator::publishKeysHeld()
{
    if (keysHeldZone != nullptr)
        *keysHeldZone = (float) keysHeldCount;
}

void OrvanVoiceAllocator::handleMidi (const uint8_t* data, int size)
{
    if (size < 1)
        return;
    const int kind = data[0] & 0xf0;
    const int channelIndex = data[0] & 0x0f;
    // For control changes this byte is the controller number, which is why it is compared with 120
    // and 123 below. The masks keep both indexes within keysHeld.
    const int note = size > 1 ? (data[1] & 0x7f) : 0;
    const int velocityByte = size > 2 ? (data[2] & 0x7f) : 0;
    bool& held = keysHeld[(size_t) channelIndex][(size_t) note];

    // A note-on with velocity 0 is handled as a note-off, as MIDI defines.
    if (kind == 0x90 && velocityByte > 0)
    {
        if (noteOnCountZone != nullptr)
        {
            // The counter changes on every note-on, even for a key already held, and returns to 0
            // after 999,999,999.
            noteOnCounter = (noteOnCounter + 1) % 1000000000;
            *noteOnCountZone = (float) noteOnCounter;
        }
        // The flag stops a repeated note-on without a note-off from counting the key twice.
        if (! held)
        {
            held = true;
            ++keysHeldCount;
        }
        // The channel is passed from 1, and velocity byte 127 maps to 1.0.
        noteOn (channelIndex + 1, note, (float) velocityByte * (1.0f / 127.0f));
    }
    else if (kind == 0x80 || kind == 0x90)
    {
        if (held)
        {
            held = false;
            --keysHeldCount;
        }
        noteOff (channelIndex + 1, note);
    }
    else if (kind == 0xb0 && (note == allSoundOffController || note == allNotesOffController))
    {
        allNotesOff();
    }
}

void OrvanVoiceAllocator::noteOn (int channel, int note, float velocity)
{
    switch (settings.mode)
    {
        case OrvanPlayMode::poly1: noteOnPoly (channel, note, velocity, false); break;
        case OrvanPlayMode::poly2: noteOnPoly (channel, note, velocity, true); break;
        case OrvanPlayMode::unison:
            // A retriggered note moves to the newest position, so it keeps a voice even when more
            // than eight notes are held.
            notes.remove (channel, note);
            notes.push ({ channel, note, velocity });
            rebalanceUnisonVoices();
            break;
        case OrvanPlayMode::solo: soloNoteOn (channel, note, velocity); break;
        case OrvanPlayMode::unknown: break;
    }
}

void OrvanVoiceAllocator::noteOff (int channel, int note)
{
    switch (settings.mode)
    {
        case OrvanPlayMode::poly1:
        case OrvanPlayMode::poly2:
            for (auto* v : voices)
                if (v->note == note && v->channel == channel && v->gateOn())
                    releaseVoice (*v);
            break;
        case OrvanPlayMode::unison:
            notes.remove (channel, note);
            rebalanceUnisonVoices();
            break;
        case OrvanPlayMode::solo: soloNoteOff (channel, note); break;
        case OrvanPlayMode::unknown: break;
    }
}

void OrvanVoiceAllocator::allNotesOff()
{
    allVoicesOff();
    notes.clear();
    for (auto& row : keysHeld)
        row.fill (false);
    keysHeldCount = 0;
}

void OrvanVoiceAllocator::releaseVoice (OrvanVoice& v)
{
    // Each release gets a larger stamp, so a smaller releaseStamp marks a voice released longer
    // ago.
    OrvanVoice::writeZones (v.gateZones, 0.0f);
    v.releaseStamp = ++releaseStamp;
}

void OrvanVoiceAllocator::voiceNoteOn (OrvanVoice& v, int channel, int note)
{
    // The ramp is set before wake clears asleep. A sleeping voice therefore jumps straight to
    // unity gain, while an awake one, such as one faded to zero, ramps back over rampLength.
    v.startGainRamp (1.0f, 1.0f, rampLength);
    v.fading = false;
    v.wake();
    v.note = note;
    v.channel = channel;
    v.detune = 0;
    v.pan = 0;
    v.unisonIndex = 0;
    v.groupSize = 1;
    v.baseFrequency = noteFrequency (note);
    OrvanVoice::writeZones (v.freqZones, v.baseFrequency);
}

void OrvanVoiceAllocator::noteOnPoly (int channel, int note, float velocity, bool fadeReleased)
{
    ++noteOnStamp;

    // In poly2, every released voice still awake fades to silence when a new note starts.
    if (fadeReleased)
        for (auto* v : voices)
            if (! v->gateOn() && ! v->asleep && ! v->fading)
            {
                v->fading = true;
                v->startGainRamp (0.0f, 0.0f, rampLength);
            }

    // Prefer a sleeping voice, then one already faded, then the longest
    // released, and steal the oldest sounding note last.
    OrvanVoice* chosen = voices[0];
    // Pairs compare the rank first, then the stamp, so the oldest voice wins within a rank. Strict
    // < keeps the earlier voice on a full tie. The ranks are: asleep 0, released and fading 1,
    // released 2, gated 3.
    std::pair<int, int64_t> best { std::numeric_limits<int>::max(), 0 };
    for (auto* v : voices)
    {
        std::pair<int, int64_t> rank;
        if (v->asleep)
            rank = { 0, v->noteOnStamp };
        else if (v->gateOn())
            rank = { 3, v->noteOnStamp };
        else
            rank = { 2 - (v->fading ? 1 : 0), v->releaseStamp };
        if (rank < best)
        {
            best = rank;
            chosen = v;
        }
    }

    voiceNoteOn (*chosen, channel, note);
    chosen->noteOnStamp = noteOnStamp;
    OrvanVoice::writeZones (chosen->gainZones, velocity);
    OrvanVoice::writeZones (chosen->gateZones, 1.0f);
}

void OrvanVoiceAllocator::allVoicesOff()
{
    for (auto* v : voices)
    {
        // Only sounding voices get a release stamp. Note and channel are set to -1 so no later
        // note-off matches the voice.
        if (v->gateOn())
            v->releaseStamp = ++releaseStamp;
        OrvanVoice::writeZones (v->gateZones, 0.0f);
        v->note = v->channel = -1;
    }
}

void OrvanVoiceAllocator::applyUnisonVoicing (OrvanVoice& v)
{
    const auto law = unisonLaw (v.unisonIndex, v.groupSize, settings.uniDetune, settings.uniSpread);
    v.detune = law.detune;
    v.pan = law.pan;
    writeFrequency (v);
    v.startGainRamp (law.gainL, law.gainR, rampLength);
}

void OrvanVoiceAllocator::rebalanceUnisonVoices()
{
    // These are recorded here so the next beginBlock does not re-spread the voices again for the
    // same values.
    lastUniDetune = settings.uniDetune;
    lastUniSpread = settings.uniSpread;

    const int n = notes.size();
    if (n == 0)
    {
        allVoicesOff();
        return;
    }

    // Only the newest eight notes can hold voices; slot k is note first + k.
    const int first = std::max (0, n - numVoices);
    const int sounding = n - first;
    std::array<int, numVoices> allocation {}, taken {};
    // For any n of at least 1 the allocations add up to numVoices, so every voice ends up on some
    // slot.
    for (int k = 0; k < sounding; ++k)
        allocation[(size_t) k] = voicesForNote (first + k, n, numVoices);

    // Voice indices by ascending unison index, ties in index order.
    std::array<int, numVoices> order {};
    // An insertion sort, which keeps voices with equal unison index in index order.
    for (int i = 0; i < numVoices; ++i)
    {
        int j = i;
        for (; j > 0 && voices[(size_t) order[(size_t) j - 1]]->unisonIndex > voices[(size_t) i]->unisonIndex; --j)
            order[(size_t) j] = order[(size_t) j - 1];
        order[(size_t) j] = i;
    }

    constexpr int none = -1;
    std::array<int, numVoices> assign;
    assign.fill (none);

    // The first pass keeps gated voices on their own note, up to its new allocation; any extra
    // voices stay unassigned.
    for (int vi : order)
    {
        auto& v = *voices[(size_t) vi];
        if (! v.gateOn())
            continue;
        for (int k = 0; k < sounding; ++k)
            if (notes[first + k].note == v.note && notes[first + k].channel == v.channel)
            {
                if (taken[(size_t) k] < allocation[(size_t) k])
                {
                    assign[(size_t) vi] = k;
                    ++taken[(size_t) k];
                }
                break;
            }
    }

    // Gated voices no longer needed for their own note move first, so they
    // change pitch without a new attack.
    for (int k = 0; k < sounding; ++k)
        while (taken[(size_t) k] < allocation[(size_t) k])
        {
            int chosen = none;
            std::pair<int, int64_t> best { std::numeric_limits<int>::max(), 0 };
            for (int i = 0; i < numVoices; ++i)
            {
                if (assign[(size_t) i] != none)
                    continue;
                auto& v = *voices[(size_t) i];
                // Unassigned gated voices come first in index order, then sleeping voices, then
                // released voices with the oldest release first.
                const std::pair<int, int64_t> rank = v.gateOn() ? std::pair<int, int64_t> { 0, i }
                                                   : v.asleep   ? std::pair<int, int64_t> { 1, i }
                                                                : std::pair<int, int64_t> { 2, v.releaseStamp };
                if (rank < best)
                {
                    best = rank;
                    chosen = i;
                }
            }
            if (chosen == none)
                break;
            assign[(size_t) chosen] = k;
            ++taken[(size_t) k];
        }

    for (int k = 0; k < sounding; ++k)
    {
        const auto& entry = notes[first + k];
        int d = 0;
        for (int vi : order)
        {
            if (assign[(size_t) vi] != k)
                continue;
            auto& v = *voices[(size_t) vi];
            const bool wasGated = v.gateOn();
            // Numbering follows each voice's previous unison index, so the voices keep their
            // relative places in the spread.
            v.unisonIndex = d++;
            v.groupSize = allocation[(size_t) k];
            v.note = entry.note;
            v.channel = entry.channel;
            v.baseFrequency = noteFrequency (entry.note);
            applyUnisonVoicing (v);

            v.fading = false;
            v.wake();
            // Only a voice that was not gated gets the note's velocity and a new note-on stamp.
            if (! wasGated)
            {
                OrvanVoice::writeZones (v.gainZones, entry.velocity);
                v.noteOnStamp = ++noteOnStamp;
            }
            OrvanVoice::writeZones (v.gateZones, 1.0f);
        }
    }
}

void OrvanVoiceAllocator::soloNoteOn (int channel, int note, float velocity)
{
    notes.remove (channel, note);
    notes.push ({ channel, note, velocity });

    auto& v = *voices[0];
    // While voice 0 is still gated, its gain is left alone, so a legato note keeps the phrase's
    // first velocity.
    const bool legato = v.gateOn();
    voiceNoteOn (v, channel, note);
    if (! legato)
        OrvanVoice::writeZones (v.gainZones, velocity);
    OrvanVoice::writeZones (v.gateZones, 1.0f);
}

void OrvanVoiceAllocator::soloNoteOff (int channel, int note)
{
    notes.remove (channel, note);
    auto& v = *voices[0];
    // Releasing a note that is not sounding only removes it from the stack.
    if (v.note != note || v.channel != channel)
        return;

    if (notes.empty())
    {
        releaseVoice (v);
        v.note = v.channel = -1;
        return;
    }

    // The voice falls back to the newest held note by changing pitch only. Gate and gain are
    // untouched, so there is no new attack.
    const auto& last = notes.back();
    v.note = last.note;
    v.channel = last.channel;
    v.baseFrequency = noteFrequency (last.note);
    OrvanVoice::writeZones (v.freqZones, v.baseFrequency);
}
