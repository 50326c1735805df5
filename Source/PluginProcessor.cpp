#include "PluginProcessor.h"
#include "OrvanGenericEditor.h"

#include "OrvandeliumBinaryData.h"

#include <cstring>

namespace
{
constexpr float activityThreshold = 0.00001f;

float maxAbsDiff (const float* a, const float* b, int n)
{
    float m = 0;
    for (int i = 0; i < n; ++i)
        m = std::max (m, std::abs (a[i] - b[i]));
    return m;
}

float maxAbs (const float* a, int n)
{
    float m = 0;
    for (int i = 0; i < n; ++i)
        m = std::max (m, std::abs (a[i]));
    return m;
}

} // namespace

juce::File OrvandeliumAudioProcessor::getLogFolder()
{
    const auto tmp = juce::SystemStats::getEnvironmentVariable ("TMPDIR", {});
    const juce::File base = tmp.isNotEmpty() && juce::File::isAbsolutePath (tmp) ? juce::File (tmp) : juce::File ("/tmp");
    return base.getChildFile ("Quellmark_Orvandelium");
}

OrvandeliumAudioProcessor::OrvandeliumAudioProcessor()
    : AudioProcessor (BusesProperties().withOutput ("Output", juce::AudioChannelSet::stereo(), true))
{
    hostTempo = 120.0f;

    globals = std::make_unique<OrvanGlobalsDSP>();
    ensPost = std::make_unique<OrvanEnsPostDSP>();
    chorus501 = std::make_unique<OrvanChorus501DSP>();
    nebulaTape = std::make_unique<OrvanNebulaTapeDSP>();
    nebulaTape96 = std::make_unique<OrvanNebulaTape96DSP>();
    nebulaSpring = std::make_unique<OrvanNebulaSpringDSP>();
    nebulaMix = std::make_unique<OrvanNebulaMixDSP>();
    master = std::make_unique<OrvanMasterDSP>();

    voices.clearVoices();
    voices.clearSounds();
    voices.addSound (new OrvanSound());
    for (int i = 0; i < numVoices; ++i)
        voicePointers[(size_t) i] = static_cast<OrvanVoice*> (voices.addVoice (new OrvanVoice()));
    allocator = std::make_unique<OrvanVoiceAllocator> (voicePointers);

    for (dsp* block : std::initializer_list<dsp*> { globals.get(), ensPost.get(), chorus501.get(), nebulaTape.get(),
                                                    nebulaTape96.get(), nebulaSpring.get(), nebulaMix.get(), master.get() })
        block->instanceResetUserInterface();
    for (int i = 0; i < numVoices; ++i)
    {
        auto& v = voice (i);
        v.voiceA->instanceResetUserInterface();
        v.ensPre->instanceResetUserInterface();
        v.voiceB->instanceResetUserInterface();
    }

    juce::AudioProcessorValueTreeState::ParameterLayout layout;
    buildRegistry (layout);
    allocator->setCountZones (noteOnCountZone, keysHeldZone);
    parameters = std::make_unique<juce::AudioProcessorValueTreeState> (*this, nullptr, "Orvandelium", std::move (layout));
    for (auto& b : bindings)
        b.plainValue = parameters->getRawParameterValue (b.id);

    presetView = { "Init", "Quellmark", "init", false };
    playModeParam = parameters->getParameter ("/Orvandelium/Play/Mode");
    uniDetuneParam = parameters->getParameter ("/Orvandelium/Play/Uni_Detune");
    uniSpreadParam = parameters->getParameter ("/Orvandelium/Play/Uni_Spread");
    ensemblePositionParam = parameters->getParameter ("/Orvandelium/Ensemble/Position");
    chorusOnParam = parameters->getParameter ("/Orvandelium/Chorus/On");
    nebulaOnParam = parameters->getParameter ("/Orvandelium/Nebula/On");

    presetEngine = std::make_unique<brolt::PresetEngine> ("Orvandelium", "1.0.0", paramDefs);
    applyStartPreset();

    buildCrossfadeTable();

    auto folder = getLogFolder();
    folder.createDirectory();
    logger = std::make_unique<juce::FileLogger> (folder.getChildFile ("dsp_version.log"), "Orvandelium DSP version proof", 131072);

    if (versionZone != nullptr && std::lroundf (*versionZone) >= 0)
    {
        const int build = (int) std::lroundf (*versionZone);
        log ("[DSP VERSION] Meta/Version = " + juce::String (build) + " (" + buildIdToVersionString (build) + ")");
    }
    else
    {
        log ("[DSP VERSION] Meta/Version NOT PRESENT in the compiled master class");
    }
    log ("[DSP VERSION] process set: globals + 8 x (voiceA, ensPre, voiceB) + ensPost, chorus501, "
         "nebulaTape/nebulaTape96, nebulaSpring, nebulaMix, master; "
         + juce::String ((int) bindings.size()) + " APVTS params");
}

