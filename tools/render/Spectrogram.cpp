/*
 * Turns a stereo buffer into a PNG spectrogram. writeSpectrogramPng splits the audio into mid and
 * side. Frames runs a Hann-windowed FFT centred at evenly spaced times and stores every bin's
 * level in dB. drawPanel maps each pixel row to a logarithmic frequency band and each pixel column
 * to a fractional frame, then colours the pixel through levelColour. Both panels share the column
 * count, hop, frequency ceiling and dB range so they line up, and drawColourScale draws the legend
 * with the same mapping.
 */
#include "Spectrogram.h"

#include <juce_dsp/juce_dsp.h>
#include <juce_graphics/juce_graphics.h>

#include <cmath>

namespace
{
// The window is 8192 samples, about 171 ms at 48 kHz, so time detail is coarse.
constexpr int fftOrder = 13; // 5.9 Hz bins at 48 kHz: the low octaves stay apart
constexpr int fftSize = 1 << fftOrder;
// Levels below floorDb take the darkest colour, and those above topDb the brightest.
constexpr float floorDb = -100.0f, topDb = 0.0f;
constexpr double fLow = 20.0;

// Panel geometry in pixels.
constexpr int plotWidth = 1200, plotHeight = 300, left = 70, right = 150, top = 36, gap = 46, bottom = 44;

// Interpolates linearly between ten stops. -50 dB gives t = 0.5 × 9 = 4.5, halfway between stops 4
// and 5. i is clamped so 0 dB (t = 9) uses stops 8 and 9 at fraction 1.
juce::Colour levelColour (float db)
{
    // dark blue through purple, red and orange to pale yellow: level reads as brightness
    static const juce::Colour stops[] = { juce::Colour (0xff000004), juce::Colour (0xff1b0c41), juce::Colour (0xff4a0c6b),
                                          juce::Colour (0xff781c6d), juce::Colour (0xffa52c60), juce::Colour (0xffcf4446),
                                          juce::Colour (0xffed6925), juce::Colour (0xfffb9b06), juce::Colour (0xfff7d13d),
                                          juce::Colour (0xfffcffa4) };
    constexpr int last = (int) std::size (stops) - 1;
    const float t = juce::jlimit (0.0f, 1.0f, (db - floorDb) / (topDb - floorDb)) * (float) last;
    const int i = std::min (last - 1, (int) t);
    return stops[i].interpolatedWith (stops[i + 1], t - (float) i);
}

// Level in dBFS of each FFT frame's bins (a full-scale sine reads 0 dB).
class Frames
{
public:
    Frames (const std::vector<float>& signal, int columns, double hop)
    {
        juce::dsp::FFT fft (fftOrder);
        juce::dsp::WindowingFunction<float> window (fftSize, juce::dsp::WindowingFunction<float>::hann, false);
        // Twice the FFT size, as JUCE's frequency-only transform works in place on that much room.
        std::vector<float> frame ((size_t) fftSize * 2);
        const int n = (int) signal.size();
        db.resize ((size_t) columns * (fftSize / 2 + 1));
        for (int x = 0; x < columns; ++x)
        {
            std::fill (frame.begin(), frame.end(), 0.0f);
            // Each window is centred on sample round(x × hop). Positions outside the signal stay
            // zero, so the first and last frames are half padded.
            const int start = (int) std::lround (x * hop) - fftSize / 2;
            for (int i = 0; i < fftSize; ++i)
                if (start + i >= 0 && start + i < n)
                    frame[(size_t) i] = signal[(size_t) (start + i)];
            window.multiplyWithWindowingTable (frame.data(), fftSize);
            fft.performFrequencyOnlyForwardTransform (frame.data(), true);
            for (int b = 0; b <= fftSize / 2; ++b)
                db[(size_t) x * (fftSize / 2 + 1) + (size_t) b] = 20.0f * std::log10 (std::max (frame[(size_t) b] * 4.0f / fftSize, 1e-7f));
        }
    }

