#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

// Four bars at 120 BPM: a chord progression under a short melody. Timestamps in seconds.
juce::MidiMessageSequence demoPhrase();
// The phrase's length, without the release tail.
double demoPhraseSeconds();

// A phrase that suits a sound, four seconds at 120 BPM: held chords for pads,
// strings and textures, a bass line for basses, a single-note melody for leads
// and for every sound played SOLO (monophonic), chord stabs under a melody
// for the rest. `category` is the first word of the preset's tags.
juce::MidiMessageSequence phraseFor (const juce::String& category, bool monophonic);
constexpr double phraseSeconds = 4.0;

// The category word of a preset's tags ("pad,pwm,soft" and "ring bass drone" give "pad" and "ring").
juce::String categoryOfTags (const juce::String& tags);

// Single chord held for `holdSeconds`.
juce::MidiMessageSequence chord (std::initializer_list<int> notes, double holdSeconds, float velocity = 0.8f);

// Reads a Standard MIDI File into one sequence with timestamps in seconds.
bool readMidiFile (const juce::File& file, juce::MidiMessageSequence& out, juce::String& error);
