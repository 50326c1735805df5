// The spring tank measured from outside: how long it rings for each size,
// where the tone control puts the spectrum, which modes let signal in, how
// the echo reaches the tank, that the channels stay apart, that any split of
// a run renders the same, and that the hottest settings stay bounded.

#include "OrvanNebulaSpringDSP.h"
#include "DspTestUtil.h"
#include "TestLength.h"

#include <gtest/gtest.h>
#include <xmmintrin.h>

#include <complex>
#include <map>
#include <memory>

using namespace orvantest;

namespace
{
struct Settings
{
    float size = 0.5f;
    float tone = 0.5f;
    float mode = 10.0f;
    float volume = 1.0f;
    float echoToTank = 0.0f;
};

// One tank at a given rate with its controls set; the block is large, so it lives on the heap.
struct Tank
{
    std::unique_ptr<OrvanNebulaSpringDSP> block = std::make_unique<OrvanNebulaSpringDSP>();
    ZoneFinder z;

    explicit Tank (const Settings& s = {}, int rate = 44100)
    {
        _mm_setcsr (_mm_getcsr() | 0x8040);
        block->init (rate);
        z = zonesOf (*block);
        z["Nebula/On"] = 1.0f;
        z["Nebula/Reverb Size"] = s.size;
        z["Nebula/Reverb Tone"] = s.tone;
        z["Nebula/Mode"] = s.mode;
        z["Nebula/Reverb Vol"] = s.volume;
        z["Settings/Echo To Tank"] = s.echoToTank;
    }

    Channels run (int n, const Channels& in = {}, int chunk = 256) { return render (*block, n, in, chunk); }
};

Signal noise (int n, float level, int32_t seed = 1)
{
    orvan::Lcg g;
    g.x = seed;
    Signal s (static_cast<size_t> (n), 0.0f);
    for (auto& v : s) v = level * g.next();
    return s;
}

Signal impulse (int n)
{
    Signal s (size_t (n), 0.0f);
    s[0] = 1.0f;
    return s;
}

// Decay time to -60 dB from the backward-integrated energy of a response,
// fitted between -5 and -25 dB.
double decayTime (const Signal& y, double rate)
{
    std::vector<double> energy (y.size() + 1, 0.0);
    for (size_t i = y.size(); i-- > 0;) energy[i] = energy[i + 1] + double (y[i]) * y[i];
    const double total = energy[0];
    size_t i5 = 0, i25 = 0;
    while (i5 < y.size() && 10.0 * std::log10 (energy[i5] / total) > -5.0) ++i5;
    i25 = i5;
    while (i25 < y.size() && 10.0 * std::log10 (energy[i25] / total) > -25.0) ++i25;
    return 3.0 * double (i25 - i5) / rate;
}

// Magnitude-weighted mean frequency of a frame.
double centroid (const Signal& s, size_t from, size_t length, double rate)
{
    const auto mag = spectrum (s, from, length);
    const double binHz = rate / double ((mag.size() - 1) * 2);
    double num = 0, den = 0;
    for (size_t i = 1; i < mag.size(); ++i)
    {
        num += double (i) * binHz * mag[i];
        den += mag[i];
    }
    return num / den;
}
// Group delay in samples of the first `len` samples of y at hz, from the phase
// slope of two nearby single-frequency transforms.
double groupDelay (const Signal& y, size_t len, double hz, double rate)
{
    auto at = [&] (double f)
    {
        std::complex<double> acc;
        for (size_t i = 0; i < len; ++i) acc += double (y[i]) * std::polar (1.0, -2.0 * M_PI * f * double (i) / rate);
        return acc;
    };
    constexpr double step = 5.0;
    return -std::arg (at (hz + step) / at (hz - step)) * rate / (2.0 * M_PI * 2.0 * step);
}
} // namespace

TEST (SpringReverb, LargerSizeRingsLonger)
{
    constexpr int rate = 44100, n = 8 * rate;
    // Band from the loop gains and loop lengths of the four springs: the
    // slowest and fastest single-spring decay, with and without the small
    // low-shelf lift, give the range a correct tank must land in.
    struct Case { float size; double minT60, maxT60; };
    const Case cases[] = { { 0.0f, 1.3, 2.1 }, { 0.5f, 1.85, 3.0 }, { 1.0f, 2.5, 4.6 } };

    double previous = 0.0;
    for (const auto& c : cases)
    {
        Tank tank ({ c.size, 0.0f });
        const auto out = tank.run (n, { impulse (n), impulse (n) });
        const double t60 = decayTime (out[0], rate);
        EXPECT_GT (t60, c.minT60) << "size " << c.size;
        EXPECT_LT (t60, c.maxT60) << "size " << c.size;
        EXPECT_GT (t60, previous * 1.15) << "size " << c.size;
        previous = t60;
    }
}

