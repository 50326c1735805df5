#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <memory>
#include <vector>

class dsp;
class OrvanVoiceADSP;
class OrvanEnsPreDSP;
class OrvanVoiceBDSP;

// The synthesiser container only guards the voice list; it never renders.
class OrvanSound : public juce::SynthesiserSound
{
public:
    bool appliesToNote (int) override { return true; }
    bool appliesToChannel (int) override { return true; }
};

// One voice: its three blocks, the zones notes are written to, its mixer gains
// and the bookkeeping the allocator and the render loop keep on it.
class OrvanVoice : public juce::SynthesiserVoice
{
public:
    OrvanVoice();
    ~OrvanVoice() override;

    bool canPlaySound (juce::SynthesiserSound*) override { return true; }
    void startNote (int, float, juce::SynthesiserSound*, int) override {}
    void stopNote (float, bool) override {}
    void pitchWheelMoved (int) override {}
    void controllerMoved (int, int) override {}
    void renderNextBlock (juce::AudioBuffer<float>&, int, int) override {}
    using juce::SynthesiserVoice::renderNextBlock;

    // voiceA, ensPre and voiceB, in the order the parameter walk visits them.
    std::array<dsp*, 3> blocks() const;

    bool gateOn() const { return ! gateZones.empty() && *gateZones.front() >= 0.5f; }

    static void writeZones (const std::vector<float*>& zones, float value)
    {
        for (auto* z : zones)
            *z = value;
    }

    // Holds (tL, tR) from now on, over rampLength samples unless asleep.
    void startGainRamp (float tL, float tR, int rampLength)
    {
        if (asleep)
        {
            gainL = startL = targetL = tL;
            gainR = startR = targetR = tR;
            rampPosition = rampLengthNow = 0;
            return;
        }
        if (targetL == tL && targetR == tR)
            return;
        startL = gainL;
        startR = gainR;
        targetL = tL;
        targetR = tR;
        rampPosition = 0;
        rampLengthNow = rampLength;
    }

    // Takes the voice out of sleep (or out of preparation) for a note.
    void wake()
    {
        if (asleep)
            startControlsAtTargets();
        asleep = false;
        silentBlocks = 0;
    }

    void startControlsAtTargets();

    std::unique_ptr<OrvanVoiceADSP> voiceA;
    std::unique_ptr<OrvanEnsPreDSP> ensPre;
    std::unique_ptr<OrvanVoiceBDSP> voiceB;

    std::vector<float*> freqZones, gainZones, gateZones;

    // ensPre gating, committed at the end of each block the voice rendered
    int ensHoldCount = 0;
    float ensLevel = 0;
    bool ensChanged = false;

    float gainL = 1, gainR = 1;
    float startL = 1, startR = 1;
    float targetL = 1, targetR = 1;
    int rampPosition = 0, rampLengthNow = 0;

    bool fading = false;
    int note = -1, channel = -1;
    // 64-bit so that allocation order survives any session length
    int64_t noteOnStamp = 0, releaseStamp = 0;
    float baseFrequency = 440;
    float detune = 0, pan = 0;
    int unisonIndex = 0, groupSize = 1;

    bool asleep = false;
    int silentBlocks = 0;

    // per block
    bool renderedThisBlock = false;
    float blockPeak = 0;
    bool ensDecided = false, ensActive = false, ensChangedThisBlock = false;
    float stagedEnsLevel = 0;
};
