#include "PluginProcessor.h"
#include "OrvanGenericEditor.h"
#include "PluginEditor.h"

#include "OrvandeliumBinaryData.h"

#include <cstring>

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

    graph = std::make_unique<OrvanRenderGraph>();

    juce::AudioProcessorValueTreeState::ParameterLayout layout;
    buildRegistry (layout);
    graph->getAllocator().setCountZones (noteOnCountZone, keysHeldZone);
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
    // A module built without its page still offers every parameter in a plain window.
    for (int i = 0; i < Orvandelium_BinaryData::namedResourceListSize; ++i)
        if (std::strcmp (Orvandelium_BinaryData::originalFilenames[i], "Orvandelium.dc.html") == 0)
            return new OrvandeliumAudioProcessorEditor (*this);
    return new OrvanGenericEditor (*this);
}

void OrvandeliumAudioProcessor::prepareToPlay (double sampleRate, int maximumBlockSize)
{
    preparedBlockSize = std::max (1, maximumBlockSize);
    graph->prepare (sampleRate, preparedBlockSize);
    prepared = true;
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

    graph->getAllocator().beginBlock ({ playModeFromPlain (plainValueOf (playModeParam, 0.0f)),
                                        plainValueOf (uniDetuneParam, 12.0f),
                                        plainValueOf (uniSpreadParam, 0.6f) });

    const OrvanRenderGraph::Switches switches { (int) std::lround (plainValueOf (ensemblePositionParam, 0.0f)),
                                                chorusOnParam != nullptr && chorusOnParam->getValue() >= 0.5f,
                                                nebulaOnParam != nullptr && nebulaOnParam->getValue() >= 0.5f };
    graph->render (switches, midi, buffer.getArrayOfWritePointers(), buffer.getNumChannels(), n);
    midi.clear();
}

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new OrvandeliumAudioProcessor();
}
