// The two envelope laws measured on voiceA's envelope outputs: times against
// their knot tables, sustain levels, the firmware tick and its delayed start,
// the per-note spread and the Type cross-fade.

#include "VoiceATestSupport.h"

#include <gtest/gtest.h>

using namespace voicetest;

namespace
{
// Knots (natural logs of seconds) at slider positions 0..10.
const double analogDecayRelease[11] = { -6.907755, -5.626821, -4.233607, -3.072613, -2.207275, -1.532477,
                                        -1.049822, -0.572701, -0.058689, 0.518794, 1.333948 };
const double analogAttack[11] = { -6.119298, -5.744604, -4.482953, -3.352407, -2.455736, -1.698269,
                                  -1.130103, -0.646264, -0.061875, 0.430483, 1.026758 };
const double firmwareDecayRelease[11] = { -7.130899, -3.296837, -2.828524, -2.079442, -1.032825, -0.194799,
                                          0.336472, 0.916291, 1.481605, 2.026832, 2.595255 };
const double firmwareAttack[11] = { -5.606619, -3.453565, -2.421644, -1.745889, -1.249198, -0.842547,
                                    -0.330774, 0.126363, 0.534223, 0.85918, 1.165062 };

double knotSeconds (const double (&b)[11], double x)
{
    const int k = std::min (9, int (x));
    return std::exp (b[k] + (b[k + 1] - b[k]) * (x - k));
}

constexpr int rate = 48000;
constexpr double tick = 202.0 / rate; // the firmware tick at 48 kHz

// Index of the first sample at or after `from` for which pred holds, or -1.
template <typename Pred>
long firstWhere (const Signal& s, size_t from, Pred pred)
{
    for (size_t i = from; i < s.size(); ++i)
        if (pred (s[i])) return long (i);
    return -1;
}

// An envelope rig: Env1 with the given controls, gate off for `idle` samples
// (the Type smoothing settles), then on.
struct EnvelopeRun
{
    EnvelopeRun (std::map<std::string, float> controls, int idle = rate / 2) : rig (rate, std::move (controls)), start (idle)
    {
        if (idle > 0) rig.run (idle);
        rig["gate"] = 1.0f;
    }
    Signal hold (int n) { return rig.run (n)[2]; }
    Signal release (int n)
    {
        rig["gate"] = 0.0f;
        return rig.run (n)[2];
    }
    VoiceRig rig;
    int start;
};
} // namespace

TEST (VoiceAEnvelopes, AnalogAttackReachesFullLevelInItsKnotTimeForEveryCurve)
{
    for (double x : { 0.0, 0.5, 3.0, 5.5, 9.25, 10.0 })
        for (float curve : { 0.0f, 0.4f, 1.0f })
        {
            EnvelopeRun env ({ { "Env1/Attack", float (x) }, { "Env1/Curve", curve }, { "Env1/Sustain", 0.5f } }, 0);
            const double seconds = std::max (0.0025, knotSeconds (analogAttack, x));
            const auto s = env.hold (int (seconds * rate) + 4800);
            const long reached = firstWhere (s, 0, [] (float v) { return v >= 1.0f; });
            EXPECT_NEAR (double (reached + 1), seconds * rate, 2.0 + 1e-4 * seconds * rate) << "attack " << x << " curve " << curve;
        }
}

