// Tape echo blocks, measured on their outputs: head timing, mode selection,
// feedback and saturation, tone controls, wow and flutter, hiss, the gate
// output, both hysteresis integrations, and long runs at every rate.

#include "OrvanNebulaTape96DSP.h"
#include "OrvanNebulaTapeDSP.h"

#include "DspTestUtil.h"
#include "TestLength.h"

#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <xmmintrin.h>

using namespace orvantest;

namespace
{
// The processor renders with denormals flushed; so do these tests.
struct FlushDenormals : ::testing::Environment
{
    void SetUp() override { _mm_setcsr (_mm_getcsr() | 0x8040); }
};
const auto* flushDenormals = ::testing::AddGlobalTestEnvironment (new FlushDenormals);

using Controls = std::vector<std::pair<std::string, float>>;

// Wow and flutter off, no feedback: every head sounds once, exactly on time.
const Controls steady = { { "Wow Depth", 0.0f }, { "Flutter Depth", 0.0f }, { "Intensity", 0.0f } };

Controls operator+ (Controls a, const Controls& b)
{
    a.insert (a.end(), b.begin(), b.end());
    return a;
}

template <typename Block>
std::unique_ptr<dsp> makeTape (int rate, const Controls& controls = {})
{
    std::unique_ptr<dsp> tape = std::make_unique<Block>(); // 8 MiB of tape: not for the stack
    tape->init (rate);
    auto zones = zonesOf (*tape);
    for (auto& [label, value] : controls)
        zones[label] = value;
    return tape;
}

// The variant the processor runs at this rate.
std::unique_ptr<dsp> makeTapeFor (int rate, const Controls& controls = {})
{
    return rate >= 88200 ? makeTape<OrvanNebulaTape96DSP> (rate, controls) : makeTape<OrvanNebulaTapeDSP> (rate, controls);
}

Signal impulse (int n, float height = 0.5f)
{
    Signal s (n, 0.0f);
    s[0] = height;
    return s;
}

Signal noiseBurst (int n, int burst, float level, uint32_t seed = 1)
{
    Signal s (n, 0.0f);
    orvan::Lcg g;
    g.x = int32_t (seed);
    for (int i = 0; i < burst && i < n; ++i)
        s[i] = level * g.next();
    return s;
}

// Position of the largest magnitude in [from, to), refined by a parabola through its neighbours.
double peakPosition (const Signal& s, size_t from, size_t to)
{
    size_t k = from;
    for (size_t i = from; i < to; ++i)
        if (std::fabs (s[i]) > std::fabs (s[k]))
            k = i;
    const double a = std::fabs (s[k - 1]), b = std::fabs (s[k]), c = std::fabs (s[k + 1]);
    return double (k) + 0.5 * (a - c) / (a - 2.0 * b + c);
}

constexpr double headSpacing[3] = { 1.0, 1.9742, 2.9416 };

// Where head k's echo of a sample written at time 0 is read, in samples.
double headDelay (int k, double repeatMs, int rate) { return (headSpacing[k] * repeatMs - 0.09) * 0.001 * rate; }

// The record and playback filters delay the echo pulse by a few samples more.
constexpr double pathLatencyLo = 3.0, pathLatencyHi = 8.0;
} // namespace

// On only drives the gate output; the echo runs and records either way (the mix block fades the unit).
TEST (TapeEcho, OnSwitchOnlyMovesTheGateOutput)
{
    const int rate = 48000, n = rate;
    const Signal x = noiseBurst (n, rate / 2, 0.3f);
    auto off = makeTape<OrvanNebulaTapeDSP> (rate, { { "On", 0.0f } });
    auto on = makeTape<OrvanNebulaTapeDSP> (rate, { { "On", 1.0f } });
    const auto a = render (*off, n, { x, x });
    const auto b = render (*on, n, { x, x });

    EXPECT_EQ (a[0], b[0]);
    EXPECT_EQ (a[1], b[1]);
    EXPECT_GT (rms (a[0], size_t (0.4 * rate)), 0.01); // the echo sounds while off
    EXPECT_EQ (peak (a[2]), 0.0);
    // The gate glides up with the 22.7 ms control smoother.
    EXPECT_NEAR (b[2][size_t (0.0227 * rate)], 1.0 - std::exp (-1.0), 0.01);
    EXPECT_GT (b[2][size_t (0.3 * rate)], 0.999f);

    auto z = zonesOf (*on);
    z["On"] = 0.0f;
    const auto c = render (*on, rate / 10);
    EXPECT_NEAR (c[2][size_t (0.0227 * rate)], std::exp (-1.0), 0.01);
}