// The all-pass cascade makes a click leave as a chirp: each of the 52 stages
// (0.37 + z^-D)/(1 + 0.37 z^-D) delays by D(1 - a^2)/(1 + 2a cos(wD) + a^2),
// so 3 kHz comes out well after 1 kHz, and both after the 5.51 ms pre-delay.
TEST (SpringReverb, AClickLeavesAsAChirp)
{
    for (int rate : { 44100, 96000 })
    {
        const int n = rate * 38 / 1000; // the first pass only: the first loop return comes later
        Tank tank ({}, rate);
        const auto out = tank.run (n, { impulse (n), impulse (n) });
        const double D = std::floor (0.000125 * rate + 0.5), a = 0.37;
        auto cascade = [&] (double hz) { return 52.0 * D * (1 - a * a) / (1 + 2 * a * std::cos (2 * M_PI * hz * D / rate) + a * a); };
        const double low = groupDelay (out[0], size_t (n), 1000.0, rate), high = groupDelay (out[0], size_t (n), 3000.0, rate);
        EXPECT_NEAR (high - low, cascade (3000.0) - cascade (1000.0), 0.1 * (cascade (3000.0) - cascade (1000.0))) << "rate " << rate;
        const double preDelay = std::floor (0.00551 * rate);
        EXPECT_GT (low, preDelay + cascade (1000.0)) << "rate " << rate;
        EXPECT_LT (low, preDelay + cascade (1000.0) + 0.001 * rate) << "rate " << rate;
    }
}

// Tone raises the second-order corner (830 to 6500 Hz) while it lowers the
// fourth-order one (3400 to 1750 Hz): the sound brightens towards the middle,
// where the corners cross, and the top end is brighter than the bottom.
TEST (SpringReverb, ToneMovesTheSpectrum)
{
    constexpr int rate = 48000, n = rate;
    const Signal in = noise (n, 0.5f);
    std::map<float, double> hz;
    for (float tone : { 0.0f, 0.5f, 1.0f })
    {
        Tank tank ({ 0.5f, tone });
        const auto out = tank.run (n, { in, in });
        hz[tone] = centroid (out[0], n / 2, n / 2, rate);
    }
    EXPECT_GT (hz[0.5f], 1.25 * hz[0.0f]);
    EXPECT_GT (hz[1.0f], 1.1 * hz[0.0f]);
    EXPECT_LT (hz[1.0f], 0.95 * hz[0.5f]);
}

// Modes below 4 are echo only: after the switch the tank must ring out
// exactly as if its input had gone silent, while the other modes keep feeding it.
TEST (SpringReverb, EchoOnlyModesShutTheInputButLetTheTailRing)
{
    constexpr int rate = 44100, fill = rate / 2, tail = rate;
    const Signal loud = noise (fill + tail, 0.8f, 7);
    Signal silentAfterFill = loud;
    std::fill (silentAfterFill.begin() + fill, silentAfterFill.end(), 0.0f);

    struct Case { float mode; bool feedsTank; };
    const Case cases[] = { { 0, false }, { 1, false }, { 2, false }, { 3, false }, { 3.4f, false },
                           { 3.6f, true }, { 4, true }, { 10, true }, { 11, true } };
    for (const auto& c : cases)
    {
        Channels heard, reference;
        for (bool silent : { false, true })
        {
            Tank tank;
            const Signal& x = silent ? silentAfterFill : loud;
            const auto first = tank.run (fill, { x, x, x, x });
            tank.z["Nebula/Mode"] = c.mode;
            Channels rest (4);
            for (auto& ch : rest) ch.assign (x.begin() + fill, x.end());
            (silent ? reference : heard) = tank.run (tail, rest);
        }
        bool same = true;
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < tail; ++i)
                same = same && heard[ch][size_t (i)] == reference[ch][size_t (i)];
        EXPECT_EQ (same, ! c.feedsTank) << "mode " << c.mode;

        if (! c.feedsTank)
        {
            EXPECT_GT (rms (heard[0], 0, rate / 10), 1e-3) << "the tail must still sound";
            EXPECT_LT (rms (heard[0], tail - rate / 10), 0.2 * rms (heard[0], 0, rate / 10)) << "and decay";
        }
    }
}

