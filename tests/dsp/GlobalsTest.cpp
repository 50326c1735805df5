// The shared LFOs: rate and tempo division, onset delay and its restarts,
// wave shapes, the vibrato LFO, and independence from how a run is split.

#include "OrvanGlobalsDSP.h"
#include "CpuPathTest.h"
#include "DspTestUtil.h"

#include <gtest/gtest.h>
#include <xmmintrin.h>

#include <set>

using namespace orvantest;

namespace
{
constexpr int sr = 48000;
constexpr double twoPi = 6.283185307179586;

enum Wave { sineWave = 0, sawWave = 1, squareWave = 2, randomWave = 3 };

struct LfoSettings
{
    float rate = 1.0f;
    int wave = sineWave;
    float delay = 0.0f;
    bool sync = false;
    bool keyTrig = false;
    float bpm = 120.0f;
    float modRate = 5.7f;
};

// One globals block driven the way the processor drives it: note-ons bump the
// count, key presses and releases change the held-key number between runs.
struct Rig
{
    OrvanGlobalsDSP block;
    ZoneFinder z;
    Signal lfo, vibrato;
    int count = 0, held = 0;

    explicit Rig (const LfoSettings& s = {})
    {
        _mm_setcsr (_mm_getcsr() | 0x8040);
        block.init (sr);
        z = zonesOf (block);
        z["LFO/Rate"] = s.rate;
        z["LFO/Wave"] = float (s.wave);
        z["LFO/Delay"] = s.delay;
        z["LFO/Sync"] = s.sync ? 1.0f : 0.0f;
        z["LFO/Key Trig"] = s.keyTrig ? 1.0f : 0.0f;
        z["Master/BPM"] = s.bpm;
        z["Perform/Mod Rate"] = s.modRate;
    }

    void press() { z["Host/Note On Count"] = float (++count); z["Host/Keys Held"] = float (++held); }
    void releaseAll() { held = 0; z["Host/Keys Held"] = 0.0f; }

    // Renders n more samples in calls of `chunk`; returns the index of the first.
    size_t run (int n, int chunk = 256)
    {
        auto out = render (block, n, {}, chunk);
        const size_t at = lfo.size();
        lfo.insert (lfo.end(), out[0].begin(), out[0].end());
        vibrato.insert (vibrato.end(), out[1].begin(), out[1].end());
        return at;
    }
    size_t runSeconds (double s) { return run (int (std::lround (s * sr))); }
};

int samples (double seconds) { return int (std::lround (seconds * sr)); }

// Times (in samples, interpolated) at which s rises through zero, from `from` on.
std::vector<double> risingZeros (const Signal& s, size_t from = 1)
{
    std::vector<double> t;
    for (size_t i = std::max<size_t> (from, 1); i < s.size(); ++i)
        if (s[i - 1] <= 0.0f && s[i] > 0.0f)
            t.push_back (double (i - 1) + s[i - 1] / double (s[i - 1] - s[i]));
    return t;
}

double frequencyOf (const Signal& s, size_t from)
{
    auto t = risingZeros (s, from);
    if (t.size() < 3) return 0.0;
    return double (t.size() - 1) * sr / (t.back() - t.front());
}

struct Path
{
    std::string path;
    bool hidden;
    bool operator== (const Path& o) const { return path == o.path && hidden == o.hidden; }
};

// Builds host paths the way the parameter registry does and notes hidden controls.
struct PathRecorder : public UI
{
    std::vector<std::string> boxes;
    std::set<float*> hiddenZones;
    std::vector<Path> paths;

