#pragma once
// Shared ground for every DSP block: the block contract and the few
// numeric idioms all blocks use the same way.

#ifndef FAUSTFLOAT
#define FAUSTFLOAT float
#endif

#include <faust/dsp/dsp.h>
#include <faust/gui/UI.h>
#include <faust/gui/meta.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <utility>
#include <vector>

namespace orvan
{
// Every block derives its constants from a rate kept inside 1..192000.
inline float clampSampleRate (int sampleRate)
{
    return float (std::min (192000, std::max (1, sampleRate)));
}

// Gain of the shared control smoother s <- (1 - g) s + g v. Below 44.1 Hz the
// plain 44.1/SR would overshoot and diverge; there it simply follows at once.
inline float controlSmoothingGain (float sampleRate)
{
    return std::min (44.1f / sampleRate, 1.0f);
}

template <typename T>
inline T clampTo (T v, T lo, T hi) { return std::min (hi, std::max (lo, v)); }

// Bilinear corners are held below 0.45 SR: past Nyquist tan() folds over and
// the section turns unstable, which low host rates would otherwise reach.
template <typename T>
inline T cornerLimit (T sampleRate) { return T (0.45) * sampleRate; }

template <typename T>
inline T guardCorner (T hz, T sampleRate) { return std::min (hz, cornerLimit (sampleRate)); }

// y - floor (y) for 0 <= y < 2^31. Phase steps stay below 1 at every usable
// rate, so the loop-carried path is a compare.
inline float wrapPhase (float y)
{
    if (y < 1.0f) return y;
    if (y < 2.0f) return y - 1.0f;
    return y - float (int (y));
}

// A value worked out from one control, kept until the control moves: the
// transcendental functions a block needs per call run only on a change.
struct DerivedValue
{
    template <typename F>
    float operator() (float input, F derive)
    {
        if (! (input == from)) // NaN at first: always worked out once
        {
            from = input;
            value = derive (input);
        }
        return value;
    }

    float from = std::numeric_limits<float>::quiet_NaN(), value = 0.0f;
};

// The controls a block last worked its per-call values out from: most calls
// see none of them move, and then those values stand. Compared bit for bit,
// as the values derived from them are.
template <typename Controls>
struct ControlsSeen
{
    // True (and remembered) when any control differs from the last call's.
    bool moved (const Controls& now)
    {
        if (known && std::memcmp (&seen, &now, sizeof (Controls)) == 0)
            return false;
        std::memcpy (&seen, &now, sizeof (Controls));
        known = true;
        return true;
    }
    // The values also depend on something else that changed (the rate).
    void forget() { known = false; }

    Controls seen {};
    bool known = false;
};

// The compile-options string every block reports in its metadata.
inline std::string compileOptions (const char* className, const char* processName)
{
    return std::string ("-lang cpp -i -fpga-mem-th 4 -ct 1 -cn ") + className + " -pn " + processName
         + " -es 1 -mcd 16 -mdd 1024 -mdy 33 -single -ftz 0 -vec -lv 1 -vs 32";
}

// The block libraries a block names in its metadata.
enum Library : unsigned
{
    analyzersLib = 1u << 0,
    basicsLib = 1u << 1,
    delaysLib = 1u << 2,
    filtersLib = 1u << 3,
    mathsLib = 1u << 4,
    noisesLib = 1u << 5,
    platformLib = 1u << 6,
    signalsLib = 1u << 7,
};

// Reports a block's metadata: the entries every block shares, its compile
// options and the libraries it uses, in key order as the block compiler lists them.
inline void declareBlockMetadata (Meta* m, const char* className, const char* processName, unsigned libraries)
{
    struct LibraryEntry
    {
        Library library;
        const char* key;
        const char* name;
        const char* version;
    };
    static constexpr LibraryEntry known[] = {
        { analyzersLib, "analyzers.lib", "Faust Analyzer Library", "1.3.0" },
        { basicsLib, "basics.lib", "Faust Basic Element Library", "1.22.0" },
        { delaysLib, "delays.lib", "Faust Delay Library", "1.2.0" },
        { filtersLib, "filters.lib", "Faust Filters Library", "1.7.1" },
        { mathsLib, "maths.lib", "Faust Math Library", "2.9.0" },
        { noisesLib, "noises.lib", "Faust Noise Generator Library", "1.4.1" },
        { platformLib, "platform.lib", "Generic Platform Library", "1.3.0" },
        { signalsLib, "signals.lib", "Faust Signal Routing Library", "1.6.0" },
    };

    std::vector<std::pair<std::string, std::string>> entries {
        { "author", "Quellmark" },
        { "compile_options", compileOptions (className, processName) },
        { "filename", "Orvandelium.dsp" },
        { "name", "Orvandelium" },
        { "options", "[midi:on][nvoices:8]" },
        { "version", "1.0.0" },
    };
    for (auto& lib : known)
        if ((libraries & lib.library) != 0)
        {
            entries.emplace_back (std::string (lib.key) + "/name", lib.name);
            entries.emplace_back (std::string (lib.key) + "/version", lib.version);
        }
    std::sort (entries.begin(), entries.end());
    for (auto& [key, value] : entries)
        m->declare (key.c_str(), value.c_str());
}
} // namespace orvan