TEST (VoiceAEnvelopes, AnalogDecayAndReleaseTakeTheirKnotTimesTo95Percent)
{
    const double e3 = std::exp (-3.0);
    for (double x : { 0.0, 1.5, 4.0, 7.0, 10.0 })
    {
        const double seconds = std::max (0.001, 3.0 * knotSeconds (analogDecayRelease, x));
        for (float sustain : { 0.0f, 0.5f })
        {
            // Decay from the peak toward S' = 1 - (1 - S)^1.71.
            EnvelopeRun env ({ { "Env1/Attack", 0 }, { "Env1/Decay", float (x) }, { "Env1/Sustain", sustain } }, 0);
            const auto s = env.hold (int (seconds * rate * 1.2) + 480);
            const double level = 1.0 - std::pow (1.0 - sustain, 1.71);
            const long peak = firstWhere (s, 0, [] (float v) { return v >= 1.0f; });
            const long done = firstWhere (s, size_t (peak), [&] (float v) { return v <= level + e3 * (1.0 - level); });
            ASSERT_GE (done, 0) << x;
            EXPECT_NEAR (double (done - peak), seconds * rate, 3.0 + 0.006 * seconds * rate) << "decay " << x << " sustain " << sustain;
        }

        // Release from full sustain toward 0.
        EnvelopeRun env ({ { "Env1/Attack", 0 }, { "Env1/Release", float (x) }, { "Env1/Sustain", 1 } }, 0);
        env.hold (rate / 10);
        const auto s = env.release (int (seconds * rate * 1.2) + 480);
        const long done = firstWhere (s, 0, [&] (float v) { return v <= e3; });
        EXPECT_NEAR (double (done + 1), seconds * rate, 3.0 + 0.002 * seconds * rate) << "release " << x;
    }
}

TEST (VoiceAEnvelopes, SustainLevelsFollowEachLaw)
{
    for (float sustain : { 0.0f, 0.19f, 0.5f, 0.61f, 1.0f })
    {
        EnvelopeRun analog ({ { "Env1/Decay", 2 }, { "Env1/Sustain", sustain } });
        EXPECT_NEAR (analog.hold (rate).back(), 1.0 - std::pow (1.0 - sustain, 1.71), 1e-4) << "analog " << sustain;

        EnvelopeRun firmware ({ { "Env1/Decay", 2 }, { "Env1/Sustain", sustain }, { "Env1/Type", 1 } });
        EXPECT_NEAR (firmware.hold (rate).back(), sustain, 1e-4) << "firmware " << sustain;
    }
}

TEST (VoiceAEnvelopes, FirmwareStepsOnAFreeRunningTickOfAbout4Point2Ms)
{
    for (auto [sampleRate, length] : { std::pair { 48000, 202 }, { 44100, 185 }, { 96000, 403 } })
    {
        VoiceRig rig (sampleRate, { { "Env1/Type", 1 }, { "Env1/Attack", 0 }, { "Env1/Decay", 5 }, { "Env1/Sustain", 0 } });
        const int idle = sampleRate / 2 + 1; // the tick keeps running from the clear, whatever the gate
        rig.run (idle);
        rig["gate"] = 1.0f;
        const auto s = rig.run (sampleRate)[2];

        // Between ticks the output only closes in on the held step, so its
        // slope shrinks; a new step makes it grow again.
        std::vector<size_t> ticks;
        for (size_t i = size_t (sampleRate / 20); i < s.size(); ++i) // after the attack step
            if (std::fabs (s[i] - s[i - 1]) > 1.5f * std::fabs (s[i - 1] - s[i - 2]) + 1e-7f) ticks.push_back (i + size_t (idle));
        ASSERT_GT (ticks.size(), 100u) << sampleRate;
        for (size_t t : ticks) ASSERT_EQ (t % size_t (length), 0u) << sampleRate << " at " << t;
        for (size_t k = 1; k < ticks.size(); ++k) ASSERT_EQ (ticks[k] - ticks[k - 1], size_t (length)) << sampleRate;
    }
}

TEST (VoiceAEnvelopes, FirmwareAttackWaitsForTheNextTick)
{
    // Ticks fall on multiples of 202 samples from the clear; 24240 is one.
    struct Case { int triggerAt, expectedStart; };
    for (auto c : { Case { 24240, 24240 }, Case { 24241, 24442 }, Case { 24441, 24442 }, Case { 24300, 24442 } })
    {
        EnvelopeRun env ({ { "Env1/Type", 1 }, { "Env1/Attack", 0 } }, c.triggerAt);
        const auto s = env.hold (1000);
        EXPECT_EQ (c.triggerAt + firstWhere (s, 0, [] (float v) { return v > 1e-4f; }), c.expectedStart) << c.triggerAt;
        // Attack 0 (3.67 ms) is shorter than a tick: full level in one step,
        // then only the 1 ms smoothing.
        EXPECT_NEAR (s[size_t (c.expectedStart - c.triggerAt) + 48], 1.0 - std::exp (-49.0 * 1000.0 / rate), 1e-3);
    }
}

