#pragma once
// The tape echo shared by both tape blocks: controls, tape loop, heads and
// modulation. The variants differ only in how finely the hysteresis is
// integrated, which each supplies as Variant::integrate.

#include "OrvanCpuDispatch.h"
#include "OrvanDspBlock.h"
#include "OrvanNoise.h"
#include "OrvanTapeFilters.h"
#include "OrvanTapeHysteresis.h"
#include "OrvanTapeLine.h"

namespace orvan
{
// The controls both tape blocks declare.
struct TapeEchoControls
{
    FAUSTFLOAT bpm, on, bassEq, trebleEq, wowRate, wowDepth, flutterDepth, tapeCondition, mode, repeatRate, intensity,
        echoVol, inputDrive, sync, syncDiv;

    using Row = ControlRow<TapeEchoControls>;
    static constexpr Row rows[] = {
        Row::top ("Orvandelium"),
        Row::group ("12", "Master"),
        Row::slider (&TapeEchoControls::bpm, "3", "BPM", 120.0f, 20.0f, 300.0f, 0.1f),
        Row::close(),
        Row::group ("17", "Nebula"),
        Row::check (&TapeEchoControls::on, "0", "On"),
        Row::slider (&TapeEchoControls::bassEq, "10", "Bass EQ", 0.0f, -12.0f, 12.0f, 0.1f, { "unit", "dB" }),
        Row::slider (&TapeEchoControls::trebleEq, "11", "Treble EQ", 0.0f, -12.0f, 12.0f, 0.1f, { "unit", "dB" }),
        Row::slider (&TapeEchoControls::wowRate, "12", "Wow Rate", 1.0f, 0.2f, 4.0f, 0.01f, { "unit", "Hz" }),
        Row::slider (&TapeEchoControls::wowDepth, "13", "Wow Depth", 0.3f, 0.0f, 1.0f, 0.01f),
        Row::slider (&TapeEchoControls::flutterDepth, "14", "Flutter Depth", 0.15f, 0.0f, 1.0f, 0.01f),
        Row::slider (&TapeEchoControls::tapeCondition, "15", "Tape Condition", 0.5f, 0.0f, 1.0f, 0.01f),
        Row::menu (&TapeEchoControls::mode, "1", "Mode", 10.0f, 11.0f, nebulaModeMenu),
        Row::slider (&TapeEchoControls::repeatRate, "2", "Repeat Rate", 375.0f, 50.0f, 1500.0f, 1.0f, { "unit", "ms" }),
        Row::slider (&TapeEchoControls::intensity, "3", "Intensity", 0.4f, 0.0f, 1.2f, 0.01f),
        Row::slider (&TapeEchoControls::echoVol, "4", "Echo Vol", 0.7f, 0.0f, 1.5f, 0.01f),
        Row::slider (&TapeEchoControls::inputDrive, "7", "Input Drive", 0.3f, 0.0f, 1.0f, 0.01f),
        Row::check (&TapeEchoControls::sync, "8", "Sync"),
        Row::menu (&TapeEchoControls::syncDiv, "9", "Sync Div", 6.0f, 14.0f,
                   "menu{'1/1':0;'1/2.':1;'1/2':2;'1/4.':3;'1/2T':4;'1/4':5;'1/8.':6;'1/4T':7;'1/8':8;'1/16.':9;'1/8T':10;'1/16':11;'1/16T':12;'1/32':13;'1/32T':14}"),
        Row::close(),
        Row::close(),
    };
};

template <typename Variant>
class TapeEchoBlock : public DspBlock<Variant, TapeEchoControls>
{
public:
    static constexpr unsigned libraries = analyzersLib | basicsLib | delaysLib | filtersLib | mathsLib | noisesLib | platformLib | signalsLib;

    int getNumInputs() override { return 2; }
    int getNumOutputs() override { return 3; }

    static void classInit (int) { tape::LangevinTable::get(); }

