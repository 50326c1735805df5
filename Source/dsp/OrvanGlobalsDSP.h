#pragma once
// The modulation every voice shares: the main LFO (tempo sync, onset delay,
// key trigger) on output 0 and the vibrato LFO on output 1.

#include "OrvanDspCommon.h"
#include "OrvanFastMath.h"

class OrvanGlobalsDSP : public dsp
{
public:
    int getNumInputs() override { return 0; }
    int getNumOutputs() override { return 2; }

    void metadata (Meta* m) override
    {
        orvan::declareBlockMetadata (m, "OrvanGlobalsDSP", "globals", orvan::basicsLib | orvan::mathsLib | orvan::platformLib | orvan::signalsLib);
    }

    int getSampleRate() override { return sampleRate; }

    void init (int sr) override { instanceInit (sr); }

    void instanceInit (int sr) override
    {
        instanceConstants (sr);
        instanceResetUserInterface();
        instanceClear();
    }

    void instanceConstants (int sr) override
    {
        sampleRate = sr;
        const float fs = orvan::clampSampleRate (sr);
        ctlGain = orvan::controlSmoothingGain (fs);
        ctlPole = 1.0f - ctlGain;
        invSR = 1.0f / fs;
        driftCos = std::cos (1.8849556f / fs);
        driftSin = std::sin (1.8849556f / fs);
        const float c = 1.0f / std::tan (0.9424778f / fs);
        driftLpFeedback = 1.0f - c;
        driftLpNorm = 1.0f / (1.0f + c);
        wavePole = std::exp (-2500.0f / fs);
        waveGain = 1.0f - wavePole;
    }

    void instanceResetUserInterface() override
    {
        bpm = 120.0f;
        rate = 1.0f;
        delay = 0.0f;
        wave = 0.0f;
        sync = 0.0f;
        keyTrig = 0.0f;
        noteOnCount = 0.0f;
        keysHeld = 0.0f;
        modRate = 5.7f;
    }

    void instanceClear() override
    {
        lastNoteOnCount = 0.0f;
        noKeys = false;
        delayTime = 0.0f;
        phase = 0.0f;
        randomValue = 0.0f;
        waveSmooth = 0.0f;
        noise = {};
        driftC = driftS = 0.0f;
        driftStarted = false;
        driftHeld = 0.0f;
        for (auto& y : driftLp) y = 0.0f;
        modPhase = 0.0f;
        rateSmooth = 0.0f;
        modRateSmooth = 0.0f;
    }

    OrvanGlobalsDSP* clone() override { return new OrvanGlobalsDSP(); }

    void buildUserInterface (UI* ui) override
    {
        ui->openVerticalBox ("Orvandelium");

        ui->declare (nullptr, "12", "");
        ui->openHorizontalBox ("Master");
        ui->declare (&bpm, "3", "");
        ui->addHorizontalSlider ("BPM", &bpm, 120.0f, 20.0f, 300.0f, 0.1f);
        ui->closeBox();

        ui->declare (nullptr, "13", "");
        ui->openHorizontalBox ("LFO");
        ui->declare (&rate, "0", "");
        ui->declare (&rate, "scale", "log");
        ui->declare (&rate, "unit", "Hz");
        ui->addHorizontalSlider ("Rate", &rate, 1.0f, 0.05f, 20.0f, 0.01f);
        ui->declare (&delay, "1", "");
        ui->declare (&delay, "unit", "s");
        ui->addHorizontalSlider ("Delay", &delay, 0.0f, 0.0f, 3.0f, 0.01f);
        ui->declare (&wave, "2", "");
        ui->declare (&wave, "style", "menu{'Sine':0;'Saw':1;'Square':2;'Random':3}");
        ui->addNumEntry ("Wave", &wave, 0.0f, 0.0f, 3.0f, 1.0f);
        ui->declare (&sync, "3", "");
        ui->addCheckButton ("Sync", &sync);
        ui->declare (&keyTrig, "4", "");
        ui->addCheckButton ("Key Trig", &keyTrig);
        ui->closeBox();

        ui->declare (nullptr, "15", "");
        ui->openHorizontalBox ("Host");
        ui->declare (&noteOnCount, "0", "");
        ui->declare (&noteOnCount, "hidden", "1");
        ui->addHorizontalSlider ("Note On Count", &noteOnCount, 0.0f, 0.0f, 1000000000.0f, 1.0f);
        ui->declare (&keysHeld, "1", "");
        ui->declare (&keysHeld, "hidden", "1");
        ui->addHorizontalSlider ("Keys Held", &keysHeld, 0.0f, 0.0f, 128.0f, 1.0f);
        ui->closeBox();

        ui->declare (nullptr, "1", "");
        ui->openHorizontalBox ("Perform");
        ui->declare (&modRate, "2", "");
        ui->declare (&modRate, "unit", "Hz");
        ui->addHorizontalSlider ("Mod Rate", &modRate, 5.7f, 2.0f, 10.0f, 0.01f);
        ui->closeBox();

        ui->closeBox();
    }

