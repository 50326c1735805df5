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

inline juce::StringArray pluginParameterNames (RenderHost& host)
{
    juce::StringArray names;
    for (auto* p : host.plugin().getParameters())
        if (p->getName (1024).startsWith ("/Orvandelium/"))
            names.add (p->getName (1024));
    return names;
}