    void instanceConstants (int rate) override
    {
        fs = clampSampleRate (rate);
        repeatPole = std::exp (-2.857143 / fs);
        // 44.1/fs, held at 1 below 44.1 Hz where the smoother's pole would leave the unit circle.
        smoothGain = orvan::controlSmoothingGain (fs);
        smoothPole = 1.0f - smoothGain;
        invFs = 1.0f / fs;
        flutterCoef = 2.0f * std::sin (float (M_PI) * 10.0f / fs);
        piOverFs = M_PI / fs;
        cutoffLimit = orvan::cornerLimit (fs);
        // Fixed corners are held below 0.45 fs like the moving ones: past Nyquist
        // (the treble corner below 12 kHz rates) a bilinear section turns unstable.
        auto fixedCorner = [this] (double hz) { return tape::bilinearK (piOverFs, std::min (hz, double (cutoffLimit))); };
        bassCoefs = tape::ButterworthThirdCoefs<Double2>::at (fixedCorner (120.0));
        trebleCoefs = tape::ButterworthThirdCoefs<Double2>::at (fixedCorner (6000.0));
        highPass100Coefs = tape::FirstOrderCoefs<Double2>::at (fixedCorner (100.0));
        highPass129Coefs = tape::FirstOrderCoefs<Double2>::at (fixedCorner (129.0));
        lineLength = int (4.6f * fs);
        maxDelay = lineLength - 4;
        samplesPerMs = 0.001 * fs;
    }

    void instanceClear() override
    {
        smoothed = {};
        glide = 0.0;
        noiseGen = Lcg();
        flutterBp = flutterLp = wowPhase = 0.0f;
        cornerA = cornerB = MovingCorner();
        feedbackGain = FeedbackLaw();
        bass = treble = {};
        magnet = tape::TapeHysteresis::State::rest();
        hPrev = ePrev = echoPrev = Double2 {};
        highPass100 = highPass129 = {};
        lowPassA = lowPassB = tapeLowPass = {};
        writePos = 0;
        line.clear();
    }

    void compute (int count, FAUSTFLOAT** inputs, FAUSTFLOAT** outputs) override
    {
        orvan::cpu::ExactWide::run (*this, count, inputs, outputs);
    }

protected:
    friend struct orvan::cpu::ExactWide;

    ORVAN_ALWAYS_INLINE void process (int count, FAUSTFLOAT** inputs, FAUSTFLOAT** outputs)
    {
        if (count < 1)
            return;
        BlockValues b = blockValues();
        b.steady = steadyFor (b);
        for (int pos = 0; pos < count; pos += kChunk)
        {
            const int n = std::min (kChunk, count - pos);
            runChunk (inputs[0] + pos, inputs[1] + pos, outputs[0] + pos, outputs[1] + pos, outputs[2] + pos, n, b);
            writePos = (writePos + n) & Line::mask;
        }
    }

    using Double2 = tape::Double2;
    using Float4 = tape::Float4;
    using Line = tape::StereoTapeLine<20>; // 4.6 s at 192 kHz needs 883200 frames
    static constexpr int kChunk = 32;

    // Values held for a whole compute call.
    struct BlockValues
    {
        float wowRate, wowDepth, flutterDepth, drive, intensity, echoVol, on;
        double glideTarget; // repeat time minus its 375 ms resting point
        double bassGain, trebleGain;
        tape::FirstOrderCoefs<tape::Double2> tapeLowPass;
        bool heads[3];
        float invHeadCount;
        bool steady; // the smoothers and the glide hold for the call
    };

