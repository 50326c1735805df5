#include "HostFixture.h"

#include "BroltPresetEngine.h"
#include "DspTestUtil.h"

namespace
{
struct Loaded
{
    juce::String file, category;
    brolt::Preset preset;
};

std::vector<Loaded> factoryBank()
{
    std::vector<Loaded> bank;
    auto files = juce::File (ORVAN_SOURCE_DIR).getChildFile ("presets").findChildFiles (juce::File::findFiles, false, "*.broltpreset");
    files.sort();
    for (auto& f : files)
    {
        Loaded l;
        l.file = f.getFileName();
        const auto text = f.loadFileAsString().toStdString();
        EXPECT_TRUE (brolt::PresetEngine::parse (text, l.preset)) << l.file;
        l.category = juce::String (l.preset.tags).upToFirstOccurrenceOf (",", false, false).upToFirstOccurrenceOf (" ", false, false);
        bank.push_back (std::move (l));
    }
    return bank;
}

// A phrase suited to the category: basses low and rhythmic, leads a melody,
// pads and strings a held chord, everything else chord stabs.
juce::MidiMessageSequence phraseFor (const juce::String& category)
{
    juce::MidiMessageSequence s;
    auto note = [&] (int n, double start, double length) {
        s.addEvent (juce::MidiMessage::noteOn (1, n, 0.8f), start);
        s.addEvent (juce::MidiMessage::noteOff (1, n), start + length);
    };
    if (category == "bass" || category == "dub")
        for (int k = 0; k < 8; ++k)
            note (36 + (k % 4 == 3 ? 7 : 0), 0.25 * k, 0.2);
    else if (category == "lead")
        for (int k = 0; k < 6; ++k)
            note (67 + (k * 5) % 9, 0.4 * k, 0.35);
    else if (category == "pad" || category == "strings" || category == "init" || category == "fx" || category == "chaos" || category == "ring")
        for (int n : { 48, 55, 60, 64 })
            note (n, 0.0, 2.5);
    else
        for (int k = 0; k < 4; ++k)
            for (int n : { 48, 55, 60, 64 })
                note (n + (k % 2) * 2, 0.6 * k, 0.45);
    s.sort();
    s.updateMatchedPairs();
    return s;
}

// Level in 20 log-spaced bands of the mono sum, dB, averaged over the render.
std::vector<double> bandLevels (const juce::AudioBuffer<float>& a)
{
    const size_t frame = 4096;
    orvantest::Signal mono ((size_t) a.getNumSamples());
    for (size_t i = 0; i < mono.size(); ++i)
        mono[i] = 0.5f * (a.getSample (0, (int) i) + a.getSample (1, (int) i));

    std::vector<double> bands (20, 0.0);
    const size_t frames = std::max<size_t> (1, mono.size() / frame);
    for (size_t f = 0; f < frames && (f + 1) * frame <= mono.size(); ++f)
    {
        const auto mag = orvantest::spectrum (mono, f * frame, frame);
        for (size_t b = 0; b < bands.size(); ++b)
        {
            const double hz = 40.0 * std::pow (2.0, (double) b * 0.45);
            const double m = mag[std::min (mag.size() - 1, (size_t) (hz / 48000.0 * frame))];
            bands[b] += m * m;
        }
    }
    for (auto& v : bands)
        v = 10 * std::log10 (v / (double) frames + 1e-12);
    return bands;
}
} // namespace

TEST (FactoryPresets, EveryPresetIsAudibleCleanAndItsOwnSound)
{
    const auto bank = factoryBank();
    ASSERT_EQ (bank.size(), 77u);
    std::map<juce::String, std::vector<double>> initBands;

    auto renderPreset = [] (const brolt::Preset& p, const juce::String& category) {
        auto host = loadPlugin();
        for (auto& [path, value] : p.values)
            EXPECT_TRUE (host->setPlainValue (path, value)) << path;
        return host->render (phraseFor (category), 3.5);
    };

    for (auto& l : bank)
    {
        SCOPED_TRACE (l.file.toStdString());
        auto audio = renderPreset (l.preset, l.category);
        const auto levels = measureLevels (audio);
        EXPECT_TRUE (levels.finite);
        EXPECT_GT (levels.rmsDb, -45.0);
        EXPECT_LT (levels.peakDb, 20 * std::log10 (2.0) - 0.01);

        if (l.file.startsWith ("00 "))
            continue;
        if (initBands.count (l.category) == 0)
            initBands[l.category] = bandLevels (renderPreset (bank.front().preset, l.category));
        const auto mine = bandLevels (audio);
        double distance = 0;
        for (size_t b = 0; b < mine.size(); ++b)
            distance += std::abs (mine[b] - initBands[l.category][b]);
        EXPECT_GT (distance / (double) mine.size(), 1.0) << "too close to Init";
    }
}