// An impulse comes back from each head at its place on the tape: 1 : 1.9742 : 2.9416 of the
// repeat time, less 0.09 ms, whether the time is set directly or by the tempo division.
TEST (TapeEcho, HeadsEchoAtTheRepeatTimeAndTempoDivision)
{
    struct Case
    {
        const char* name;
        Controls timing;
        double repeatMs;
    };
    const Case cases[] = {
        { "default repeat", {}, 375.0 },
        { "repeat 120 ms", { { "Repeat Rate", 120.0f } }, 120.0 },
        { "repeat 1500 ms", { { "Repeat Rate", 1500.0f } }, 1500.0 },
        { "repeat above range", { { "Repeat Rate", 4000.0f } }, 1500.0 },
        { "repeat below range", { { "Repeat Rate", 10.0f } }, 50.0 },
        { "1/4 at 120 BPM", { { "Sync", 1.0f }, { "BPM", 120.0f }, { "Sync Div", 5.0f } }, 500.0 },
        { "1/1 at 120 BPM clamps 2000 ms", { { "Sync", 1.0f }, { "BPM", 120.0f }, { "Sync Div", 0.0f } }, 1500.0 },
        { "1/32T at 80 BPM", { { "Sync", 1.0f }, { "BPM", 80.0f }, { "Sync Div", 14.0f } }, 62.5 },
        { "1/16T at 300 BPM clamps to 50 ms", { { "Sync", 1.0f }, { "BPM", 300.0f }, { "Sync Div", 12.0f } }, 50.0 },
        { "division 6.7 truncates to 1/8.", { { "Sync", 1.0f }, { "BPM", 100.0f }, { "Sync Div", 6.7f } }, 450.0 },
        { "sync off ignores the tempo", { { "BPM", 60.0f }, { "Sync Div", 0.0f }, { "Repeat Rate", 600.0f } }, 600.0 },
    };
    const int rate = 48000;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto tape = makeTape<OrvanNebulaTapeDSP> (rate, steady + c.timing + Controls { { "Mode", 10.0f } });
        render (*tape, 6 * rate); // the repeat time glides from 375 ms with a 0.35 s time constant
        const int n = int (headDelay (2, c.repeatMs, rate)) + rate / 20;
        const auto out = render (*tape, n, { impulse (n), impulse (n) });
        for (int k = 0; k < 3; ++k)
        {
            const double expected = headDelay (k, c.repeatMs, rate);
            const double latency = peakPosition (out[0], size_t (expected) - 100, size_t (expected) + 100) - expected;
            EXPECT_GT (latency, pathLatencyLo) << "head " << k + 1;
            EXPECT_LT (latency, pathLatencyHi) << "head " << k + 1;
        }
    }
}

// Right after init the repeat time is 375 ms and glides towards the setting, bending the first echo.
TEST (TapeEcho, RepeatTimeGlidesFromItsRestingPoint)
{
    const int rate = 48000, n = rate * 5 / 4;
    auto tape = makeTape<OrvanNebulaTapeDSP> (rate, steady + Controls { { "Mode", 0.0f }, { "Repeat Rate", 1000.0f } });
    const auto out = render (*tape, n, { impulse (n), impulse (n) });
    // The echo returns when t = Ts(t) = 375 + 625 (1 - e^(-t/0.35)) ms, at about 0.958 s.
    const double t = peakPosition (out[0], size_t (0.5 * rate), size_t (n - 10)) / rate;
    EXPECT_NEAR (t, 0.958, 0.006);
}

