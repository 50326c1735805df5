// The factory bank as a musician hears it, through the real plug-in: every
// preset on the phrase that suits it, an eight-note chord at full velocity,
// and what follows the release.

#include "HostFixture.h"
#include "Loudness.h"

#include "BroltPresetEngine.h"
#include "DspTestUtil.h"

#include <fstream>

namespace
{
// Also fixes the bin spacing in longTermBands: 48000 / 4096 is about 11.7 Hz per bin.
constexpr double rate = 48000;
constexpr int hostBlock = 512;
constexpr double loudnessSpanLu = 3.0;       // around the category median
constexpr double truePeakCeilingDb = -1.0;
constexpr double tailFloorDb = -60.0;
constexpr double tailLimitSeconds = 30.0;
constexpr double spectralFloorDb = 4.0;       // mean band distance between any two presets
constexpr double chordHoldSeconds = 2.0;
// Eight notes, all struck at velocity 127, for the true-peak, spectrum and tail measurements.
const int chordNotes[] = { 45, 52, 57, 60, 64, 67, 71, 74 };

// Init and the four presets whose values are given in full cannot be moved, so two of
// them may sit close (Init and Stringer Homage are both plain saws).
const char* const givenInFull[] = { "00 ", "01 ", "29 ", "51 ", "56 " };
// A file whose name begins with this prefix is expected never to settle below the tail floor.
const char* const runawayPreset = "59 ";

// One row per preset file, filled by measure; the tests, distance and the report read only these
// figures.
struct Measured
{
    juce::String file, category, tags, notes;
    double lufs = 0;              // integrated, on the category phrase
    double chordTruePeakDb = 0;   // eight-note chord at velocity 127, with its release
    double tailSeconds = 0;       // from the release until a second stays below the floor
    double tailPeakDb = 0;        // loudest point of that tail
    double sideToMidDb = 0;       // stereo width on the phrase
    double centroidHz = 0;        // brightness of the chord
    std::vector<double> bands;    // long-term spectrum of the chord, third octaves in dB
};

// Third-octave band levels of the mono sum, 50 Hz to 16 kHz, from averaged power spectra.
std::vector<double> longTermBands (const juce::AudioBuffer<float>& a, int from, int to, double& centroidHz)
{
    const size_t frame = 4096;
    orvantest::Signal mono ((size_t) (to - from));
    for (size_t i = 0; i < mono.size(); ++i)
        mono[i] = 0.5f * (a.getSample (0, from + (int) i) + a.getSample (1, from + (int) i));
    std::vector<double> power (frame / 2, 0.0);
    // Only whole frames count, and samples after the last full frame are dropped; a span shorter
    // than 4096 leaves power all zero, so every band sits at -300 dB and the centroid is 0.
    for (size_t f = 0; (f + 1) * frame <= mono.size(); f += 1)
    {
        const auto mag = orvantest::spectrum (mono, f * frame, frame);
        for (size_t b = 0; b < power.size() && b < mag.size(); ++b)
            power[b] += mag[b] * mag[b];
    }
    double weighted = 0, total = 0;
    // Bin 0 (DC) is left out; the centroid is the power-weighted mean of the bin frequencies b *
    // rate / frame.
    for (size_t b = 1; b < power.size(); ++b)
    {
        weighted += power[b] * (double) b * rate / frame;
        total += power[b];
    }
    // The 1e-30 floor keeps silence from dividing by zero, and silence then gives 0 Hz.
    centroidHz = weighted / std::max (total, 1e-30);

    std::vector<double> bands;
    // Centres step by a third octave from 50 Hz, which gives 25 bands; the last is centred near
    // 12.8 kHz because the next, about 16.1 kHz, exceeds 16000.
    for (double centre = 50.0; centre <= 16000.0; centre *= std::pow (2.0, 1.0 / 3.0))
    {
        const double lo = centre * std::pow (2.0, -1.0 / 6.0), hi = centre * std::pow (2.0, 1.0 / 6.0);
        // Starting at 1e-30 turns an empty band into -300 dB instead of the log of zero.
        double sum = 1e-30;
        // Bins from ceil(lo) to floor(hi): for the 50 Hz band, lo and hi are about 44.5 and 56.1
        // Hz, or bins 3.8 and 4.8, so only bin 4 is summed.
        for (size_t b = (size_t) std::ceil (lo / rate * frame); b <= (size_t) (hi / rate * frame) && b < power.size(); ++b)
            sum += power[b];
        bands.push_back (10.0 * std::log10 (sum));
    }
    // bands far below the loudest say nothing about the sound
    const double top = *std::max_element (bands.begin(), bands.end());
    // Clamping every band to at most 60 dB below the loudest keeps near-empty bands from
    // dominating the distance between presets.
    for (auto& b : bands)
        b = std::max (b, top - 60.0);
    return bands;
}

// Energy of L-R over energy of L+R in dB: one channel alone gives 0 dB, identical channels give a
// very low figure, and silence gives 0 dB because both sums start at 1e-30.
double sideToMidDb (const juce::AudioBuffer<float>& a)
{
    double mid = 1e-30, side = 1e-30;
    for (int i = 0; i < a.getNumSamples(); ++i)
    {
        const double l = a.getSample (0, i), r = a.getSample (1, i);
        mid += (l + r) * (l + r);
        side += (l - r) * (l - r);
    }
    return 10.0 * std::log10 (side / mid);
}

// A fresh instance at this file's rate and block size, with each preset value set by path; a path
// the plug-in refuses fails the test and names the path.
std::unique_ptr<RenderHost> loadPreset (const brolt::Preset& p)
{
    auto host = loadPlugin (rate, hostBlock);
    for (auto& [path, value] : p.values)
        EXPECT_TRUE (host->setPlainValue (path, value)) << path;
    return host;
}

Measured measure (const juce::File& file)
{
    Measured m;
    m.file = file.getFileName();
    brolt::Preset preset;
    // A parse failure only records a failure; measuring then goes on with whatever the preset
    // holds.
    EXPECT_TRUE (brolt::PresetEngine::parse (file.loadFileAsString().toStdString(), preset)) << m.file;
    m.tags = preset.tags;
    m.notes = preset.notes;
    m.category = categoryOfTags (m.tags);
    // A Play/Mode of 3 selects the solo variant of the category phrase.
    const bool solo = std::lround (preset.values["/Orvandelium/Play/Mode"]) == 3;

    {
        // This instance lives only inside the block, so the chord below starts in a separate fresh
        // instance with no voices left from the phrase.
        auto host = loadPreset (preset);
        // The extra second past the phrase keeps its release in the loudness and width figures.
        const auto phrase = host->render (phraseFor (m.category, solo), phraseSeconds + 1.0);
        EXPECT_TRUE (measureLevels (phrase).finite) << m.file;
        m.lufs = measureLoudness (phrase, rate).integratedLufs;
        m.sideToMidDb = sideToMidDb (phrase);
    }

    auto host = loadPreset (preset);
    juce::MidiMessageSequence chord;
    for (int n : chordNotes)
    {
        chord.addEvent (juce::MidiMessage::noteOn (1, n, (juce::uint8) 127), 0.0);
        chord.addEvent (juce::MidiMessage::noteOff (1, n), chordHoldSeconds);
    }
    // The chord is held 2 s and the render runs 3 s, or 144000 samples, which is 35 whole frames
    // of 4096 for the spectrum.
    const auto held = host->render (chord, chordHoldSeconds + 1.0);
    m.bands = longTermBands (held, 0, held.getNumSamples(), m.centroidHz);
    // The true peak starts from the held render and is raised by each tail second rendered after
    // it.
    double truePeak = measureLoudness (held, rate).truePeakDb;

    // The tail, a second at a time, until a whole second stays under the floor.
    m.tailSeconds = 1.0;
    // The peak is taken from the release onward, sample 96000.
    m.tailPeakDb = measureLevels (held, (int) (chordHoldSeconds * rate)).peakDb;
    // Each call continues the same instance, so the tail goes on from where the held render
    // stopped; if the third extra second is the first quiet one, tailSeconds ends at 1 + 2 = 3.
    while (m.tailSeconds < tailLimitSeconds)
    {
        const auto second = host->render ({}, 1.0);
        const auto level = measureLevels (second);
        truePeak = std::max (truePeak, measureLoudness (second, rate).truePeakDb);
        if (level.peakDb < tailFloorDb)
            break;
        m.tailPeakDb = std::max (m.tailPeakDb, level.peakDb);
        m.tailSeconds += 1.0;
    }
    // Reaching the cap marks the tail infinite, which the tail test reads as the runaway.
    if (m.tailSeconds >= tailLimitSeconds)
        m.tailSeconds = std::numeric_limits<double>::infinity();
    m.chordTruePeakDb = truePeak;
    return m;
}

// Mean absolute difference in dB over the bands; longTermBands always returns 25 bands, so both
// vectors have the same length.
double distance (const Measured& a, const Measured& b)
{
    double sum = 0;
    for (size_t i = 0; i < a.bands.size(); ++i)
        sum += std::abs (a.bands[i] - b.bands[i]);
    return sum / (double) a.bands.size();
}

double median (std::vector<double> v)
{
    std::sort (v.begin(), v.end());
    // An odd count takes the middle value; an even count takes the mean of the two middle values,
    // so {1, 3, 5, 7} gives 4.
    return v.size() % 2 ? v[v.size() / 2] : 0.5 * (v[v.size() / 2 - 1] + v[v.size() / 2]);
}

bool givenInFullPreset (const Measured& m)
{
    return std::any_of (std::begin (givenInFull), std::end (givenInFull), [&] (const char* n) { return m.file.startsWith (n); });
}

bool hasTag (const Measured& m, const char* word)
{
    // Tags are split on commas and spaces and matched as whole tokens, with case counting, so
    // "dark, warm" holds "dark" but "darker" does not.
    return juce::StringArray::fromTokens (m.tags, ", ", "").contains (word);
}
} // namespace

