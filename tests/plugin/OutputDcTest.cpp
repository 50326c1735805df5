// The summed voices reach the effects and the output without DC or
// sub-audio swings, and the audible range passes unchanged.

#include "ProcessorFixture.h"
#include "OrvanDcBlocker.h"

#include <cmath>

namespace
{
// Four one-pole low-passes at 5 Hz: what remains is the content below 5 Hz.
struct SubAudioProbe
{
    // a is the one-pole coefficient shared by all four stages; s holds each stage's state,
    // starting at zero.
    double a = 0, s[4] {};

    // a = 1 - exp(-2π·5/rate): at 48 kHz that is about 6.5e-4, so each stage moves that fraction
    // of the way toward its input per sample, which puts the corner near 5 Hz.
    explicit SubAudioProbe (double rate) : a (1.0 - std::exp (-2.0 * M_PI * 5.0 / rate)) {}

    double run (float x)
    {
        // Each stage updates its state in place, and that new state is the input of the next
        // stage, giving a fourth-order roll-off above 5 Hz.
        double v = x;
        for (auto& st : s)
            v = st += a * (v - st);
        return v;
    }
};

struct DcCase
{
    const char* name;
    std::vector<std::pair<const char*, float>> values;
};
} // namespace

struct OutputDc : public ProcessorFixture
{
};

TEST_F (OutputDc, PulsesCarryNoDcOrSubAudioSwingAfterASecond)
{
    // The paths are relative to the processor root. Only the pulse width, its LFO sweep and the
    // high-pass position differ between cases.
    const DcCase cases[] = {
        { "static pulse at PW 0.91", { { "PWM/PW", 0.91f } } },
        { "pulse width swept by the LFO", { { "PWM/PW", 0.7f }, { "PWM/Depth", 1.0f }, { "PWM/Source", 1.0f }, { "LFO/Rate", 1.0f } } },
        { "width swept with high-pass boost", { { "PWM/PW", 0.6f }, { "PWM/Depth", 1.0f }, { "PWM/Source", 1.0f }, { "LFO/Rate", 2.0f }, { "HPF/Position", 0.0f } } },
    };
    for (const auto& c : cases)
    {
        // A fresh processor per case keeps voice and effect state from leaking between cases. It
        // has to be prepared here because the fixture's SetUp prepared only the first instance.
        proc = std::make_unique<OrvandeliumAudioProcessor>();
        proc->prepareToPlay (rate, blockSize);
        set ("/Orvandelium/VCO1/Wave", 1.0f);
        set ("/Orvandelium/VCF/Cutoff", 1.0f);
        set ("/Orvandelium/Env1/Sustain", 1.0f);
        for (auto& [path, value] : c.values)
            set (juce::String ("/Orvandelium/") + path, value);

        SubAudioProbe left (rate), right (rate);
        double worst = 0, peak = 0;
        // Three seconds of blocks: at 48 kHz with 256-sample blocks, 3 × 48000 / 256 = 562.5,
        // which truncates to 562.
        const int blocks = (int) (3.0 * rate / blockSize);
        for (int b = 0; b < blocks; ++b)
        {
            // The chord enters at sample 0 of the first block and is never released, so with
            // sustain at 1 it holds for the whole run.
            const auto out = b == 0 ? block (blockSize, { on (0, 45), on (0, 52), on (0, 57) }) : block (blockSize);
            for (int i = 0; i < blockSize; ++i)
            {
                const double l = left.run (out.getSample (0, i)), r = right.run (out.getSample (1, i));
                // peak proves the case made sound, so a silent render cannot pass the DC check
                // trivially.
                peak = std::max (peak, (double) std::abs (out.getSample (0, i)));
                // Only samples after the first second count, so the probe's settling and the note
                // onsets are not measured.
                if (b * blockSize + i > rate)
                    worst = std::max ({ worst, std::abs (l), std::abs (r) });
            }
        }
        EXPECT_GT (peak, 0.1) << c.name;
        // -50 dBFS: below what a meter or a host start/stop would show
        EXPECT_LT (worst, 0.00316) << c.name << ": content below 5 Hz " << 20 * std::log10 (worst + 1e-12) << " dBFS";
    }
}

TEST (BusDcBlocker, PassesTheAudibleRangeAndRemovesDc)
{
    constexpr double rate = 48000;
    for (double f : { 20.0, 40.0, 1000.0 })
    {
        orvan::DcBlocker blocker;
        blocker.setSampleRate (rate);
        // Four seconds of a 0.5-amplitude sine on a 0.3 offset, identical on both channels,
        // filtered in one call.
        std::vector<float> l ((size_t) rate * 4), r (l.size());
        for (size_t i = 0; i < l.size(); ++i)
            l[i] = r[i] = 0.3f + 0.5f * (float) std::sin (2.0 * M_PI * f * (double) i / rate);
        blocker.process (l.data(), r.data(), (int) l.size());

        double sum = 0, mean = 0;
        // Measured over the second half only, after the blocker has settled.
        const size_t from = l.size() / 2;
        for (size_t i = from; i < l.size(); ++i)
        {
            sum += (double) l[i] * l[i];
            mean += l[i];
        }
        const double n = double (l.size() - from);
        // 0.5/√2 ≈ 0.354 is the RMS of the sine alone, so lossDb is the tone's attenuation.
        // Leftover offset would raise the RMS and push lossDb below the -0.05 bound.
        const double lossDb = -20.0 * std::log10 (std::sqrt (sum / n) / (0.5 / std::sqrt (2.0)));
        EXPECT_LT (lossDb, 0.5) << f << " Hz";
        EXPECT_GT (lossDb, -0.05) << f << " Hz";
        // The residual mean must be below 1e-4, set against a 0.3 input offset.
        EXPECT_LT (std::abs (mean / n), 1e-4) << f << " Hz";
        // Identical inputs must leave identical outputs, so both channels are filtered the same
        // way.
        EXPECT_EQ (l, r);
    }
}