OrvandeliumAudioProcessor::~OrvandeliumAudioProcessor() = default;

void OrvandeliumAudioProcessor::applyStartPreset()
{
    for (int i = 0; i < Orvandelium_BinaryData::namedResourceListSize; ++i)
    {
        if (std::strcmp (Orvandelium_BinaryData::originalFilenames[i], "00 Init.broltpreset") != 0)
            continue;

        int size = 0;
        const char* data = Orvandelium_BinaryData::getNamedResource (Orvandelium_BinaryData::namedResourceList[i], size);
        brolt::Preset preset;
        if (data != nullptr && brolt::PresetEngine::parse ({ data, (size_t) size }, preset))
            applyValues (presetEngine->apply (preset));
        return;
    }
}

OrvanVoice& OrvandeliumAudioProcessor::voice (int index) const
{
    return *voicePointers[(size_t) index];
}

void OrvandeliumAudioProcessor::log (const juce::String& line)
{
    if (logger != nullptr)
        logger->logMessage (line);
}

juce::String OrvandeliumAudioProcessor::buildIdToVersionString (int build)
{
    if (build < 0)
        return {};
    return "v" + juce::String (build / 1000) + "." + juce::String ((build % 1000) / 100) + "." + juce::String (build % 100);
}

bool OrvandeliumAudioProcessor::isBusesLayoutSupported (const BusesLayout& layout) const
{
    return layout.getMainOutputChannelSet() == juce::AudioChannelSet::stereo()
        && layout.getMainInputChannelSet().size() == 0;
}

juce::AudioProcessorEditor* OrvandeliumAudioProcessor::createEditor()
{
    // The web editor takes over once a closed editor is shown to leave nothing behind in a host.
    return new OrvanGenericEditor (*this);
}

void OrvandeliumAudioProcessor::buildCrossfadeTable()
{
    crossfade.resize ((size_t) rampLength);
    for (int i = 0; i < rampLength; ++i)
        crossfade[(size_t) i] = (float) (0.5 - 0.5 * std::cos ((i + 1) * juce::MathConstants<double>::pi / rampLength));
    crossfade.back() = 1.0f;
}

void OrvandeliumAudioProcessor::ensureBuffers (int samples)
{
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
    grow (voiceAOut);
    grow (ensPreOut);
    voiceBOut.assign ((size_t) samples, 0.0f);
    grow (ensPostOut);
    grow (chorusOut);
    grow (tapeOut);
    grow (springOut);
}

void OrvandeliumAudioProcessor::prepareToPlay (double sampleRate, int maximumBlockSize)
{
    useTape96 = sampleRate >= 88200.0;
    prepared = true;

    rampLength = std::max (1, (int) std::lround (sampleRate * 0.005));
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

    bufferSize = 0;
    preparedBlockSize = std::max (1, maximumBlockSize);
    ensureBuffers (preparedBlockSize);

    for (int i = 0; i < numVoices; ++i)
    {
        auto& v = voice (i);
        v.voiceA->init (sr);
        v.ensPre->init (sr);
        v.voiceB->init (sr);
        v.startControlsAtTargets();
        v.ensHoldCount = 0;
        v.ensLevel = 0;
        v.ensChanged = false;
        v.gainL = v.gainR = v.startL = v.startR = v.targetL = v.targetR = 1.0f;
        v.rampPosition = v.rampLengthNow = 0;
        v.detune = 0;
        v.pan = 0;
        v.unisonIndex = 0;
        v.groupSize = 1;
        v.fading = false;
        v.asleep = false;
        v.silentBlocks = 0;
    }

    ensPostGate = {};
    chorusGate = {};
    nebulaGate = {};
    busDcBlocker.setSampleRate (sampleRate);
    allocator->reset (rampLength);
}