// Every preset is measured once per suite in SetUpTestSuite; all the tests read the shared static
// results and the category medians built from them.
class FactoryBank : public ::testing::Test
{
protected:
    static std::vector<Measured> bank;
    static std::map<juce::String, double> medianLufs, medianCentroid;

    static void SetUpTestSuite()
    {
        // ORVAN_BANK_DIR=FOLDER measures a folder of candidate presets in place of the bank.
        auto dir = juce::File (ORVAN_SOURCE_DIR).getChildFile ("presets");
        if (const auto d = juce::SystemStats::getEnvironmentVariable ("ORVAN_BANK_DIR", {}); d.isNotEmpty())
            dir = juce::File (d);
        auto files = dir.findChildFiles (juce::File::findFiles, false, "*.broltpreset");
        // Sorting makes the bank order and the report follow the file names.
        files.sort();
        for (auto& f : files)
            bank.push_back (measure (f));

        std::map<juce::String, std::vector<double>> lufs, centroid;
        for (auto& m : bank)
        {
            lufs[m.category].push_back (m.lufs);
            centroid[m.category].push_back (m.centroidHz);
        }
        for (auto& [category, values] : lufs)
            medianLufs[category] = median (values);
        for (auto& [category, values] : centroid)
            medianCentroid[category] = median (values);

        // ORVAN_BANK_REPORT=FILE writes the figures, for sound design, ending in each chord's band levels.
        if (const auto path = juce::SystemStats::getEnvironmentVariable ("ORVAN_BANK_REPORT", {}); path.isNotEmpty())
        {
            std::ofstream out (path.toStdString());
            out << "preset\tcategory\tLUFS\tvs median\tchord dBTP\ttail s\ttail peak dB\tside/mid dB\tcentroid Hz\tnearest\tdistance dB\n";
            for (auto& m : bank)
            {
                const Measured* nearest = nullptr;
                for (auto& o : bank)
                    if (&o != &m && (nearest == nullptr || distance (m, o) < distance (m, *nearest)))
                        nearest = &o;
                out << m.file << "\t" << m.category << "\t" << m.lufs << "\t" << m.lufs - medianLufs[m.category] << "\t"
                    << m.chordTruePeakDb << "\t" << m.tailSeconds << "\t" << m.tailPeakDb << "\t" << m.sideToMidDb << "\t"
                    << m.centroidHz << "\t" << nearest->file.substring (0, 2) << "\t" << distance (m, *nearest);
                for (auto b : m.bands)
                    out << "\t" << b;
                out << "\n";
            }
        }
    }

