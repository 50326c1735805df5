#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include "FaustPathWalker.h"
#include "OrvanVoice.h"
#include "OrvanVoiceAllocator.h"
#include "OrvanChorus501DSP.h"
#include "OrvanDcBlocker.h"
#include "OrvanEnsPostDSP.h"
#include "OrvanGlobalsDSP.h"
#include "OrvanMasterDSP.h"
#include "OrvanNebulaMixDSP.h"
#include "OrvanNebulaSpringDSP.h"
#include "OrvanNebulaTape96DSP.h"
#include "OrvanNebulaTapeDSP.h"
#include "BroltPresetEngine.h"

#include <array>
#include <atomic>
#include <map>
#include <memory>
#include <string>
#include <vector>

class OrvandeliumAudioProcessor : public juce::AudioProcessor
{
public:
    // A host parameter and every block zone that follows it.
    struct ParamBinding
    {
        juce::String id;
        std::vector<float*> zones;
        std::atomic<float>* plainValue = nullptr;
    };

    struct PresetView
    {
        juce::String name, author, tags;
        bool modified = false;
    };

    OrvandeliumAudioProcessor();
    ~OrvandeliumAudioProcessor() override;

    const juce::String getName() const override { return "Orvandelium"; }
    void prepareToPlay (double sampleRate, int maximumBlockSize) override;
    void releaseResources() override {}
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override;
    using juce::AudioProcessor::processBlock;
    double getTailLengthSeconds() const override { return 0.0; }
    bool acceptsMidi() const override { return true; }
    bool producesMidi() const override { return false; }
    bool isMidiEffect() const override { return false; }
    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override { return true; }

    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override { return {}; }
    void changeProgramName (int, const juce::String&) override {}

    void getStateInformation (juce::MemoryBlock& destination) override;
    void setStateInformation (const void* data, int sizeInBytes) override;

    bool isBusesLayoutSupported (const BusesLayout& layout) const override;

    // registry
    std::map<std::string, double> captureCurrentValues() const;
    void applyValues (const std::map<std::string, double>& values);
    static const std::vector<juce::String>& envelopeTimeParamIds();
    const std::vector<ParamBinding>& getBindings() const { return bindings; }
    const std::vector<brolt::ParamDef>& getParamDefs() const { return paramDefs; }

    PresetView getPresetView() const;
    // Replaces the current preset identity under the preset lock, then counts a new revision.
    void replacePresetView (const PresetView& view);
    static juce::String buildIdToVersionString (int build);
    // "Quellmark_Orvandelium" in the system temporary folder, shared by both trace logs.
    static juce::File getLogFolder();

    OrvanVoice& voice (int index) const;
    bool isUsingTape96() const { return useTape96; }
    const float* getNoteOnCountZone() const { return noteOnCountZone; }
    const float* getKeysHeldZone() const { return keysHeldZone; }
    int getRampLength() const { return rampLength; }
    const std::vector<float>& getCrossfadeTable() const { return crossfade; }

    float hostTempo = 120.0f;
    float* versionZone = nullptr;
    juce::AudioProcessorValueTreeState& getParameterTree() { return *parameters; }
    brolt::PresetEngine& getPresetEngine() { return *presetEngine; }
    std::atomic<int> presetRevision { 0 };

    static constexpr int numVoices = 8;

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
    BlockReport lastBlock;

private:
    void buildRegistry (juce::AudioProcessorValueTreeState::ParameterLayout& layout);
    void walkBlock (dsp& block, juce::AudioProcessorValueTreeState::ParameterLayout& layout, FaustPathWalker& walker);
    void applyStartPreset();
    void buildCrossfadeTable();
    void ensureBuffers (int samples);
    void renderVoice (OrvanVoice& v, int start, int length, int ensembleMode);
    void runEffects (juce::AudioBuffer<float>& out, int n, int ensembleMode, bool chorusOn, bool nebulaOn);
    void log (const juce::String& line);
    float plainValueOf (juce::RangedAudioParameter* p, float fallback) const;

    std::unique_ptr<OrvanGlobalsDSP> globals;
    std::unique_ptr<OrvanEnsPostDSP> ensPost;
    std::unique_ptr<OrvanChorus501DSP> chorus501;
    std::unique_ptr<OrvanNebulaTapeDSP> nebulaTape;
    std::unique_ptr<OrvanNebulaTape96DSP> nebulaTape96;
    std::unique_ptr<OrvanNebulaSpringDSP> nebulaSpring;
    std::unique_ptr<OrvanNebulaMixDSP> nebulaMix;
    std::unique_ptr<OrvanMasterDSP> master;

    juce::Synthesiser voices;
    // The container never changes after construction, so the audio thread
    // reaches the voices through these without taking its lock.
    OrvanVoiceAllocator::Voices voicePointers {};
    std::unique_ptr<OrvanVoiceAllocator> allocator;

    std::vector<ParamBinding> bindings;
    std::vector<brolt::ParamDef> paramDefs;
    std::map<std::string, int> bindingIndex;
    std::vector<float*> tempoZones;
    float* noteOnCountZone = nullptr;
    float* keysHeldZone = nullptr;

    std::unique_ptr<juce::AudioProcessorValueTreeState> parameters;
    std::unique_ptr<brolt::PresetEngine> presetEngine;

    mutable juce::CriticalSection presetLock;
    PresetView presetView;

    juce::RangedAudioParameter* playModeParam = nullptr;
    juce::RangedAudioParameter* uniDetuneParam = nullptr;
    juce::RangedAudioParameter* uniSpreadParam = nullptr;
    juce::RangedAudioParameter* ensemblePositionParam = nullptr;
    juce::RangedAudioParameter* chorusOnParam = nullptr;
    juce::RangedAudioParameter* nebulaOnParam = nullptr;


    int rampLength = 240;
    std::vector<float> crossfade;

    bool useTape96 = false;
    bool prepared = false;
    int preparedBlockSize = 0;
    StageGate ensPostGate, chorusGate, nebulaGate;
    orvan::DcBlocker busDcBlocker;

    // working buffers: one set of voice buffers serves every voice in turn
    int bufferSize = 0;
    std::array<std::vector<float>, 2> globalsOut, bus, nebulaMixOut;
    std::array<std::vector<float>, 4> voiceAOut;
    std::array<std::vector<float>, 2> ensPreOut;
    std::vector<float> voiceBOut;
    std::array<std::vector<float>, 3> ensPostOut, chorusOut, tapeOut, springOut;

    std::unique_ptr<juce::FileLogger> logger;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OrvandeliumAudioProcessor)
};
