/*
 * Reads a rectangle of the X root window as a ZPixmap over a display connection of its own, and
 * converts it pixel by pixel into an RGB juce::Image. Each colour channel is scaled to 0..255 by
 * the visual's channel masks. The connection is opened and closed on each call.
 */
#include "ScreenCapture.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace orvantest
{
namespace
{
// One colour channel of an X pixel, by the channel's mask (true-colour visuals).
juce::uint8 channel (unsigned long pixel, unsigned long mask)
{
    if (mask == 0)
        return 0;
    // The shift is the position of the mask's lowest set bit. The masked value is shifted down and
    // scaled from the channel's own maximum to 255: a mask of 0xF800 gives shift 11 and max 31, so
    // 31 becomes 255 and 16 becomes 131.
    int shift = 0;
    while (((mask >> shift) & 1) == 0)
        ++shift;
    const auto max = mask >> shift;
    return (juce::uint8) (((pixel & mask) >> shift) * 255 / max);
}
} // namespace

juce::Image captureScreen (juce::Rectangle<int> area)
{
    auto* display = XOpenDisplay (nullptr);
    // With no display to open, the caller gets an invalid image.
    if (display == nullptr)
        return {};

    juce::Image image;
    // If XGetImage fails, image stays default-constructed and so invalid; the display is closed
    // either way.
    if (auto* x = XGetImage (display, DefaultRootWindow (display), area.getX(), area.getY(), (unsigned int) area.getWidth(),
                             (unsigned int) area.getHeight(), AllPlanes, ZPixmap))
    {
        image = juce::Image (juce::Image::RGB, area.getWidth(), area.getHeight(), false);
        juce::Image::BitmapData out (image, juce::Image::BitmapData::writeOnly);
        for (int row = 0; row < area.getHeight(); ++row)
            for (int col = 0; col < area.getWidth(); ++col)
            {
                const auto p = XGetPixel (x, col, row);
                out.setPixelColour (col, row, juce::Colour (channel (p, x->red_mask), channel (p, x->green_mask), channel (p, x->blue_mask)));
            }
        XDestroyImage (x);
    }
    XCloseDisplay (display);
    return image;
}
} // namespace orvantest
