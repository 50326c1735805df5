#include "Spectrogram.h"

#include <juce_graphics/juce_graphics.h>

#include <complex>

namespace
{
constexpr int fftOrder = 11;
constexpr int fftSize = 1 << fftOrder;

void fft (std::vector<std::complex<float>>& a)
{
    const size_t n = a.size();
    for (size_t i = 1, j = 0; i < n; ++i)
    {
        size_t bit = n >> 1;
        for (; j & bit; bit >>= 1)
            j ^= bit;
        j ^= bit;
        if (i < j)
            std::swap (a[i], a[j]);
    }
    for (size_t len = 2; len <= n; len <<= 1)
    {
        const auto wl = std::polar (1.0f, -2.0f * juce::MathConstants<float>::pi / (float) len);
        for (size_t i = 0; i < n; i += len)
        {
            std::complex<float> w (1.0f);
            for (size_t k = 0; k < len / 2; ++k)
            {
                const auto u = a[i + k], v = a[i + k + len / 2] * w;
                a[i + k] = u + v;
                a[i + k + len / 2] = u - v;
                w *= wl;
            }
        }
    }
}

juce::Colour heat (float t) // 0..1
{
    t = juce::jlimit (0.0f, 1.0f, t);
    if (t < 0.33f)
        return juce::Colour::fromFloatRGBA (0.0f, 0.0f, t * 3.0f * 0.6f, 1.0f);
    if (t < 0.66f)
        return juce::Colour::fromFloatRGBA ((t - 0.33f) * 3.0f, 0.0f, 0.6f * (1.0f - (t - 0.33f) * 3.0f), 1.0f);
    return juce::Colour::fromFloatRGBA (1.0f, (t - 0.66f) * 3.0f, (t - 0.66f) * 1.5f, 1.0f);
}
} // namespace

bool writeSpectrogramPng (const juce::AudioBuffer<float>& audio, double sampleRate, const juce::File& png)
{
    const int n = audio.getNumSamples();
    const int width = juce::jlimit (1, 1600, n / 256 + 1);
    const int height = 400;
    const double hop = std::max (1.0, (double) n / width);

    juce::Image image (juce::Image::RGB, width, height, true);
    std::vector<std::complex<float>> frame (fftSize);
    std::vector<float> window (fftSize);
    for (int i = 0; i < fftSize; ++i)
        window[(size_t) i] = 0.5f - 0.5f * std::cos (2.0f * juce::MathConstants<float>::pi * (float) i / fftSize);

    const double fLow = 20.0, fHigh = sampleRate * 0.5;
    for (int x = 0; x < width; ++x)
    {
        const int start = (int) (x * hop) - fftSize / 2;
        for (int i = 0; i < fftSize; ++i)
        {
            const int s = start + i;
            float v = 0;
            if (s >= 0 && s < n)
                for (int c = 0; c < audio.getNumChannels(); ++c)
                    v += audio.getSample (c, s);
            frame[(size_t) i] = v * window[(size_t) i] * 0.5f;
        }
        fft (frame);
        for (int y = 0; y < height; ++y)
        {
            const double f = fLow * std::pow (fHigh / fLow, (double) (height - 1 - y) / (height - 1));
            const int bin = juce::jlimit (0, fftSize / 2, (int) std::lround (f / sampleRate * fftSize));
            const float mag = std::abs (frame[(size_t) bin]) * 4.0f / fftSize;
            const float db = 20.0f * std::log10 (std::max (mag, 1e-7f));
            image.setPixelAt (x, y, heat ((db + 100.0f) / 100.0f));
        }
    }

    png.deleteFile();
    juce::FileOutputStream out (png);
    if (! out.openedOk())
        return false;
    juce::PNGImageFormat format;
    return format.writeImageToStream (image, out);
}
