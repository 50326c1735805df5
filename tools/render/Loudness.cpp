/*
 * Measures the EBU R128 loudness of a range of samples with libebur128, returning integrated
 * loudness, the highest momentary loudness seen, and true peak in dB. Samples are fed in chunks of
 * one tenth of a second, and the momentary value is read after each chunk.
 */
#include "Loudness.h"

#include <ebur128.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <vector>

namespace
{
struct Meter
{
    ebur128_state* state;
    // Frees the meter state on every return path.
    ~Meter() { ebur128_destroy (&state); }
};

// Zero and negative values map to -infinity instead of going through log10.
double toDb (double linear) { return linear > 0 ? 20.0 * std::log10 (linear) : -std::numeric_limits<double>::infinity(); }
} // namespace

Loudness measureLoudness (const juce::AudioBuffer<float>& audio, double sampleRate, int from, int to)
{
    constexpr double silence = -std::numeric_limits<double>::infinity();
    const int channels = audio.getNumChannels();
    // A negative to means the end of the buffer; any other value is clamped to the buffer length.
    to = to < 0 ? audio.getNumSamples() : std::min (to, audio.getNumSamples());
    Meter m { ebur128_init ((unsigned) channels, (unsigned long) sampleRate, EBUR128_MODE_I | EBUR128_MODE_M | EBUR128_MODE_TRUE_PEAK) };
    // A failed init or an empty range gives -infinity for all three values.
    if (m.state == nullptr || from >= to)
        return { silence, silence, silence };

    // At 48000 Hz a chunk is 4800 frames; at least one frame is used if the sample rate is below
    // 10.
    const int chunk = std::max (1, (int) (sampleRate / 10)); // the momentary maximum is read every 100 ms
    std::vector<float> interleaved ((size_t) (chunk * channels));
    double momentaryMax = silence;
    for (int pos = from; pos < to; pos += chunk)
    {
        const int n = std::min (chunk, to - pos);
        for (int i = 0; i < n; ++i)
            for (int c = 0; c < channels; ++c)
                interleaved[(size_t) (i * channels + c)] = audio.getSample (c, pos + i);
        ebur128_add_frames_float (m.state, interleaved.data(), (size_t) n);
        double momentary = silence;
        // Momentary loudness is -infinity until enough audio has been added or while the signal is
        // silent, so only finite values count.
        if (ebur128_loudness_momentary (m.state, &momentary) == EBUR128_SUCCESS && std::isfinite (momentary))
            momentaryMax = std::max (momentaryMax, momentary);
    }

    double integrated = silence, peak = 0;
    if (ebur128_loudness_global (m.state, &integrated) != EBUR128_SUCCESS || ! std::isfinite (integrated))
        integrated = silence;
    for (int c = 0; c < channels; ++c)
    {
        double p = 0;
        // True peak is linear per channel; the largest across channels is converted to dB, and 0
        // gives -infinity.
        if (ebur128_true_peak (m.state, (unsigned) c, &p) == EBUR128_SUCCESS)
            peak = std::max (peak, p);
    }
    return { integrated, momentaryMax, toDb (peak) };
}
