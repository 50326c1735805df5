#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_core/juce_core.h>

// Writes a spectrogram as a PNG: mid (L+R)/2 above side (L-R)/2, time left to
// right with a seconds axis, frequency bottom to top on a logarithmic axis
// labelled in hertz and note names, level in dBFS as colour with its scale.
bool writeSpectrogramPng (const juce::AudioBuffer<float>& audio, double sampleRate, const juce::File& png);
