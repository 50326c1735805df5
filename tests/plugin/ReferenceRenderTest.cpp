// Every factory preset played through the processor on one short phrase at two
// host rates, compared with stored fingerprints of the renders. A change that
// is meant to alter the sound re-records them (`make references`) in a commit
// of its own; anything else must stay within float accuracy.
//
//   ORVAN_RECORD_REFERENCES=1  rewrite the stored fingerprints from this build
//   ORVAN_DUMP_RENDERS=DIR     also write every render as raw interleaved float32
//                              (compare two builds with scripts/compare_renders.py)

#include "PluginProcessor.h"

#include "OrvandeliumBinaryData.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace
{
// The phrase is cut into blocks of this size, with a shorter last block.
constexpr int hostBlock = 256;
// 0.6 s covers the last release at 0.36 s plus 0.24 s of tail.
constexpr double phraseSeconds = 0.6;
// A 20 ms window is 882 frames at 44.1 kHz and 1920 frames at 96 kHz.
constexpr double windowSeconds = 0.02;
// Differences that reordered float arithmetic can make, relative to the
// loudest window of a render; a real change to a law is orders larger.
constexpr double relativeTolerance = 2e-5;
// Keeps the tolerance above zero when a render's loudest window is silent.
constexpr double absoluteTolerance = 1e-7;

// The path is fixed at build time to the source tree, and recording overwrites this same file.
const char* const referencePath = ORVAN_SOURCE_DIR "/tests/plugin/reference/factory-renders.txt";

struct PhraseEvent
{
    double seconds;
    int note, velocity; // velocity 0: note-off
};

// A chord, a fourth note over it, then the releases: poly modes hear four
// voices, the note-stack modes a note taken over and handed back.
const PhraseEvent phrase[] = {
    { 0.00, 48, 100 }, { 0.00, 60, 90 }, { 0.00, 64, 80 }, { 0.12, 67, 110 },
    { 0.30, 48, 0 },   { 0.30, 60, 0 },  { 0.30, 64, 0 },  { 0.36, 67, 0 },
};

struct FactoryPreset
{
    std::string number, file;
    brolt::Preset preset;
};

// Collects every embedded resource whose original filename ends in ".broltpreset". The first two
// characters of the filename become the reference key.
std::vector<FactoryPreset> factoryPresets()
{
    namespace bd = Orvandelium_BinaryData;
    std::vector<FactoryPreset> all;
    for (int i = 0; i < bd::namedResourceListSize; ++i)
    {
        const std::string file = bd::originalFilenames[i];
        // The length test comes first so that substr is never asked for more characters than the
        // name has.
        if (file.size() < 12 || file.substr (file.size() - 12) != ".broltpreset")
            continue;
        int size = 0;
        const char* data = bd::getNamedResource (bd::namedResourceList[i], size);
        FactoryPreset p { file.substr (0, 2), file, {} };
        // A parse failure is reported without stopping the test, and the preset is still kept.
        EXPECT_TRUE (brolt::PresetEngine::parse ({ data, (size_t) size }, p.preset)) << file;
        all.push_back (std::move (p));
    }
    return all;
}

// Interleaved stereo.
std::vector<float> renderPhrase (const brolt::Preset& preset, double rate)
{
    auto proc = std::make_unique<OrvandeliumAudioProcessor>();
    // The preset values are applied before prepareToPlay, so preparing starts from the preset's
    // state.
    proc->applyValues (proc->getPresetEngine().apply (preset));
    proc->prepareToPlay (rate, hostBlock);

    // For example, 0.6 × 44100 = 26460 frames: 103 full blocks and a last block of 92.
    const int total = (int) std::lround (phraseSeconds * rate);
    std::vector<float> out;
    out.reserve ((size_t) total * 2);
    juce::AudioBuffer<float> buffer (2, hostBlock);
    for (int start = 0; start < total; start += hostBlock)
    {
        const int n = std::min (hostBlock, total - start);
        juce::MidiBuffer midi;
        for (auto& e : phrase)
        {
            // Each event is placed at its rounded frame and given an offset from the block start.
            // For example, 0.12 s at 44.1 kHz is frame 5292, which falls in the block starting at
            // 5120, at offset 172.
            const int at = (int) std::lround (e.seconds * rate);
            if (at >= start && at < start + n)
                midi.addEvent (e.velocity > 0 ? juce::MidiMessage::noteOn (1, e.note, (juce::uint8) e.velocity)
                                              : juce::MidiMessage::noteOff (1, e.note),
                               at - start);
        }
        // A view over the first n samples of the reused buffer, so the short last block hands
        // processBlock exactly n samples without reallocating.
        juce::AudioBuffer<float> view (buffer.getArrayOfWritePointers(), 2, n);
        proc->processBlock (view, midi);
        for (int i = 0; i < n; ++i)
        {
            out.push_back (view.getSample (0, i));
            out.push_back (view.getSample (1, i));
        }
    }
    return out;
}

// Per window and channel: the RMS and a projection on a fixed random sign
// sequence scaled by 1/sqrt(window), so a change to any one sample shows.
std::vector<double> fingerprint (const std::vector<float>& interleaved, double rate)
{
    // A trailing window can be shorter than the rest.
    const size_t frames = interleaved.size() / 2;
    const auto window = (size_t) std::lround (windowSeconds * rate);
    std::vector<double> features;
    // The seed is reset for every fingerprint, so each render sees the same sign sequence. The
    // sequence runs on across windows and is shared by both channels.
    uint32_t noise = 12345;
    for (size_t start = 0; start < frames; start += window)
    {
        const size_t n = std::min (window, frames - start);
        double energy[2] = {}, projection[2] = {};
        for (size_t i = start; i < start + n; ++i)
        {
            // A linear congruential step; its top bit picks the sign.
            noise = noise * 1103515245u + 12345u;
            const double sign = (noise >> 31) != 0 ? 1.0 : -1.0;
            for (int c = 0; c < 2; ++c)
            {
                const double x = interleaved[2 * i + (size_t) c];
                energy[c] += x * x;
                projection[c] += sign * x;
            }
        }
        for (int c = 0; c < 2; ++c)
        {
            features.push_back (std::sqrt (energy[c] / (double) n));
            // Dividing by √n keeps the projection on the same scale as the RMS. Each window yields
            // four features: left RMS, left projection, right RMS, right projection.
            features.push_back (projection[c] / std::sqrt ((double) n));
        }
    }
    return features;
}

std::string keyOf (const FactoryPreset& p, double rate)
{
    // The key is the preset number, "@", and the rate truncated to an integer.
    return p.number + "@" + std::to_string ((int) rate);
}

std::map<std::string, std::vector<double>> readReferences()
{
    std::map<std::string, std::vector<double>> refs;
    // A missing file yields an empty map, which the test then reports.
    std::ifstream in (referencePath);
    std::string line;
    while (std::getline (in, line))
    {
        // Blank lines and lines starting with '#' are headers.
        if (line.empty() || line[0] == '#')
            continue;
        std::istringstream fields (line);
        std::string key;
        fields >> key;
        auto& values = refs[key];
        // Every remaining field on the line is read as a double until extraction fails.
        for (double v; fields >> v;)
            values.push_back (v);
    }
    return refs;
}

const char* env (const char* name)
{
    const char* value = std::getenv (name);
    // An empty value counts as unset.
    return value != nullptr && *value != 0 ? value : nullptr;
}
} // namespace

