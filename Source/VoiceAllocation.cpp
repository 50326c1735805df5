/*
 * Turns MIDI note messages into gate, gain and frequency writes on the graph's voices in one of
 * four modes read from a parameter. Modes 0 and 1 give each note one voice, and mode 1 first fades
 * out every released voice. Mode 2 shares all voices among the held notes, and mode 3 plays voice
 * 0 with last-note priority. Modes 2 and 3 keep held notes in unisonNotes. The noteOnStamp and
 * releaseStamp counters rank voices by age and release order when one must be reused. A
 * per-channel key table counts held keys in every mode.
 */
#include "PluginProcessor.h"

namespace
{
// Equal temperament from A4: note 69 gives 440 Hz, 81 gives 880 Hz and 57 gives 220 Hz.
float noteFrequency (int note)
{
    return (float) (440.0 * std::pow (2.0, (note - 69) / 12.0));
}

// Spread of one unison voice: its detune in cents, pan and the gains it ramps to.
struct UnisonVoicing
{
    float detune, pan, gainL, gainR;
};

// Index 0, 1, 2, 3, 4 gives offsets 0, 1, -1, 2, -2, divided by groupSize / 2 in integer division.
// For a group of 4 with 12 cents and spread 0.6, c is 0, 0.5, -0.5, 1, so detunes are 0, 6, -6, 12
// cents, and index 3 pans to 0.6 with gains 0.2 and 0.5.
UnisonVoicing unisonLaw (int index, int groupSize, float detuneCents, float spread)
{
    const float offset = index == 0 ? 0.0f : (index % 2 == 1 ? (index + 1) / 2.0f : -index / 2.0f);
    const float c = groupSize < 2 ? 0.0f : offset / (float) (groupSize / 2);
    const float pan = juce::jlimit (-1.0f, 1.0f, spread * c);
    // 1/sqrt(groupSize) keeps the summed power of a group near that of one voice; a group of 4
    // gives 0.5.
    const float g = 1.0f / std::sqrt ((float) (groupSize < 2 ? 1 : groupSize));
    // The near side keeps the full g and only the far side drops, so a centred voice gets g on
    // both sides.
    return { detuneCents * c, pan, g * std::min (1.0f - pan, 1.0f), g * std::min (1.0f + pan, 1.0f) };
}
} // namespace

void OrvandeliumAudioProcessor::handleMidiMessage (const juce::MidiMessage& message)
{
    const auto* raw = message.getRawData();
    // An empty message is ignored.
    if (message.getRawDataSize() < 1)
        return;
    const int status = raw[0];
    const int kind = status & 0xf0;
    const int channelIndex = status & 0x0f;
    const int mode = (int) std::lround (plainValueOf (playModeParam, 0.0f));
    const int dataSize = message.getRawDataSize();
    // Masked to 0 to 127 so the keysHeld indexes stay in range; a byte the message lacks reads as
    // 0.
    const int note = dataSize > 1 ? (raw[1] & 0x7f) : 0;
    const int velocityByte = dataSize > 2 ? (raw[2] & 0x7f) : 0;

    // A note-on with velocity 0 falls through to the note-off branch below.
    if (kind == 0x90 && velocityByte > 0)
    {
        if (noteOnCountZone != nullptr)
        {
            // Wraps to 0 after 999999999.
            noteOnCounter = (noteOnCounter + 1) % 1000000000;
            *noteOnCountZone = (float) noteOnCounter;
        }
        const float velocity = (float) velocityByte * (1.0f / 127.0f);
        // The count changes only when a key's state flips, so a repeated note-on for a held key
        // does not raise it.
        if (! keysHeld[(size_t) channelIndex][(size_t) note])
        {
            keysHeld[(size_t) channelIndex][(size_t) note] = true;
            ++keysHeldCount;
        }
        const int ch = channelIndex + 1;
        switch (mode)
        {
            case 0: noteOnPoly (ch, note, velocity, false); break;
            case 1: noteOnPoly (ch, note, velocity, true); break;
            case 2:
                // Removing the note first moves a repeated note to the newest position instead of
                // adding a duplicate.
                removeUnisonEntry (ch, note);
                unisonNotes.push_back ({ ch, note, velocity });
                rebalanceUnisonVoices();
                break;
            case 3: soloNoteOn (ch, note, velocity); break;
            default: break;
        }
        return;
    }

    if (kind == 0x80 || kind == 0x90)
    {
        if (keysHeld[(size_t) channelIndex][(size_t) note])
        {
            keysHeld[(size_t) channelIndex][(size_t) note] = false;
            --keysHeldCount;
        }
        const int ch = channelIndex + 1;
        switch (mode)
        {
            case 0:
            case 1:
                // Every gated voice on this note and channel is released, including one left by a
                // repeated note-on.
                for (int i = 0; i < numVoices; ++i)
                    if (auto& v = voice (i); v.note == note && v.channel == ch && v.gateOn())
                        releaseVoice (v);
                break;
            case 2: unisonOff (ch, note); break;
            case 3: soloNoteOff (ch, note); break;
            default: break;
        }
        return;
    }

    // Controller 120 and controller 123 both clear all voices, held notes and keys; the controller
    // number arrives in the note byte.
    if (kind == 0xb0 && (note == 120 || note == 123))
    {
        allVoicesOff();
        unisonNotes.clear();
        for (auto& row : keysHeld)
            row.fill (false);
        keysHeldCount = 0;
    }
}

