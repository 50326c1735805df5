#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

// Every parameter as a generic control: the window hosts get until the page can be shown.
class OrvanGenericEditor : public juce::AudioProcessorEditor
{
public:
    explicit OrvanGenericEditor (juce::AudioProcessor& processor);
    void resized() override;

private:
    juce::GenericAudioProcessorEditor generic;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OrvanGenericEditor)
};
