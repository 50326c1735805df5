#pragma once
// One voice envelope, run under both of its laws at once so that the Type
// control can glide between two live curves: an RC-style analog law updated
// every sample, and a stepped firmware law updated on a shared ~4.2 ms tick.

#include <algorithm>
#include <cmath>
#include <limits>

class OrvanVoiceEnvelope
{
public:
    static constexpr float tickSeconds = 0.004199916f;
    // Three ticks: decay and release times are 95 % times.
    static constexpr float firmwareStepSeconds = 0.012599748f;

    // Natural logs of the time knots, one per integer slider position 0..10.
    static constexpr float analogDecayRelease[11] = { -6.907755f, -5.626821f, -4.233607f, -3.072613f, -2.207275f, -1.532477f,
                                                      -1.049822f, -0.572701f, -0.058689f, 0.518794f, 1.333948f };
    static constexpr float analogAttack[11] = { -6.119298f, -5.744604f, -4.482953f, -3.352407f, -2.455736f, -1.698269f,
                                                -1.130103f, -0.646264f, -0.061875f, 0.430483f, 1.026758f };
    static constexpr float firmwareDecayRelease[11] = { -7.130899f, -3.296837f, -2.828524f, -2.079442f, -1.032825f, -0.194799f,
                                                        0.336472f, 0.916291f, 1.481605f, 2.026832f, 2.595255f };
    static constexpr float firmwareAttack[11] = { -5.606619f, -3.453565f, -2.421644f, -1.745889f, -1.249198f, -0.842547f,
                                                  -0.330774f, 0.126363f, 0.534223f, 0.85918f, 1.165062f };

    // Seconds for slider value x (0..10): knots interpolated in the log domain.
    static double knotSeconds (const float (&knots)[11], float x)
    {
        x = std::min (10.0f, std::max (0.0f, x));
        const int k = std::min (9, int (x));
        const float l = knots[k] + (knots[k + 1] - knots[k]) * (x - float (k));
        return std::exp (double (l));
    }

    // 1 - exp(-z) for the small exponents of the per-sample spread; exact
    // library evaluation for the rare large ones (very low rates).
    static float oneMinusExp (float z)
    {
        if (std::fabs (z) < 0.1f)
            return z * (1.0f - z * 0.5f * (1.0f - z * (1.0f / 3.0f) * (1.0f - z * 0.25f * (1.0f - z * 0.2f * (1.0f - z * (1.0f / 6.0f))))));
        return -std::expm1 (-z);
    }

    // k(c, T) = 1 - exp(-c / (T s)), prepared per call for c / T and taken
    // per sample for the note's spread s. The spread rarely moves, so the last
    // result is kept and reused while it stays the same.
    struct Coefficient
    {
        float ratio = 0.0f, k0 = 0.0f;
        float lastSpread = std::numeric_limits<float>::quiet_NaN(), lastK = 0.0f;

        void set (double c, double t)
        {
            ratio = float (c / t);
            k0 = float (-std::expm1 (-c / t));
            lastSpread = std::numeric_limits<float>::quiet_NaN();
        }
        float at (float spreadInvMinusOne)
        {
            if (spreadInvMinusOne != lastSpread)
            {
                lastSpread = spreadInvMinusOne;
                lastK = k0 + (1.0f - k0) * oneMinusExp (ratio * spreadInvMinusOne);
            }
            return lastK;
        }
    };

    void setSampleRate (float sampleRate)
    {
        std::fill (lastControls, lastControls + 5, std::numeric_limits<float>::quiet_NaN());
        sampleSeconds = 1.0 / double (sampleRate);
        forgetSteady();
        smooth1ms = 1.0f - std::exp (-1000.0f / sampleRate);
    }

    void clear()
    {
        y = 0.0f;
        analogRising = false;
        v = 0.0f;
        vs = 0.0f;
        firmwareRising = false;
        pending = false;
        forgetSteady();
    }