    // Level between bins lo..hi (fractional): the loudest bin a pixel spans, or
    // the level interpolated between the two bins around it.
    float at (int column, double lo, double hi) const
    {
        const float* col = db.data() + (size_t) column * (fftSize / 2 + 1);
        const int maxBin = fftSize / 2;
        // A pixel spanning at least one bin takes the loudest whole bin inside it: lo 3.2 and hi
        // 5.7 check bins 4 and 5. The start value below floorDb stands in only if no bin falls
        // inside.
        if (hi - lo >= 1.0)
        {
            float m = floorDb - 20.0f;
            for (int b = (int) std::ceil (lo); b <= std::min (maxBin, (int) std::floor (hi)); ++b)
                m = std::max (m, col[b]);
            return m;
        }
        // Narrower than a bin: interpolate at the band's centre. lo 1.2 and hi 1.6 give c = 1.4,
        // which is bin 1 plus 0.4 of the step to bin 2. b is clamped so b + 1 stays in range.
        const double c = juce::jlimit (0.0, (double) maxBin, 0.5 * (lo + hi));
        const int b = std::min (maxBin - 1, (int) c);
        const float t = (float) (c - b);
        return col[b] + t * (col[b + 1] - col[b]);
    }

private:
    // One run of fftSize/2 + 1 = 4097 levels per column, columns one after another.
    std::vector<float> db;
};

// Frequencies from 1 kHz up are shown in thousands with a k suffix.
juce::String hzLabel (double f) { return f >= 1000 ? juce::String (f / 1000, 0) + "k" : juce::String ((int) f); }

void drawPanel (juce::Graphics& g, juce::Image& image, const Frames& frames, int y0, double sampleRate, double fHigh,
                int columns, double seconds, const juce::String& title)
{
    // Row y covers fBottom to fTop, with row 0 at the top (fHigh). For 20 Hz to 20 kHz, logSpan =
    // ln 1000 ≈ 6.91, so each of the 300 rows spans a factor of about 1.023.
    const double logSpan = std::log (fHigh / fLow);
    for (int y = 0; y < plotHeight; ++y)
    {
        const double fTop = fLow * std::exp (logSpan * (plotHeight - y) / plotHeight);
        const double fBottom = fLow * std::exp (logSpan * (plotHeight - 1 - y) / plotHeight);
        // Hertz become fractional bin positions: 100 Hz at 48 kHz is 100 / 48000 × 8192 ≈ 17.07.
        const double lo = fBottom / sampleRate * fftSize, hi = fTop / sampleRate * fftSize;
        for (int x = 0; x < plotWidth; ++x)
        {
            // Each pixel maps to a fractional frame and blends the two neighbouring frames. c1 is
            // clamped so the last pixels stay in range.
            const double col = (double) x * columns / plotWidth;
            const int c0 = std::min (columns - 1, (int) col), c1 = std::min (columns - 1, c0 + 1);
            const float t = (float) (col - c0);
            const float v = frames.at (c0, lo, hi) * (1.0f - t) + frames.at (c1, lo, hi) * t;
            // Pixels are written straight into the image, while the text and lines go through g.
            image.setPixelAt (left + x, y0 + y, levelColour (v));
        }
    }

    g.setColour (juce::Colours::white);
    g.setFont (15.0f);
    g.drawText (title, left, y0 - 22, plotWidth, 20, juce::Justification::centredLeft);
    g.setColour (juce::Colours::grey);
    g.drawRect (left - 1, y0 - 1, plotWidth + 2, plotHeight + 2);

    // Inverse of the row mapping: 20 Hz lands on the panel's bottom edge.
    auto yOf = [&] (double f) { return y0 + plotHeight - (int) std::lround (plotHeight * std::log (f / fLow) / logSpan); };
    g.setFont (12.0f);
    for (double f : { 20.0, 50.0, 100.0, 200.0, 500.0, 1000.0, 2000.0, 5000.0, 10000.0, 20000.0 })
    {
        // The list ascends, so the loop stops at the first label above fHigh, such as 20 kHz at a
        // 32 kHz sample rate.
        if (f > fHigh)
            break;
        const int y = yOf (f);
        g.setColour (juce::Colours::white.withAlpha (0.18f));
        g.drawHorizontalLine (y, (float) left, (float) (left + plotWidth));
        g.setColour (juce::Colours::lightgrey);
        g.drawText (hzLabel (f) + " Hz", 2, y - 7, left - 8, 14, juce::Justification::centredRight);
    }
    // pitch: every A, named in scientific pitch notation, on the right edge
    for (int octave = 0; octave <= 9; ++octave)
    {
        // A0 is 27.5 Hz, doubling each octave up to A9 at 14080 Hz. A9 is skipped when fHigh is
        // lower, as at a 22050 Hz sample rate.
        const double f = 27.5 * std::pow (2.0, octave);
        if (f < fLow || f > fHigh)
            continue;
        const int y = yOf (f);
        g.setColour (juce::Colours::lightgrey);
        g.drawHorizontalLine (y, (float) (left + plotWidth), (float) (left + plotWidth + 6));
        g.drawText ("A" + juce::String (octave), left + plotWidth + 8, y - 7, 40, 14, juce::Justification::centredLeft);
    }
    // time: a tick every second (every half second for short renders)
    const double step = seconds > 20 ? 5.0 : seconds > 4 ? 1.0 : 0.5;
    // The epsilon lets a tick exactly at the end survive accumulated rounding.
    for (double s = 0; s <= seconds + 1e-9; s += step)
    {
        const int x = left + (int) std::lround (plotWidth * s / seconds);
        g.setColour (juce::Colours::white.withAlpha (0.18f));
        g.drawVerticalLine (x, (float) y0, (float) (y0 + plotHeight));
        g.setColour (juce::Colours::lightgrey);
        g.drawVerticalLine (x, (float) (y0 + plotHeight), (float) (y0 + plotHeight + 5));
        g.drawText (juce::String (s, step < 1 ? 1 : 0) + " s", x - 30, y0 + plotHeight + 6, 60, 14, juce::Justification::centred);
    }
}

void drawColourScale (juce::Graphics& g, juce::Image& image, int x0, int y0, int height)
{
    for (int y = 0; y < height; ++y)
    {
        // Row 0 is topDb and the last row floorDb, matching the panels' colours.
        const float db = topDb - (topDb - floorDb) * (float) y / (float) (height - 1);
        for (int x = 0; x < 18; ++x)
            image.setPixelAt (x0 + x, y0 + y, levelColour (db));
    }
    g.setColour (juce::Colours::grey);
    g.drawRect (x0 - 1, y0 - 1, 20, height + 2);
    g.setColour (juce::Colours::lightgrey);
    g.setFont (12.0f);
    // A label every 20 dB: 0, -20 and so on down to -100, six in all.
    for (float db = topDb; db >= floorDb; db -= 20.0f)
    {
        const int y = y0 + (int) std::lround ((topDb - db) / (topDb - floorDb) * (height - 1));
        g.drawHorizontalLine (y, (float) (x0 + 18), (float) (x0 + 23));
        g.drawText (juce::String ((int) db), x0 + 25, y - 7, 40, 14, juce::Justification::centredLeft);
    }
    g.drawText ("dBFS", x0 - 4, y0 - 22, 60, 16, juce::Justification::centredLeft);
}
} // namespace

