#pragma once

#include <juce_graphics/juce_graphics.h>

namespace orvantest
{
// The pixels of an area of the X screen, read from the server as a person would see them; an
// invalid image when the display cannot be read.
juce::Image captureScreen (juce::Rectangle<int> area);
} // namespace orvantest
