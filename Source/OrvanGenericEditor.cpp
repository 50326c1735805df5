/*
 * Shows the generic parameter editor, filling a resizable window that starts at 720 by 640.
 */
#include "OrvanGenericEditor.h"

OrvanGenericEditor::OrvanGenericEditor (juce::AudioProcessor& p)
    : AudioProcessorEditor (p), generic (p)
{
    addAndMakeVisible (generic);
    setResizable (true, false);
    setSize (720, 640);
}

void OrvanGenericEditor::resized()
{
    generic.setBounds (getLocalBounds());
}