bool writeSpectrogramPng (const juce::AudioBuffer<float>& audio, double sampleRate, const juce::File& png)
{
    const int n = audio.getNumSamples();
    const int channels = audio.getNumChannels();
    std::vector<float> mid ((size_t) n), side ((size_t) n);
    for (int i = 0; i < n; ++i)
    {
        const float l = channels > 0 ? audio.getSample (0, i) : 0.0f;
        // Mono input reuses the left channel, so side is all zero. With no channels, both signals
        // are silent.
        const float r = channels > 1 ? audio.getSample (1, i) : l;
        mid[(size_t) i] = 0.5f * (l + r);
        side[(size_t) i] = 0.5f * (l - r);
    }

    // Floored at 1 ms so the time axis never divides by zero for empty audio.
    const double seconds = std::max (1e-3, n / sampleRate);
    // About one column per 128 samples, between 2 and plotWidth. 10 s at 48 kHz gives 480000 / 128
    // + 2 = 3752, capped to 1200.
    const int columns = juce::jlimit (2, plotWidth, n / 128 + 2);
    // Divides by columns - 1 so the first frame centres on sample 0 and the last on sample n.
    // 480000 / 1199 gives a hop of about 400.3.
    const double hop = (double) n / (columns - 1);
    // Capped at Nyquist, so lower sample rates shorten the frequency axis.
    const double fHigh = std::min (20000.0, 0.5 * sampleRate);

    // 70 + 1200 + 150 = 1420 pixels wide and 36 + 600 + 46 + 44 = 726 high.
    const int width = left + plotWidth + right, height = top + 2 * plotHeight + gap + bottom;
    juce::Image image (juce::Image::RGB, width, height, true);
    {
        juce::Graphics g (image);
        g.fillAll (juce::Colour (0xff101014));
        drawPanel (g, image, Frames (mid, columns, hop), top, sampleRate, fHigh, columns, seconds, "Mid (L+R)/2");
        drawPanel (g, image, Frames (side, columns, hop), top + plotHeight + gap, sampleRate, fHigh, columns, seconds,
                   "Side (L-R)/2: stereo width");
        drawColourScale (g, image, left + plotWidth + 62, top + 20, 2 * plotHeight + gap - 40);
        g.setColour (juce::Colours::lightgrey);
        g.setFont (12.0f);
        g.drawText ("time", left, height - 18, plotWidth, 16, juce::Justification::centred);
        g.drawText (png.getFileNameWithoutExtension() + ", " + juce::String (sampleRate / 1000.0, 1) + " kHz", left, 4,
                    plotWidth, 14, juce::Justification::centredRight);
    }

    // FileOutputStream appends to an existing file, so the old PNG is deleted first.
    png.deleteFile();
    juce::FileOutputStream out (png);
    if (! out.openedOk())
        return false;
    juce::PNGImageFormat format;
    return format.writeImageToStream (image, out);
}
