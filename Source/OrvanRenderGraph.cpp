/*
 * Renders one audio block of the synth. MIDI events split the block into segments, and each
 * segment runs the shared modulation block and every awake voice. The voices sum into a stereo
 * bus, which then passes a DC blocker and the gated effect stages into the master block. StageGate
 * objects decide per block whether an effect or a voice's ensemble runs, using the level and
 * change flag each stage left behind. prepare must run before render, since it sizes the buffers,
 * sets the ramp length and initialises the blocks for the sample rate.
 */
#include "OrvanRenderGraph.h"

#include "OrvanChorus501DSP.h"
#include "OrvanDcBlocker.h"
#include "OrvanRestLatch.h"
#include "OrvanEnsPostDSP.h"
#include "OrvanEnsPreBank.h"
#include "OrvanEnsPreDSP.h"
#include "OrvanGlobalsDSP.h"
#include "OrvanMasterDSP.h"
#include "OrvanNebulaMixDSP.h"
#include "OrvanNebulaSpringDSP.h"
#include "OrvanNebulaTape96DSP.h"
#include "OrvanNebulaTapeDSP.h"
#include "OrvanVoice.h"
#include "OrvanVoiceADSP.h"
#include "OrvanVoiceBBank.h"
#include "OrvanVoiceBDSP.h"

#include <algorithm>

namespace
{
// Peak below which a voice's block counts as silent, and below which a stage's output counts as
// unchanged from its input.
constexpr float activityThreshold = 0.00001f;
// The tape's own hiss keeps its returns near -50 dBFS at the loudest echo
// settings, so a unit switched off counts as ringing only above it; below,
// it can rest, and what little it resumes with lies under that hiss.
constexpr float nebulaRingingThreshold = 0.005f;
// The length of the gain ramps; prepare turns this into 240 samples at 48 kHz.
constexpr double rampSeconds = 0.005;

// Empties the synthesiser and gives it one sound and one new voice per slot. The synthesiser owns
// them, and the returned array only points at them.
OrvanVoiceAllocator::Voices fillContainer (juce::Synthesiser& container)
{
    container.clearVoices();
    container.clearSounds();
    container.addSound (new OrvanSound());
    OrvanVoiceAllocator::Voices voices {};
    for (auto& v : voices)
        v = static_cast<OrvanVoice*> (container.addVoice (new OrvanVoice()));
    return voices;
}
} // namespace

OrvanRenderGraph::OrvanRenderGraph()
    : globals (std::make_unique<OrvanGlobalsDSP>()),
      ensPost (std::make_unique<OrvanEnsPostDSP>()),
      chorus501 (std::make_unique<OrvanChorus501DSP>()),
      nebulaTape (std::make_unique<OrvanNebulaTapeDSP>()),
      nebulaTape96 (std::make_unique<OrvanNebulaTape96DSP>()),
      nebulaSpring (std::make_unique<OrvanNebulaSpringDSP>()),
      nebulaMix (std::make_unique<OrvanNebulaMixDSP>()),
      master (std::make_unique<OrvanMasterDSP>()),
      voicePointers (fillContainer (voices)),
      allocator (voicePointers),
      busDcBlocker (std::make_unique<orvan::DcBlocker>()),
      voiceBBank (std::make_unique<OrvanVoiceBBank>()),
      ensPreBank (std::make_unique<OrvanEnsPreBank>())
{
    // Every block starts from its interface defaults before the first prepare.
    const auto shared = sharedBlocks();
    shared.globals->instanceResetUserInterface();
    for (auto* block : shared.effects)
        block->instanceResetUserInterface();
    shared.master->instanceResetUserInterface();
    for (auto* v : voicePointers)
        for (auto* block : v->blocks())
            block->instanceResetUserInterface();

    // Gives crossfade a table even before prepare sets the real ramp length.
    buildCrossfadeTable();
}

OrvanRenderGraph::~OrvanRenderGraph() = default;

OrvanRenderGraph::SharedBlocks OrvanRenderGraph::sharedBlocks() const
{
    return { globals.get(),
             { ensPost.get(), chorus501.get(), nebulaTape.get(), nebulaTape96.get(), nebulaSpring.get(), nebulaMix.get() },
             master.get() };
}

