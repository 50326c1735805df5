/*
 * Builds MIDI sequences for the render tool: a fixed four-bar demo phrase, short phrases chosen by
 * sound category, a single held chord, and sequences read from a Standard MIDI File. The phrase
 * builders place notes in beats through addNote, which turns beats into seconds at beat (0.5 s)
 * per beat, always on MIDI channel 1. demoPhrase and phraseFor sort the events and pair note-ons
 * with note-offs before returning; chord and readMidiFile only sort.
 */
#include "DemoPhrase.h"

namespace
{
constexpr double beat = 0.5; // 120 BPM

// Converts beats to seconds; a note starting at beat 2 with length 1 sounds from 1.0 s to 1.5 s.
void addNote (juce::MidiMessageSequence& s, int note, double startBeats, double lengthBeats, float velocity)
{
    s.addEvent (juce::MidiMessage::noteOn (1, note, velocity), startBeats * beat);
    s.addEvent (juce::MidiMessage::noteOff (1, note), (startBeats + lengthBeats) * beat);
}
} // namespace

juce::MidiMessageSequence demoPhrase()
{
    juce::MidiMessageSequence s;
    // i - VI - III - VII in A minor, one bar each
    const int chords[4][3] = { { 57, 60, 64 }, { 53, 57, 60 }, { 55, 60, 64 }, { 55, 59, 62 } };
    // Each bar spans four beats. A chord lasts 3.8 beats, leaving a short gap before the next bar:
    // bar 2 sounds from 8 to 11.8 beats, that is 4.0 s to 5.9 s.
    for (int bar = 0; bar < 4; ++bar)
        for (int n : chords[bar])
            addNote (s, n, bar * 4.0, 3.8, 0.7f);

    struct Step { int note; double start, length; };
    const Step melody[] = { { 76, 0, 1 }, { 72, 1, 0.5 }, { 74, 1.5, 0.5 }, { 76, 2, 2 },
                            { 77, 4, 1 }, { 76, 5, 1 }, { 72, 6, 2 },
                            { 79, 8, 1.5 }, { 76, 9.5, 0.5 }, { 72, 10, 2 },
                            { 74, 12, 1 }, { 71, 13, 1 }, { 69, 14, 2 } };
    for (auto& m : melody)
        addNote (s, m.note, m.start, m.length * 0.95, 0.85f);

    // Events were added out of time order. sort orders them by timestamp, and updateMatchedPairs
    // links each note-off to its note-on.
    s.sort();
    s.updateMatchedPairs();
    return s;
}

// 16 beats at 0.5 s each gives 8 s; the last chord and melody note end just before that.
double demoPhraseSeconds() { return 16 * beat; }

juce::String categoryOfTags (const juce::String& tags)
{
    // " pad,pwm,soft" is trimmed, cut at the first comma to "pad", then cut at a space, which
    // leaves "pad" unchanged. "ring bass drone" has no comma and is cut at the first space to
    // "ring". Empty tags give an empty string.
    return tags.trim().upToFirstOccurrenceOf (",", false, false).upToFirstOccurrenceOf (" ", false, false);
}

juce::MidiMessageSequence phraseFor (const juce::String& category, bool monophonic)
{
    juce::MidiMessageSequence s;
    auto play = [&] (int note, double startBeats, double lengthBeats, float velocity) { addNote (s, note, startBeats, lengthBeats, velocity); };
    // bass is tested first, so a monophonic bass still plays the bass line.
    const bool bass = category == "bass" || category == "dub";
    const bool held = category == "pad" || category == "strings" || category == "fx" || category == "chaos"
                   || category == "ring" || category == "init";

    if (bass)
    {
        // A minor, eighth notes with an octave jump and a walk up to the fifth
        const int line[16] = { 33, 33, 45, 33, 36, 33, 38, 40, 33, 33, 45, 33, 43, 41, 40, 38 };
        for (int k = 0; k < 16; ++k)
            play (line[k], 0.5 * k, 0.4, k % 4 == 0 ? 0.85f : 0.75f);
    }
    else if (monophonic || category == "lead")
    {
        // one voice at a time: the notes touch but never overlap
        struct Step { int note; double start, length; };
        const Step melody[] = { { 69, 0, 1 }, { 72, 1, 0.5 }, { 76, 1.5, 0.5 }, { 74, 2, 1 }, { 72, 3, 0.5 }, { 71, 3.5, 0.5 },
                                { 69, 4, 1.5 }, { 64, 5.5, 0.5 }, { 67, 6, 2 } };
        for (auto& m : melody)
            play (monophonic && category != "lead" ? m.note - 24 : m.note, m.start, m.length * 0.95, 0.8f);
    }
    else if (held)
    {
        // A minor to F major, four voices each, held almost two bars' worth
        const int chords[2][4] = { { 45, 57, 60, 64 }, { 41, 57, 60, 65 } };
        for (int c = 0; c < 2; ++c)
            for (int n : chords[c])
                play (n, 4.0 * c, 3.8, 0.75f);
    }
    else
    {
        // stabs on the beat under a short melody
        const int chords[2][3] = { { 57, 60, 64 }, { 53, 57, 60 } };
        // beatIndex / 4 picks the first chord for beats 0 to 3 and the second for 4 to 7; notes on
        // even beats last 0.9 beats and those on odd beats 0.4.
        for (int beatIndex = 0; beatIndex < 8; ++beatIndex)
            for (int n : chords[beatIndex / 4])
                play (n, beatIndex, beatIndex % 2 == 0 ? 0.9 : 0.4, 0.7f);
        const int melody[] = { 76, 74, 72, 71 };
        // Melody notes start at beats 0, 2, 4 and 6 and each lasts 1.8 beats; the last one ends at
        // 7.8 beats (3.9 s).
        for (int k = 0; k < 4; ++k)
            play (melody[k], 2.0 * k, 1.8, 0.8f);
    }
    s.sort();
    s.updateMatchedPairs();
    return s;
}

// Every note starts at 0 s and stops at holdSeconds; unlike the phrase builders, this does not
// call updateMatchedPairs.
juce::MidiMessageSequence chord (std::initializer_list<int> notes, double holdSeconds, float velocity)
{
    juce::MidiMessageSequence s;
    for (int n : notes)
    {
        s.addEvent (juce::MidiMessage::noteOn (1, n, velocity), 0.0);
        s.addEvent (juce::MidiMessage::noteOff (1, n), holdSeconds);
    }
    s.sort();
    return s;
}

// On either failure, error names the file, false is returned and out is left as it was.
bool readMidiFile (const juce::File& file, juce::MidiMessageSequence& out, juce::String& error)
{
    juce::FileInputStream in (file);
    if (! in.openedOk())
    {
        error = "cannot open MIDI file: " + file.getFullPathName();
        return false;
    }
    juce::MidiFile midi;
    if (! midi.readFrom (in, true))
    {
        error = "not a Standard MIDI File: " + file.getFullPathName();
        return false;
    }
    // Converting to seconds before merging lets tracks with tempo changes line up in one sequence.
    midi.convertTimestampTicksToSeconds();
    // out is cleared only after a successful parse, then every track is merged at offset 0 and
    // sorted by time.
    out.clear();
    for (int t = 0; t < midi.getNumTracks(); ++t)
        out.addSequence (*midi.getTrack (t), 0.0);
    out.sort();
    return true;
}
