// Any bytes as a session: blocks of any size up to twice the announced one, each with
// MIDI events of any bytes at any position (some past the block's end, as a careless
// host might send), and parameter changes between blocks. The output must stay finite.

#include "FuzzSupport.h"

#include <cmath>

namespace
{
constexpr int maxBlockSize = 2 * orvanfuzz::preparedBlockSize;
// Keeps one input cheap, so the fuzzer tries many; long notes come from many inputs.
constexpr int maxSamplesPerInput = 4096;
constexpr int maxEventsPerBlock = 16;
constexpr size_t maxEventBytes = 12;

void addEvents (orvanfuzz::ByteReader& in, juce::MidiBuffer& midi, int blockSize)
{
    const int count = in.below (maxEventsPerBlock + 1);
    for (int i = 0; i < count && ! in.empty(); ++i)
    {
        const int position = in.below (blockSize + blockSize / 4 + 1);
        const auto bytes = in.bytes (1 + (size_t) in.below ((int) maxEventBytes));
        if (bytes.empty())
            break; // a host never hands over an event without bytes
        midi.addEvent (bytes.data(), (int) bytes.size(), position);
    }
}

void changeParameter (orvanfuzz::ByteReader& in, juce::AudioProcessor& proc)
{
    auto& params = proc.getParameters();
    auto* p = params[in.below (params.size())];
    p->setValueNotifyingHost ((float) in.word() / 65535.0f);
}
} // namespace

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    orvanfuzz::Plugin::get();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    auto& plugin = orvanfuzz::Plugin::get();
    plugin.reset();
    auto& proc = plugin.processor();
    orvanfuzz::ByteReader in (data, size);

    juce::AudioBuffer<float> buffer (2, maxBlockSize);
    juce::MidiBuffer midi;
    for (int samplesLeft = maxSamplesPerInput; samplesLeft > 0 && ! in.empty();)
    {
        if (in.byte() & 1)
        {
            changeParameter (in, proc);
            continue;
        }
        const int n = std::min (samplesLeft, in.below (maxBlockSize + 1));
        samplesLeft -= std::max (n, 1);
        buffer.setSize (2, n, false, false, true);
        midi.clear();
        addEvents (in, midi, n);
        proc.processBlock (buffer, midi);
        for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
            for (int i = 0; i < n; ++i)
                ORVAN_FUZZ_CHECK (std::isfinite (buffer.getSample (ch, i)), "the output went non-finite");
        plugin.checkParametersInRange();
    }
    return 0;
}