// Each mode sounds its heads and no others, each heard head at 1/count of its level alone;
// "R" sounds nothing at all.
TEST (TapeEcho, ModeSelectsTheHeardHeads)
{
    const bool heads[12][3] = { { 1, 0, 0 }, { 0, 1, 0 }, { 0, 0, 1 }, { 0, 1, 1 }, { 1, 0, 0 }, { 0, 1, 0 },
                                { 0, 0, 1 }, { 1, 1, 0 }, { 0, 1, 1 }, { 1, 0, 1 }, { 1, 1, 1 }, { 0, 0, 0 } };
    const int rate = 48000;
    const double repeatMs = 375.0;
    const int n = int (headDelay (2, repeatMs, rate)) + rate / 10;
    auto echoLevels = [&] (float mode) {
        auto tape = makeTape<OrvanNebulaTapeDSP> (rate, steady + Controls { { "Mode", mode } });
        const auto out = render (*tape, n, { impulse (n), impulse (n) });
        std::array<double, 3> level;
        for (int k = 0; k < 3; ++k)
            level[k] = peak (out[0], size_t (headDelay (k, repeatMs, rate)) - 100, size_t (headDelay (k, repeatMs, rate)) + 100);
        return std::make_pair (level, out);
    };
    std::array<double, 3> alone;
    for (int k = 0; k < 3; ++k)
        alone[k] = echoLevels (float (k)).first[k];

    for (int mode = 0; mode < 12; ++mode)
    {
        SCOPED_TRACE ("mode " + std::to_string (mode));
        const auto [level, out] = echoLevels (float (mode));
        const int count = std::max (1, heads[mode][0] + heads[mode][1] + heads[mode][2]);
        for (int k = 0; k < 3; ++k)
        {
            if (heads[mode][k])
            {
                EXPECT_NEAR (level[k], alone[k] / count, 0.02 * alone[k] / count) << "head " << k + 1;
            }
            else
            {
                EXPECT_LT (level[k], 0.02 * alone[k]) << "head " << k + 1;
            }
        }
        if (mode == 11)
        {
            EXPECT_EQ (peak (out[0]) + peak (out[1]), 0.0);
        }
    }
    // Menu values round to the nearest item.
    EXPECT_EQ (echoLevels (0.49f).first, echoLevels (0.0f).first);
    EXPECT_EQ (echoLevels (0.5f).first, echoLevels (1.0f).first);
}

// Feedback repeats the echo; above unity gain it builds up until the saturating tape write holds it.
TEST (TapeEcho, FeedbackBuildsUpOnlyToTheTapeSaturation)
{
    struct Case
    {
        float intensity;
        bool sustains;
    };
    const int rate = 48000, n = 12 * rate;
    for (const auto c : { Case { 0.0f, false }, Case { 0.3f, false }, Case { 1.2f, true } })
    {
        SCOPED_TRACE ("intensity " + std::to_string (c.intensity));
        auto tape = makeTape<OrvanNebulaTapeDSP> (rate, { { "Mode", 0.0f }, { "Intensity", c.intensity }, { "Echo Vol", 1.0f } });
        const Signal x = noiseBurst (n, rate / 4, 0.5f);
        const auto out = render (*tape, n, { x, x });
        const double lastSecond = rms (out[0], n - rate);
        if (c.sustains)
        {
            EXPECT_GT (lastSecond, 0.3);
            // |tanh| < 1 on tape; the five Lagrange weights add up to at most 1.39 in magnitude.
            EXPECT_LT (peak (out[0]), 1.39);
        }
        else
        {
            EXPECT_LT (lastSecond, 0.002); // back to hiss
        }
    }
}

// With small signals (the hysteresis nearly linear) each tone control works on its own band only.
TEST (TapeEcho, ToneControlsShapeTheirBands)
{
    struct Case
    {
        const char* control;
        float from, to;
        double bandLo, bandHi, minDb, maxDb;
    };
    const Case cases[] = {
        { "Bass EQ", -12.0f, 12.0f, 40.0, 90.0, 12.0, 24.0 },
        { "Bass EQ", -12.0f, 12.0f, 1000.0, 3000.0, -1.0, 1.0 },
        { "Treble EQ", -12.0f, 12.0f, 7000.0, 10000.0, 12.0, 24.0 },
        { "Treble EQ", -12.0f, 12.0f, 300.0, 1000.0, -1.0, 1.0 },
        { "Tape Condition", 0.0f, 1.0f, 8000.0, 14000.0, -10.0, -5.0 },
        { "Tape Condition", 0.0f, 1.0f, 300.0, 1000.0, -1.0, 1.0 },
    };
    const int rate = 48000, n = rate, frame = 16384;
    auto bandDb = [&] (const Signal& s, double lo, double hi) {
        const auto mag = spectrum (s, size_t (0.375 * rate), frame);
        const double binHz = double (rate) / frame;
        double e = 0;
        for (size_t i = size_t (lo / binHz); i < size_t (hi / binHz); ++i)
            e += mag[i] * mag[i];
        return 10.0 * std::log10 (e);
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (std::string (c.control) + " " + std::to_string (c.bandLo) + " Hz");
        double db[2];
        for (int j = 0; j < 2; ++j)
        {
            auto tape = makeTape<OrvanNebulaTapeDSP> (rate, steady + Controls { { "Mode", 0.0f }, { c.control, j ? c.to : c.from } });
            const Signal x = noiseBurst (n, frame, 0.003f);
            db[j] = bandDb (render (*tape, n, { x, x })[0], c.bandLo, c.bandHi);
        }
        EXPECT_GT (db[1] - db[0], c.minDb);
        EXPECT_LT (db[1] - db[0], c.maxDb);
    }
}