    void add (const char* label, float* zone)
    {
        std::string p = "/";
        for (auto& b : boxes) p += b + "/";
        p += label;
        for (auto& ch : p)
            if (std::string (" #*,?[]{}()").find (ch) != std::string::npos) ch = '_';
        paths.push_back ({ p, hiddenZones.count (zone) > 0 });
    }
    void openTabBox (const char* l) override { boxes.push_back (l); }
    void openHorizontalBox (const char* l) override { boxes.push_back (l); }
    void openVerticalBox (const char* l) override { boxes.push_back (l); }
    void closeBox() override { boxes.pop_back(); }
    void declare (float* zone, const char* key, const char*) override
    {
        if (std::string (key) == "hidden") hiddenZones.insert (zone);
    }
    void addButton (const char* l, float* z) override { add (l, z); }
    void addCheckButton (const char* l, float* z) override { add (l, z); }
    void addVerticalSlider (const char* l, float* z, float, float, float, float) override { add (l, z); }
    void addHorizontalSlider (const char* l, float* z, float, float, float, float) override { add (l, z); }
    void addNumEntry (const char* l, float* z, float, float, float, float) override { add (l, z); }
    void addHorizontalBargraph (const char*, float*, float, float) override {}
    void addVerticalBargraph (const char*, float*, float, float) override {}
    void addSoundfile (const char*, const char*, Soundfile**) override {}
};
} // namespace

TEST (Globals, FreeRunningRateFollowsTheRateControl)
{
    const struct { float rate; double hz; } cases[] = {
        { 1.0f, 1.0 }, { 7.3f, 7.3 }, { 20.0f, 20.0 }, { 45.0f, 20.0 }, // above the range: clamped
    };
    for (auto c : cases)
    {
        LfoSettings s;
        s.rate = c.rate;
        s.wave = squareWave;
        Rig rig (s);
        rig.runSeconds (12.0);
        // The slow rate drift (at most 0.3 %) and single-precision phase steps move it a little.
        EXPECT_NEAR (frequencyOf (rig.lfo, samples (0.5)), c.hz, c.hz * 0.01) << "Rate " << c.rate;
    }
}

TEST (Globals, SyncedRateIsATempoDivisionChosenByRate)
{
    const struct { float bpm, rate; double hz; } cases[] = {
        { 120.0f, 1.0f, 2.0 },   // one beat
        { 120.0f, 0.05f, 0.25 }, // slowest Rate: eight beats
        { 120.0f, 20.0f, 8.0 },  // fastest Rate: a quarter beat
        { 90.0f, 2.0f, 2.0 },    // three quarters of a beat
        { 60.0f, 0.3f, 0.5 },    // two beats
        { 500.0f, 1.0f, 5.0 },   // tempo clamped to 300
    };
    for (auto c : cases)
    {
        LfoSettings s;
        s.rate = c.rate;
        s.bpm = c.bpm;
        s.sync = true;
        s.wave = squareWave;
        Rig rig (s);
        rig.runSeconds (std::max (12.0, 6.0 / c.hz));
        EXPECT_NEAR (frequencyOf (rig.lfo, 1), c.hz, c.hz * 0.01) << "BPM " << c.bpm << " Rate " << c.rate;
    }
}

TEST (Globals, OnsetDelayIsSilenceThenALinearFade)
{
    const struct { float delay; double fade; } cases[] = {
        { 0.0f, 0.0 }, { 0.1f, 0.0 }, { 0.2f, 0.264 }, { 0.3f, 0.529 }, { 0.5f, 0.793 }, { 1.0f, 1.084 }, { 3.0f, 1.084 },
    };
    for (auto c : cases)
    {
        SCOPED_TRACE (testing::Message() << "Delay " << c.delay);
        // A very slow square keeps the wave at +1, so the output is the fade itself.
        LfoSettings s;
        s.rate = 0.05f;
        s.wave = squareWave;
        s.delay = c.delay;
        Rig rig (s);
        rig.runSeconds (0.1);
        rig.press();
        const size_t note = rig.runSeconds (c.delay + c.fade + 0.1);

        size_t start = note, full = note;
        while (start < rig.lfo.size() && rig.lfo[start] <= 0.0f) ++start;
        while (full < rig.lfo.size() && rig.lfo[full] < 0.9999f) ++full;
        ASSERT_LT (full, rig.lfo.size());
        for (size_t i = note; i < start; ++i) ASSERT_EQ (rig.lfo[i], 0.0f);

        // The delay clock is a single-precision sum, good to well under 1 %.
        const double silent = double (start - note) / sr, rise = double (full - start) / sr;
        EXPECT_NEAR (silent, c.delay, 0.01 * c.delay + 1.0 / sr);
        if (c.fade == 0.0)
            EXPECT_LE (full - start, size_t (1)) << "a hard switch";
        else
        {
            EXPECT_NEAR (rise, c.fade, 0.01 * c.fade);
            for (double f : { 0.25, 0.5, 0.75 })
                EXPECT_NEAR (rig.lfo[start + size_t (f * double (full - start))], f, 0.005) << "not linear";
        }
        EXPECT_NEAR (rig.lfo.back(), 1.0f, 1e-4);
    }
}

