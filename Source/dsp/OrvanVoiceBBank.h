#pragma once
// Several voiceB blocks rendering the same samples together: each voice does
// its own per-chunk work, and their serial recurrences run one voice per lane,
// so the chain's latency is paid once per sample for a whole group of voices.
// Every voice gets the bits its own compute would give it.

#include "OrvanLanes.h"
#include "OrvanVoiceBDSP.h"

#include <algorithm>
#include <array>

class OrvanVoiceBBank
{
public:
    static constexpr int maxVoices = 8;

    // Renders count samples of voices[0..numVoices), each reading inputs[j]
    // and writing outputs[j] as its compute would.
    void compute (int count, int numVoices, OrvanVoiceBDSP* const* voices, FAUSTFLOAT** const* inputs,
                  FAUSTFLOAT** const* outputs)
    {
        if (count < 1 || numVoices < 1) return;
        // One voice alone runs its own loops: lanes would be mostly empty.
        if (numVoices == 1) return voices[0]->compute (count, inputs[0], outputs[0]);
        numVoices = std::min (numVoices, maxVoices);
        for (int j = 0; j < numVoices; ++j) voices[j]->beginBlock (count, inputs[j], outputs[j]);
        // Four voices or fewer fill a group of four: no empty lanes to move.
        if (orvan::cpu::Path::wide && numVoices > 4)
            computeGroups (count, numVoices, voices, wideGroups);
        else
            computeGroups (count, numVoices, voices, narrowGroups);
        for (int j = 0; j < numVoices; ++j) voices[j]->finishBlock();
    }

private:
    using VoiceChain = OrvanVoiceBDSP::Chain<float>;
    static constexpr int kChunk = OrvanVoiceBDSP::kChunk;

    // Up to one voice per lane of L: their chunks in lanes and their recurrences.
    template <typename L>
    struct Group
    {
        static constexpr int width = orvan::lanes::widthOf<L>;
        using LaneChain = OrvanVoiceBDSP::Chain<L>;
        using Recurrences = OrvanVoiceBDSP::Recurrences<L>;

        LaneChain chains[2];
        LaneChain* current = nullptr;
        LaneChain* pending = nullptr;
        Recurrences recurrences;
        OrvanVoiceBDSP* voices[width] {};
        VoiceChain idle; // an absent voice's chunk: zeros in, scratch out

        void begin (OrvanVoiceBDSP* const* first, int numVoices)
        {
            recurrences = {};
            current = pending = nullptr;
            for (int j = 0; j < width; ++j)
            {
                voices[j] = j < numVoices ? first[j] : nullptr;
                if (voices[j] != nullptr) recurrences.gather (*voices[j], j);
            }
        }

        void end()
        {
            for (int j = 0; j < width; ++j)
                if (voices[j] != nullptr) recurrences.scatter (*voices[j], j);
        }

        // The voices' current chunks (if withCurrent) and pending ones through
        // the recurrences: into lanes, run, back.
        void runChunk (bool withCurrent)
        {
            current = withCurrent ? &chains[pending == &chains[0] ? 1 : 0] : nullptr;
            if (current != nullptr)
            {
                current->n = voices[0]->current->n;
                for (size_t a = 0; a < section1Inputs (*current).size(); ++a)
                    toLanes ([a] (VoiceChain& c) { return section1Inputs (c)[a]; }, false, section1Inputs (*current)[a], current->n);
            }
            if (pending != nullptr) toLanes ([] (VoiceChain& c) { return c.w; }, true, pending->w, pending->n);

            if constexpr (width == 8)
                runWide (recurrences, current, pending);
            else
                recurrences.run (current, pending);

            if (current != nullptr)
                for (size_t a = 0; a < section1Outputs (*current).size(); ++a)
                    fromLanes (section1Outputs (*current)[a], [a] (VoiceChain& c) { return section1Outputs (c)[a]; }, false,
                               current->n);
            if (pending != nullptr) fromLanes (pending->y2, [] (VoiceChain& c) { return c.y2; }, true, pending->n);
            pending = current;
        }

        VoiceChain& voiceChain (int j, bool isPending)
        {
            if (voices[j] == nullptr) return idle;
            return isPending ? *voices[j]->pending : *voices[j]->current;
        }

        template <typename ArrayOf>
        void toLanes (ArrayOf arrayOf, bool isPending, L* rows, int n)
        {
            const float* from[width];
            for (int j = 0; j < width; ++j) from[j] = arrayOf (voiceChain (j, isPending));
            orvan::lanes::toLanes (from, rows, n);
        }

        template <typename ArrayOf>
        void fromLanes (const L* rows, ArrayOf arrayOf, bool isPending, int n)
        {
            float* to[width];
            for (int j = 0; j < width; ++j) to[j] = arrayOf (voiceChain (j, isPending));
            orvan::lanes::fromLanes (rows, to, n);
        }
    };

    // The arrays a chunk's recurrences read and write, in the same order for
    // a voice and for lanes.
    template <typename T>
    static std::array<T*, 8> section1Inputs (OrvanVoiceBDSP::Chain<T>& c)
    {
        return { c.k.a1, c.k.a2, c.k.a3, c.k.gk, c.xs, c.env1, c.vm, c.thp };
    }
    template <typename T>
    static std::array<T*, 4> section1Outputs (OrvanVoiceBDSP::Chain<T>& c)
    {
        return { c.y1, c.e, c.gf, c.thump };
    }

    using WideGroup = Group<orvan::lanes::Lanes8>;
    ORVAN_WIDE_EXACT_TARGET static void runWide (WideGroup::Recurrences& r, WideGroup::LaneChain* current,
                                                 WideGroup::LaneChain* pending)
    {
        r.run (current, pending);
    }

    // Each voice's chunk before, the groups' recurrences, each voice's chunk after.
    template <typename G, size_t numGroups>
    static void computeGroups (int count, int numVoices, OrvanVoiceBDSP* const* voices, std::array<G, numGroups>& groups)
    {
        const int used = (numVoices + G::width - 1) / G::width;
        for (int g = 0; g < used; ++g) groups[size_t (g)].begin (voices + g * G::width, numVoices - g * G::width);
        for (int pos = 0; pos < count; pos += kChunk)
        {
            for (int j = 0; j < numVoices; ++j) voices[j]->prepareChunk (pos);
            for (int g = 0; g < used; ++g) groups[size_t (g)].runChunk (true);
            for (int j = 0; j < numVoices; ++j) voices[j]->completeChunk();
        }
        for (int g = 0; g < used; ++g)
        {
            groups[size_t (g)].runChunk (false);
            groups[size_t (g)].end();
        }
    }

    std::array<WideGroup, maxVoices / 8> wideGroups;
    std::array<Group<orvan::lanes::Lanes4>, maxVoices / 4> narrowGroups;
};
