#pragma once

#include "ProcessProbe.h"
#include "ScreenCapture.h"

#include <juce_events/juce_events.h>
#include <juce_graphics/juce_graphics.h>

#include <cstring>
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

inline bool writePng (const juce::Image& image, const juce::File& png)
{
    png.deleteFile();
    juce::FileOutputStream out (png);
    return image.isValid() && out.openedOk() && juce::PNGImageFormat().writeImageToStream (image, out);
}

inline bool samePixels (const juce::Image& a, const juce::Image& b)
{
    if (! a.isValid() || ! b.isValid() || a.getBounds() != b.getBounds())
        return false;
    const juce::Image::BitmapData pa (a, juce::Image::BitmapData::readOnly), pb (b, juce::Image::BitmapData::readOnly);
    for (int y = 0; y < a.getHeight(); ++y)
        if (std::memcmp (pa.getLinePointer (y), pb.getLinePointer (y), (size_t) (a.getWidth() * pa.pixelStride)) != 0)
            return false;
    return true;
}

// Captures an area of the X screen into a PNG, kept for a person (or a later test) to look at;
// whether it worked.
inline bool captureArea (juce::Rectangle<int> area, const juce::File& png)
{
    return writePng (captureScreen (area), png);
}

// A page may still be drawing after it said it was ready (large pictures decode late on a busy
// machine): captures the area every half second until it has held still for stillMs. Whether it
// did within timeoutMs; the last capture is written either way.
inline bool captureOnceStill (juce::Rectangle<int> area, const juce::File& png, int stillMs, int timeoutMs)
{
    constexpr int stepMs = 500;
    auto shown = captureScreen (area);
    int still = 0;
    for (int waited = 0; still < stillMs && waited < timeoutMs && shown.isValid(); waited += stepMs)
    {
        pumpFor (stepMs);
        auto now = captureScreen (area);
        still = samePixels (now, shown) ? still + stepMs : 0;
        shown = now;
    }
    return writePng (shown, png) && still >= stillMs;
}

// Share of the area's pixels that have exactly the given colour, from an X screen capture; the
// capture is kept as a PNG for a person to look at. -1 when the capture failed.
inline double colourShare (juce::Rectangle<int> area, const juce::String& colour, const juce::File& png)
{
    if (! captureArea (area, png))
        return -1;
    const auto out = runCommand (("convert " + png.getFullPathName().quoted() + " -fill black +opaque '" + colour
                                  + "' -fill white -opaque '" + colour + "' -format '%[fx:mean]' info:").toStdString());
    return juce::String (out).trim().getDoubleValue();
}
} // namespace orvantest
