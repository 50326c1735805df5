#pragma once

#include "ProcessProbe.h"

#include <juce_events/juce_events.h>
#include <juce_graphics/juce_graphics.h>

#include <functional>

namespace orvantest
{
// Runs the message loop until the condition holds or the time is up.
inline bool pumpUntil (const std::function<bool()>& done, int timeoutMs)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;
    while (! done() && juce::Time::getMillisecondCounter() < end)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
    return done();
}

inline void pumpFor (int ms)
{
    pumpUntil ([] { return false; }, ms);
}

// Share of a core that `cpuSeconds` grew by while the message loop ran for the given time.
inline double loadWhilePumping (const std::function<double()>& cpuSeconds, int ms)
{
    const auto before = cpuSeconds();
    const auto start = juce::Time::getMillisecondCounterHiRes();
    juce::MessageManager::getInstance()->runDispatchLoopUntil (ms);
    return (cpuSeconds() - before) / ((juce::Time::getMillisecondCounterHiRes() - start) / 1000.0);
}

// A person at the X display, played by xdotool: the events go through the server exactly as a
// real pointer and keyboard's would, to whichever window the server gives them.
inline void clickAt (juce::Point<int> screen)
{
    runCommand ("xdotool mousemove " + std::to_string (screen.x) + " " + std::to_string (screen.y) + " click 1");
}

// Moves the pointer off every window first, so the keys reach only the window with the focus.
inline void typeText (const std::string& text)
{
    runCommand ("xdotool mousemove 0 0 type --delay 30 '" + text + "'");
}

// Share of the area's pixels that have exactly the given colour, from an X screen capture; the
// capture is kept as a PNG for a person to look at. -1 when the capture failed.
inline double colourShare (juce::Rectangle<int> area, const juce::String& colour, const juce::File& png)
{
    const auto geometry = juce::String (area.getWidth()) + "x" + juce::String (area.getHeight())
                          + "+" + juce::String (area.getX()) + "+" + juce::String (area.getY());
    runCommand (("import -window root -crop " + geometry + " +repage " + png.getFullPathName().quoted()).toStdString());
    if (! png.existsAsFile())
        return -1;
    const auto out = runCommand (("convert " + png.getFullPathName().quoted() + " -fill black +opaque '" + colour
                                  + "' -fill white -opaque '" + colour + "' -format '%[fx:mean]' info:").toStdString());
    return juce::String (out).trim().getDoubleValue();
}
} // namespace orvantest
