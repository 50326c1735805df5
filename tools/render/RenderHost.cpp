/*
 * Hosts one VST3 plug-in offline. load takes the first plug-in type in the bundle, instantiates
 * it, asks for a stereo main output, attaches a SteadyPlayHead and prepares the plug-in at the
 * given rate and block size. render walks the requested length in block-sized steps. For each step
 * it slices the MIDI sequence into sample-offset events, runs processBlock on a cleared scratch
 * buffer and copies channels 0 and 1 into the result. processBlock advances the play head's sample
 * counter after each call, so the transport the plug-in reads follows the samples actually
 * rendered. measureLevels reduces a buffer to peak and RMS in dBFS.
 */
#include "RenderHost.h"

// Reports a fixed 4/4 transport that is always playing. PPQ comes from elapsed seconds times beats
// per second: 48000 samples at 48 kHz and 120 bpm give 1 s × 2 = 2.0 quarter notes.
juce::Optional<juce::AudioPlayHead::PositionInfo> RenderHost::SteadyPlayHead::getPosition() const
{
    PositionInfo info;
    info.setBpm (bpm);
    info.setTimeSignature (TimeSignature { 4, 4 });
    info.setTimeInSamples (samplePosition);
    info.setTimeInSeconds ((double) samplePosition / sampleRate);
    info.setPpqPosition ((double) samplePosition / sampleRate * bpm / 60.0);
    info.setIsPlaying (true);
    return info;
}

// On every failure this returns nullptr with error set, and createInstanceFromDescription may
// already have filled error.
std::unique_ptr<RenderHost> RenderHost::load (const juce::File& bundle, double sampleRate, int blockSize, juce::String& error)
{
    if (! bundle.exists())
    {
        error = "no such plug-in bundle: " + bundle.getFullPathName();
        return nullptr;
    }

    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> found;
    format.findAllTypesForFile (found, bundle.getFullPathName());
    if (found.isEmpty())
    {
        error = "not a loadable VST3 bundle: " + bundle.getFullPathName();
        return nullptr;
    }

    std::unique_ptr<RenderHost> host (new RenderHost());
    // Only the first type found in the bundle is used.
    host->desc = *found.getFirst();
    host->instance = format.createInstanceFromDescription (host->desc, sampleRate, blockSize, error);
    if (host->instance == nullptr)
    {
        if (error.isEmpty())
            error = "the plug-in could not be instantiated";
        return nullptr;
    }

    host->rate = sampleRate;
    host->block = blockSize;
    // The play head needs the same rate as the plug-in, or its seconds and PPQ would drift from
    // the samples rendered.
    host->playHead.sampleRate = sampleRate;

    auto& p = *host->instance;
    auto layout = p.getBusesLayout();
    // Only the first output bus is requested as stereo. Whatever layout results, render copies
    // just channels 0 and 1.
    if (layout.outputBuses.size() > 0)
        layout.outputBuses.getReference (0) = juce::AudioChannelSet::stereo();
    p.setBusesLayout (layout);
    p.setPlayHead (&host->playHead);
    p.setRateAndBufferSizeDetails (sampleRate, blockSize);
    p.prepareToPlay (sampleRate, blockSize);
    return host;
}

RenderHost::~RenderHost()
{
    // instance is null when load gives up after constructing the host.
    if (instance != nullptr)
        instance->releaseResources();
}

juce::AudioProcessorParameter* RenderHost::findParameter (const juce::String& path) const
{
    // Linear search by exact name. With duplicate names, the earliest parameter wins.
    for (auto* p : instance->getParameters())
        if (p->getName (1024) == path)
            return p;
    return nullptr;
}

bool RenderHost::setPlainValue (const juce::String& path, double value)
{
    auto* p = findParameter (path);
    if (p == nullptr)
        return false;
    // The value is formatted with six decimal places and parsed by the parameter itself, so the
    // plug-in's own plain-to-normalised mapping applies.
    p->setValue (p->getValueForText (juce::String (value, 6)));
    return true;
}

void RenderHost::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    instance->processBlock (buffer, midi);
    // Advances only after processing, so during the block getPosition reports the block's first
    // sample.
    playHead.samplePosition += buffer.getNumSamples();
}

juce::AudioBuffer<float> RenderHost::render (const juce::MidiMessageSequence& sequence, double seconds,
                                             const std::function<void (int64_t)>& beforeBlock)
{
    // Rounded up: 0.001 s at 44100 Hz is 44.1 samples, which becomes 45.
    const auto total = (int) std::ceil (seconds * rate);
    // scratch has at least two channels even if the plug-in reports fewer, so copying channels 0
    // and 1 stays in range.
    const int channels = std::max (2, instance->getTotalNumOutputChannels());
    juce::AudioBuffer<float> out (2, total);
    juce::AudioBuffer<float> scratch (channels, block);
    juce::MidiBuffer midi;

    // Persists across blocks. The sequence must be sorted by time, because gathering stops at the
    // first event past the block.
    int nextEvent = 0;
    for (int pos = 0; pos < total; pos += block)
    {
        if (beforeBlock)
            beforeBlock (pos);
        const int len = std::min (block, total - pos);
        midi.clear();
        while (nextEvent < sequence.getNumEvents())
        {
            const auto& m = sequence.getEventPointer (nextEvent)->message;
            // 0.5 s at 48 kHz gives sample 24000. With blocks of 256 it lands in the block
            // starting at 23808, at offset 192.
            const auto at = (int64_t) std::llround (m.getTimeStamp() * rate);
            if (at >= pos + len)
                break;
            // An event timed before this block (a negative timestamp) is clamped to offset 0.
            midi.addEvent (m, (int) std::max<int64_t> (0, at - pos));
            ++nextEvent;
        }
        // The last block may be shorter. The buffer is cleared so the plug-in gets silent input
        // rather than the previous block's output.
        scratch.setSize (channels, len, false, false, true);
        scratch.clear();
        processBlock (scratch, midi);
        for (int c = 0; c < 2; ++c)
            out.copyFrom (c, pos, scratch, c, 0, len);
    }
    return out;
}

Levels measureLevels (const juce::AudioBuffer<float>& audio, int from, int to)
{
    // A negative to means up to the end. Peak and sum run over every channel.
    if (to < 0)
        to = audio.getNumSamples();
    double peak = 0, sum = 0;
    bool finite = true;
    for (int c = 0; c < audio.getNumChannels(); ++c)
        for (int i = from; i < to; ++i)
        {
            const double x = audio.getSample (c, i);
            finite = finite && std::isfinite (x);
            peak = std::max (peak, std::abs (x));
            sum += x * x;
        }
    // Clamped to 1, so an empty range divides by 1 rather than 0.
    const double n = std::max (1, (to - from) * audio.getNumChannels());
    // Values are floored at 1e-12, so silence reads -240 dB rather than -inf.
    auto db = [] (double v) { return 20.0 * std::log10 (std::max (v, 1e-12)); };
    return { db (peak), db (std::sqrt (sum / n)), finite };
}