float OrvandeliumAudioProcessor::plainValueOf (juce::RangedAudioParameter* p, float fallback) const
{
    return p != nullptr ? p->convertFrom0to1 (p->getValue()) : fallback;
}

void OrvandeliumAudioProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    juce::ScopedNoDenormals noDenormals;

    // The VST3 wrapper hands over its own scratch buffer, which holds only the
    // announced maximum; a host that sends more must not make us write past it.
    const int n = wrapperType == wrapperType_VST3 ? std::min (buffer.getNumSamples(), preparedBlockSize) : buffer.getNumSamples();
    buffer.clear (0, n);
    // Blocks hold no valid state until prepared; a host that skips that hears silence.
    if (n == 0 || ! prepared)
    {
        midi.clear();
        return;
    }

    for (auto& b : bindings)
    {
        const float value = b.plainValue->load (std::memory_order_relaxed);
        for (auto* z : b.zones)
            *z = value;
    }

    if (auto* head = getPlayHead())
        if (auto position = head->getPosition())
            if (auto bpm = position->getBpm(); bpm.hasValue() && *bpm > 0.0)
            {
                hostTempo = (float) *bpm;
                for (auto* z : tempoZones)
                    *z = hostTempo;
            }

    allocator->beginBlock ({ playModeFromPlain (plainValueOf (playModeParam, 0.0f)),
                             plainValueOf (uniDetuneParam, 12.0f),
                             plainValueOf (uniSpreadParam, 0.6f) });

    const int ensembleMode = (int) std::lround (plainValueOf (ensemblePositionParam, 0.0f));
    const bool chorusOn = chorusOnParam != nullptr && chorusOnParam->getValue() >= 0.5f;
    const bool nebulaOn = nebulaOnParam != nullptr && nebulaOnParam->getValue() >= 0.5f;

    ensureBuffers (n);
    std::fill_n (bus[0].data(), n, 0.0f);
    std::fill_n (bus[1].data(), n, 0.0f);
    for (int i = 0; i < numVoices; ++i)
    {
        auto& v = voice (i);
        v.renderedThisBlock = false;
        v.blockPeak = 0;
        v.ensDecided = v.ensActive = v.ensChangedThisBlock = false;
    }

    auto event = midi.cbegin();
    const auto eventsEnd = midi.cend();
    auto handleEventsUpTo = [&] (int position) {
        for (; event != eventsEnd && (*event).samplePosition <= position; ++event)
            allocator->handleMidi ((*event).data, (*event).numBytes);
        allocator->publishKeysHeld();
    };

    lastBlock = {};
    int v = 0;
    while (v < n)
    {
        handleEventsUpTo (v);
        const int end = event != eventsEnd ? std::min (n, (*event).samplePosition) : n;
        const int len = end - v;

        float* globalsPtrs[] = { globalsOut[0].data() + v, globalsOut[1].data() + v };
        globals->compute (len, nullptr, globalsPtrs);

        for (int j = 0; j < numVoices; ++j)
            if (auto& vc = voice (j); ! vc.asleep)
                renderVoice (vc, v, len, ensembleMode);

        v = end;
    }
    handleEventsUpTo (std::numeric_limits<int>::max());
    midi.clear();

    for (int j = 0; j < numVoices; ++j)
    {
        auto& vc = voice (j);
        if (! vc.renderedThisBlock)
            continue;
        ++lastBlock.voicesRendered;
        if (vc.ensActive)
        {
            vc.ensLevel = vc.stagedEnsLevel;
            vc.ensChanged = vc.ensChangedThisBlock;
        }
        if (vc.gateOn() || vc.blockPeak >= activityThreshold)
        {
            vc.silentBlocks = 0;
        }
        else
        {
            if (vc.silentBlocks >= 2)
                vc.asleep = true;
            ++vc.silentBlocks;
        }
    }

    busDcBlocker.process (bus[0].data(), bus[1].data(), n);
    runEffects (buffer, n, ensembleMode, chorusOn, nebulaOn);
}