TEST (SpringReverb, EchoEntersTheTankAtHalfLevelOnlyWhenSent)
{
    constexpr int rate = 48000, settle = rate, n = rate / 2;
    const Signal echo = noise (n, 0.5f, 3);
    Signal halfEcho = echo;
    for (auto& v : halfEcho) v *= 0.5f;
    const Signal zero (size_t (n), 0.0f);

    // Echo To Tank off: the echo inputs are ignored entirely.
    {
        Tank tank;
        const auto out = tank.run (n, { zero, zero, echo, echo });
        EXPECT_EQ (peak (out[0]), 0.0);
        EXPECT_EQ (peak (out[1]), 0.0);
    }
    // On (its glide settled, a few parts in 10^5 short of 1 in single precision):
    // the echo sounds like the dry input at half level.
    Tank sent ({ 0.5f, 0.5f, 10.0f, 1.0f, 1.0f });
    sent.run (settle);
    const auto viaEcho = sent.run (n, { zero, zero, echo, echo });
    Tank dry;
    dry.run (settle);
    const auto viaDry = dry.run (n, { halfEcho, halfEcho });
    ASSERT_GT (rms (viaDry[0]), 1e-3);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < n; i += 97)
            ASSERT_NEAR (viaEcho[ch][size_t (i)], viaDry[ch][size_t (i)], 1e-4 * peak (viaDry[ch]) + 1e-9) << "sample " << i;
}

// Springs A and D hear and feed the left side, B and C the right.
TEST (SpringReverb, ChannelsStaySeparate)
{
    constexpr int n = 44100;
    const Signal x = noise (n, 0.5f);
    const Signal zero (size_t (n), 0.0f);
    struct Case { Channels in; int loud, quiet; };
    const Case cases[] = { { { x, zero }, 0, 1 }, { { zero, x }, 1, 0 }, { { zero, zero, x, zero }, 0, 1 }, { { zero, zero, zero, x }, 1, 0 } };
    for (const auto& c : cases)
    {
        Tank tank ({ 0.5f, 0.5f, 10.0f, 1.0f, 1.0f });
        const auto out = tank.run (n, c.in);
        EXPECT_GT (rms (out[size_t (c.loud)]), 1e-3);
        EXPECT_EQ (peak (out[size_t (c.quiet)]), 0.0);
    }
}

TEST (SpringReverb, VolumeScalesTheOutputsAndOnOnlyDrivesTheGate)
{
    constexpr int rate = 44100, n = rate / 2;
    const Signal x = noise (n, 0.5f);
    Tank full ({ 0.5f, 0.5f, 10.0f, 1.5f });
    Tank silent ({ 0.5f, 0.5f, 10.0f, 0.0f });
    Tank off ({ 0.5f, 0.5f, 10.0f, 1.5f });
    off.z["Nebula/On"] = 0.0f;
    const auto a = full.run (n, { x, x }), b = silent.run (n, { x, x }), c = off.run (n, { x, x });
    EXPECT_GT (rms (a[0]), 1e-3);
    EXPECT_EQ (peak (b[0]), 0.0);
    EXPECT_EQ (a[0], c[0]) << "On must not touch the reverb itself";
    EXPECT_NEAR (a[2].back(), 1.0f, 1e-4);
    EXPECT_EQ (peak (c[2]), 0.0);
    EXPECT_NEAR (a[2][size_t (rate * 227 / 10000)], 1.0 - std::exp (-1.0), 0.01) << "gate glides with 22.7 ms";
}

TEST (SpringReverb, InitClearsTheTank)
{
    constexpr int n = 4096;
    Tank tank;
    const auto fresh = tank.run (n, { impulse (n), impulse (n) });
    tank.run (n, { noise (n, 1.0f), noise (n, 1.0f) });
    tank.block->instanceClear();
    EXPECT_EQ (tank.run (n, { impulse (n), impulse (n) })[0], fresh[0]);
}

// At low rates the brightest tone corner (6500 Hz) would lie above Nyquist
// and its section would turn unstable; the corners are held at 0.45 fs like
// the damping corner.
TEST (SpringReverb, LowRatesStayStable)
{
    for (int rate : { 8000, 11025 })
        for (float tone : { 0.0f, 1.0f })
        {
            const int n = 5 * rate;
            Tank tank ({ 1.0f, tone, 10.0f, 1.5f }, rate);
            const auto out = tank.run (n, { noise (n, 1.0f), noise (n, 1.0f, 2) });
            bool finite = true;
            for (float v : out[0]) finite = finite && std::isfinite (v);
            EXPECT_TRUE (finite) << "rate " << rate << " tone " << tone;
            EXPECT_LT (peak (out[0]), 100.0) << "rate " << rate << " tone " << tone;
            EXPECT_GT (rms (out[0]), 1e-3) << "rate " << rate << " tone " << tone;
        }
}