    // Block-rate: derive times, levels and coefficients from the controls.
    void prepare (float attack, float decay, float sustain, float release, float curve)
    {
        // Unchanged controls give unchanged values: skip the transcendental work.
        const float controls[5] = { attack, decay, sustain, release, curve };
        if (std::equal (controls, controls + 5, lastControls)) return;
        std::copy (controls, controls + 5, lastControls);
        forgetSteady();

        const float s = std::min (1.0f, std::max (0.0f, sustain));

        const double td = std::max (0.001, 3.0 * knotSeconds (analogDecayRelease, decay));
        const double tr = std::max (0.001, 3.0 * knotSeconds (analogDecayRelease, release));
        attackTarget = 1.7f + 2.3f * std::min (1.0f, std::max (0.0f, curve));
        const double ta = std::max (0.0025, knotSeconds (analogAttack, attack));
        const double tauA = std::max (0.0008, -ta / std::log (1.0 - 1.0 / double (attackTarget)));
        analogSustain = float (1.0 - std::pow (1.0 - double (s), 1.71));
        analogDecayK.set (3.0 * sampleSeconds, td);
        analogReleaseK.set (3.0 * sampleSeconds, tr);
        analogAttackK.set (sampleSeconds, tauA);

        const double fd = std::max (0.0015, 3.0 * knotSeconds (firmwareDecayRelease, decay));
        const double fr = std::max (0.0015, 3.0 * knotSeconds (firmwareDecayRelease, release));
        firmwareAttackSeconds = float (knotSeconds (firmwareAttack, attack));
        firmwareSustain = s;
        firmwareDecayK.set (firmwareStepSeconds, fd);
        firmwareReleaseK.set (firmwareStepSeconds, fr);
    }

    // One sample. spread is the note's time factor s, spreadInvMinusOne = 1/s - 1,
    // typeS the smoothed Type (0 analog .. 1 firmware).
    [[gnu::always_inline]] float process (bool gate, bool trig, bool tick, float spread, float spreadInvMinusOne, float typeS)
    {
        forgetSteady();
        analogRising = trig || (gate && analogRising && y < 1.0f);
        if (! gate)
            y += (0.0f - y) * analogReleaseK.at (spreadInvMinusOne);
        else if (analogRising)
            y += (attackTarget - y) * analogAttackK.at (spreadInvMinusOne);
        else
            y += (analogSustain - y) * analogDecayK.at (spreadInvMinusOne);
        const float analog = std::min (1.0f, y);

        if (tick)
        {
            const bool rising = firmwareRising || trig || pending;
            pending = false;
            if (! gate)
                v *= 1.0f - firmwareReleaseK.at (spreadInvMinusOne);
            else if (rising)
                v = std::min (1.0f, v + tickSeconds / std::max (0.001f, spread * firmwareAttackSeconds));
            else
                v += (firmwareSustain - v) * firmwareDecayK.at (spreadInvMinusOne);
            firmwareRising = gate && rising && v < 1.0f;
        }
        else if (trig)
            pending = true;
        vs += (v - vs) * smooth1ms;

        return typeS * vs + (1.0f - typeS) * analog;
    }

    // process() over samples whose inputs hold: gate, spread and Type fixed, a
    // trigger at most on the first sample. The coefficients are looked up once
    // and the state kept in locals; the arithmetic per sample is process()'s,
    // so the values are the same to the bit. A caller can step it beside its
    // own recurrences so that the chains overlap.
    template <bool gate>
    class HeldRun
    {
    public:
        HeldRun (OrvanVoiceEnvelope& e, bool trig, float spread, float spreadInvMinusOne, float typeS)
            : kAttack (e.analogAttackK.at (spreadInvMinusOne)), kDecay (e.analogDecayK.at (spreadInvMinusOne)),
              kRelease (e.analogReleaseK.at (spreadInvMinusOne)),
              firmwareKeep (1.0f - e.firmwareReleaseK.at (spreadInvMinusOne)),
              kFirmwareDecay (e.firmwareDecayK.at (spreadInvMinusOne)),
              firmwareStep (tickSeconds / std::max (0.001f, spread * e.firmwareAttackSeconds)),
              typeShare (typeS), analogShare (1.0f - typeS), smooth (e.smooth1ms),
              rise (e.attackTarget), analogRest (e.analogSustain), firmwareRest (e.firmwareSustain),
              ay (e.y), fv (e.v), fvs (e.vs),
              aRising (e.analogRising), fRising (e.firmwareRising), fPending (e.pending), trigHere (trig)
        {
        }