// Wow (a triangle of +-0.6 % tape speed) and flutter (10 Hz band-passed noise) bend the echo's pitch.
TEST (TapeEcho, WowAndFlutterModulateThePitch)
{
    struct Case
    {
        float wow, flutter;
        double minSpread, maxSpread; // peak-to-peak, relative
    };
    const int rate = 48000, n = 5 * rate;
    const double f0 = 1000.0;
    for (const auto c : { Case { 0.0f, 0.0f, 0.0, 0.0005 }, Case { 1.0f, 0.0f, 0.015, 0.021 }, Case { 0.0f, 1.0f, 0.01, 0.2 } })
    {
        SCOPED_TRACE ("wow " + std::to_string (c.wow) + " flutter " + std::to_string (c.flutter));
        auto tape = makeTape<OrvanNebulaTapeDSP> (rate, { { "Intensity", 0.0f }, { "Mode", 0.0f }, { "Wow Depth", c.wow }, { "Flutter Depth", c.flutter } });
        Signal x (n);
        for (int i = 0; i < n; ++i)
            x[i] = 0.2f * float (std::sin (2.0 * M_PI * f0 * i / rate));
        const Signal y = render (*tape, n, { x, x })[0];
        // Frequency over every ten periods, from interpolated upward zero crossings.
        std::vector<double> crossings;
        for (int i = rate; i < n; ++i)
            if (y[i - 1] < 0.0f && y[i] >= 0.0f)
                crossings.push_back (i - 1 + y[i - 1] / (y[i - 1] - y[i]));
        double lo = 1e9, hi = 0;
        for (size_t i = 0; i + 10 < crossings.size(); i += 10)
        {
            const double f = 10.0 * rate / (crossings[i + 10] - crossings[i]);
            lo = std::min (lo, f);
            hi = std::max (hi, f);
        }
        // Wow at 1 Hz on a 375 ms delay: read speed 1 -+ 0.375 * 0.024, 1.8 % peak to peak.
        EXPECT_GE ((hi - lo) / f0, c.minSpread);
        EXPECT_LE ((hi - lo) / f0, c.maxSpread);
    }
}

// Silence in, tape hiss out: the noise passes the hysteresis and the heads.
TEST (TapeEcho, HissOnSilentInput)
{
    for (const auto& tape : { makeTape<OrvanNebulaTapeDSP> (48000), makeTape<OrvanNebulaTape96DSP> (96000) })
    {
        const int rate = tape->getSampleRate();
        const auto out = render (*tape, 3 * rate);
        const double level = rms (out[0], 2 * rate);
        EXPECT_GT (level, 3e-5);
        EXPECT_LT (level, 1e-3);
    }
}

// Both channels share delays, modulation and hiss: a mono input gives identical channels.
TEST (TapeEcho, MonoInputGivesIdenticalChannels)
{
    const Controls busy = { { "Wow Depth", 1.0f }, { "Flutter Depth", 1.0f }, { "Intensity", 1.0f }, { "Input Drive", 0.8f },
                            { "Bass EQ", 6.0f }, { "Treble EQ", -4.0f }, { "Repeat Rate", 80.0f } };
    for (const auto& tape : { makeTape<OrvanNebulaTapeDSP> (44100, busy), makeTape<OrvanNebulaTape96DSP> (96000, busy) })
    {
        const int n = 2 * tape->getSampleRate();
        const Signal x = noiseBurst (n, n / 3, 0.6f);
        const auto out = render (*tape, n, { x, x });
        EXPECT_GT (rms (out[0]), 0.01);
        EXPECT_EQ (out[0], out[1]);
    }
}

