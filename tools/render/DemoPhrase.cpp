#include "DemoPhrase.h"

namespace
{
constexpr double beat = 0.5; // 120 BPM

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

    s.sort();
    s.updateMatchedPairs();
    return s;
}

double demoPhraseSeconds() { return 16 * beat; }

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
    midi.convertTimestampTicksToSeconds();
    out.clear();
    for (int t = 0; t < midi.getNumTracks(); ++t)
        out.addSequence (*midi.getTrack (t), 0.0);
    out.sort();
    return true;
}
