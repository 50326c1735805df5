#pragma once
// A voiceA rig for the voice tests: one block with named controls, renders
// with constant or given modulation inputs, and the measurements the tests
// share (wrap times of a falling saw, a low-leakage spectrum).

#include "OrvanVoiceADSP.h"
#include "DspTestUtil.h"

#include <xmmintrin.h>

#include <cmath>
#include <complex>
#include <map>
#include <string>
#include <vector>

namespace voicetest
{
using orvantest::Channels;
using orvantest::Signal;

struct VoiceRig
{
    explicit VoiceRig (int sampleRate = 48000, std::map<std::string, float> controls = {})
        : rate (sampleRate)
    {
        _mm_setcsr (_mm_getcsr() | 0x8040);
        voice.init (sampleRate);
        zones = orvantest::zonesOf (voice);
        // Measurements want exact pitches and times unless a test asks for Age.
        zones["Master/Age"] = 0.0f;
        for (auto& [path, value] : controls) zones[path] = value;
    }

    float& operator[] (const std::string& path) { return zones[path]; }

    // Renders n samples with constant modulation inputs, in calls of `chunk` samples.
    Channels run (int n, float lfo = 0.0f, float vibrato = 0.0f, int chunk = 256)
    {
        return orvantest::render (voice, n, { Signal (n, lfo), Signal (n, vibrato) }, chunk);
    }

    Channels note (float hz, int n, float lfo = 0.0f, float vibrato = 0.0f)
    {
        zones["freq"] = hz;
        zones["gate"] = 1.0f;
        return run (n, lfo, vibrato);
    }

    int rate;
    OrvanVoiceADSP voice;
    orvantest::ZoneFinder zones;
};

// Instants (fractional samples) where a falling saw jumps back up, found as
// its upward zero crossings.
inline std::vector<double> upwardCrossings (const Signal& s, size_t from = 0, size_t to = SIZE_MAX)
{
    std::vector<double> t;
    to = std::min (to, s.size());
    for (size_t i = std::max<size_t> (from, 1); i < to; ++i)
        if (s[i - 1] < 0.0f && s[i] >= 0.0f)
            t.push_back (double (i - 1) + double (-s[i - 1]) / double (s[i] - s[i - 1]));
    return t;
}

// Mean frequency of a falling saw between two sample positions.
inline double sawFrequency (const Signal& s, int rate, size_t from = 0, size_t to = SIZE_MAX)
{
    const auto t = upwardCrossings (s, from, to);
    if (t.size() < 2) return 0.0;
    return double (rate) * double (t.size() - 1) / (t.back() - t.front());
}

// Spectrum under the low-leakage window. Bins 0..N/2; a full-scale sine reads about 1.
inline std::vector<double> cleanSpectrum (const Signal& s, size_t from, size_t n)
{
    return orvantest::spectrum (s, from, n, orvantest::Window::blackmanHarris);
}

// Strongest component that is not within `guard` bins of a multiple of f0,
// below maxHz, in dB relative to the component at f0.
inline double worstInharmonicDb (const Signal& s, size_t from, size_t n, double rate, double f0, double maxHz, int guard = 6)
{
    const auto mag = cleanSpectrum (s, from, n);
    const double binHz = rate / double (n);
    double fundamental = 0, worst = 0;
    for (size_t i = 1; i < mag.size(); ++i)
    {
        const double hz = double (i) * binHz;
        const double k = std::round (hz / f0);
        if (std::fabs (hz - f0) <= guard * binHz) fundamental = std::max (fundamental, mag[i]);
        if (k >= 1 && std::fabs (hz - k * f0) <= guard * binHz) continue;
        if (hz > maxHz || i < size_t (guard)) continue;
        worst = std::max (worst, mag[i]);
    }
    return orvantest::toDb (worst) - orvantest::toDb (fundamental);
}
} // namespace voicetest