    BlockValues blockValues() const
    {
        static constexpr float beats[15] = { 4.0f, 3.0f, 2.0f, 1.5f, 4.0f / 3.0f, 1.0f, 0.75f, 2.0f / 3.0f,
                                             0.5f, 0.375f, 1.0f / 3.0f, 0.25f, 1.0f / 6.0f, 0.125f, 1.0f / 12.0f };
        // Heads H1, H2, H3 heard per menu item; the reverb flag is the spring's business.
        static constexpr bool modeHeads[12][3] = { { 1, 0, 0 }, { 0, 1, 0 }, { 0, 0, 1 }, { 0, 1, 1 }, { 1, 0, 0 }, { 0, 1, 0 },
                                                   { 0, 0, 1 }, { 1, 1, 0 }, { 0, 1, 1 }, { 1, 0, 1 }, { 1, 1, 1 }, { 0, 0, 0 } };
        const TapeEchoControls& c = *this;
        BlockValues b;
        b.steady = false;
        b.wowRate = clampTo (c.wowRate, 0.2f, 4.0f);
        b.wowDepth = clampTo (c.wowDepth, 0.0f, 1.0f);
        b.flutterDepth = clampTo (c.flutterDepth, 0.0f, 1.0f);
        b.drive = clampTo (c.inputDrive, 0.0f, 1.0f);
        b.intensity = clampTo (c.intensity, 0.0f, 1.2f);
        b.echoVol = clampTo (c.echoVol, 0.0f, 1.5f);
        b.on = clampTo (c.on, 0.0f, 1.0f);

        float repeat = clampTo (c.repeatRate, 50.0f, 1500.0f);
        if (clampTo (c.sync, 0.0f, 1.0f) > 0.5f)
            repeat = 60000.0f / clampTo (c.bpm, 20.0f, 300.0f) * beats[int (clampTo (c.syncDiv, 0.0f, 14.0f))];
        b.glideTarget = double (clampTo (repeat, 50.0f, 1500.0f)) - 375.0;

        b.bassGain = std::pow (10.0, clampTo (c.bassEq, -12.0f, 12.0f) / 20.0);
        b.trebleGain = std::pow (10.0, clampTo (c.trebleEq, -12.0f, 12.0f) / 20.0);
        const float wear = std::min (cutoffLimit, 22000.0f - 17000.0f * clampTo (c.tapeCondition, 0.0f, 1.0f));
        b.tapeLowPass = tape::FirstOrderCoefs<Double2>::at (tape::bilinearK (piOverFs, wear));

        const int m = int (std::floor (clampTo (c.mode, 0.0f, 11.0f) + 0.5f));
        int heard = 0;
        for (int k = 0; k < 3; ++k)
            heard += (b.heads[k] = modeHeads[m][k]);
        b.invHeadCount = 1.0f / float (std::max (heard, 1));
        return b;
    }

    // What both channels share in one sample.
    struct Transport
    {
        tape::HeadRead heads[3];
        tape::FirstOrderCoefs<Double2> lowPassA, lowPassB;
        float hiss, drive, level, feedback, echoVol, gate;
    };

    // One sample of the transport: smoothed controls, repeat glide, wow and
    // flutter, the head reads, hiss and the tone corners.
    [[gnu::always_inline]] void advance (Transport& t, const BlockValues& b)
    {
        if (! b.steady)
            advanceControls (t, b);
        advanceMotion (t);
    }

    // Whether every control smoother and the repeat glide sit at their fixed
    // points for these targets: then a call's controls hold and
    // advanceControls gives every sample the same values.
    bool steadyFor (const BlockValues& b) const
    {
        auto still = [this] (float s, float v) { return smoothPole * s + smoothGain * v == s; };
        return still (smoothed.wowRate, b.wowRate) && still (smoothed.wowDepth, b.wowDepth)
            && still (smoothed.flutterDepth, b.flutterDepth) && still (smoothed.drive, b.drive)
            && still (smoothed.intensity, b.intensity) && still (smoothed.echoVol, b.echoVol) && still (smoothed.on, b.on)
            && repeatPole * glide + (1.0 - repeatPole) * b.glideTarget == glide;
    }

    // The smoothed controls, the repeat glide and what follows from them alone.
    [[gnu::always_inline]] void advanceControls (Transport& t, const BlockValues& b)
    {
        auto smooth = [this] (float& s, float v) __attribute__ ((always_inline)) { s = smoothPole * s + smoothGain * v; return s; };
        smooth (smoothed.wowRate, b.wowRate);
        smooth (smoothed.wowDepth, b.wowDepth);
        smooth (smoothed.flutterDepth, b.flutterDepth);
        const float driveS = smooth (smoothed.drive, b.drive);
        const float intensityS = smooth (smoothed.intensity, b.intensity);
        t.echoVol = smooth (smoothed.echoVol, b.echoVol);
        t.gate = smooth (smoothed.on, b.on);
        glide = repeatPole * glide + (1.0 - repeatPole) * b.glideTarget;
        const double repeatMs = glide + 375.0;

        t.drive = 1.0f + 19.0f * driveS * driveS;
        t.level = 0.000447619f / (t.drive * (1.0f + 0.0312f * t.drive));
        const float tone = clampTo (103.27f / std::max (float (repeatMs), 1.0f), 1.0f, 2.0f) * (1.0f - 0.5f * driveS);
        t.lowPassA = cornerA.at (std::min (4707.05859f * tone, cutoffLimit), piOverFs);
        t.lowPassB = cornerB.at (std::min (11805.8828f * tone, cutoffLimit), piOverFs);
        t.feedback = feedbackGain.at (intensityS);
    }