    void compute (int count, FAUSTFLOAT** /*inputs*/, FAUSTFLOAT** outputs) override
    {
        using orvan::clampTo;

        const float lfoRate = clampTo (rate, 0.05f, 20.0f);
        // Slow Rate settings pick long divisions when synced.
        const int division = clampTo (int ((1.0f - 0.1669041f * std::log (20.0f * lfoRate)) * 11.999f), 0, 11);
        const float syncHz = clampTo (bpm, 20.0f, 300.0f) * 0.016666668f / divisionBeats[division];
        const float onset = clampTo (delay, 0.0f, 3.0f);
        const float fadeTime = fadeTimeFor (onset);
        const float fadeSpan = std::max (fadeTime, 1e-6f);
        const int shape = int (clampTo (wave, 0.0f, 3.0f));
        const bool synced = clampTo (sync, 0.0f, 1.0f) > 0.5f;
        const bool retrigger = clampTo (keyTrig, 0.0f, 1.0f) > 0.5f;
        const float vibratoRate = clampTo (modRate, 2.0f, 10.0f);
        const float count0 = noteOnCount;
        const bool keysUp = keysHeld < 0.5f;

        float* lfoOut = outputs[0];
        float* modOut = outputs[1];

        for (int base = 0; base < count; base += 32)
        {
            const int n = std::min (32, count - base);
            for (int i = 0; i < n; ++i)
            {
                const bool noteOn = count0 != lastNoteOnCount;
                lastNoteOnCount = count0;

                // A note restarts the onset delay only when it follows a full release, unless Key Trig.
                const bool restart = noteOn && (retrigger || noKeys);
                noKeys = keysUp || (noKeys && ! noteOn);
                delayTime = restart ? 0.0f : std::min (60.0f, delayTime + invSR);

                const float white = noise.next();
                const float r = drift (white);

                rateSmooth = ctlPole * rateSmooth + ctlGain * lfoRate;
                const float hz = synced ? syncHz : rateSmooth;
                const float inc = clampTo (hz * invSR * (1.0f + 0.003f * r), 0.0f, 0.45f);
                bool wrapped = false;
                if (retrigger && noteOn)
                    phase = 0.0f;
                else
                {
                    phase += inc;
                    if (phase >= 1.0f)
                    {
                        phase -= 1.0f;
                        wrapped = true;
                    }
                }
                randomValue = wrapped ? white : randomValue * 0.99999988f;

                const float sine = 0.22f * (1.0f - 4.0f * std::fabs (phase - 0.5f)) + 0.78f * orvan::fast::sinTurns (phase);
                float target = sine; // the smoother follows the sine too, so a switch away from it starts without a jump
                if (shape == 1) target = 2.0f * phase - 1.0f;
                else if (shape == 2) target = phase < 0.5f ? 1.0f : -1.0f;
                else if (shape == 3) target = randomValue;
                waveSmooth = wavePole * waveSmooth + waveGain * target;
                const float lfo = shape == 0 ? sine : waveSmooth;

                const float fade = fadeTime > 0.0f ? clampTo ((delayTime - onset) / fadeSpan, 0.0f, 1.0f)
                                                   : (delayTime >= onset ? 1.0f : 0.0f);
                lfoOut[base + i] = fade * lfo;

                modRateSmooth = ctlPole * modRateSmooth + ctlGain * vibratoRate;
                modOut[base + i] = orvan::fast::sinTurns (modPhase);
                modPhase += modRateSmooth * invSR;
                modPhase -= std::floor (modPhase);
            }
        }
    }

private:
    static constexpr float divisionBeats[12] = { 0.25f, 0.333333f, 0.5f, 0.666667f, 0.75f, 1.0f,
                                                 1.333333f, 1.5f, 2.0f, 3.0f, 4.0f, 8.0f };

    // Short delays switch the LFO on hard; longer ones fade it in.
    static float fadeTimeFor (float d)
    {
        if (d < 0.135f) return 0.0f;
        if (d < 0.271f) return 0.264f;
        if (d < 0.406f) return 0.529f;
        if (d < 0.542f) return 0.793f;
        return 1.084f;
    }

    // Slow wander of the LFO rate: noise held at each cycle of a 0.3 Hz
    // quadrature oscillator, then smoothed by five 0.3 Hz low-passes.
    float drift (float white)
    {
        const float impulse = driftStarted ? 0.0f : 1.0f;
        driftStarted = true;
        const float c = driftCos * driftC - driftSin * driftS + impulse;
        const float s = driftCos * driftS + driftSin * driftC;
        const bool risingZero = driftS <= 0.0f && s > 0.0f;
        driftC = c;
        driftS = s;

        float x = risingZero ? white : driftHeld;
        float xPrev = driftHeld;
        driftHeld = x;
        for (auto& y : driftLp)
        {
            const float out = ((x + xPrev) - driftLpFeedback * y) * driftLpNorm;
            xPrev = y;
            y = out;
            x = out;
        }
        return x;
    }

    int sampleRate = 0;
    float ctlPole = 0.0f, ctlGain = 0.0f, invSR = 0.0f;
    float driftCos = 1.0f, driftSin = 0.0f;
    float driftLpFeedback = 0.0f, driftLpNorm = 0.0f;
    float wavePole = 0.0f, waveGain = 0.0f;

    float bpm = 120.0f;
    float rate = 1.0f;
    float delay = 0.0f;
    float wave = 0.0f;
    float sync = 0.0f;
    float keyTrig = 0.0f;
    float noteOnCount = 0.0f;
    float keysHeld = 0.0f;
    float modRate = 5.7f;

    float lastNoteOnCount = 0.0f;
    bool noKeys = false;
    float delayTime = 0.0f;
    float phase = 0.0f;
    float randomValue = 0.0f;
    float waveSmooth = 0.0f;
    orvan::Lcg noise;
    float driftC = 0.0f, driftS = 0.0f;
    bool driftStarted = false;
    float driftHeld = 0.0f;
    float driftLp[5] {};
    float modPhase = 0.0f;
    float rateSmooth = 0.0f;
    float modRateSmooth = 0.0f;
};
