#pragma once

#include "OrvanPresetLibrary.h"
#include "PluginProcessor.h"

// The preset library's view of the processor: values through the host parameters,
// the identity through the preset view and its revision counter.
class OrvanProcessorPresetSession : public OrvanPresetLibrary::Session
{
public:
    explicit OrvanProcessorPresetSession (OrvandeliumAudioProcessor& p) : processor (p) {}

    brolt::ValueMap captureValues() const override { return processor.captureCurrentValues(); }
    void applyValues (const brolt::ValueMap& values) override { processor.applyValues (values); }

    OrvanPresetLibrary::Identity presetIdentity() const override
    {
        const auto view = processor.getPresetView();
        return { view.name.toStdString(), view.author.toStdString(), view.tags.toStdString() };
    }

    void replacePresetIdentity (const OrvanPresetLibrary::Identity& identity) override
    {
        processor.replacePresetView ({ juce::String::fromUTF8 (identity.name.c_str()), juce::String::fromUTF8 (identity.author.c_str()),
                                       juce::String::fromUTF8 (identity.tags.c_str()), false });
    }

private:
    OrvandeliumAudioProcessor& processor;
};