// Builds a raised-cosine ramp where entry i is 0.5 - 0.5 cos((i + 1) pi / L). With L = 4 the
// entries are about 0.146, 0.5, 0.854 and 1, so the first step already moves and the last reaches
// the target.
void OrvanRenderGraph::buildCrossfadeTable()
{
    crossfade.resize ((size_t) rampLength);
    for (int i = 0; i < rampLength; ++i)
        crossfade[(size_t) i] = (float) (0.5 - 0.5 * std::cos ((i + 1) * juce::MathConstants<double>::pi / rampLength));
    // Pins the end to exactly 1 against rounding in the cosine.
    crossfade.back() = 1.0f;
}

void OrvanRenderGraph::ensureBuffers (int samples)
{
    // Buffers only grow; a shorter block reuses them, and growing clears their contents.
    if (samples <= bufferSize)
        return;
    bufferSize = samples;
    auto grow = [samples] (auto& channels) {
        for (auto& c : channels)
            c.assign ((size_t) samples, 0.0f);
    };
    grow (globalsOut);
    grow (bus);
    grow (nebulaMixOut);
    for (int i = 0; i < numVoices; ++i)
    {
        grow (voiceAOut[(size_t) i]);
        grow (ensPreOut[(size_t) i]);
    }
    grow (voiceBOut);
    grow (ensPostOut);
    grow (chorusOut);
    grow (tapeOut);
    grow (springOut);
    unheardInput.assign ((size_t) samples, 0.0f);
}

void OrvanRenderGraph::prepare (double sampleRate, int maximumBlockSize)
{
    // Only the tape model chosen here is initialised, and only that one is run later.
    useTape96 = sampleRate >= 88200.0;

    // At least one sample, so the crossfade table is never empty.
    rampLength = std::max (1, (int) std::lround (sampleRate * rampSeconds));
    buildCrossfadeTable();

    const int sr = (int) sampleRate;
    globals->init (sr);
    ensPost->init (sr);
    chorus501->init (sr);
    if (useTape96)
        nebulaTape96->init (sr);
    else
        nebulaTape->init (sr);
    nebulaSpring->init (sr);
    nebulaMix->init (sr);
    master->init (sr);

    // Zeroing bufferSize forces every buffer to be reallocated at the new maximum, and busZeroUpTo
    // = 0 makes the next render clear the bus.
    bufferSize = 0;
    busZeroUpTo = 0;
    ensureBuffers (std::max (1, maximumBlockSize));

    for (auto* v : voicePointers)
    {
        for (auto* block : v->blocks())
            block->init (sr);
        v->startControlsAtTargets();
        v->ensHoldCount = 0;
        v->ensLevel = 0;
        v->ensChanged = false;
        v->gainL = v->gainR = v->startL = v->startR = v->targetL = v->targetR = 1.0f;
        v->rampPosition = v->rampLengthNow = 0;
        v->detune = 0;
        v->pan = 0;
        v->unisonIndex = 0;
        v->groupSize = 1;
        v->fading = false;
        v->asleep = false;
        v->silentBlocks = 0;
    }

    ensPostGate = {};
    chorusGate = {};
    nebulaGate = {};
    busDcBlocker->setSampleRate (sampleRate);
    allocator.reset (rampLength);
}

