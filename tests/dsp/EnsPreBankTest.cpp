// Per-voice ensembles rendered together in a bank give every voice the bits
// its own compute gives it, on both builds, while voices join and leave the
// bank and move their controls.

#include "OrvanEnsPreBank.h"
#include "CpuPathTest.h"
#include "DspTestUtil.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

namespace
{
constexpr int kRate = 48000;

// One voice's settings, the calls it runs in ([on, off) ranges), and its
// control moves by call index.
struct VoiceScript
{
    float note;
    std::vector<std::pair<int, int>> runs;
    std::vector<std::pair<const char*, float>> controls;
    std::vector<std::tuple<int, const char*, float>> moves;

    bool runsIn (int call) const
    {
        for (auto [on, off] : runs)
            if (call >= on && call < off) return true;
        return false;
    }
};

struct Voice
{
    OrvanEnsPreDSP alone, inBank;
    orvantest::ZoneFinder zAlone, zBank;
    orvantest::Signal in, outAlone, outBank, gateAlone, gateBank;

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
        v.set ("Position", 1.0f);
        for (auto& [path, value] : scripts[j].controls) v.set (path, value);
        // A saw at the note with a slow swell: the taps read something that moves.
        v.in.assign (total, 0.0f);
        double ph = 0;
        for (size_t i = 0; i < total; ++i)
        {
            ph += scripts[j].note / kRate;
            ph -= std::floor (ph);
            v.in[i] = float ((1.0 - 2.0 * ph) * (0.6 + 0.4 * std::sin (double (i) * (3.0e-4 + 1.0e-5 * double (j)))));
        }
        for (auto* s : { &v.outAlone, &v.outBank, &v.gateAlone, &v.gateBank }) s->assign (total, 0.0f);
    }

    OrvanEnsPreBank bank;
    size_t at = 0;
    for (int call = 0; call < int (std::size (calls)); ++call)
    {
        const int count = calls[call];
        std::vector<OrvanEnsPreDSP*> blocks;
        std::vector<float*> ins (voices.size());
        std::vector<std::array<float*, 2>> outs (voices.size());
        std::vector<float**> inPtrs, outPtrs;
        for (size_t j = 0; j < voices.size(); ++j)
        {
            Voice& v = *voices[j];
            for (auto& [when, path, value] : scripts[j].moves)
                if (when == call) v.set (path, value);
            if (! scripts[j].runsIn (call)) continue;
            // A voice (re)joining starts its controls at their targets, as a waking voice does.
            if (! scripts[j].runsIn (call - 1))
            {
                v.alone.startControlsAtTargets();
                v.inBank.startControlsAtTargets();
            }
            ins[j] = v.in.data() + at;
            float* alone[] = { v.outAlone.data() + at, v.gateAlone.data() + at };
            v.alone.compute (count, &ins[j], alone);
            outs[j] = { v.outBank.data() + at, v.gateBank.data() + at };
            blocks.push_back (&v.inBank);
            inPtrs.push_back (&ins[j]);
            outPtrs.push_back (outs[j].data());
        }
        bank.compute (count, int (blocks.size()), blocks.data(), inPtrs.data(), outPtrs.data());
        at += size_t (count);
    }

    for (size_t j = 0; j < voices.size(); ++j)
    {
        SCOPED_TRACE ("voice " + std::to_string (j));
        const auto& v = *voices[j];
        EXPECT_GT (orvantest::peak (v.outAlone), 1e-3);
        for (auto [alone, inBank] : { std::pair (&v.outAlone, &v.outBank), std::pair (&v.gateAlone, &v.gateBank) })
        {
            size_t firstDiff = total;
            for (size_t i = 0; i < total && firstDiff == total; ++i)
                if (std::memcmp (&(*alone)[i], &(*inBank)[i], sizeof (float)) != 0) firstDiff = i;
            EXPECT_EQ (firstDiff, total) << "first differs at sample " << firstDiff;
        }
    }
}

// Eight voices: different rates, depths and mixes, controls moving, the
// ensemble switched off and back on (the gate fading), voices leaving and
// rejoining the bank at different calls.
std::vector<VoiceScript> eightVoices()
{
    return {
        { 130.8f, { { 0, 20 } }, {}, {} },
        { 164.8f, { { 0, 6 }, { 9, 20 } }, { { "Rate", 3.0f }, { "Depth", 0.2f } }, { { 4, "Mix", 0.1f } } },
        { 196.0f, { { 2, 20 } }, { { "Rate", 0.2f } }, { { 3, "Position", 0.0f }, { 8, "Position", 1.0f }, { 13, "Position", 2.0f } } },
        { 246.9f, { { 0, 5 }, { 7, 12 }, { 15, 20 } }, { { "Mix", 0.5f } }, { { 10, "Depth", 0.0f } } },
        { 293.7f, { { 7, 17 } }, { { "Rate", 1.7f } }, { { 10, "Rate", 0.5f }, { 11, "Depth", 0.6f } } },
        { 349.2f, { { 0, 3 }, { 4, 20 } }, { { "Depth", 0.7f } }, { { 9, "Position", 0.0f } } },
        { 392.0f, { { 0, 20 } }, { { "Mix", 1.0f } }, { { 6, "Rate", 2.4f }, { 12, "Mix", 0.0f } } },
        { 440.0f, { { 1, 14 } }, { { "Rate", 0.9f } }, { { 2, "Depth", 0.35f }, { 5, "Position", 0.0f }, { 6, "Position", 1.0f } } },
    };
}

class EnsPreBankTest : public orvantest::CpuPathTest
{
};

TEST_P (EnsPreBankTest, EveryVoiceGetsTheBitsItGetsAlone)
{
    // Eight voices fill the lanes; three and five leave lanes empty and split groups.
    const auto all = eightVoices();
    for (size_t count : { size_t (8), size_t (5), size_t (3), size_t (1) })
    {
        SCOPED_TRACE (std::to_string (count) + " voices");
        runScripts (std::vector<VoiceScript> (all.begin(), all.begin() + long (count)));
    }
}

ORVAN_ON_EVERY_CPU_PATH (EnsPreBankTest);
} // namespace