// The two integrations of the hysteresis differ only in step size: close, but not the same.
TEST (TapeEcho, HysteresisVariantsAgreeClosely)
{
    for (int rate : { 48000, 96000 })
        for (float drive : { 0.3f, 1.0f })
        {
            SCOPED_TRACE ("rate " + std::to_string (rate) + " drive " + std::to_string (drive));
            const Controls c = { { "Input Drive", drive } };
            auto halves = makeTape<OrvanNebulaTapeDSP> (rate, c);
            auto single = makeTape<OrvanNebulaTape96DSP> (rate, c);
            const int n = 2 * rate;
            Signal x (n, 0.0f);
            for (int i = 0; i < rate; ++i)
                x[i] = float (0.5 * std::sin (2.0 * M_PI * 440.0 * i / rate) + 0.3 * std::sin (2.0 * M_PI * 1234.0 * i / rate));
            const auto a = render (*halves, n, { x, x });
            const auto b = render (*single, n, { x, x });
            Signal d (n);
            for (int i = 0; i < n; ++i)
                d[i] = a[0][i] - b[0][i];
            const double relative = rms (d) / rms (a[0]);
            EXPECT_GT (rms (a[0]), 0.05);
            EXPECT_GT (relative, 1e-6);
            EXPECT_LT (relative, rate < 88200 ? 0.005 : 0.002);
        }
}

// At low host rates the treble corner (6000 Hz) would lie at or past Nyquist
// and its shelf would ring on by itself; held below 0.45 fs, a tone burst
// comes back once at the level it has at 44.1 kHz, and then the tape is quiet.
TEST (TapeEcho, LowRatesEchoAToneBurstOnce)
{
    const Controls once = steady + Controls { { "Mode", 0.0f } };
    auto measure = [&] (int rate) {
        auto tape = makeTape<OrvanNebulaTapeDSP> (rate, once);
        const int n = 2 * rate, burst = rate / 4;
        Signal x (n, 0.0f);
        for (int i = 0; i < burst; ++i)
            x[i] = float (0.3 * std::sin (2.0 * M_PI * 300.0 * i / rate));
        const auto out = render (*tape, n, { x, x });
        // The echo sits at 375 ms to 625 ms; after 0.8 s only its fading remanence and hiss remain.
        return std::pair { rms (out[0], size_t (0.4 * rate), size_t (0.6 * rate)), rms (out[0], size_t (0.8 * rate)) };
    };
    const double reference = measure (44100).first;
    ASSERT_GT (reference, 0.05);
    for (int rate : { 8000, 11025, 12000, 22050 })
    {
        SCOPED_TRACE ("rate " + std::to_string (rate));
        const auto [echo, tail] = measure (rate);
        EXPECT_NEAR (toDb (echo / reference), 0.0, 1.0);
        EXPECT_LT (tail, 0.01 * reference);
    }
}

// Ten minutes at the most extreme settings after a loud burst: the echo self-oscillates
// but stays finite and bounded at every rate.
TEST (TapeEcho, TenMinutesAtExtremeSettingsStayBounded)
{
    const Controls extreme = { { "Intensity", 1.2f }, { "Input Drive", 1.0f }, { "Echo Vol", 1.5f }, { "Bass EQ", 12.0f },
                               { "Treble EQ", 12.0f }, { "Tape Condition", 0.0f }, { "Wow Depth", 1.0f }, { "Wow Rate", 4.0f },
                               { "Flutter Depth", 1.0f }, { "Repeat Rate", 50.0f }, { "Mode", 10.0f }, { "On", 1.0f } };
    for (int rate : { 44100, 48000, 96000, 192000 })
    {
        SCOPED_TRACE ("rate " + std::to_string (rate));
        auto tape = makeTapeFor (rate, extreme);
        constexpr int block = 1024;
        Signal l (block), r (block), o0 (block), o1 (block), o2 (block);
        float* ins[2] = { l.data(), r.data() };
        float* outs[3] = { o0.data(), o1.data(), o2.data() };
        orvan::Lcg noise;
        const long total = orvantest::shortenedUnderSanitizers (600L, 10L) * rate, burst = rate;
        double largest = 0.0, lastBlockPeak = 0.0;
        bool finite = true;
        for (long pos = 0; pos < total; pos += block)
        {
            for (int i = 0; i < block; ++i)
            {
                l[i] = pos + i < burst ? 8.0f * noise.next() : 0.0f;
                r[i] = pos + i < burst ? 8.0f * noise.next() : 0.0f;
            }
            tape->compute (block, ins, outs);
            lastBlockPeak = std::max (peak (o0), peak (o1));
            for (int i = 0; i < block; ++i)
                finite = finite && std::isfinite (o0[i]) && std::isfinite (o1[i]);
            largest = std::max (largest, lastBlockPeak);
        }
        EXPECT_TRUE (finite);
        EXPECT_LT (largest, 1.5 * 1.39); // Echo Vol times the largest Lagrange gain on a tape within (-1, 1)
        EXPECT_GT (lastBlockPeak, 0.01); // still self-oscillating, not stuck or dead
    }
}
