/*
 * Gives each test one processor prepared at 48 kHz with 256-sample blocks, plus helpers that drive
 * it. set and get go through the parameter tree in plain units, converting to and from the
 * normalised value the parameters hold. block turns a list of Events into a MIDI buffer, renders a
 * new stereo buffer of n samples, and expects every MIDI event to have been consumed. voice, gate
 * and freq look into a voice after blocks have run.
 */
#pragma once

#include "PluginProcessor.h"

#include <gtest/gtest.h>

// A prepared processor and a few ways to drive it block by block.
struct ProcessorFixture : public ::testing::Test
{
    static constexpr double rate = 48000.0;
    static constexpr int blockSize = 256;

    juce::ScopedJuceInitialiser_GUI juceInit;
    std::unique_ptr<OrvandeliumAudioProcessor> proc = std::make_unique<OrvandeliumAudioProcessor>();

    // The processor is created at member initialisation and prepared here. A test that replaces
    // proc has to call prepareToPlay itself.
    void SetUp() override { proc->prepareToPlay (rate, blockSize); }

    void set (const juce::String& path, float plain)
    {
        auto* p = proc->getParameterTree().getParameter (path);
        // A fatal failure here leaves only this helper; the calling test goes on running.
        ASSERT_NE (p, nullptr) << path;
        p->setValueNotifyingHost (p->convertTo0to1 (plain));
    }

    float get (const juce::String& path)
    {
        auto* p = proc->getParameterTree().getParameter (path);
        return p->convertFrom0to1 (p->getValue());
    }

    struct Event
    {
        int position;
        juce::MidiMessage message;
    };

    // The velocity cast picks the integer-velocity noteOn overload.
    static Event on (int pos, int note, int velocity = 100, int channel = 1) { return { pos, juce::MidiMessage::noteOn (channel, note, (juce::uint8) velocity) }; }
    static Event off (int pos, int note, int channel = 1) { return { pos, juce::MidiMessage::noteOff (channel, note) }; }
    // cc always sends controller value 0.
    static Event cc (int pos, int number, int channel = 1) { return { pos, juce::MidiMessage::controllerEvent (channel, number, 0) }; }

    juce::AudioBuffer<float> block (int n, std::initializer_list<Event> events = {})
    {
        juce::AudioBuffer<float> buffer (2, n);
        juce::MidiBuffer midi;
        for (auto& e : events)
            midi.addEvent (e.message, e.position);
        proc->processBlock (buffer, midi);
        // Every block checks that the processor emptied the MIDI buffer it was given.
        EXPECT_TRUE (midi.isEmpty());
        return buffer;
    }

    // Appends a rendered block to `into`.
    void append (std::vector<float>& into, const juce::AudioBuffer<float>& b, int channel = 0)
    {
        into.insert (into.end(), b.getReadPointer (channel), b.getReadPointer (channel) + b.getNumSamples());
    }

    OrvanVoice& voice (int i) { return proc->voice (i); }
    bool gate (int i) { return voice (i).gateOn(); }
    // Reads the current value of voice i's first frequency zone.
    float freq (int i) { return *voice (i).freqZones.front(); }
};

// Equal temperament with note 69 at 440 Hz; for example, note 60 gives about 261.63 Hz.
inline float noteHz (int note) { return (float) (440.0 * std::pow (2.0, (note - 69) / 12.0)); }