void OrvanRenderGraph::render (const Switches& switches, const juce::MidiBuffer& midi, float* const* out, int numOutChannels, int n)
{
    ensureBuffers (n);
    // The voices add into the bus; it stays zero through blocks where none sounds.
    if (busZeroUpTo < n)
    {
        std::fill_n (bus[0].data(), n, 0.0f);
        std::fill_n (bus[1].data(), n, 0.0f);
        busZeroUpTo = n;
    }
    for (auto* vc : voicePointers)
    {
        // Per-block flags; the ensemble decision is taken again in the first segment each voice
        // renders.
        vc->renderedThisBlock = false;
        vc->blockPeak = 0;
        vc->ensDecided = vc->ensActive = vc->ensChangedThisBlock = false;
    }

    auto event = midi.cbegin();
    const auto eventsEnd = midi.cend();
    // Handles every event at or before position, in buffer order, then publishes the held keys.
    auto handleEventsUpTo = [&] (int position) {
        for (; event != eventsEnd && (*event).samplePosition <= position; ++event)
            allocator.handleMidi ((*event).data, (*event).numBytes);
        allocator.publishKeysHeld();
    };

    report = {};
    int v = 0;
    while (v < n)
    {
        handleEventsUpTo (v);
        // A segment ends at the next event's sample position. For example, events at 0 and 100 in
        // a 256-sample block give segments 0 to 100 and 100 to 256, and the event at 100 is
        // handled before the second segment.
        const int end = event != eventsEnd ? std::min (n, (*event).samplePosition) : n;
        const int len = end - v;

        // With every voice asleep nobody reads the modulation; its state still moves on.
        const bool anyAwake = std::any_of (voicePointers.begin(), voicePointers.end(), [] (auto* vc) { return ! vc->asleep; });
        if (anyAwake)
        {
            float* globalsPtrs[] = { globalsOut[0].data() + v, globalsOut[1].data() + v };
            globals->compute (len, nullptr, globalsPtrs);
            renderVoices (v, len, switches.ensembleMode);
        }
        else
            globals->advance (len);

        v = end;
    }
    // Events at or past n are still handled in this block.
    handleEventsUpTo (std::numeric_limits<int>::max());

    finishVoices();
    // Silence into a settled blocker is silence out.
    const bool busSilent = report.voicesRendered == 0 && busDcBlocker->isSettled();
    // A silent bus skips the blocker and keeps its known-zero prefix.
    if (busSilent)
        busDcBlocker->clear();
    else
    {
        // The bus is no longer known to be zero once the blocker writes into it.
        busZeroUpTo = 0;
        busDcBlocker->process (bus[0].data(), bus[1].data(), n);
    }
    runEffects (switches, out, numOutChannels, n, busSilent);
}

// For a rendered voice with its gate off and a peak under the threshold, silentBlocks goes 0, 1,
// 2, and on the third such block the voice is marked asleep; any sounding block resets the count.
// The ensemble state is committed from the staged level only when the ensemble ran.
void OrvanRenderGraph::finishVoices()
{
    for (auto* vc : voicePointers)
    {
        if (! vc->renderedThisBlock)
            continue;
        ++report.voicesRendered;
        if (vc->ensActive)
        {
            vc->ensLevel = vc->stagedEnsLevel;
            vc->ensChanged = vc->ensChangedThisBlock;
        }
        if (vc->gateOn() || vc->blockPeak >= activityThreshold)
        {
            vc->silentBlocks = 0;
        }
        else
        {
            if (vc->silentBlocks >= 2)
                vc->asleep = true;
            ++vc->silentBlocks;
        }
    }
}