        [[gnu::always_inline]] float step (bool tick)
        {
            aRising = trigHere || (gate && aRising && ay < 1.0f);
            if (! gate)
                ay += (0.0f - ay) * kRelease;
            else
                ay += ((aRising ? rise : analogRest) - ay) * (aRising ? kAttack : kDecay);
            const float analog = std::min (1.0f, ay);

            if (tick)
            {
                const bool rising = fRising || trigHere || fPending;
                fPending = false;
                if (! gate)
                    fv *= firmwareKeep;
                else if (rising)
                    fv = std::min (1.0f, fv + firmwareStep);
                else
                    fv += (firmwareRest - fv) * kFirmwareDecay;
                fRising = gate && rising && fv < 1.0f;
            }
            else if (trigHere)
                fPending = true;
            fvs += (fv - fvs) * smooth;
            trigHere = false;
            return typeShare * fvs + analogShare * analog;
        }

        // Hands the state back to the envelope; one found holding stays known
        // to hold while its state has not moved.
        void finish (OrvanVoiceEnvelope& e) const
        {
            if (ay != e.y || fv != e.v || fvs != e.vs || aRising != e.analogRising || fRising != e.firmwareRising || fPending != e.pending)
                e.forgetSteady();
            e.y = ay;
            e.v = fv;
            e.vs = fvs;
            e.analogRising = aRising;
            e.firmwareRising = fRising;
            e.pending = fPending;
        }

    private:
        const float kAttack, kDecay, kRelease, firmwareKeep, kFirmwareDecay, firmwareStep;
        const float typeShare, analogShare, smooth, rise, analogRest, firmwareRest;
        float ay, fv, fvs;
        bool aRising, fRising, fPending, trigHere;
    };

    template <bool gate>
    HeldRun<gate> heldRun (bool trig, float spread, float spreadInvMinusOne, float typeS)
    {
        return HeldRun<gate> (*this, trig, spread, spreadInvMinusOne, typeS);
    }

public:
    // True when, without a trigger, neither a plain sample nor a tick would
    // change anything: the envelope then holds its value for as long as its
    // inputs stay as they are. A held envelope is not run, so the answer
    // stands until the inputs, the controls or the state move. A moving
    // envelope is tried again only every few calls: running one that already
    // holds gives the same values, so a late answer costs only time.
    bool holdsSteady (bool gate, float spread, float spreadInvMinusOne, float typeS)
    {
        if (steadyKnown && gate == steadyGate && spread == steadySpread && spreadInvMinusOne == steadySpreadInvMinusOne)
            return true;
        if (++callsSinceTry < callsPerTry)
            return false;
        callsSinceTry = 0;
        OrvanVoiceEnvelope plain = *this, ticked = *this;
        plain.process (gate, false, false, spread, spreadInvMinusOne, typeS);
        ticked.process (gate, false, true, spread, spreadInvMinusOne, typeS);
        steadyKnown = plain.sameState (*this) && ticked.sameState (*this);
        steadyGate = gate;
        steadySpread = spread;
        steadySpreadInvMinusOne = spreadInvMinusOne;
        return steadyKnown;
    }

    float value (float typeS) const { return typeS * vs + (1.0f - typeS) * std::min (1.0f, y); }


private:
    void forgetSteady() { steadyKnown = false; }

    bool sameState (const OrvanVoiceEnvelope& o) const
    {
        return y == o.y && analogRising == o.analogRising && v == o.v && vs == o.vs && firmwareRising == o.firmwareRising
            && pending == o.pending;
    }

    double sampleSeconds = 1.0 / 48000.0;
    float smooth1ms = 0.0f;

    // Block-rate values, and the controls they were derived from.
    float lastControls[5] = { std::numeric_limits<float>::quiet_NaN() };
    float attackTarget = 1.7f, analogSustain = 0.0f, firmwareSustain = 0.0f, firmwareAttackSeconds = 0.001f;
    Coefficient analogAttackK, analogDecayK, analogReleaseK, firmwareDecayK, firmwareReleaseK;

    // Analog law: value and attack flag.
    float y = 0.0f;
    bool analogRising = false;
    // Firmware law: stepped value, its 1 ms smoothing, attack and pending-trigger flags.
    float v = 0.0f, vs = 0.0f;
    bool firmwareRising = false, pending = false;

    // The inputs of the last check that found the envelope holding.
    static constexpr int callsPerTry = 8;
    int callsSinceTry = callsPerTry - 1; // the first call tries
    bool steadyKnown = false, steadyGate = false;
    float steadySpread = 0.0f, steadySpreadInvMinusOne = 0.0f;
};
