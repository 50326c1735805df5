#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>
#include <memory>

// Loads a VST3 bundle through JUCE's VST3 hosting, the path a DAW takes, and
// renders MIDI through it with a steady transport.
class RenderHost
{
public:
    static std::unique_ptr<RenderHost> load (const juce::File& bundle, double sampleRate, int blockSize, juce::String& error);
    ~RenderHost();

    juce::AudioPluginInstance& plugin() { return *instance; }
    const juce::PluginDescription& description() const { return desc; }
    double sampleRate() const { return rate; }
    int blockSize() const { return block; }

    // Host parameters are named by their paths.
    juce::AudioProcessorParameter* findParameter (const juce::String& path) const;
    // Sets a parameter from a plain value through the plug-in's own text conversion.
    bool setPlainValue (const juce::String& path, double value);

    void setTempo (double bpm) { playHead.bpm = bpm; }

    // Renders `seconds` of audio playing `sequence` (timestamps in seconds).
    // `beforeBlock` may change parameters or sizes; it receives the block's first sample.
    juce::AudioBuffer<float> render (const juce::MidiMessageSequence& sequence, double seconds,
                                     const std::function<void (int64_t firstSample)>& beforeBlock = {});

    // One host block of any size, with the events that fall into it.
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi);

private:
    struct SteadyPlayHead : public juce::AudioPlayHead
    {
        double bpm = 120.0, sampleRate = 48000.0;
        int64_t samplePosition = 0;
        juce::Optional<PositionInfo> getPosition() const override;
    };

    RenderHost() = default;

    std::unique_ptr<juce::AudioPluginInstance> instance;
    juce::PluginDescription desc;
    SteadyPlayHead playHead;
    double rate = 48000.0;
    int block = 256;
};

// Peak and RMS in dBFS over both channels.
struct Levels
{
    double peakDb, rmsDb;
    bool finite;
};
Levels measureLevels (const juce::AudioBuffer<float>& audio, int from = 0, int to = -1);