TEST (Globals, DelayRestartsAfterAFullReleaseOrWithKeyTrigOnEveryNote)
{
    for (bool keyTrig : { false, true })
    {
        SCOPED_TRACE (keyTrig ? "Key Trig on" : "Key Trig off");
        LfoSettings s;
        s.rate = 0.05f;
        s.wave = squareWave;
        s.delay = 0.1f; // a hard switch after 0.1 s
        s.keyTrig = keyTrig;
        Rig rig (s);
        rig.runSeconds (0.05);

        rig.press();
        size_t at = rig.runSeconds (0.3);
        EXPECT_EQ (rig.lfo[at + samples (0.05)], 0.0f) << "first note";
        EXPECT_NEAR (rig.lfo[at + samples (0.2)], 1.0f, 1e-4);

        rig.press(); // added to the held note
        at = rig.runSeconds (0.3);
        if (keyTrig)
            EXPECT_EQ (rig.lfo[at + samples (0.05)], 0.0f) << "added note restarts";
        else
            EXPECT_NEAR (rig.lfo[at + samples (0.05)], 1.0f, 1e-4) << "added note keeps running";

        rig.releaseAll();
        rig.runSeconds (0.05);
        rig.press();
        at = rig.runSeconds (0.3);
        EXPECT_EQ (rig.lfo[at + samples (0.05)], 0.0f) << "note after release";
        EXPECT_NEAR (rig.lfo[at + samples (0.2)], 1.0f, 1e-4);
    }
}

TEST (Globals, KeyTrigStartsTheCycleAtEveryNote)
{
    // Two runs whose notes come at different points of the LFO cycle.
    auto afterNote = [] (bool keyTrig, double preRoll)
    {
        LfoSettings s;
        s.keyTrig = keyTrig;
        Rig rig (s);
        rig.runSeconds (preRoll);
        rig.press();
        const size_t note = rig.runSeconds (0.5);
        return Signal (rig.lfo.begin() + long (note), rig.lfo.end());
    };
    for (bool keyTrig : { false, true })
    {
        auto a = afterNote (keyTrig, 0.3), b = afterNote (keyTrig, 0.7);
        double maxDiff = 0;
        for (size_t i = 0; i < a.size(); ++i) maxDiff = std::max (maxDiff, (double) std::fabs (a[i] - b[i]));
        if (keyTrig)
        {
            EXPECT_FLOAT_EQ (a[0], -0.22f); // the blended sine at phase 0
            EXPECT_LT (maxDiff, 0.01);      // only the slow rate drift differs
        }
        else
            EXPECT_GT (maxDiff, 0.5);
    }
}

