#pragma once

#include "OrvanPresetFileChooser.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

// The platform's own file dialog, opened asynchronously; one at a time.
class OrvanNativePresetChooser : public OrvanPresetFileChooser
{
public:
    void choose (const Request& request, Callback chosen) override;

private:
    std::unique_ptr<juce::FileChooser> chooser;
};
