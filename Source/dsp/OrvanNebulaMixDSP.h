#pragma once
// Last stage of the Nebula unit: blends the dry bus with the echo and reverb
// returns and fades the whole unit in and out with its On switch.

#include "OrvanDspBlock.h"

// The Nebula mix's controls.
struct OrvanNebulaMixControls
{
    FAUSTFLOAT on, mix;

    using Row = orvan::ControlRow<OrvanNebulaMixControls>;
    static constexpr Row rows[] = {
        Row::group ("17", "Nebula"),
        Row::check (&OrvanNebulaMixControls::on, "0", "On"),
        Row::slider (&OrvanNebulaMixControls::mix, "6", "Mix", 0.5f, 0.0f, 1.0f, 0.01f),
        Row::close(),
    };
};

class OrvanNebulaMixDSP : public orvan::DspBlock<OrvanNebulaMixDSP, OrvanNebulaMixControls>
{
    static constexpr int kChunk = 32;

public:
    static constexpr const char* className = "OrvanNebulaMixDSP";
    static constexpr const char* processName = "nebulaMix";
    static constexpr unsigned libraries = orvan::basicsLib | orvan::mathsLib | orvan::platformLib | orvan::signalsLib;

    int getNumInputs() override { return 6; }
    int getNumOutputs() override { return 2; }

    void instanceConstants (int sr) override
    {
        // Below 44.1 Hz the law would overshoot and, below 22.05 Hz, diverge:
        // there the smoothers follow their targets at once.
        smoothGain = orvan::controlSmoothingGain (orvan::clampSampleRate (sr));
    }

    void instanceClear() override
    {
        gate = 0.0f;
        mixSmooth = 0.0f;
    }

    void compute (int count, FAUSTFLOAT** inputs, FAUSTFLOAT** outputs) override
    {
        const float gateTarget = orvan::clampTo (float (on), 0.0f, 1.0f);
        const float mixTarget = orvan::clampTo (float (mix), 0.0f, 1.0f);
        const float pole = 1.0f - smoothGain;

        for (int start = 0; start < count; start += kChunk)
        {
            const int end = std::min (count, start + kChunk);
            for (int i = start; i < end; ++i)
            {
                gate = pole * gate + smoothGain * gateTarget;
                mixSmooth = pole * mixSmooth + smoothGain * mixTarget;
                // Both gains reach 1 at the middle, so a centred mix loses nothing.
                const float wet = std::min (2.0f * mixSmooth, 1.0f);
                const float dry = std::min (2.0f * (1.0f - mixSmooth), 1.0f);
                for (int ch = 0; ch < 2; ++ch)
                {
                    const float x = inputs[ch][i];
                    const float returns = inputs[ch + 2][i] + inputs[ch + 4][i];
                    outputs[ch][i] = gate * (returns * wet + x * dry) + (1.0f - gate) * x;
                }
            }
        }
    }

private:
    float smoothGain = 0.0f;

    float gate = 0.0f;
    float mixSmooth = 0.0f;
};