TEST (Globals, SineIsBlendedWithATwentyTwoPercentTriangle)
{
    // A saw run alongside gives the phase; the saw's 0.4 ms smoothing costs < 0.003 at 1 Hz.
    LfoSettings s;
    s.sync = true;
    s.bpm = 60.0f;
    Rig sineRig (s);
    s.wave = sawWave;
    Rig sawRig (s);
    sineRig.runSeconds (3.0);
    sawRig.runSeconds (3.0);

    size_t checked = 0, lastFall = 0;
    for (size_t i = 1; i < sawRig.lfo.size(); ++i)
    {
        if (sawRig.lfo[i] < sawRig.lfo[i - 1]) lastFall = i;
        if (i < lastFall + samples (0.005) || sawRig.lfo[i] > 0.98f) continue; // the smoothed wrap
        const double phase = (sawRig.lfo[i] + 1.0) * 0.5;
        const double expected = 0.22 * (1.0 - 4.0 * std::fabs (phase - 0.5)) + 0.78 * std::sin (twoPi * phase);
        ASSERT_NEAR (sineRig.lfo[i], expected, 0.006) << "phase " << phase;
        ++checked;
    }
    EXPECT_GT (checked, size_t (samples (2.5)));
}

TEST (Globals, RandomWaveHoldsOneValuePerCycleAndChangesAtTheWrap)
{
    LfoSettings s;
    s.sync = true;
    s.rate = 20.0f; // a quarter beat at 120 BPM: 8 Hz
    s.wave = randomWave;
    Rig randomRig (s);
    s.wave = squareWave;
    Rig squareRig (s);
    randomRig.runSeconds (10.0);
    squareRig.runSeconds (10.0);

    // The square rises at every wrap; both waves share the same smoothing lag.
    const auto wraps = risingZeros (squareRig.lfo);
    ASSERT_GT (wraps.size(), size_t (70));
    EXPECT_EQ (peak (randomRig.lfo, 0, size_t (wraps.front()) - 48), 0.0) << "no value before the first wrap";

    std::vector<float> held;
    for (size_t k = 0; k + 1 < wraps.size(); ++k)
    {
        const size_t from = size_t (wraps[k]) + samples (0.008), to = size_t (wraps[k + 1]) - samples (0.001);
        const float first = randomRig.lfo[from], last = randomRig.lfo[to];
        float lo = first, hi = first;
        for (size_t i = from; i <= to; ++i)
        {
            lo = std::min (lo, randomRig.lfo[i]);
            hi = std::max (hi, randomRig.lfo[i]);
        }
        // Within a cycle only the very slow decay toward 0.
        ASSERT_LE (hi - lo, 1e-3f * std::fabs (first) + 1e-6f) << "cycle " << k;
        ASSERT_LE (std::fabs (last), std::fabs (first));
        ASSERT_LE (std::fabs (first), 1.0f);
        held.push_back (first);
    }
    int changes = 0;
    double mean = 0, var = 0;
    for (size_t k = 0; k < held.size(); ++k)
    {
        if (k > 0 && std::fabs (held[k] - held[k - 1]) > 1e-3f) ++changes;
        mean += held[k] / double (held.size());
    }
    for (float v : held) var += (v - mean) * (v - mean) / double (held.size());
    EXPECT_GE (changes, int (held.size()) - 3);
    EXPECT_GT (std::sqrt (var), 0.3); // spread over -1..1
}

TEST (Globals, VibratoLfoRunsAtModRateFromZeroAndIgnoresNotes)
{
    const struct { float modRate; double hz; } cases[] = {
        { 5.7f, 5.7 }, { 2.0f, 2.0 }, { 10.0f, 10.0 }, { 0.5f, 2.0 }, { 25.0f, 10.0 },
    };
    for (auto c : cases)
    {
        LfoSettings s;
        s.modRate = c.modRate;
        Rig rig (s);
        rig.runSeconds (8.0);
        EXPECT_EQ (rig.vibrato[0], 0.0f);
        EXPECT_NEAR (frequencyOf (rig.vibrato, samples (0.5)), c.hz, c.hz * 2e-3) << "Mod Rate " << c.modRate;
        EXPECT_NEAR (peak (rig.vibrato), 1.0, 1e-3);
    }

    LfoSettings s;
    s.keyTrig = true;
    Rig quiet (s), played (s);
    quiet.runSeconds (1.0);
    for (int i = 0; i < 5; ++i)
    {
        played.press();
        played.runSeconds (0.2);
    }
    EXPECT_EQ (quiet.vibrato, played.vibrato);
}

