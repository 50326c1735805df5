#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

// Four bars at 120 BPM: a chord progression under a short melody. Timestamps in seconds.
juce::MidiMessageSequence demoPhrase();
// The phrase's length, without the release tail.
double demoPhraseSeconds();

// Single chord held for `holdSeconds`.
juce::MidiMessageSequence chord (std::initializer_list<int> notes, double holdSeconds, float velocity = 0.8f);

// Reads a Standard MIDI File into one sequence with timestamps in seconds.
bool readMidiFile (const juce::File& file, juce::MidiMessageSequence& out, juce::String& error);