// Every awake voice over the same samples: each voice's oscillators, then
// the ensembles that run together, then the filters and amplifiers together,
// then the mix in voice order.
void OrvanRenderGraph::renderVoices (int start, int len, int ensembleMode)
{
    static_assert (numVoices <= OrvanVoiceBBank::maxVoices && numVoices <= OrvanEnsPreBank::maxVoices);
    // Voices add into the bus from here on, so its zero prefix no longer holds.
    busZeroUpTo = 0;
    float* globalsPtrs[] = { globalsOut[0].data() + start, globalsOut[1].data() + start };
    std::array<int, numVoices> awake, ensembled;
    std::array<OrvanVoiceBDSP*, numVoices> blocks;
    std::array<OrvanEnsPreDSP*, numVoices> ensBlocks;
    std::array<std::array<float*, 5>, numVoices> ins;
    std::array<std::array<float*, 1>, numVoices> ensIns;
    std::array<std::array<float*, 2>, numVoices> ensOuts;
    std::array<float*, numVoices> outs;
    std::array<float**, numVoices> inPtrs, outPtrs, ensInPtrs, ensOutPtrs;
    int count = 0, ensCount = 0;
    for (int i = 0; i < numVoices; ++i)
    {
        OrvanVoice& vc = *voicePointers[(size_t) i];
        if (vc.asleep)
            continue;
        renderOscillators (vc, i, start, len, ensembleMode);
        auto& a = voiceAOut[(size_t) i];
        float* source = a[0].data() + start;
        // With the ensemble on, the voice's second oscillator output feeds the ensemble. The
        // ensemble's first output then replaces the first oscillator output as the filter's
        // source, and its second output carries the ensemble's level.
        if (vc.ensActive)
        {
            auto& e = ensPreOut[(size_t) i];
            source = e[0].data() + start;
            ensIns[(size_t) ensCount] = { a[1].data() + start };
            ensOuts[(size_t) ensCount] = { source, e[1].data() + start };
            ensInPtrs[(size_t) ensCount] = ensIns[(size_t) ensCount].data();
            ensOutPtrs[(size_t) ensCount] = ensOuts[(size_t) ensCount].data();
            ensBlocks[(size_t) ensCount] = vc.ensPre.get();
            ensembled[(size_t) ensCount++] = i;
        }
        // Five inputs per voice: the source, the third and fourth oscillator outputs, and both
        // modulation outputs.
        ins[(size_t) count] = { source, a[2].data() + start, a[3].data() + start, globalsPtrs[0], globalsPtrs[1] };
        outs[(size_t) count] = voiceBOut[(size_t) i].data() + start;
        inPtrs[(size_t) count] = ins[(size_t) count].data();
        outPtrs[(size_t) count] = &outs[(size_t) count];
        blocks[(size_t) count] = vc.voiceB.get();
        awake[(size_t) count++] = i;
    }

    // All ensembled voices run in one bank call, and all awake voices run in one filter bank call
    // below.
    ensPreBank->compute (len, ensCount, ensBlocks.data(), ensInPtrs.data(), ensOutPtrs.data());
    for (int j = 0; j < ensCount; ++j)
    {
        const int i = ensembled[(size_t) j];
        OrvanVoice& vc = *voicePointers[(size_t) i];
        const float* eOut = ensOuts[(size_t) j][0];
        // The level is the last sample of the segment, so a later segment overwrites it.
        vc.stagedEnsLevel = ensOuts[(size_t) j][1][len - 1];
        // Once a change is seen in a block, the flag stays set for the later segments.
        if (! vc.ensChangedThisBlock)
            vc.ensChangedThisBlock = orvan::peakOfDifference (eOut, voiceAOut[(size_t) i][0].data() + start, len) > activityThreshold;
    }

    voiceBBank->compute (len, count, blocks.data(), inPtrs.data(), outPtrs.data());

    for (int j = 0; j < count; ++j)
        mixVoice (*voicePointers[(size_t) awake[(size_t) j]], outs[(size_t) j], start, len);
}

void OrvanRenderGraph::renderOscillators (OrvanVoice& vc, int index, int start, int len, int ensembleMode)
{
    vc.renderedThisBlock = true;

    float* globalsPtrs[] = { globalsOut[0].data() + start, globalsOut[1].data() + start };
    auto& a = voiceAOut[(size_t) index];
    float* aOut[] = { a[0].data() + start, a[1].data() + start, a[2].data() + start, a[3].data() + start };
    vc.voiceA->compute (len, globalsPtrs, aOut);

    // Taken once per block, on the voice's first rendered segment; ensembleMode 1 forces the
    // ensemble on.
    if (! vc.ensDecided)
    {
        vc.ensDecided = true;
        StageGate gate { vc.ensHoldCount, vc.ensLevel, vc.ensChanged };
        vc.ensActive = gate.decide (ensembleMode == 1);
        vc.ensHoldCount = gate.holdCount;
    }
}

void OrvanRenderGraph::mixVoice (OrvanVoice& vc, const float* out, int start, int len)
{
    // Peak of the voice's output over all segments of the block, measured before the panning
    // gains.
    vc.blockPeak = std::max (vc.blockPeak, orvan::peakOf (out, len));

    float* L = bus[0].data() + start;
    float* R = bus[1].data() + start;
    int k = 0;
    // Runs the pending gain ramp first. rampPosition persists, so a 240-sample ramp can span
    // several segments or blocks; when it ends, the gains snap to their targets and the ramp is
    // cleared.
    for (; k < len && vc.rampPosition < vc.rampLengthNow; ++k)
    {
        const float t = crossfade[(size_t) vc.rampPosition];
        vc.gainL = vc.startL + t * (vc.targetL - vc.startL);
        vc.gainR = vc.startR + t * (vc.targetR - vc.startR);
        if (++vc.rampPosition >= vc.rampLengthNow)
        {
            vc.gainL = vc.targetL;
            vc.gainR = vc.targetR;
            vc.rampPosition = vc.rampLengthNow = 0;
        }
        L[k] += vc.gainL * out[k];
        R[k] += vc.gainR * out[k];
    }
    const float gL = vc.gainL, gR = vc.gainR;
    for (; k < len; ++k)
    {
        L[k] += gL * out[k];
        R[k] += gR * out[k];
    }
}

