#pragma once
// A voiceB block on a test bench: neutral settings, tone and level measurement
// and the small-signal responses the filter should have.

#include "OrvanVoiceBDSP.h"
#include "DspTestUtil.h"

#include <cmath>
#include <complex>
#include <functional>
#include <map>
#include <vector>
#include <xmmintrin.h>

namespace voicebtest
{
using orvantest::Signal;
using Cplx = std::complex<double>;

// Small-signal gain from input to output before the filter response: the
// saturation's slope 1.1 times the output scaling of each slope.
constexpr double kGain12 = 1.1 * 2.0 * 0.75535524 * 1.6666666; // section 1 -> tanh -> slope mix
constexpr double kGain24 = 1.1 * 2.0 * 0.6 * 1.6666666;        // section 1 -> tanh -> section 2

struct Rig
{
    OrvanVoiceBDSP voice;
    orvantest::ZoneFinder z;
    double sr;

    // Neutral: gate held, gate-driven amplifier (unity once open), no
    // modulation, no drive, no resonance, no per-note spread.
    Rig (const Rig&) = delete; // the zones point into this very block

    explicit Rig (int sampleRate = 48000) : sr (sampleRate)
    {
        _mm_setcsr (_mm_getcsr() | 0x8040);
        voice.init (sampleRate);
        z = orvantest::zonesOf (voice);
        z["gate"] = 1.0f;
        z["VCA/Mode"] = 1.0f;
        z["Master/Age"] = 0.0f;
        z["VCF/Env Depth"] = 0.0f;
        z["VCF/Key Track"] = 0.0f;
        z["VCF/Drive"] = 0.0f;
        z["VCF/Resonance"] = 0.0f;
    }

    // Cutoff control value for a cutoff frequency, by the law fc = 10 Hz * 2000^Cutoff.
    static float cutoffFor (double hz) { return float (std::log (hz / 10.0) / std::log (2000.0)); }

    // Renders x through the block with constant Env1, Env2, LFO and vibrato inputs.
    Signal run (const Signal& x, float env1 = 0, float env2 = 0, float lfo = 0, float vib = 0, int chunk = 256)
    {
        const size_t n = x.size();
        orvantest::Channels in { x, Signal (n, env1), Signal (n, env2), Signal (n, lfo), Signal (n, vib) };
        return orvantest::render (voice, int (n), in, chunk)[0];
    }

    static Signal sine (double hz, double sampleRate, size_t n, double amp)
    {
        Signal s (n);
        for (size_t i = 0; i < n; ++i) s[i] = float (amp * std::sin (2.0 * M_PI * hz * double (i) / sampleRate));
        return s;
    }

    // Output/input amplitude of a small sine at hz, after the smoothers have settled.
    double toneGain (double hz, float env1 = 0, float env2 = 0, float lfo = 0, float vib = 0)
    {
        const double amp = 0.001;
        const size_t settle = size_t (sr * 0.5), measure = 32768;
        auto out = run (sine (hz, sr, settle + measure, amp), env1, env2, lfo, vib);
        return toneAmplitude (out, settle, measure, hz, sr) / amp;
    }

    // Amplitude of the component at hz, Hann-windowed.
    static double toneAmplitude (const Signal& s, size_t from, size_t n, double hz, double sampleRate)
    {
        Cplx acc = 0;
        double wsum = 0;
        for (size_t i = 0; i < n; ++i)
        {
            const double w = 0.5 - 0.5 * std::cos (2.0 * M_PI * double (i) / double (n));
            acc += w * double (s[from + i]) * std::polar (1.0, -2.0 * M_PI * hz * double (from + i) / sampleRate);
            wsum += w;
        }
        return 2.0 * std::abs (acc) / wsum;
    }
};

// Responses of the prewarped analog prototype at the normalised frequency w = f / fc
// (the trapezoidal state-variable filter reproduces them exactly).
inline double warp (double hz, double fc, double sampleRate)
{
    return std::tan (M_PI * hz / sampleRate) / std::tan (M_PI * fc / sampleRate);
}
inline Cplx lowPass (double w, double k) { return 1.0 / Cplx (1.0 - w * w, k * w); }
inline Cplx highPass (double w, double k) { return -w * w / Cplx (1.0 - w * w, k * w); }

inline double db (double x) { return 20.0 * std::log10 (x); }
} // namespace voicebtest