    // Noise, flutter, wow and the head reads they move, every sample.
    [[gnu::always_inline]] void advanceMotion (Transport& t)
    {
        const double repeatMs = glide + 375.0;
        const float noise = float (noiseGen.step());
        flutterBp += flutterCoef * (noise * lcg::unitScale - (2.0f / 3.0f) * flutterBp - flutterLp);
        flutterLp += flutterCoef * flutterBp;
        const float flutter = 0.0128f * smoothed.flutterDepth * flutterBp;

        const float q = wowPhase;
        wowPhase += smoothed.wowRate * invFs;
        wowPhase -= float (int (wowPhase)); // the phase is >= 0, so this is frac()
        const float wow = (4.0f * std::fabs (q - 0.5f) - 1.0f) * 0.006f * smoothed.wowDepth;

        const double toSamples = samplesPerMs * (1.0 + double (wow + flutter));
        auto head = [&] (double spacing) __attribute__ ((always_inline)) { return clampTo ((spacing * repeatMs - 0.09) * toSamples, 1.0, maxDelay); };
        tape::HeadRead::at (head (1.0), head (1.9742), head (2.9416), lineLength, t.heads);
        t.hiss = noise * 7.4505804e-13f;
    }

    // Both channels side by side: record equaliser, magnetisation, playback
    // filters, saturating write and the heads.
    //
    // The magnetisation is one serial chain through all samples and sets the
    // pace; everything else hangs off it. When every head reads at least one
    // sample back, the previous sample's write, this sample's head reads and
    // the next sample's transport and equaliser do not wait for this sample's
    // magnetisation, so they are issued between its slope evaluations, where
    // the processor runs them while the chain waits. Either order gives the
    // same samples.
    [[gnu::always_inline]] void runChunk (const float* inL, const float* inR, float* outL, float* outR, float* gate, int n, const BlockValues& b)
    {
        const auto& table = tape::LangevinTable::get();
        Transport transport[2]; // this sample's and the next one's
        if (b.steady)
        {
            advanceControls (transport[0], b);
            transport[1] = transport[0];
        }
        bool writePending = false;
        Double2 pendingM {};
        Double2 e = ePrev, h {}, hMid {};

        // Transport and record equaliser of sample i; the midpoint field also takes e of sample i - 1.
        auto prepare = [&] (int i) __attribute__ ((always_inline)) {
            Transport& t = transport[i & 1];
            advance (t, b);
            const Double2 rec = Double2 { inL[i], inR[i] } + t.feedback * echoPrev + t.hiss;
            const Double2 before = e;
            e = treble.highShelf (bass.lowShelf (rec, bassCoefs, b.bassGain), trebleCoefs, b.trebleGain);
            h = (2520.0 * t.drive) * e;
            hMid = (1260.0 * t.drive) * (e + before);
        };
        auto writePrevious = [&] (int i) __attribute__ ((always_inline)) {
            if (writePending)
                record (pendingM, transport[(i - 1) & 1], i - 1, b);
            writePending = false;
        };
        auto readHeads = [&] (int i) __attribute__ ((always_inline)) {
            const Transport& t = transport[i & 1];
            const int w = (writePos + i) & Line::mask;
            Float4 heard = _mm_setzero_ps();
            for (int k = 0; k < 3; ++k)
                if (b.heads[k])
                    heard += line.read (w, t.heads[k]);
            echoPrev = Line::fold (heard) * double (b.invHeadCount);
            const Double2 out = echoPrev * double (t.echoVol);
            outL[i] = float (out[0]);
            outR[i] = float (out[1]);
            gate[i] = t.gate;
        };

        prepare (0);
        for (int i = 0; i < n; ++i)
        {
            const Double2 hNow = h, hMidNow = hMid, eNow = e;
            const bool alongside = transport[i & 1].heads[0].offset >= 1;
            int step = 0;
            auto nextStep = [&] () __attribute__ ((always_inline)) {
                switch (step++)
                {
                    case 0: writePrevious (i); break;
                    case 1: readHeads (i); break;
                    case 2: if (i + 1 < n) prepare (i + 1); break;
                    default: break;
                }
            };
            magnet = Variant::integrate (magnet, hPrev, hMidNow, hNow, table, [&] () __attribute__ ((always_inline)) { if (alongside) nextStep(); });
            hPrev = hNow;
            ePrev = eNow;

            if (alongside)
            {
                while (step < 3)
                    nextStep();
                writePending = true;
                pendingM = magnet.m;
            }
            else
            {
                // A head reads the sample just written: write first, then read.
                writePrevious (i);
                record (magnet.m, transport[i & 1], i, b);
                readHeads (i);
                if (i + 1 < n)
                    prepare (i + 1);
            }
        }
        writePrevious (n);
    }

