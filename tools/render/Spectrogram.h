#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_core/juce_core.h>

// Writes a spectrogram of the mono sum as a PNG: time left to right,
// frequency (logarithmic, 20 Hz to Nyquist) bottom to top, level in dB as colour.
bool writeSpectrogramPng (const juce::AudioBuffer<float>& audio, double sampleRate, const juce::File& png);