// While every voice sleeps the processor only advances the block; a voice
// that wakes must hear both LFOs where rendering all along would have put
// them. Up to the drift's second held value (3.3 s in) the two stay within
// float accuracy of each other.
TEST (Globals, AdvancingUnheardLeavesTheLfosWhereRenderingWould)
{
    struct Case
    {
        LfoSettings s;
        int wave; // set after the advance
        int call; // samples per advance call
    };
    auto with = [] (float rate, int wave, bool sync, float modRate) {
        LfoSettings s;
        s.rate = rate;
        s.wave = wave;
        s.sync = sync;
        s.modRate = modRate;
        return s;
    };
    const Case cases[] = {
        { with (1.0f, sineWave, false, 5.7f), sineWave, 256 },   { with (7.3f, sineWave, false, 10.0f), sineWave, 100 },
        { with (0.05f, sineWave, false, 2.0f), sineWave, 4096 }, { with (3.0f, sineWave, true, 5.7f), sineWave, 32 },
        { with (2.0f, sineWave, false, 5.7f), sawWave, 256 },    { with (2.0f, squareWave, false, 5.7f), squareWave, 256 },
    };
    for (const auto& c : cases)
    {
        Rig rendered (c.s), advanced (c.s);
        rendered.press();
        advanced.press();
        rendered.runSeconds (0.1);
        advanced.runSeconds (0.1);
        rendered.releaseAll();
        advanced.releaseAll();
        const int unheard = samples (2.9);
        rendered.run (unheard);
        for (int done = 0; done < unheard; done += c.call)
            advanced.block.advance (std::min (c.call, unheard - done));
        for (auto* r : { &rendered, &advanced })
            r->z["LFO/Wave"] = float (c.wave);

        const size_t a = rendered.runSeconds (0.2), b = advanced.runSeconds (0.2);
        double lfoError = 0, vibratoError = 0;
        for (size_t i = 0; i < (size_t) samples (0.2); ++i)
        {
            lfoError = std::max (lfoError, (double) std::fabs (rendered.lfo[a + i] - advanced.lfo[b + i]));
            vibratoError = std::max (vibratoError, (double) std::fabs (rendered.vibrato[a + i] - advanced.vibrato[b + i]));
        }
        EXPECT_LT (lfoError, 2e-5) << "rate " << c.s.rate << " wave " << c.wave << " call " << c.call;
        EXPECT_LT (vibratoError, 2e-5) << "mod rate " << c.s.modRate;
    }
}

// The wide build of the block must give the baseline's bits: every wave, a
// moving rate, synced and delayed, key-triggered notes, calls of odd lengths.
class GlobalsPaths : public CpuPathTest
{
};

TEST_P (GlobalsPaths, GiveTheBaselinesBits)
{
    auto renderAll = [] {
        Signal all;
        for (int wave : { sineWave, sawWave, squareWave, randomWave })
            for (bool sync : { false, true })
            {
                LfoSettings s;
                s.wave = wave;
                s.sync = sync;
                s.delay = 0.3f;
                s.keyTrig = wave == sawWave;
                s.rate = 4.0f;
                Rig rig (s);
                rig.press();
                rig.run (samples (0.4), 100);
                rig.z["LFO/Rate"] = 0.7f;
                rig.press();
                rig.run (samples (0.4), 37);
                all.insert (all.end(), rig.lfo.begin(), rig.lfo.end());
                all.insert (all.end(), rig.vibrato.begin(), rig.vibrato.end());
            }
        return all;
    };
    const Signal path = renderAll();
    const bool wide = orvan::cpu::Path::wide;
    orvan::cpu::Path::wide = false;
    const Signal baseline = renderAll();
    orvan::cpu::Path::wide = wide;
    ASSERT_EQ (path.size(), baseline.size());
    for (size_t i = 0; i < path.size(); ++i)
        ASSERT_EQ (path[i], baseline[i]) << "sample " << i;
}

ORVAN_ON_EVERY_CPU_PATH (GlobalsPaths);
