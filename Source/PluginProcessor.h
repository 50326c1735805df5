/*
 * An audio processor that runs an OrvanRenderGraph of voices and connects each host parameter to
 * the graph's float block zones. ParamBinding pairs a parameter id with every zone it feeds and
 * with the tree's stored value, and its copied field records what the zones already hold.
 * ParameterWatch raises a flag whenever any parameter moves, so zone copying can be skipped until
 * something changes. Preset identity lives in a PresetView guarded by presetLock, and
 * presetRevision counts each replacement. Voice, zone and block-report accessors forward to the
 * graph.
 */
#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include "BroltPresetEngine.h"
#include "OrvanRenderGraph.h"
#include "OrvanVoice.h"

#include <array>
#include <atomic>
#include <limits>
#include <map>
#include <memory>
#include <string>
#include <vector>

// Only a reference to it appears here, in walkBlock, so a forward declaration is enough.
class FaustPathWalker;

class OrvandeliumAudioProcessor : public juce::AudioProcessor
{
public:
    // A host parameter and every block zone that follows it.
    struct ParamBinding
    {
        juce::String id;
        // One parameter may feed several zones, and each of them receives the same value.
        std::vector<float*> zones;
        // Read through plainValueOf, which takes a fallback for when no value is set.
        std::atomic<float>* plainValue = nullptr;
        // NaN compares unequal to every float, itself included, so any comparison against this
        // start value reports a difference.
        float copied = std::numeric_limits<float>::quiet_NaN(); // the value the zones hold; NaN: unknown
    };

    // A snapshot of the preset identity, copied out and stored back whole under presetLock.
    struct PresetView
    {
        juce::String name, author, tags;
        // replacePresetView clears this whatever the caller passed.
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
    // setStateInformation resets these parameters to their defaults when a saved state reports a
    // DSP build of 926 or lower.
    static const std::vector<juce::String>& envelopeTimeParamIds();
    const std::vector<ParamBinding>& getBindings() const { return bindings; }
    const std::vector<brolt::ParamDef>& getParamDefs() const { return paramDefs; }

    PresetView getPresetView() const;
    // Replaces the current preset identity under the preset lock, then counts a new revision.
    void replacePresetView (const PresetView& view);
    static juce::String buildIdToVersionString (int build);
    // "Quellmark_Orvandelium" in the system temporary folder, shared by both trace logs.
    static juce::File getLogFolder();

    // Dereferences graph, so the graph must already exist.
    OrvanVoice& voice (int index) const { return graph->voice (index); }
    bool isUsingTape96() const { return graph->isUsingTape96(); }
    // May be null; the MIDI code writes the note-on counter only when it is set.
    const float* getNoteOnCountZone() const { return noteOnCountZone; }
    const float* getKeysHeldZone() const { return keysHeldZone; }
    const std::vector<float>& getCrossfadeTable() const { return graph->getCrossfadeTable(); }
    const OrvanRenderGraph::BlockReport& lastBlock() const { return graph->lastBlock(); }

    float hostTempo = 120.0f;
    // When state is saved, this value is rounded to an int and stored as the DSP build, or -1 is
    // stored when the pointer is null.
    float* versionZone = nullptr;
    juce::AudioProcessorValueTreeState& getParameterTree() { return *parameters; }
    brolt::PresetEngine& getPresetEngine() { return *presetEngine; }
    // Incremented after every replacePresetView, so a reader that compares counts can tell that a
    // new preset identity has arrived.
    std::atomic<int> presetRevision { 0 };

    static constexpr int numVoices = OrvanRenderGraph::numVoices;

private:
    void buildRegistry (juce::AudioProcessorValueTreeState::ParameterLayout& layout);
    void walkBlock (dsp& block, juce::AudioProcessorValueTreeState::ParameterLayout& layout, FaustPathWalker& walker);
    void applyStartPreset();
    void log (const juce::String& line);
    static float plainValueOf (const std::atomic<float>* value, float fallback);
    static void copyIfMoved (ParamBinding& b);

    std::unique_ptr<OrvanRenderGraph> graph;

    std::vector<ParamBinding> bindings;
    std::vector<brolt::ParamDef> paramDefs;
    std::map<std::string, int> bindingIndex;
    std::vector<float*> tempoZones;
    // Points into bindings, so it stays valid only as long as that vector is not reallocated.
    ParamBinding* tempoBinding = nullptr;
    float* noteOnCountZone = nullptr;
    float* keysHeldZone = nullptr;

    // Raised after any parameter's value moved (the tree calls it once the value is stored),
    // so a block copies values out only when one may have changed.
    struct ParameterWatch : juce::AudioProcessorValueTreeState::Listener
    {
        // The release store publishes the value written before it to any thread that later loads
        // the flag with acquire ordering.
        void parameterChanged (const juce::String&, float) override { moved.store (true, std::memory_order_release); }
        // Starts raised, so the first check reports a change even before any parameter has moved.
        std::atomic<bool> moved { true };
    };
    ParameterWatch parameterWatch; // outlives the tree that calls it

    // Declared after parameterWatch, so it is destroyed first, since members are destroyed in
    // reverse order of declaration.
    std::unique_ptr<juce::AudioProcessorValueTreeState> parameters;
    std::unique_ptr<brolt::PresetEngine> presetEngine;

    // Mutable so that the const getPresetView can lock it.
    mutable juce::CriticalSection presetLock;
    PresetView presetView;

    // Plain parameter values read straight from the tree; each read goes through plainValueOf with
    // its own fallback.
    const std::atomic<float>* playModeValue = nullptr;
    const std::atomic<float>* uniDetuneValue = nullptr;
    const std::atomic<float>* uniSpreadValue = nullptr;
    const std::atomic<float>* ensemblePositionValue = nullptr;
    const std::atomic<float>* chorusOnValue = nullptr;
    const std::atomic<float>* nebulaOnValue = nullptr;

    bool prepared = false;
    int preparedBlockSize = 0;

    std::unique_ptr<juce::FileLogger> logger;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OrvandeliumAudioProcessor)
};