    static void TearDownTestSuite() { bank.clear(); }
};

std::vector<Measured> FactoryBank::bank;
std::map<juce::String, double> FactoryBank::medianLufs, FactoryBank::medianCentroid;

TEST_F (FactoryBank, EveryPresetSitsWithinThreeLuOfItsCategoryOnItsPhrase)
{
    // The bank must hold exactly 77 presets, so a missing or extra file fails here before any
    // loudness check.
    ASSERT_EQ (bank.size(), 77u);
    for (auto& m : bank)
    {
        // The init category is not held to a median.
        if (m.category == "init")
            continue;
        EXPECT_NEAR (m.lufs, medianLufs[m.category], loudnessSpanLu) << m.file << " (" << m.category << ")";
    }
}

TEST_F (FactoryBank, FullVelocityChordsKeepTheirTruePeakBelowMinusOneDbfs)
{
    ASSERT_EQ (bank.size(), 77u);
    for (auto& m : bank)
        EXPECT_LT (m.chordTruePeakDb, truePeakCeilingDb) << m.file;
}

TEST_F (FactoryBank, TailsFallBelowMinusSixtyDbfsExceptTheOneRunaway)
{
    for (auto& m : bank)
    {
        if (m.file.startsWith (runawayPreset))
        {
            // The runaway must never settle, must say so in its notes and must still peak below -1
            // dBFS.
            EXPECT_TRUE (std::isinf (m.tailSeconds)) << m.file << " is the bank's runaway";
            EXPECT_TRUE (m.notes.containsIgnoreCase ("run away")) << m.file << ": the notes say it runs away";
            EXPECT_LT (m.tailPeakDb, truePeakCeilingDb) << m.file << " runs away but stays bounded";
            continue;
        }
        // Every other tail must settle before the 30 s cap; an infinite tail exceeds it and fails.
        EXPECT_LE (m.tailSeconds, tailLimitSeconds) << m.file;
    }
}

