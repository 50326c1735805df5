#include "PluginEditor.h"
#include "PluginProcessor.h"

OrvandeliumAudioProcessorEditor::OrvandeliumAudioProcessorEditor (OrvandeliumAudioProcessor& p)
    : AudioProcessorEditor (p), generic (p)
{
    addAndMakeVisible (generic);
    setResizable (true, false);
    setSize (720, 640);
}

void OrvandeliumAudioProcessorEditor::resized()
{
    generic.setBounds (getLocalBounds());
}
