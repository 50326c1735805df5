#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

class OrvandeliumAudioProcessor;

// Until the web editor arrives, the window shows every parameter as a generic control.
class OrvandeliumAudioProcessorEditor : public juce::AudioProcessorEditor
{
public:
    explicit OrvandeliumAudioProcessorEditor (OrvandeliumAudioProcessor& processor);
    void resized() override;

private:
    juce::GenericAudioProcessorEditor generic;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OrvandeliumAudioProcessorEditor)
};
