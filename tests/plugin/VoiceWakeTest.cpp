// A note sounds the same whether its voice was asleep, just prepared or
// used before, at any host block size.

#include "ProcessorFixture.h"

#include <cmath>
#include <numeric>

namespace
{
constexpr int chordNotes[] = { 48, 52, 55, 59, 62, 64, 67, 71 };

// Short-window RMS levels in dB: the onset's loudness and its shape.
std::vector<double> windowLevels (const std::vector<float>& x, size_t from, size_t windows, size_t length)
{
    std::vector<double> db;
    for (size_t w = 0; w < windows; ++w)
    {
        double sum = 0;
        for (size_t i = 0; i < length; ++i)
            sum += (double) x[from + w * length + i] * x[from + w * length + i];
        db.push_back (10.0 * std::log10 (sum / (double) length + 1e-20));
    }
    return db;
}
} // namespace

struct VoiceWake : public ProcessorFixture
{
    // Renders `total` samples in host blocks of `hostBlock`, the chord
    // starting at `start` and held for `hold` samples.
    std::vector<float> play (int hostBlock, int total, int start, int hold)
    {
        std::vector<std::pair<int, juce::MidiMessage>> events;
        for (int n : chordNotes)
        {
            events.push_back ({ start, juce::MidiMessage::noteOn (1, n, (juce::uint8) 100) });
            events.push_back ({ start + hold, juce::MidiMessage::noteOff (1, n) });
        }
        std::vector<float> out;
        for (int pos = 0; pos < total; pos += hostBlock)
        {
            juce::MidiBuffer midi;
            for (auto& [at, m] : events)
                if (at >= pos && at < pos + hostBlock)
                    midi.addEvent (m, at - pos);
            juce::AudioBuffer<float> buffer (2, hostBlock);
            proc->processBlock (buffer, midi);
            append (out, buffer);
        }
        return out;
    }

    bool allAsleep()
    {
        for (int i = 0; i < OrvandeliumAudioProcessor::numVoices; ++i)
            if (! voice (i).asleep)
                return false;
        return true;
    }
};

TEST_F (VoiceWake, ChordAfterLoadingAndAPresetChangeStartsLikeTheSameChordPlayedAgain)
{
    const int hold = (int) (0.5 * rate);
    // Noise through the filter: its level does not hang on the free-running
    // phases of oscillators, so two plays of a chord can be compared in short windows.
    const size_t window = (size_t) (0.005 * rate);
    for (int hostBlock : { 32, 256, 4096 })
    {
        proc = std::make_unique<OrvandeliumAudioProcessor>();
        proc->prepareToPlay (rate, hostBlock);
        // A preset change while every voice sleeps, then the chord half a second after loading.
        const int start = (int) (0.5 * rate) + 17;
        for (int b = 0; b < 3; ++b)
            block (hostBlock);
        ASSERT_TRUE (allAsleep());
        set ("/Orvandelium/VCF/Env_Depth", 0.5f);
        set ("/Orvandelium/Mixer/VCO1", 0.0f);
        set ("/Orvandelium/Mixer/Noise", 1.0f);
        const auto first = play (hostBlock, start + hold, start, hold);
        for (int b = 0; b < 60 * rate / hostBlock && ! allAsleep(); ++b)
            block (hostBlock);
        ASSERT_TRUE (allAsleep());
        const auto again = play (hostBlock, start + hold, start, hold);

        // Each play's onset against its own steady level 200 to 300 ms in: the
        // voices' noise sums more or less coherently from play to play, a level
        // offset that says nothing about how a note starts.
        auto onset = [&] (const std::vector<float>& x) {
            auto db = windowLevels (x, (size_t) start, 60, window);
            const double steady = std::accumulate (db.begin() + 40, db.end(), 0.0) / 20.0;
            db.resize (20);
            for (auto& v : db)
                v -= steady;
            return db;
        };
        const auto a = onset (first), b = onset (again);
        for (size_t w = 0; w < a.size(); ++w)
            EXPECT_NEAR (a[w], b[w], 1.5) << "block " << hostBlock << ", from " << (w * 5) << " ms";
    }
}