// A gated stereo stage whose third output is its activity level: runs it on
// (L, R) when the gate lets it and moves the bus onto its outputs.
bool OrvanRenderGraph::runStereoStage (dsp& block, StageGate& gate, bool forcedOn, std::array<std::vector<float>, 3>& outs,
                                       float*& L, float*& R, int n)
{
    // A closed gate leaves L and R where they were, so the next stage reads the unchanged bus.
    if (! gate.decide (forcedOn))
        return false;
    float* in[] = { L, R };
    float* o[] = { outs[0].data(), outs[1].data(), outs[2].data() };
    block.compute (n, in, o);
    // The level and change flag feed the gate's next decision.
    gate.level = o[2][n - 1];
    gate.changed = orvan::peakOfDifference (o[0], L, n) > activityThreshold || orvan::peakOfDifference (o[1], R, n) > activityThreshold;
    L = o[0];
    R = o[1];
    return true;
}

void OrvanRenderGraph::runEffects (const Switches& switches, float* const* out, int numOutChannels, int n, bool silent)
{
    // The bus is whichever pair of buffers the last stage that ran wrote.
    float* L = bus[0].data();
    float* R = bus[1].data();

    // ensembleMode 2 forces the post ensemble on, as mode 1 forces the per-voice one.
    report.ensPost = runStereoStage (*ensPost, ensPostGate, switches.ensembleMode == 2, ensPostOut, L, R, n);
    report.chorus = runStereoStage (*chorus501, chorusGate, switches.chorusOn, chorusOut, L, R, n);
    // Silence holds only if the bus was silent and neither stage ran.
    silent = silent && ! report.ensPost && ! report.chorus;

    if (nebulaGate.decide (switches.nebulaOn))
    {
        // Switched off and faded out, the unit is not heard; it takes no new
        // input then, so what it holds rings out to its hiss and it rests.
        const bool fadedOut = ! switches.nebulaOn && nebulaGate.level <= StageGate::threshold;
        // Once faded out, the tape and spring read the zero buffer instead of the bus, while the
        // mix below still gets the dry bus.
        float* const feedL = fadedOut ? unheardInput.data() : L;
        float* const feedR = fadedOut ? unheardInput.data() : R;
        float* in[] = { feedL, feedR };
        float* t[] = { tapeOut[0].data(), tapeOut[1].data(), tapeOut[2].data() };
        if (useTape96)
            nebulaTape96->compute (n, in, t);
        else
            nebulaTape->compute (n, in, t);

        // The spring takes the tape's returns as well as the same input the tape got.
        float* springIn[] = { feedL, feedR, t[0], t[1] };
        float* s[] = { springOut[0].data(), springOut[1].data(), springOut[2].data() };
        nebulaSpring->compute (n, springIn, s);

        float* mixIn[] = { L, R, t[0], t[1], s[0], s[1] };
        float* m[] = { nebulaMixOut[0].data(), nebulaMixOut[1].data() };
        nebulaMix->compute (n, mixIn, m);

        // The gate's level comes from the tape's third output, and the unit counts as changed
        // while either the tape or the spring returns peak above 0.005.
        nebulaGate.level = t[2][n - 1];
        nebulaGate.changed = std::max (orvan::peakOf (t[0], n), orvan::peakOf (t[1], n)) > nebulaRingingThreshold
                          || std::max (orvan::peakOf (s[0], n), orvan::peakOf (s[1], n)) > nebulaRingingThreshold;
        L = m[0];
        R = m[1];
        report.nebula = true;
        silent = false;
    }

    float* in[] = { L, R };
    auto runMaster = [&] (float** o) {
        // On silence, master runs its silent path without reading the bus.
        if (silent)
            master->computeSilence (n, o);
        else
            master->compute (n, in, o);
    };
    if (numOutChannels >= 2)
    {
        float* o[] = { out[0], out[1] };
        runMaster (o);
        return;
    }

    // A host that ignores the layout check still gets the left channel.
    float* o[] = { voiceAOut[0][0].data(), voiceAOut[0][1].data() }; // free once the voices are mixed
    runMaster (o);
    // Mono gets the left channel. With no output channels, master still runs into the scratch
    // buffers and nothing is copied.
    if (numOutChannels == 1)
        std::copy_n (o[0], n, out[0]);
}
