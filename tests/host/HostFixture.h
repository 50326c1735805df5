/*
 * Shared helpers for the host tests. loadPlugin opens the built VST3 bundle in a RenderHost. The
 * other helpers read back what an instance produced: the plug-in's log file, the largest step
 * between samples in a span, and the parameter names under /Orvandelium/.
 */
#pragma once

#include "DemoPhrase.h"
#include "RenderHost.h"

#include <gtest/gtest.h>

inline std::unique_ptr<RenderHost> loadPlugin (double rate = 48000, int block = 256)
{
    juce::String error;
    auto host = RenderHost::load (juce::File (ORVAN_DEFAULT_BUNDLE), rate, block, error);
    EXPECT_NE (host, nullptr) << error;
    return host;
}

inline juce::File pluginLog()
{
    return juce::File (juce::SystemStats::getEnvironmentVariable ("TMPDIR", "/tmp")).getChildFile ("Quellmark_Orvandelium/dsp_version.log");
}

// Largest step between neighbouring samples: a click shows as a step the sound itself never takes.
inline float maxJump (const juce::AudioBuffer<float>& a, int from, int to)
{
    float m = 0;
    for (int c = 0; c < a.getNumChannels(); ++c)
        for (int i = std::max (1, from); i < std::min (to, a.getNumSamples()); ++i)
            m = std::max (m, std::abs (a.getSample (c, i) - a.getSample (c, i - 1)));
    return m;
}

inline juce::StringArray pluginParameterNames (RenderHost& host)
{
    juce::StringArray names;
    for (auto* p : host.plugin().getParameters())
        if (p->getName (1024).startsWith ("/Orvandelium/"))
            names.add (p->getName (1024));
    return names;
}