    // Playback level and filters of sample i's magnetisation, written to tape through the saturation.
    [[gnu::always_inline]] void record (Double2 m, const Transport& t, int i, const BlockValues& b)
    {
        Double2 y = m * double (t.level);
        y = highPass100.run (highPass100Coefs, y);
        y = highPass129.run (highPass129Coefs, y);
        y = lowPassA.run (t.lowPassA, y);
        y = lowPassB.run (t.lowPassB, y);
        y = tapeLowPass.run (b.tapeLowPass, y);
        line.write ((writePos + i) & Line::mask, tape::saturate (y));
    }

    // A first-order corner that moves per sample: the tangent is redone only when it moved.
    struct MovingCorner
    {
        float hz = -1.0f;
        tape::FirstOrderCoefs<tape::Double2> coefs;

        const tape::FirstOrderCoefs<tape::Double2>& at (float f, double piOverFs)
        {
            if (f != hz)
            {
                hz = f;
                coefs = tape::FirstOrderCoefs<tape::Double2>::at (tape::bilinearK (piOverFs, f));
            }
            return coefs;
        }
    };

    // (2 I)^1.2 up to unity at I = 0.5, then a gentle rise to 1.602 at 1.2; redone only when I moved.
    struct FeedbackLaw
    {
        float intensity = -1.0f, gain = 0.0f;

        float at (float i)
        {
            if (i != intensity)
            {
                intensity = i;
                gain = i < 0.5f ? std::pow (2.0f * i, 1.2f) : 1.0f + 0.86f * (i - 0.5f);
            }
            return gain;
        }
    };

    struct Smoothed
    {
        float wowRate, wowDepth, flutterDepth, drive, intensity, echoVol, on;
    };

    float fs = 1.0f, smoothGain = 0.0f, smoothPole = 1.0f, invFs = 1.0f, flutterCoef = 0.0f, cutoffLimit = 0.45f;
    // The repeat glide and the head positions run in double: in float the glide
    // (pole 6e-5 from 1) stalls up to a millisecond short of its target.
    double repeatPole = 0.0, maxDelay = 1.0, samplesPerMs = 0.001;
    double piOverFs = 0.0;
    int lineLength = 4;
    tape::ButterworthThirdCoefs<Double2> bassCoefs, trebleCoefs;
    tape::FirstOrderCoefs<Double2> highPass100Coefs, highPass129Coefs;

    // Transport: smoothers, repeat glide, noise, flutter and wow.
    Smoothed smoothed {};
    double glide = 0.0;
    Lcg noiseGen;
    float flutterBp = 0.0f, flutterLp = 0.0f, wowPhase = 0.0f;
    MovingCorner cornerA, cornerB;
    FeedbackLaw feedbackGain;

    // Tape path, both channels per value.
    tape::ButterworthThirdPair<Double2> bass, treble;
    tape::TapeHysteresis::State magnet {};
    Double2 hPrev {}, ePrev {};
    tape::FirstOrderHighPass<Double2> highPass100, highPass129;
    tape::FirstOrderLowPass<Double2> lowPassA, lowPassB, tapeLowPass;
    Double2 echoPrev {};
    int writePos = 0;
    Line line;
};
} // namespace orvan
