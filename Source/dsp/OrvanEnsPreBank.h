#pragma once
// Several voices' ensembles rendering the same samples together: each voice
// writes and reads its own line, and their serial recurrences (smoothers, LFO,
// one-poles) run one voice per lane, so their latency is paid once per sample
// for a whole group of voices. Every voice gets the bits its own compute would
// give it.

#include "OrvanEnsPreDSP.h"
#include "OrvanLanes.h"

#include <algorithm>
#include <array>

class OrvanEnsPreBank
{
public:
    static constexpr int maxVoices = 8;

    // Renders count samples of voices[0..numVoices), each reading inputs[j]
    // and writing outputs[j] as its compute would.
    void compute (int count, int numVoices, OrvanEnsPreDSP* const* voices, FAUSTFLOAT** const* inputs,
                  FAUSTFLOAT** const* outputs)
    {
        if (count < 1 || numVoices < 1) return;
        // One voice alone runs its own loops: lanes would be mostly empty.
        if (numVoices == 1) return voices[0]->compute (count, inputs[0], outputs[0]);
        numVoices = std::min (numVoices, maxVoices);
        // Four voices or fewer fill a group of four: no empty lanes to move.
        if (orvan::cpu::Path::wide && numVoices > 4)
            computeWide (count, numVoices, voices, inputs, outputs);
        else
            for (int g = 0; g < numVoices; g += 4)
                computeGroup<orvan::lanes::Lanes4> (count, std::min (4, numVoices - g), voices + g, inputs + g, outputs + g);
    }

private:
    using Line = orvan::EnsembleLine;
    static constexpr int chunkSize = Line::chunkSize;

    // One voice's chunk in its own arrays; chunk-sized, as lanes move whole tiles.
    struct VoiceChunk
    {
        float in[chunkSize] {};
        Line::Staged staged {};
        float out[chunkSize] {}, gate[chunkSize] {}; // a short chunk's outputs, copied to the voice's
    };

    ORVAN_WIDE_EXACT_TARGET void computeWide (int count, int numVoices, OrvanEnsPreDSP* const* voices, FAUSTFLOAT** const* inputs,
                                              FAUSTFLOAT** const* outputs)
    {
        computeGroup<orvan::lanes::Lanes8> (count, numVoices, voices, inputs, outputs);
    }

    // Up to one voice per lane of L; absent lanes run on zeros.
    template <typename L>
    ORVAN_ALWAYS_INLINE void computeGroup (int count, int numVoices, OrvanEnsPreDSP* const* voices, FAUSTFLOAT** const* inputs,
                                           FAUSTFLOAT** const* outputs)
    {
        constexpr int width = orvan::lanes::widthOf<L>;
        using Lanes = Line::Recurrences<L>;
        Lanes r;
        Line::Targets targets[width];
        for (int j = 0; j < numVoices; ++j)
        {
            targets[j] = voices[j]->beginBlock();
            Line& line = voices[j]->ensemble;
            line.aim (targets[j]);
            Lanes::eachMember (r, line.state, [j] (L& lanes, float v) { orvan::lanes::set (lanes, j, v); });
        }

        // Row arrays of the lanes, and each lane's voice arrays.
        alignas (32) L u[chunkSize], tri[chunkSize], sweep[chunkSize], lineOut[chunkSize], gate[chunkSize], mix[chunkSize],
            readA[chunkSize], readB[chunkSize], toneA[chunkSize], toneB[chunkSize], mixed[chunkSize];
        auto arrays = [this] (auto member)
        {
            std::array<float*, width> a;
            for (int j = 0; j < width; ++j) a[(size_t) j] = member (chunks[(size_t) j]);
            return a;
        };
        const auto ins = arrays ([] (VoiceChunk& c) { return c.in; });
        const auto tris = arrays ([] (VoiceChunk& c) { return c.staged.tri; });
        const auto sweeps = arrays ([] (VoiceChunk& c) { return c.staged.sweep; });
        const auto lineOuts = arrays ([] (VoiceChunk& c) { return c.staged.lineOut; });
        const auto reads = arrays ([] (VoiceChunk& c) { return c.staged.readA; });
        const auto readBs = arrays ([] (VoiceChunk& c) { return c.staged.readB; });
        const auto gates = arrays ([] (VoiceChunk& c) { return c.gate; });
        const auto shortOuts = arrays ([] (VoiceChunk& c) { return c.out; });
        for (int j = numVoices; j < width; ++j) std::fill_n (chunks[(size_t) j].in, chunkSize, 0.0f);

        using orvan::lanes::fromLanes, orvan::lanes::toLanes;
        for (int pos = 0; pos < count; pos += chunkSize)
        {
            const int n = std::min (chunkSize, count - pos);
            // Whole chunks' tiles come straight from the voices' inputs, the rest through chunk arrays.
            const bool whole = n == chunkSize;
            std::array<const float*, width> from;
            for (int j = 0; j < width; ++j) from[(size_t) j] = ins[(size_t) j];
            for (int j = 0; j < numVoices; ++j)
            {
                if (whole)
                    from[(size_t) j] = inputs[j][0] + pos;
                else
                    std::copy_n (inputs[j][0] + pos, n, chunks[(size_t) j].in);
            }
            toLanes (from.data(), u, n);
            r.before (n, u, tri, sweep, lineOut, gate, mix);
            fromLanes (tri, tris.data(), n);
            fromLanes (sweep, sweeps.data(), n);
            fromLanes (lineOut, lineOuts.data(), n);

            for (int j = 0; j < numVoices; ++j) voices[j]->ensemble.read (n, chunks[(size_t) j].staged);

            toLanes (reads.data(), readA, n);
            toLanes (readBs.data(), readB, n);
            r.after (n, readA, readB, toneA, toneB);

            // The mix in lanes too; a whole chunk's tiles land straight in the voices' outputs.
            for (int i = 0; i < n; ++i)
                OrvanEnsPreDSP::mixSample (u[i], gate[i], mix[i], toneA[i], toneB[i], mixed[i]);
            std::array<float*, width> outs = shortOuts, gateOuts = gates;
            for (int j = 0; whole && j < numVoices; ++j)
            {
                outs[(size_t) j] = outputs[j][0] + pos;
                gateOuts[(size_t) j] = outputs[j][1] + pos;
            }
            fromLanes (mixed, outs.data(), n);
            fromLanes (gate, gateOuts.data(), n);
            for (int j = 0; ! whole && j < numVoices; ++j)
            {
                std::copy_n (shortOuts[(size_t) j], n, outputs[j][0] + pos);
                std::copy_n (gates[(size_t) j], n, outputs[j][1] + pos);
            }
        }

        for (int j = 0; j < numVoices; ++j)
            Lanes::eachMember (r, voices[j]->ensemble.state, [j] (const L& lanes, float& v) { v = orvan::lanes::get (lanes, j); });
    }

    std::array<VoiceChunk, maxVoices> chunks {};
};
