// voiceB blocks rendered together in a bank give every voice the bits its own
// compute gives it, on both builds, whatever the voices do meanwhile.

#include "OrvanVoiceBBank.h"
#include "CpuPathTest.h"
#include "DspTestUtil.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <string>
#include <tuple>
#include <memory>
#include <vector>

namespace
{
constexpr int kRate = 48000;

// One voice's settings and what changes during the run, by call index.
struct VoiceScript
{
    float note, velocity;
    int wakesAt;              // first call it renders in
    int gateOnAt, gateOffAt;  // calls at which its gate opens and closes
    std::vector<std::pair<const char*, float>> controls;
    std::vector<std::tuple<int, const char*, float>> moves; // call, control, value
};

struct Voice
{
    OrvanVoiceBDSP alone, inBank;
    orvantest::ZoneFinder zAlone, zBank;
    orvantest::Channels in = orvantest::Channels (5);
    orvantest::Signal outAlone, outBank;

    Voice()
    {
        alone.init (kRate);
        inBank.init (kRate);
        zAlone = orvantest::zonesOf (alone);
        zBank = orvantest::zonesOf (inBank);
    }

    void set (const char* path, float v)
    {
        zAlone[path] = v;
        zBank[path] = v;
    }
};

// Per-voice inputs: a saw at the note, moving envelopes, LFO and vibrato.
void fillInputs (Voice& v, float note, size_t n, int seed)
{
    for (auto& c : v.in) c.assign (n, 0.0f);
    double ph = 0;
    for (size_t i = 0; i < n; ++i)
    {
        ph += note / kRate;
        ph -= std::floor (ph);
        const double t = double (i) / kRate;
        v.in[0][i] = float (0.32 * (1.0 - 2.0 * ph));
        v.in[1][i] = float (0.5 + 0.5 * std::sin (t * (7.0 + seed)));
        v.in[2][i] = i > n / 2 ? 0.6f : float (0.5 + 0.5 * std::sin (t * (5.0 + seed))); // rests in the second half
        v.in[3][i] = float (std::sin (t * 20.0));
        v.in[4][i] = float (std::cos (t * (33.0 + seed)));
    }
    v.outAlone.assign (n, 0.0f);
    v.outBank.assign (n, 0.0f);
}

void runScripts (const std::vector<VoiceScript>& scripts)
{
    // Call lengths: shorter than a chunk, between chunks, several chunks.
    const int calls[] = { 256, 17, 64, 100, 1, 256, 255, 63, 65, 512, 40, 256, 128, 300, 256, 256, 7, 256, 256, 256 };
    size_t total = 0;
    for (int c : calls) total += size_t (c);

    std::vector<std::unique_ptr<Voice>> voices;
    for (size_t j = 0; j < scripts.size(); ++j)
    {
        voices.push_back (std::make_unique<Voice>());
        auto& v = *voices.back();
        v.set ("freq", scripts[j].note);
        v.set ("gain", scripts[j].velocity);
        for (auto& [path, value] : scripts[j].controls) v.set (path, value);
        fillInputs (v, scripts[j].note, total, int (j));
    }

    OrvanVoiceBBank bank;
    size_t at = 0;
    for (int call = 0; call < int (std::size (calls)); ++call)
    {
        const int count = calls[call];
        std::vector<OrvanVoiceBDSP*> blocks;
        std::vector<std::array<float*, 5>> ins (voices.size());
        std::vector<float*> outs (voices.size());
        std::vector<float**> inPtrs, outPtrs;
        for (size_t j = 0; j < voices.size(); ++j)
        {
            const VoiceScript& s = scripts[j];
            Voice& v = *voices[j];
            if (call < s.wakesAt) continue;
            v.set ("gate", call >= s.gateOnAt && call < s.gateOffAt ? 1.0f : 0.0f);
            for (auto& [when, path, value] : s.moves)
                if (when == call) v.set (path, value);
            for (int c = 0; c < 5; ++c) ins[j][size_t (c)] = v.in[size_t (c)].data() + at;
            float* alone[] = { v.outAlone.data() + at };
            v.alone.compute (count, ins[j].data(), alone);
            outs[j] = v.outBank.data() + at;
            blocks.push_back (&v.inBank);
            inPtrs.push_back (ins[j].data());
            outPtrs.push_back (&outs[j]);
        }
        bank.compute (count, int (blocks.size()), blocks.data(), inPtrs.data(), outPtrs.data());
        at += size_t (count);
    }

    for (size_t j = 0; j < voices.size(); ++j)
    {
        SCOPED_TRACE ("voice " + std::to_string (j));
        const auto& v = *voices[j];
        EXPECT_GT (orvantest::peak (v.outAlone), 1e-3);
        size_t firstDiff = total;
        for (size_t i = 0; i < total && firstDiff == total; ++i)
            if (std::memcmp (&v.outAlone[i], &v.outBank[i], sizeof (float)) != 0) firstDiff = i;
        EXPECT_EQ (firstDiff, total) << "first differs at sample " << firstDiff;
    }
}

// Eight voices, each doing something different: resting and moving controls,
// high-pass positions changing, filter modes, resonance sweeps, gates opening
// and closing at different calls, one voice waking part-way.
std::vector<VoiceScript> eightVoices()
{
    return {
        { 130.8f, 0.8f, 0, 0, 12, {}, {} },
        { 164.8f, 0.3f, 0, 2, 9, { { "VCF/Resonance", 0.9f }, { "VCF/Mode", 2 } }, { { 4, "VCF/Resonance", 0.3f }, { 6, "VCF/Mode", 1 } } },
        { 196.0f, 1.0f, 0, 0, 20, { { "HPF/Position", 0 } },
          { { 3, "HPF/Position", 2 }, { 8, "HPF/Position", 3 }, { 13, "HPF/Position", 0 }, { 16, "HPF/Position", 1 } } },
        { 246.9f, 0.6f, 0, 1, 5, { { "VCA/Mode", 1 }, { "Env1/Type", 1 } }, { { 5, "VCA/Mode", 0 } } },
        { 293.7f, 0.5f, 7, 7, 17, { { "VCF/Slope", 1 }, { "Settings/VCA Thump", 0.8f } }, { { 10, "VCF/Cutoff", 0.2f }, { 11, "VCF/Drive", 1.5f } } },
        { 349.2f, 0.9f, 0, 0, 3, { { "VCF/LFO Depth", 0.5f }, { "VCF/Env Polarity", 1 } }, { { 9, "Perform/Bend", -0.7f } } },
        { 392.0f, 0.2f, 0, 4, 20, { { "VCF/Mode", 1 }, { "VCF/Key Track", 1 } },
          { { 6, "VCF/Resonance", 0.55f }, { 7, "VCF/Resonance", 0.7f }, { 12, "VCF/Slope", 1 } } },
        { 440.0f, 0.7f, 0, 0, 14, { { "VCA/Vel Depth", 1 }, { "VCF/Vel Depth", 1 }, { "Master/Age", 1 } },
          { { 2, "Perform/Mod", 0.8f }, { 2, "Perform/Mod VCF", 1 }, { 15, "VCF/Env Depth", 1 } } },
    };
}

class VoiceBBankTest : public orvantest::CpuPathTest
{
};

TEST_P (VoiceBBankTest, EveryVoiceGetsTheBitsItGetsAlone)
{
    // Eight voices fill the lanes; three and five leave lanes empty and split groups.
    const auto all = eightVoices();
    for (size_t count : { size_t (8), size_t (5), size_t (3), size_t (1) })
    {
        SCOPED_TRACE (std::to_string (count) + " voices");
        runScripts (std::vector<VoiceScript> (all.begin(), all.begin() + long (count)));
    }
}

ORVAN_ON_EVERY_CPU_PATH (VoiceBBankTest);
} // namespace