TEST (ReferenceRenders, FactoryPresetsMatchTheStoredRenders)
{
    juce::ScopedJuceInitialiser_GUI juceInit;
    const auto presets = factoryPresets();
    ASSERT_FALSE (presets.empty());

    const bool record = env ("ORVAN_RECORD_REFERENCES") != nullptr;
    const char* dumpDir = env ("ORVAN_DUMP_RENDERS");
    // Recording skips reading the stored file, so it also works when no file exists yet.
    const auto refs = record ? std::map<std::string, std::vector<double>> {} : readReferences();
    if (! record)
        ASSERT_FALSE (refs.empty()) << "no stored renders at " << referencePath << " (run `make references`)";

    std::ostringstream recorded;
    recorded << "# Factory preset renders: per " << windowSeconds * 1000 << " ms window and channel, RMS and signed projection.\n"
             << "# Written by `make references`; a change here follows an intended change of sound.\n";
    recorded.precision (7);

    // The rate is the outer loop, so the recorded file lists every preset at 44.1 kHz, then every
    // preset at 96 kHz.
    for (double rate : { 44100.0, 96000.0 })
        for (auto& p : presets)
        {
            const auto key = keyOf (p, rate);
            SCOPED_TRACE (p.file + " at " + std::to_string ((int) rate) + " Hz");
            const auto render = renderPhrase (p.preset, rate);
            const auto features = fingerprint (render, rate);

            if (dumpDir != nullptr)
            {
                std::ofstream raw (std::string (dumpDir) + "/" + key + ".f32", std::ios::binary);
                raw.write (reinterpret_cast<const char*> (render.data()), (std::streamsize) (render.size() * sizeof (float)));
            }

            if (record)
            {
                recorded << key;
                for (double f : features)
                    recorded << ' ' << f;
                recorded << '\n';
                // When recording, nothing is compared.
                continue;
            }

            const auto found = refs.find (key);
            ASSERT_NE (found, refs.end()) << "no stored render " << key << " (run `make references`)";
            const auto& expected = found->second;
            // A different length means the window count changed. The fatal assert ends the whole
            // test here.
            ASSERT_EQ (expected.size(), features.size()) << key;

            double loudest = 0;
            // The even indexes hold RMS values for both channels, so loudest is the largest stored
            // RMS over all windows and channels.
            for (size_t i = 0; i < expected.size(); i += 2)
                loudest = std::max (loudest, expected[i]);
            // For example, a loudest RMS of 0.25 gives 0.25 × 2e-5 + 1e-7 = 5.1e-6.
            const double tolerance = relativeTolerance * loudest + absoluteTolerance;

            for (size_t i = 0; i < features.size(); ++i)
                if (std::abs (features[i] - expected[i]) > tolerance)
                {
                    // With four features per window, i / 4 is the window number, i % 4 below 2 is
                    // the left channel, and an even i is an RMS value.
                    ADD_FAILURE() << key << ": window " << i / 4 << (i % 4 < 2 ? " left" : " right") << (i % 2 == 0 ? " RMS " : " projection ")
                                  << features[i] << ", stored " << expected[i] << " (tolerance " << tolerance << ")";
                    // Only the first mismatch of each render is reported.
                    break;
                }
        }

    if (record)
    {
        // Written once, after every render, and only when recording.
        std::ofstream out (referencePath);
        out << recorded.str();
        ASSERT_TRUE (out.good()) << "could not write " << referencePath;
        std::cout << "Recorded " << referencePath << "\n";
    }
}