TEST (VoiceAEnvelopes, FirmwareTimesFollowTheirKnotTables)
{
    // The law counts nominal 4.199916 ms ticks; at 48 kHz a tick lasts 202 samples.
    const double stretch = tick / 0.004199916;
    const double e3 = std::exp (-3.0), lag = 0.0015; // the 1 ms smoothing trails the steps
    // Seconds from the trigger to the first sample, at or after `from`, where pred holds.
    auto seconds = [] (const Signal& s, auto pred, long from = 0) { return double (firstWhere (s, size_t (from), pred)) / rate; };
    for (double x : { 2.0, 5.0, 7.5 })
    {
        // Linear attack over Fa, one step per tick.
        const double attack = knotSeconds (firmwareAttack, x) * stretch;
        {
            EnvelopeRun env ({ { "Env1/Type", 1 }, { "Env1/Attack", float (x) }, { "Env1/Sustain", 1 } }, 24240);
            const auto s = env.hold (int (attack * rate) + 4800);
            EXPECT_NEAR (seconds (s, [] (float v) { return v >= 0.99f; }), 0.99 * attack, tick + lag) << "attack " << x;
        }
        // Decay and release: 95 % in Fd or Fr, three ticks per time constant.
        const double fall = std::max (0.0015, 3.0 * knotSeconds (firmwareDecayRelease, x)) * stretch;
        {
            EnvelopeRun env ({ { "Env1/Type", 1 }, { "Env1/Attack", 0 }, { "Env1/Decay", float (x) }, { "Env1/Sustain", 0 } }, 24240);
            const auto s = env.hold (int (fall * rate * 1.1) + 4800);
            const long top = firstWhere (s, 0, [] (float v) { return v >= 0.9f; });
            EXPECT_NEAR (seconds (s, [&] (float v) { return v <= e3; }, top), fall + lag, tick + lag) << "decay " << x;
        }
        {
            EnvelopeRun env ({ { "Env1/Type", 1 }, { "Env1/Attack", 0 }, { "Env1/Release", float (x) }, { "Env1/Sustain", 1 } }, 24240);
            env.hold (202 * 10);
            const auto s = env.release (int (fall * rate * 1.1) + 4800);
            EXPECT_NEAR (seconds (s, [&] (float v) { return v <= e3; }), fall + lag, tick + lag) << "release " << x;
        }
    }
}

TEST (VoiceAEnvelopes, TypeCrossFadesBetweenTwoLiveLaws)
{
    auto render = [] (float type1, float type2, int switchAt = -1) {
        VoiceRig rig (rate, { { "Env1/Type", type1 }, { "Env2/Type", type2 }, { "Env1/Attack", 4 }, { "Env2/Attack", 4 } });
        rig.run (rate / 2);
        rig["gate"] = 1.0f;
        Channels out = rig.run (switchAt < 0 ? rate : switchAt);
        if (switchAt >= 0)
        {
            rig["Env1/Type"] = 1.0f;
            const auto rest = rig.run (rate - switchAt);
            for (int c = 0; c < 4; ++c) out[c].insert (out[c].end(), rest[c].begin(), rest[c].end());
        }
        return out;
    };
    const auto analog = render (0, 0), firmware = render (1, 1), half = render (0.5f, 0);
    EXPECT_GT (orvantest::peak ([&] {
                   Signal d (analog[2].size());
                   for (size_t i = 0; i < d.size(); ++i) d[i] = analog[2][i] - firmware[2][i];
                   return d;
               }()),
               0.05)
        << "the laws differ";
    for (size_t i = 0; i < analog[2].size(); ++i)
    {
        ASSERT_NEAR (half[2][i], 0.5 * (analog[2][i] + firmware[2][i]), 1e-4) << i;
        ASSERT_EQ (half[3][i], analog[3][i]) << "Env2 keeps its own Type";
    }

    // Switching mid-note glides over 20 ms between the two running curves.
    const int at = rate / 4;
    const auto switched = render (0, 0, at);
    const double pole = std::exp (-50.0 / rate);
    for (int n : { 0, 100, 480, 960, 2400, 9600 })
    {
        const double t = 1.0 - std::pow (pole, n + 1);
        EXPECT_NEAR (switched[2][size_t (at + n)], t * firmware[2][size_t (at + n)] + (1.0 - t) * analog[2][size_t (at + n)], 1e-4) << n;
    }
}

