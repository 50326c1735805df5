/*
 * Owns the render graph and the parameter state, copies host parameter values into the DSP blocks'
 * zones, and renders each audio block from MIDI into a stereo output. Construction follows a fixed
 * order: graph, registry walk, allocator count zones, value tree, binding value pointers and
 * listeners, preset engine, then the start preset. Each block copies values only when the listener
 * flagged a move, lets the host tempo override the tempo zones, hands play mode and switches to
 * the graph, then clears the MIDI buffer.
 */
#include "PluginProcessor.h"
#include "OrvanGenericEditor.h"
#include "PluginEditor.h"

#include "OrvandeliumBinaryData.h"

#include <cstring>

juce::File OrvandeliumAudioProcessor::getLogFolder()
{
    const auto tmp = juce::SystemStats::getEnvironmentVariable ("TMPDIR", {});
    // TMPDIR is used only when it is set and absolute; otherwise the folder goes under /tmp.
    const juce::File base = tmp.isNotEmpty() && juce::File::isAbsolutePath (tmp) ? juce::File (tmp) : juce::File ("/tmp");
    return base.getChildFile ("Quellmark_Orvandelium");
}

OrvandeliumAudioProcessor::OrvandeliumAudioProcessor()
    : AudioProcessor (BusesProperties().withOutput ("Output", juce::AudioChannelSet::stereo(), true))
{
    // This tempo stands until the host reports one.
    hostTempo = 120.0f;

    graph = std::make_unique<OrvanRenderGraph>();

    juce::AudioProcessorValueTreeState::ParameterLayout layout;
    // buildRegistry walks the graph's blocks, so the graph must already exist. It also fills the
    // count zones passed to the allocator next.
    buildRegistry (layout);
    graph->getAllocator().setCountZones (noteOnCountZone, keysHeldZone);
    parameters = std::make_unique<juce::AudioProcessorValueTreeState> (*this, nullptr, "Orvandelium", std::move (layout));
    for (auto& b : bindings)
    {
        // Each binding keeps its raw value pointer and reports moves through parameterWatch, which
        // processBlock checks.
        b.plainValue = parameters->getRawParameterValue (b.id);
        parameters->addParameterListener (b.id, &parameterWatch);
    }

    presetView = { "Init", "Quellmark", "init", false };
    playModeValue = parameters->getRawParameterValue ("/Orvandelium/Play/Mode");
    uniDetuneValue = parameters->getRawParameterValue ("/Orvandelium/Play/Uni_Detune");
    uniSpreadValue = parameters->getRawParameterValue ("/Orvandelium/Play/Uni_Spread");
    ensemblePositionValue = parameters->getRawParameterValue ("/Orvandelium/Ensemble/Position");
    chorusOnValue = parameters->getRawParameterValue ("/Orvandelium/Chorus/On");
    nebulaOnValue = parameters->getRawParameterValue ("/Orvandelium/Nebula/On");

    // The engine is built from the paramDefs the registry walk collected, so it must come after
    // buildRegistry and before the start preset.
    presetEngine = std::make_unique<brolt::PresetEngine> ("Orvandelium", "1.0.0", paramDefs);
    applyStartPreset();

    auto folder = getLogFolder();
    folder.createDirectory();
    logger = std::make_unique<juce::FileLogger> (folder.getChildFile ("dsp_version.log"), "Orvandelium DSP version proof", 131072);

    // A missing zone or a negative value is logged as not present.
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
        // Only the first resource with that original filename is used. If it is absent or fails to
        // parse, parameters keep their layout defaults.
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
    // For example, 1203 gives "v1.2.3". The last part is build % 100, so 1245 gives "v1.2.45".
    return "v" + juce::String (build / 1000) + "." + juce::String ((build % 1000) / 100) + "." + juce::String (build % 100);
}

bool OrvandeliumAudioProcessor::isBusesLayoutSupported (const BusesLayout& layout) const
{
    // Only a stereo output with no input is accepted.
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
    // Kept at least 1, even when the host announces a maximum of 0.
    preparedBlockSize = std::max (1, maximumBlockSize);
    graph->prepare (sampleRate, preparedBlockSize);
    // the blocks' zones are back at their defaults
    for (auto& b : bindings)
        b.copied = std::numeric_limits<float>::quiet_NaN();
    parameterWatch.moved = true;
    prepared = true;
}

float OrvandeliumAudioProcessor::plainValueOf (const std::atomic<float>* value, float fallback)
{
    // The fallback stands in when the parameter pointer is null.
    return value != nullptr ? value->load (std::memory_order_relaxed) : fallback;
}

void OrvandeliumAudioProcessor::copyIfMoved (ParamBinding& b)
{
    const float value = b.plainValue->load (std::memory_order_relaxed);
    // Unchanged values are skipped; a copied value of NaN always differs, which forces a write.
    if (value == b.copied)
        return;
    b.copied = value;
    for (auto* z : b.zones)
        *z = value;
}

void OrvandeliumAudioProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    juce::ScopedNoDenormals noDenormals;

    // The VST3 wrapper hands over its own scratch buffer, which holds only the
    // announced maximum; a host that sends more must not make us write past it.
    const int n = wrapperType == wrapperType_VST3 ? std::min (buffer.getNumSamples(), preparedBlockSize) : buffer.getNumSamples();
    // Clears the first n samples of every channel, so the early return below leaves silence.
    buffer.clear (0, n);
    // Blocks hold no valid state until prepared; a host that skips that hears silence.
    if (n == 0 || ! prepared)
    {
        midi.clear();
        return;
    }

    // Only values that moved are written out; most blocks see none. The tempo's
    // zones follow the host's tempo while it sends one, and its parameter after.
    if (parameterWatch.moved.exchange (false, std::memory_order_acquire))
        for (auto& b : bindings)
            copyIfMoved (b);
    else if (tempoBinding != nullptr)
        copyIfMoved (*tempoBinding);

    // This runs after the copy, so within one block the host's tempo wins over the BPM parameter.
    if (auto* head = getPlayHead())
        if (auto position = head->getPosition())
            if (auto bpm = position->getBpm(); bpm.hasValue() && *bpm > 0.0)
            {
                hostTempo = (float) *bpm;
                for (auto* z : tempoZones)
                    *z = hostTempo;
                // so the parameter's own value returns once the host stops sending a tempo
                if (tempoBinding != nullptr)
                    tempoBinding->copied = std::numeric_limits<float>::quiet_NaN();
            }

    // The fallbacks match Settings' defaults when a parameter is missing.
    graph->getAllocator().beginBlock ({ playModeFromPlain (plainValueOf (playModeValue, 0.0f)),
                                        plainValueOf (uniDetuneValue, 12.0f),
                                        plainValueOf (uniSpreadValue, 0.6f) });

    // The ensemble position is rounded to the nearest integer, and chorus and nebula count as on
    // at 0.5 or more.
    const OrvanRenderGraph::Switches switches { (int) std::lround (plainValueOf (ensemblePositionValue, 0.0f)),
                                                plainValueOf (chorusOnValue, 0.0f) >= 0.5f,
                                                plainValueOf (nebulaOnValue, 0.0f) >= 0.5f };
    graph->render (switches, midi, buffer.getArrayOfWritePointers(), buffer.getNumChannels(), n);
    // The MIDI buffer is cleared so no events leave the plug-in.
    midi.clear();
}

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    // JUCE calls this to create each plug-in instance.
    return new OrvandeliumAudioProcessor();
}