// At a few hertz the control smoothing law would diverge; the smoothers
// follow their targets at once, so the gate output settles at 1 and the
// outputs stay finite.
TEST (SpringReverb, TinyRatesKeepTheSmoothersSettled)
{
    for (int rate : { 1, 10, 30 })
    {
        constexpr int n = 4000;
        Tank tank ({ 0.5f, 0.5f, 10.0f, 1.5f, 1.0f }, rate);
        const auto out = tank.run (n, { noise (n, 0.5f), noise (n, 0.5f, 2), noise (n, 0.5f, 3), noise (n, 0.5f, 4) });
        EXPECT_NEAR (out[2].back(), 1.0, 1e-6) << "rate " << rate;
        bool finite = true;
        for (int ch = 0; ch < 2; ++ch)
            for (float v : out[size_t (ch)]) finite = finite && std::isfinite (v);
        EXPECT_TRUE (finite) << "rate " << rate;
    }
}

// Ten minutes at full level, largest size, loudest return and the echo sent
// to the tank: the output must stay finite and bounded at every supported rate.
TEST (SpringReverb, TenMinutesAtTheHottestSettingsStayBounded)
{
    for (int rate : { 44100, 48000, 96000, 192000 })
    {
        Tank tank ({ 1.0f, 1.0f, 10.0f, 1.5f, 1.0f }, rate);
        constexpr int block = 4096;
        std::vector<float> buffers[7];
        for (auto& b : buffers) b.assign (block, 0.0f);
        float* ip[4] = { buffers[0].data(), buffers[1].data(), buffers[2].data(), buffers[3].data() };
        float* op[3] = { buffers[4].data(), buffers[5].data(), buffers[6].data() };
        orvan::Lcg g;
        bool finite = true;
        double loudest = 0.0;
        for (long done = 0; done < orvantest::shortenedUnderSanitizers (600L, 10L) * rate; done += block)
        {
            for (int i = 0; i < block; ++i)
            {
                const float v = g.next() < 0.0f ? -1.0f : 1.0f; // full-scale random square
                ip[0][i] = ip[2][i] = v;
                ip[1][i] = ip[3][i] = -v;
            }
            tank.block->compute (block, ip, op);
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < block; ++i)
                {
                    finite = finite && std::isfinite (op[ch][i]);
                    loudest = std::max (loudest, double (std::fabs (op[ch][i])));
                }
        }
        EXPECT_TRUE (finite) << "rate " << rate;
        EXPECT_GT (loudest, 0.1) << "rate " << rate;
        EXPECT_LT (loudest, 100.0) << "rate " << rate;
    }
}

// The tank runs two samples per vector wherever the all-pass delay allows it
// and is built for baseline x86-64 and for AVX2: every build and every way of
// splitting a run into blocks must give the same bits. The rates cover an
// all-pass delay of 1 sample (one sample at a time), odd and even delays.
TEST (SpringReverb, EveryCpuPathAndEverySplitRendersTheSameBits)
{
    const bool wideBefore = orvan::cpu::Path::wide;
    const bool canRunWide = orvan::cpu::cpuRunsWide();
    for (int rate : { 8000, 22050, 48000, 88200 })
    {
        const int n = rate / 2;
        const Channels in { noise (n, 0.5f, 1), noise (n, 0.5f, 2), noise (n, 0.5f, 3), noise (n, 0.5f, 4) };
        const Settings settings { 0.7f, 0.3f, 10.0f, 1.5f, 1.0f };
        orvan::cpu::Path::wide = false;
        const auto reference = Tank (settings, rate).run (n, in);
        ASSERT_GT (rms (reference[0]), 1e-3) << "rate " << rate;

        struct Case { bool wide; int block; };
        for (const Case c : { Case { false, 1 }, Case { false, 5 }, Case { false, 4096 }, Case { true, 256 }, Case { true, 1 }, Case { true, 33 } })
        {
            if (c.wide && ! canRunWide) continue;
            orvan::cpu::Path::wide = c.wide;
            const auto out = Tank (settings, rate).run (n, in, c.block);
            for (int ch = 0; ch < 3; ++ch)
                EXPECT_TRUE (out[size_t (ch)] == reference[size_t (ch)]) << "rate " << rate << (c.wide ? " wide" : " baseline") << " block " << c.block << " output " << ch;
        }
    }
    orvan::cpu::Path::wide = wideBefore;
}