void OrvandeliumAudioProcessor::renderVoice (OrvanVoice& vc, int start, int len, int ensembleMode)
{
    vc.renderedThisBlock = true;

    float* globalsPtrs[] = { globalsOut[0].data() + start, globalsOut[1].data() + start };
    float* aOut[] = { voiceAOut[0].data() + start, voiceAOut[1].data() + start, voiceAOut[2].data() + start, voiceAOut[3].data() + start };
    vc.voiceA->compute (len, globalsPtrs, aOut);

    if (! vc.ensDecided)
    {
        vc.ensDecided = true;
        StageGate gate { vc.ensHoldCount, vc.ensLevel, vc.ensChanged };
        vc.ensActive = gate.decide (ensembleMode == 1);
        vc.ensHoldCount = gate.holdCount;
    }

    float* voiceInput = aOut[0];
    if (vc.ensActive)
    {
        float* eIn[] = { aOut[1] };
        float* eOut[] = { ensPreOut[0].data() + start, ensPreOut[1].data() + start };
        vc.ensPre->compute (len, eIn, eOut);
        vc.stagedEnsLevel = eOut[1][len - 1];
        if (! vc.ensChangedThisBlock)
            vc.ensChangedThisBlock = maxAbsDiff (eOut[0], aOut[0], len) > activityThreshold;
        voiceInput = eOut[0];
    }

    float* bIn[] = { voiceInput, aOut[2], aOut[3], globalsPtrs[0], globalsPtrs[1] };
    float* out = voiceBOut.data() + start;
    float* bOut[] = { out };
    vc.voiceB->compute (len, bIn, bOut);
    vc.blockPeak = std::max (vc.blockPeak, maxAbs (out, len));

    float* L = bus[0].data() + start;
    float* R = bus[1].data() + start;
    int k = 0;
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

void OrvandeliumAudioProcessor::runEffects (juce::AudioBuffer<float>& out, int n, int ensembleMode, bool chorusOn, bool nebulaOn)
{
    // The bus is whichever pair of buffers the last stage that ran wrote.
    float* L = bus[0].data();
    float* R = bus[1].data();

    if (ensPostGate.decide (ensembleMode == 2))
    {
        float* in[] = { L, R };
        float* o[] = { ensPostOut[0].data(), ensPostOut[1].data(), ensPostOut[2].data() };
        ensPost->compute (n, in, o);
        ensPostGate.level = o[2][n - 1];
        ensPostGate.changed = maxAbsDiff (o[0], L, n) > activityThreshold || maxAbsDiff (o[1], R, n) > activityThreshold;
        L = o[0];
        R = o[1];
        lastBlock.ensPost = true;
    }

    if (chorusGate.decide (chorusOn))
    {
        float* in[] = { L, R };
        float* o[] = { chorusOut[0].data(), chorusOut[1].data(), chorusOut[2].data() };
        chorus501->compute (n, in, o);
        chorusGate.level = o[2][n - 1];
        chorusGate.changed = maxAbsDiff (o[0], L, n) > activityThreshold || maxAbsDiff (o[1], R, n) > activityThreshold;
        L = o[0];
        R = o[1];
        lastBlock.chorus = true;
    }

    if (nebulaGate.decide (nebulaOn))
    {
        float* in[] = { L, R };
        float* t[] = { tapeOut[0].data(), tapeOut[1].data(), tapeOut[2].data() };
        if (useTape96)
            nebulaTape96->compute (n, in, t);
        else
            nebulaTape->compute (n, in, t);

        float* springIn[] = { L, R, t[0], t[1] };
        float* s[] = { springOut[0].data(), springOut[1].data(), springOut[2].data() };
        nebulaSpring->compute (n, springIn, s);

        float* mixIn[] = { L, R, t[0], t[1], s[0], s[1] };
        float* m[] = { nebulaMixOut[0].data(), nebulaMixOut[1].data() };
        nebulaMix->compute (n, mixIn, m);

        nebulaGate.level = t[2][n - 1];
        nebulaGate.changed = std::max (maxAbs (t[0], n), maxAbs (t[1], n)) > activityThreshold
                          || std::max (maxAbs (s[0], n), maxAbs (s[1], n)) > activityThreshold;
        L = m[0];
        R = m[1];
        lastBlock.nebula = true;
    }

    float* in[] = { L, R };
    if (out.getNumChannels() >= 2)
    {
        float* o[] = { out.getWritePointer (0), out.getWritePointer (1) };
        master->compute (n, in, o);
        return;
    }

    // A host that ignores the layout check still gets the left channel.
    float* o[] = { voiceAOut[0].data(), voiceAOut[1].data() }; // free once the voices are mixed
    master->compute (n, in, o);
    if (out.getNumChannels() == 1)
        out.copyFrom (0, 0, o[0], n);
}

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new OrvandeliumAudioProcessor();
}