TEST_F (FactoryBank, NoTwoPresetsShareALongTermSpectrum)
{
    for (size_t i = 0; i < bank.size(); ++i)
        for (size_t j = i + 1; j < bank.size(); ++j)
        {
            // Only a pair where both presets are given in full is exempt; a given-in-full preset
            // is still checked against every other.
            if (! (givenInFullPreset (bank[i]) && givenInFullPreset (bank[j])))
                EXPECT_GT (distance (bank[i], bank[j]), spectralFloorDb) << bank[i].file << " vs " << bank[j].file;
        }
}

TEST_F (FactoryBank, TagsMatchTheSound)
{
    for (auto& m : bank)
    {
        // Brightness and loudness tags are judged against the median of the preset's own category,
        // not the whole bank.
        const double centroid = medianCentroid[m.category];
        if (hasTag (m, "dark") || hasTag (m, "low"))
            EXPECT_LT (m.centroidHz, centroid) << m.file << " is tagged dark";
        if (hasTag (m, "bright") || hasTag (m, "high"))
            EXPECT_GT (m.centroidHz, centroid) << m.file << " is tagged bright";
        if (hasTag (m, "soft"))
            EXPECT_LT (m.lufs, medianLufs[m.category]) << m.file << " is tagged soft";
        if (m.category == "pad" || m.category == "strings")
            EXPECT_GT (m.sideToMidDb, -20.0) << m.file << ": pads and strings are wide";
    }
}