void OrvandeliumAudioProcessor::releaseVoice (OrvanVoice& v)
{
    OrvanVoice::writeZones (v.gateZones, 0.0f);
    // Later releases get larger stamps, so the smallest stamp marks the longest released voice.
    v.releaseStamp = ++releaseStamp;
}

void OrvandeliumAudioProcessor::writeVoiceFrequency (OrvanVoice& v)
{
    // 1200 cents per octave: +12 cents multiplies the frequency by 2^(12/1200), about 1.00696.
    const float f = (float) (v.baseFrequency * std::pow (2.0, v.detune / 1200.0));
    OrvanVoice::writeZones (v.freqZones, f);
}

void OrvandeliumAudioProcessor::voiceNoteOn (OrvanVoice& v, int channel, int note)
{
    // Resets all unison state, so the voice plays centred as a group of one.
    v.startGainRamp (1.0f, 1.0f, rampLength);
    v.fading = false;
    v.asleep = false;
    v.silentBlocks = 0;
    v.note = note;
    v.channel = channel;
    v.detune = 0;
    v.pan = 0;
    v.unisonIndex = 0;
    v.groupSize = 1;
    v.baseFrequency = noteFrequency (note);
    OrvanVoice::writeZones (v.freqZones, v.baseFrequency);
}

void OrvandeliumAudioProcessor::noteOnPoly (int channel, int note, float velocity, bool fadeReleased)
{
    ++noteOnStamp;

    // Fades every released voice that is neither asleep nor already fading toward silence.
    if (fadeReleased)
        for (int i = 0; i < numVoices; ++i)
            if (auto& v = voice (i); ! v.gateOn() && ! v.asleep && ! v.fading)
            {
                v.fading = true;
                v.startGainRamp (0.0f, 0.0f, rampLength);
            }

    // Prefer a sleeping voice, then one already faded, then the longest
    // released, and steal the oldest sounding note last.
    int chosen = 0;
    std::pair<int, int64_t> best { std::numeric_limits<int>::max(), 0 };
    for (int i = 0; i < numVoices; ++i)
    {
        auto& v = voice (i);
        std::pair<int, int64_t> rank;
        // Pairs compare by rank first, then by stamp. Sleeping voices come first, oldest note-on
        // first. Fading voices come next, then other released voices, each by earliest release.
        // Gated voices come last, by oldest note-on. Ties keep the lower index because the test is
        // a strict less-than.
        if (v.asleep)
            rank = { 0, v.noteOnStamp };
        else if (v.gateOn())
            rank = { 3, v.noteOnStamp };
        else
            rank = { 2 - (v.fading ? 1 : 0), v.releaseStamp };
        if (rank < best)
        {
            best = rank;
            chosen = i;
        }
    }

    auto& v = voice (chosen);
    voiceNoteOn (v, channel, note);
    // Stamped after voiceNoteOn, which leaves noteOnStamp unchanged.
    v.noteOnStamp = noteOnStamp;
    OrvanVoice::writeZones (v.gainZones, velocity);
    OrvanVoice::writeZones (v.gateZones, 1.0f);
}

void OrvandeliumAudioProcessor::allVoicesOff()
{
    for (int i = 0; i < numVoices; ++i)
    {
        auto& v = voice (i);
        if (v.gateOn())
            v.releaseStamp = ++releaseStamp;
        OrvanVoice::writeZones (v.gateZones, 0.0f);
        // Setting -1 means no later note-off can match these voices.
        v.note = v.channel = -1;
    }
}

void OrvandeliumAudioProcessor::removeUnisonEntry (int channel, int note)
{
    // Erases every matching entry, not just the first.
    unisonNotes.erase (std::remove_if (unisonNotes.begin(), unisonNotes.end(),
                                       [=] (const Unison& u) { return u.channel == channel && u.note == note; }),
                       unisonNotes.end());
}

void OrvandeliumAudioProcessor::unisonOff (int channel, int note)
{
    removeUnisonEntry (channel, note);
    rebalanceUnisonVoices();
}

void OrvandeliumAudioProcessor::applyUnisonVoicing (OrvanVoice& v)
{
    const auto law = unisonLaw (v.unisonIndex, v.groupSize, plainValueOf (uniDetuneParam, 12.0f), plainValueOf (uniSpreadParam, 0.6f));
    v.detune = law.detune;
    v.pan = law.pan;
    writeVoiceFrequency (v);
    v.startGainRamp (law.gainL, law.gainR, rampLength);
}

