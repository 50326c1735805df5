#pragma once
// Small tools shared by the block tests: drive a block, look at a signal.

#include "OrvanDspCommon.h"
#include "OrvanNoise.h"

#include <complex>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace orvantest
{
using Signal = std::vector<float>;
using Channels = std::vector<Signal>;

// Finds control zones by their full "/group/label" path (boxes joined by "/").
struct ZoneFinder : public UI
{
    std::vector<std::string> stack;
    std::map<std::string, float*> zones;

    std::string path (const char* label) const
    {
        std::string p;
        for (auto& s : stack) p += "/" + s;
        return p + "/" + label;
    }
    void openTabBox (const char* l) override { stack.push_back (l); }
    void openHorizontalBox (const char* l) override { stack.push_back (l); }
    void openVerticalBox (const char* l) override { stack.push_back (l); }
    void closeBox() override { stack.pop_back(); }
    void addButton (const char* l, float* z) override { zones[path (l)] = z; }
    void addCheckButton (const char* l, float* z) override { zones[path (l)] = z; }
    void addVerticalSlider (const char* l, float* z, float, float, float, float) override { zones[path (l)] = z; }
    void addHorizontalSlider (const char* l, float* z, float, float, float, float) override { zones[path (l)] = z; }
    void addNumEntry (const char* l, float* z, float, float, float, float) override { zones[path (l)] = z; }
    void addHorizontalBargraph (const char*, float*, float, float) override {}
    void addVerticalBargraph (const char*, float*, float, float) override {}
    void addSoundfile (const char*, const char*, Soundfile**) override {}

    // Looks a zone up by the tail of its path, e.g. "VCF/Cutoff" or "freq".
    float& operator[] (const std::string& tail)
    {
        for (auto& [p, z] : zones)
            if (p.size() >= tail.size() && p.compare (p.size() - tail.size(), tail.size(), tail) == 0
                && (p.size() == tail.size() || p[p.size() - tail.size() - 1] == '/'))
                return *z;
        throw std::runtime_error ("no control " + tail);
    }
};

inline ZoneFinder zonesOf (dsp& d)
{
    ZoneFinder f;
    d.buildUserInterface (&f);
    return f;
}

// Renders n samples through d, splitting the run into calls of at most `chunk`
// samples. Inputs shorter than n read as zeros.
inline Channels render (dsp& d, int n, const Channels& in = {}, int chunk = 256)
{
    const int ni = d.getNumInputs(), no = d.getNumOutputs();
    Channels inputs (ni, Signal (n, 0.0f)), outputs (no, Signal (n, 0.0f));
    for (int c = 0; c < ni && c < (int) in.size(); ++c)
        std::copy (in[c].begin(), in[c].begin() + std::min<size_t> (n, in[c].size()), inputs[c].begin());
    std::vector<float*> ip (ni), op (no);
    for (int pos = 0; pos < n; pos += chunk)
    {
        const int len = std::min (chunk, n - pos);
        for (int c = 0; c < ni; ++c) ip[c] = inputs[c].data() + pos;
        for (int c = 0; c < no; ++c) op[c] = outputs[c].data() + pos;
        d.compute (len, ip.data(), op.data());
    }
    return outputs;
}

inline double rms (const Signal& s, size_t from = 0, size_t to = SIZE_MAX)
{
    to = std::min (to, s.size());
    double acc = 0;
    for (size_t i = from; i < to; ++i) acc += double (s[i]) * s[i];
    return to > from ? std::sqrt (acc / double (to - from)) : 0.0;
}

inline double peak (const Signal& s, size_t from = 0, size_t to = SIZE_MAX)
{
    to = std::min (to, s.size());
    double p = 0;
    for (size_t i = from; i < to; ++i) p = std::max (p, (double) std::fabs (s[i]));
    return p;
}

inline double toDb (double x) { return 20.0 * std::log10 (std::max (x, 1e-30)); }

enum class Window
{
    hann,
    blackmanHarris, // side lobes below -92 dB: weak components far from strong ones stay visible
};

// Magnitude spectrum of a windowed frame (length rounded down to a power
// of two), bins 0..N/2, scaled so a full-scale sine reads about 1.
inline std::vector<double> spectrum (const Signal& s, size_t from, size_t length, Window window = Window::hann)
{
    size_t n = 1;
    while (n * 2 <= length) n *= 2;
    std::vector<std::complex<double>> a (n);
    double wsum = 0;
    for (size_t i = 0; i < n; ++i)
    {
        const double x = 2.0 * M_PI * double (i) / double (n);
        const double w = window == Window::hann
                           ? 0.5 - 0.5 * std::cos (x)
                           : 0.35875 - 0.48829 * std::cos (x) + 0.14128 * std::cos (2 * x) - 0.01168 * std::cos (3 * x);
        a[i] = w * double (s[from + i]);
        wsum += w;
    }
    for (size_t i = 1, j = 0; i < n; ++i)
    {
        size_t bit = n >> 1;
        for (; j & bit; bit >>= 1) j ^= bit;
        j ^= bit;
        if (i < j) std::swap (a[i], a[j]);
    }
    for (size_t len = 2; len <= n; len <<= 1)
    {
        const std::complex<double> wl = std::polar (1.0, -2.0 * M_PI / double (len));
        for (size_t i = 0; i < n; i += len)
        {
            std::complex<double> w (1.0);
            for (size_t k = 0; k < len / 2; ++k)
            {
                auto u = a[i + k], v = a[i + k + len / 2] * w;
                a[i + k] = u + v;
                a[i + k + len / 2] = u - v;
                w *= wl;
            }
        }
    }
    std::vector<double> mag (n / 2 + 1);
    for (size_t i = 0; i <= n / 2; ++i) mag[i] = 2.0 * std::abs (a[i]) / wsum;
    return mag;
}

// Frequency of the strongest spectral peak above `minHz`, refined by parabolic interpolation.
inline double dominantFrequency (const Signal& s, size_t from, size_t length, double sampleRate, double minHz = 20.0)
{
    auto mag = spectrum (s, from, length);
    const double binHz = sampleRate / double ((mag.size() - 1) * 2);
    size_t best = std::max<size_t> (1, size_t (minHz / binHz));
    for (size_t i = best; i + 1 < mag.size(); ++i)
        if (mag[i] > mag[best]) best = i;
    if (best == 0 || best + 1 >= mag.size()) return double (best) * binHz;
    const double a = std::log (mag[best - 1] + 1e-30), b = std::log (mag[best] + 1e-30), c = std::log (mag[best + 1] + 1e-30);
    const double p = 0.5 * (a - c) / (a - 2 * b + c);
    return (double (best) + p) * binHz;
}
} // namespace orvantest