TEST (VoiceAEnvelopes, AgeSpreadsEachNotesTimesByUpTo12Percent)
{
    auto attackTimes = [] (float age) {
        VoiceRig rig (rate, { { "Master/Age", age }, { "Env1/Attack", 5 }, { "Env1/Release", 0 } });
        std::vector<long> times;
        for (int note = 0; note < 6; ++note)
        {
            rig["gate"] = 0.0f;
            rig.run (rate / 10);
            rig["gate"] = 1.0f;
            const auto s = rig.run (rate / 2)[2];
            times.push_back (firstWhere (s, 0, [] (float v) { return v >= 1.0f; }) + 1);
        }
        return times;
    };
    const double nominal = knotSeconds (analogAttack, 5.0) * rate;
    for (long t : attackTimes (0.0f)) EXPECT_NEAR (double (t), nominal, 2.0);
    const auto spread = attackTimes (1.0f);
    for (long t : spread)
    {
        EXPECT_GE (double (t), 0.88 * nominal - 2.0);
        EXPECT_LE (double (t), 1.12 * nominal + 2.0);
    }
    EXPECT_GT (*std::max_element (spread.begin(), spread.end()) - *std::min_element (spread.begin(), spread.end()), 0.01 * nominal);
}

TEST (VoiceAEnvelopes, ANewNoteChargesFromWhereTheEnvelopeIs)
{
    // Release halfway, then play again: the analog law does not restart from 0.
    EnvelopeRun env ({ { "Env1/Attack", 6 }, { "Env1/Release", 6 }, { "Env1/Sustain", 1 } }, 0);
    env.hold (rate);
    const auto released = env.release (rate / 4);
    env.rig["gate"] = 1.0f;
    const auto again = env.hold (rate / 10);
    EXPECT_GT (released.back(), 0.2f);
    EXPECT_GT (again.front(), released.back());
    for (size_t i = 1; i < again.size(); ++i) ASSERT_GE (again[i], again[i - 1]);
}

TEST (VoiceAEnvelopes, ChunksWithSettledControlsGiveTheSampleBySampleValuesToTheBit)
{
    // A voice whose controls have settled runs its envelopes a chunk at a
    // time, or holds a steady one; a voice whose Sub level keeps moving (which
    // the envelopes do not hear) steps them one sample at a time.
    struct Case
    {
        const char* name;
        std::map<std::string, float> controls;
    };
    const Case cases[] = {
        { "analog", { { "Env1/Attack", 3 }, { "Env2/Attack", 5 } } },
        { "firmware, Env2 steady while Env1 moves", { { "Env1/Type", 1 }, { "Env1/Decay", 8 }, { "Env2/Attack", 0 }, { "Env2/Decay", 0 }, { "Env2/Release", 0 } } },
        { "crossfaded laws with Age", { { "Env1/Type", 0.5f }, { "Env2/Type", 0.3f }, { "Master/Age", 1 }, { "Env2/Curve", 1 } } },
    };
    constexpr int block = 256;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        VoiceRig settled (rate, c.controls), moving (rate, c.controls);
        settled.run (rate / 2);
        moving.run (rate / 2);
        // Note on, off, and struck again while still sounding.
        for (float gate : { 1.0f, 0.0f, 1.0f })
        {
            settled["gate"] = moving["gate"] = gate;
            for (int b = 0; b < rate / block; ++b)
            {
                moving["Mixer/Sub"] = b % 2 == 0 ? 0.5f : 0.6f;
                const auto a = settled.run (block), m = moving.run (block);
                for (int e : { 2, 3 })
                    for (int i = 0; i < block; ++i)
                        ASSERT_EQ (a[size_t (e)][size_t (i)], m[size_t (e)][size_t (i)]) << "Env" << e - 1 << " gate " << gate << " sample " << b * block + i;
            }
        }
    }
}