void OrvandeliumAudioProcessor::rebalanceUnisonVoices()
{
    // Read once, so every voice in this pass uses the same detune and spread.
    lastUniDetune = plainValueOf (uniDetuneParam, 12.0f);
    lastUniSpread = plainValueOf (uniSpreadParam, 0.6f);

    const int N = (int) unisonNotes.size();
    // With no held note left, every voice is released.
    if (N == 0)
    {
        allVoicesOff();
        return;
    }

    std::vector<int> allocation ((size_t) N, 0);
    for (int j = 0; j < N; ++j)
        allocation[(size_t) j] = N <= numVoices ? numVoices / N + (j < numVoices % N ? 1 : 0) : (j >= N - numVoices ? 1 : 0);

    std::array<int, numVoices> order {};
    for (int i = 0; i < numVoices; ++i)
        order[(size_t) i] = i;
    // Stable, so voices with the same unisonIndex stay in index order, and a voice that led its
    // group is considered first.
    std::stable_sort (order.begin(), order.end(), [this] (int a, int b) { return voice (a).unisonIndex < voice (b).unisonIndex; });

    constexpr int none = -1;
    std::array<int, numVoices> assign;
    assign.fill (none);
    std::vector<int> taken ((size_t) N, 0);

    // Gated voices already on a held note keep it, up to that note's allocation.
    for (int vi : order)
    {
        auto& v = voice (vi);
        if (! v.gateOn())
            continue;
        for (int j = 0; j < N; ++j)
            if (unisonNotes[(size_t) j].note == v.note && unisonNotes[(size_t) j].channel == v.channel)
            {
                if (taken[(size_t) j] < allocation[(size_t) j])
                {
                    assign[(size_t) vi] = j;
                    ++taken[(size_t) j];
                }
                break;
            }
    }

    // Gated voices no longer needed for their own note move first, so they
    // change pitch without a new attack.
    for (int j = 0; j < N; ++j)
        while (taken[(size_t) j] < allocation[(size_t) j])
        {
            int chosen = none;
            std::pair<int, int64_t> best { std::numeric_limits<int>::max(), 0 };
            for (int i = 0; i < numVoices; ++i)
            {
                if (assign[(size_t) i] != none)
                    continue;
                auto& v = voice (i);
                // Gated surplus voices are chosen first, in index order, then sleeping voices,
                // then released ones from the earliest release.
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
            assign[(size_t) chosen] = j;
            ++taken[(size_t) j];
        }

    for (int j = 0; j < N; ++j)
    {
        const auto& entry = unisonNotes[(size_t) j];
        int d = 0;
        for (int vi : order)
        {
            if (assign[(size_t) vi] != j)
                continue;
            auto& v = voice (vi);
            const bool wasGated = v.gateOn();
            // Renumbered in sorted order, so a voice that was index 0 keeps the centre when it
            // stays with its note.
            v.unisonIndex = d++;
            v.groupSize = allocation[(size_t) j];
            v.note = entry.note;
            v.channel = entry.channel;
            v.baseFrequency = noteFrequency (entry.note);

            const auto law = unisonLaw (v.unisonIndex, v.groupSize, lastUniDetune, lastUniSpread);
            v.detune = law.detune;
            v.pan = law.pan;
            writeVoiceFrequency (v);
            v.startGainRamp (law.gainL, law.gainR, rampLength);

            v.fading = false;
            v.asleep = false;
            v.silentBlocks = 0;
            // A newly gated voice takes the note's velocity and a fresh stamp; a voice that was
            // already gated keeps its gain and only retunes.
            if (! wasGated)
            {
                OrvanVoice::writeZones (v.gainZones, entry.velocity);
                v.noteOnStamp = ++noteOnStamp;
            }
            OrvanVoice::writeZones (v.gateZones, 1.0f);
        }
    }
}

void OrvandeliumAudioProcessor::soloNoteOn (int channel, int note, float velocity)
{
    removeUnisonEntry (channel, note);
    unisonNotes.push_back ({ channel, note, velocity });

    auto& v = voice (0);
    // If voice 0 is already gated this is legato: the pitch changes, but the velocity gain is not
    // rewritten.
    const bool legato = v.gateOn();
    voiceNoteOn (v, channel, note);
    if (! legato)
        OrvanVoice::writeZones (v.gainZones, velocity);
    OrvanVoice::writeZones (v.gateZones, 1.0f);
}

void OrvandeliumAudioProcessor::soloNoteOff (int channel, int note)
{
    removeUnisonEntry (channel, note);
    auto& v = voice (0);
    // A note-off for a note that is not sounding only removes it from the list.
    if (v.note != note || v.channel != channel)
        return;

    if (unisonNotes.empty())
    {
        releaseVoice (v);
        v.note = v.channel = -1;
        return;
    }

    // Returns to the most recently pressed note still held; the gate stays open.
    const auto& last = unisonNotes.back();
    v.note = last.note;
    v.channel = last.channel;
    v.baseFrequency = noteFrequency (last.note);
    OrvanVoice::writeZones (v.freqZones, v.baseFrequency);
}
