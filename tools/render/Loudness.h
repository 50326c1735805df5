#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

// Loudness as broadcast meters read it (EBU R 128 / ITU-R BS.1770): the
// integrated programme loudness, the loudest 400 ms window and the true
// (inter-sample) peak over all channels. Silence reads as -inf.
struct Loudness
{
    double integratedLufs, momentaryMaxLufs, truePeakDb;
};

Loudness measureLoudness (const juce::AudioBuffer<float>& audio, double sampleRate, int from = 0, int to = -1);
