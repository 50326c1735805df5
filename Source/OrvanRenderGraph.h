#pragma once

#include "OrvanVoiceAllocator.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <memory>
#include <vector>

class dsp;
class OrvanVoice;
class OrvanGlobalsDSP;
class OrvanEnsPostDSP;
class OrvanChorus501DSP;
class OrvanNebulaTapeDSP;
class OrvanNebulaTape96DSP;
class OrvanNebulaSpringDSP;
class OrvanNebulaMixDSP;
class OrvanMasterDSP;
class OrvanVoiceBBank;
class OrvanEnsPreBank;
namespace orvan
{
class DcBlocker;
}

// Every DSP block of the synthesiser and how a host block flows through them:
// the globals block, the eight voices split at MIDI events, their stereo mix
// with ramped gains, and the gated effect chain into the master block.
class OrvanRenderGraph
{
public:
    static constexpr int numVoices = OrvanVoiceAllocator::numVoices;

    // The processor-level blocks, in the order the parameter walk visits them.
    struct SharedBlocks
    {
        dsp* globals;
        std::array<dsp*, 6> effects; // ensPost, chorus501, nebulaTape, nebulaTape96, nebulaSpring, nebulaMix
        dsp* master;
    };

    // What the host parameters select for one block.
    struct Switches
    {
        int ensembleMode = 0; // 0 off, 1 per voice, 2 after the sum
        bool chorusOn = false, nebulaOn = false;
    };

    // Gating of a unit that is skipped while inaudible.
    struct StageGate
    {
        int holdCount = 0;
        float level = 0;
        bool changed = false;

        bool decide (bool forcedOn)
        {
            if (forcedOn || level > threshold || changed)
            {
                holdCount = 3;
                return true;
            }
            if (holdCount >= 1)
            {
                --holdCount;
                return true;
            }
            return false;
        }
        static constexpr float threshold = 0.00001f;
    };

    // Which units ran in the last block, for tests and diagnostics.
    struct BlockReport
    {
        int voicesRendered = 0;
        bool ensPost = false, chorus = false, nebula = false;
    };

    OrvanRenderGraph();
    ~OrvanRenderGraph();

    OrvanVoice& voice (int index) const { return *voicePointers[(size_t) index]; }
    SharedBlocks sharedBlocks() const;
    OrvanVoiceAllocator& getAllocator() { return allocator; }

    void prepare (double sampleRate, int maximumBlockSize);

    // Renders n samples into out (one or two channels), handling the MIDI
    // events at their positions.
    void render (const Switches& switches, const juce::MidiBuffer& midi, float* const* out, int numOutChannels, int n);

    bool isUsingTape96() const { return useTape96; }
    int getRampLength() const { return rampLength; }
    const std::vector<float>& getCrossfadeTable() const { return crossfade; }
    const BlockReport& lastBlock() const { return report; }

private:
    void buildCrossfadeTable();
    void ensureBuffers (int samples);
    void renderVoices (int start, int length, int ensembleMode);
    // A voice's oscillators, and whether its ensemble runs this block.
    void renderOscillators (OrvanVoice& v, int index, int start, int length, int ensembleMode);
    void mixVoice (OrvanVoice& v, const float* out, int start, int length);
    void finishVoices();
    static bool runStereoStage (dsp& block, StageGate& gate, bool forcedOn, std::array<std::vector<float>, 3>& outs,
                                float*& L, float*& R, int n);
    // silent: the bus holds only zeros.
    void runEffects (const Switches& switches, float* const* out, int numOutChannels, int n, bool silent);

    std::unique_ptr<OrvanGlobalsDSP> globals;
    std::unique_ptr<OrvanEnsPostDSP> ensPost;
    std::unique_ptr<OrvanChorus501DSP> chorus501;
    std::unique_ptr<OrvanNebulaTapeDSP> nebulaTape;
    std::unique_ptr<OrvanNebulaTape96DSP> nebulaTape96;
    std::unique_ptr<OrvanNebulaSpringDSP> nebulaSpring;
    std::unique_ptr<OrvanNebulaMixDSP> nebulaMix;
    std::unique_ptr<OrvanMasterDSP> master;

    // The container is fixed after construction, so the audio thread reaches
    // the voices through these without taking its lock.
    juce::Synthesiser voices;
    OrvanVoiceAllocator::Voices voicePointers;
    OrvanVoiceAllocator allocator;

    int rampLength = 240;
    std::vector<float> crossfade;

    bool useTape96 = false;
    StageGate ensPostGate, chorusGate, nebulaGate;
    std::unique_ptr<orvan::DcBlocker> busDcBlocker;
    std::unique_ptr<OrvanVoiceBBank> voiceBBank;
    std::unique_ptr<OrvanEnsPreBank> ensPreBank;
    BlockReport report;

    // working buffers: one set per voice, as the voices' filters run together
    int bufferSize = 0;
    int busZeroUpTo = 0; // leading bus samples known to be zero
    std::array<std::vector<float>, 2> globalsOut, bus, nebulaMixOut;
    std::array<std::array<std::vector<float>, 4>, numVoices> voiceAOut;
    std::array<std::array<std::vector<float>, 2>, numVoices> ensPreOut;
    std::array<std::vector<float>, numVoices> voiceBOut;
    std::array<std::vector<float>, 3> ensPostOut, chorusOut, tapeOut, springOut;
    std::vector<float> unheardInput; // zeros: the echo unit's input while it is faded out
};
