// Side-by-side CPU cost of Orvandelium and two peers a user might pick instead
// (synthv1 and ZynAddSubFX, both LV2), all loaded through JUCE's plug-in hosting
// the way a DAW loads them. The figure is thread CPU time inside processBlock,
// taken in interleaved rounds so that machine load falls on every contender
// alike; each cell is the median over the rounds.

#include "BroltPresetEngine.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace
{
const juce::String synthv1Uri = "http://synthv1.sourceforge.net/lv2";
const juce::String zynUri = "http://zynaddsubfx.sourceforge.net";

// Reads CPU time used by the calling thread only, so work a plug-in hands to its own threads is
// not counted; seconds plus nanoseconds are folded into one double.
double threadCpuSeconds()
{
    timespec t {};
    clock_gettime (CLOCK_THREAD_CPUTIME_ID, &t);
    return (double) t.tv_sec + 1e-9 * (double) t.tv_nsec;
}

struct Config
{
    double rate;
    int block;
};

// What a contender plays while it is timed.
struct Scene
{
    juce::String name;
    int notes = 8;                            // held notes of a chord, 0 = idle
    std::map<juce::String, double> settings;  // plain host parameter values
    juce::String factoryPreset;               // preset file name, Orvandelium only
};

// Reports a transport that is always playing at a fixed tempo; the position advances only when run
// or timeRun processes a block. For example, 48000 samples at 48 kHz and 120 bpm give a PPQ
// position of 2.
struct SteadyPlayHead : public juce::AudioPlayHead
{
    double bpm = 120.0, rate = 48000.0;
    int64_t position = 0;

    juce::Optional<PositionInfo> getPosition() const override
    {
        PositionInfo info;
        info.setBpm (bpm);
        info.setTimeInSamples (position);
        info.setTimeInSeconds ((double) position / rate);
        info.setPpqPosition ((double) position / rate * bpm / 60.0);
        info.setIsPlaying (true);
        return info;
    }
};

class Contender
{
public:
    Contender (juce::String nameIn, juce::PluginDescription descIn)
        : name (std::move (nameIn)), desc (std::move (descIn)) {}

    const juce::String name;

    // Creates a fresh instance for each config, so nothing carries over from an earlier rate or
    // block size; returns false with `error` filled if JUCE cannot instantiate it.
    bool prepare (juce::AudioPluginFormatManager& formats, Config c, juce::String& error)
    {
        plugin = formats.createPluginInstance (desc, c.rate, c.block, error);
        if (plugin == nullptr)
            return false;
        config = c;
        // Asks for a stereo first output bus; the layout the plug-in actually accepts is whatever
        // it keeps after setBusesLayout.
        auto layout = plugin->getBusesLayout();
        if (! layout.outputBuses.isEmpty())
            layout.outputBuses.getReference (0) = juce::AudioChannelSet::stereo();
        plugin->setBusesLayout (layout);
        playHead.rate = c.rate;
        plugin->setPlayHead (&playHead);
        plugin->setRateAndBufferSizeDetails (c.rate, c.block);
        plugin->prepareToPlay (c.rate, c.block);
        // The shared buffer has room for at least two channels and for the larger of the input and
        // output counts, because processBlock uses one buffer for both directions.
        const int channels = std::max ({ 2, plugin->getTotalNumInputChannels(), plugin->getTotalNumOutputChannels() });
        buffer.setSize (channels, c.block);
        // Parameter values read right after prepare form the start sound that start() restores
        // before every scene.
        defaults.clear();
        for (auto* p : plugin->getParameters())
            defaults.push_back (p->getValue());
        return true;
    }

    void release()
    {
        if (plugin != nullptr)
            plugin->releaseResources();
        plugin.reset();
    }

    // Preparing again before each scene silences what the previous one left
    // ringing: a factory preset's echo tail would otherwise bill the next scene.
    // Only Orvandelium plays such scenes; synthv1 does not survive a second prepare.
    bool restartEachScene = false;

    // Restores the start sound, applies the scene and lets it settle untimed.
    void start (const Scene& scene)
    {
        const auto& params = plugin->getParameters();
        // Bounded by both sizes, so a parameter list that differs from the recorded defaults
        // cannot index past either one.
        for (int i = 0; i < params.size() && i < (int) defaults.size(); ++i)
            params[i]->setValue (defaults[(size_t) i]);
        allNotesOff();
        if (restartEachScene)
        {
            plugin->releaseResources();
            plugin->prepareToPlay (config.rate, config.block);
        }
        if (scene.factoryPreset.isNotEmpty())
            applyPreset (scene.factoryPreset);
        for (auto& [path, value] : scene.settings)
            setPlain (path, value);

        juce::MidiBuffer midi;
        for (int k = 0; k < scene.notes; ++k)
            midi.addEvent (juce::MidiMessage::noteOn (1, 48 + 3 * k + (k > 3 ? 5 : 0), (juce::uint8) 100), 0);
        // Lets the scene settle for 0.3 s untimed; at 48 kHz with 256-sample blocks that is 56 + 1
        // = 57 blocks.
        run (midi, (int) (0.3 * config.rate / config.block) + 1);
    }

    // Audio seconds rendered per CPU second, over at least `minCpu` seconds.
    // The clock is read around runs of 50 ms of blocks, not around each block:
    // a read costs about half a microsecond here, as much as an idle block.
    // What the loop does around processBlock (clearing the buffer) is timed
    // the same way and taken off.
    double timeRealtime (double minCpu, double minAudio)
    {
        juce::MidiBuffer none;
        // 50 ms of blocks per clock read, never fewer than one; 48 kHz/256 gives 9 blocks, and
        // 4096-sample blocks give 0, which is raised to 1.
        const int run = std::max (1, (int) (0.05 * config.rate / config.block));
        auto timeRun = [&] (bool process) {
            const double t0 = threadCpuSeconds();
            for (int b = 0; b < run; ++b)
            {
                buffer.clear();
                if (process)
                {
                    plugin->processBlock (buffer, none);
                    playHead.position += config.block;
                }
            }
            return threadCpuSeconds() - t0;
        };
        int blocks = 0;
        double cpu = 0, around = 0;
        // Both limits must be met: net CPU (processing minus loop overhead) of at least minCpu,
        // and at least minAudio seconds rendered. For 1 s at 48 kHz/256, 188 blocks are needed, so
        // 21 runs of 9 (189 blocks) are timed.
        while (cpu - around < minCpu || blocks * config.block < minAudio * config.rate)
        {
            cpu += timeRun (true);
            around += timeRun (false);
            blocks += run;
        }
        // The realtime factor is audio seconds over net CPU seconds; the floor of 1e-9 keeps a
        // zero or negative difference from dividing by zero.
        return (double) blocks * config.block / config.rate / std::max (cpu - around, 1e-9);
    }

    bool hasParameter (const juce::String& path) const { return find (path) != nullptr; }

private:
    // Linear search by display name, truncated to 1024 characters; the first parameter with that
    // name wins.
    juce::AudioProcessorParameter* find (const juce::String& path) const
    {
        for (auto* p : plugin->getParameters())
            if (p->getName (1024) == path)
                return p;
        return nullptr;
    }

    void setPlain (const juce::String& path, double value)
    {
        if (auto* p = find (path))
            p->setValue (p->getValueForText (juce::String (value, 6)));
        else
            std::cerr << "peer-bench: " << name << " has no parameter " << path << "\n";
    }

    void applyPreset (const juce::String& fileName)
    {
        // Presets are read from the presets folder under ORVAN_SOURCE_DIR; a file that cannot be
        // read or parsed is reported and leaves the parameters as they were.
        const auto file = juce::File (ORVAN_SOURCE_DIR).getChildFile ("presets").getChildFile (fileName);
        juce::MemoryBlock bytes;
        brolt::Preset preset;
        std::string error;
        if (! file.loadFileAsData (bytes)
            || ! brolt::PresetEngine::parse ({ static_cast<const char*> (bytes.getData()), bytes.getSize() }, preset, &error))
        {
            std::cerr << "peer-bench: preset " << fileName << " not applied " << error << "\n";
            return;
        }
        for (auto& [path, value] : preset.values)
            setPlain (path, value);
    }

    void allNotesOff()
    {
        juce::MidiBuffer midi;
        midi.addEvent (juce::MidiMessage::allNotesOff (1), 0);
        midi.addEvent (juce::MidiMessage::allSoundOff (1), 0);
        // Sends all notes off and all sound off, then renders half a second. Only the first of
        // those blocks carries the MIDI, because run clears the buffer after it.
        run (midi, (int) (0.5 * config.rate / config.block) + 1);

        // Release tails of the last scene would be timed as part of the next one:
        // wait until the output has stayed silent for a while (voices fall asleep).
        const int maxBlocks = (int) (maxTailSeconds * config.rate / config.block) + 1;
        const int quietBlocks = (int) (quietSeconds * config.rate / config.block) + 1;
        for (int i = 0, quiet = 0; i < maxBlocks && quiet < quietBlocks; ++i)
        {
            run (midi, 1);
            // Any block at or above the threshold resets the count, so only consecutive quiet
            // blocks end the wait.
            quiet = outputSilent() ? quiet + 1 : 0;
        }
    }

    bool outputSilent()
    {
        float peak = 0;
        for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
            peak = std::max (peak, buffer.getMagnitude (ch, 0, buffer.getNumSamples()));
        return peak < silence;
    }

    static constexpr double maxTailSeconds = 10.0, quietSeconds = 0.1;
    static constexpr float silence = 1.0e-5f; // -100 dBFS

    // Sends the MIDI in `first` with the first block only, then clears it; the caller's buffer is
    // left empty afterwards.
    void run (juce::MidiBuffer& first, int blocks)
    {
        for (int i = 0; i < blocks; ++i)
        {
            buffer.clear();
            plugin->processBlock (buffer, first);
            first.clear();
            playHead.position += config.block;
        }
    }

    juce::PluginDescription desc;
    std::unique_ptr<juce::AudioPluginInstance> plugin;
    std::vector<float> defaults;
    SteadyPlayHead playHead;
    juce::AudioBuffer<float> buffer;
    // Used until prepare() stores the real config.
    Config config { 48000.0, 256 };
};

double median (std::vector<double> v)
{
    if (v.empty())
        return 0;
    std::sort (v.begin(), v.end());
    const auto n = v.size();
    // For example, {3, 1, 2, 4} sorts to 1, 2, 3, 4; n is even, so the result is (2 + 3) / 2 =
    // 2.5. An empty input gives 0.
    return n % 2 ? v[n / 2] : 0.5 * (v[n / 2 - 1] + v[n / 2]);
}

std::optional<juce::PluginDescription> describe (juce::AudioPluginFormatManager& formats, const juce::String& formatName,
                                                 const juce::String& identifier)
{
    // Takes the first format with that name and the first type it finds for the identifier, which
    // is a bundle path for VST3 and a URI for LV2.
    for (auto* format : formats.getFormats())
        if (format->getName() == formatName)
        {
            juce::OwnedArray<juce::PluginDescription> found;
            format->findAllTypesForFile (found, identifier);
            if (! found.isEmpty())
                return *found.getFirst();
        }
    return std::nullopt;
}

struct Options
{
    int rounds = 7;
    double minCpu = 0.05;   // seconds of CPU per timed cell
    double minAudio = 1.0;  // seconds of audio per timed cell
    bool quick = false;
    bool verbose = false;
    juce::File bundle { ORVAN_DEFAULT_BUNDLE };
};

// Times every (contender, scene) cell over interleaved rounds; returns medians.
std::map<std::pair<juce::String, juce::String>, double>
measure (std::vector<Contender*> contenders, const std::vector<Scene>& scenes, const Options& opt)
{
    // Keyed by (contender name, scene name); each round adds one sample per key.
    std::map<std::pair<juce::String, juce::String>, std::vector<double>> samples;
    for (int round = 0; round < opt.rounds; ++round)
    {
        // The vector is a copy, so rotating it leaves the caller's order unchanged. The rotation
        // runs before the first round as well, so each round starts with a different contender,
        // and position effects such as cache warmth fall on each contender in turn.
        std::rotate (contenders.begin(), contenders.begin() + 1, contenders.end());
        for (auto& scene : scenes)
            for (auto* c : contenders)
            {
                c->start (scene);
                samples[{ c->name, scene.name }].push_back (c->timeRealtime (opt.minCpu, opt.minAudio));
            }
    }
    std::map<std::pair<juce::String, juce::String>, double> result;
    for (auto& [key, v] : samples)
        result[key] = median (v);
    return result;
}

// The report goes to a copy of stdout; the plug-ins' own chatter on stdout
// (a peer prints a line per block) goes nowhere unless --verbose.
FILE* report = stdout;

void keepPluginChatterOut()
{
    // Keeps a duplicate of the real stdout before stdout itself is pointed at /dev/null.
    const int copy = dup (STDOUT_FILENO);
    if (copy < 0)
        return;
    // Flushes first so that output already buffered still reaches the terminal rather than
    // /dev/null.
    std::fflush (stdout);
    if (std::freopen ("/dev/null", "w", stdout) == nullptr)
        return;
    report = fdopen (copy, "w");
    // If the copy cannot be wrapped in a stream, the report goes to stderr instead.
    if (report == nullptr)
        report = stderr;
}

void printRow (const juce::String& label, const std::vector<juce::String>& cells)
{
    // The label column is 44 characters wide and each cell 14; the separator rows repeat those
    // widths.
    std::fprintf (report, "| %-44s |", label.toRawUTF8());
    for (auto& c : cells)
        std::fprintf (report, " %14s |", c.toRawUTF8());
    std::fprintf (report, "\n");
    std::fflush (report);
}

// Factors below 100 get one decimal place, so 42.37 prints as "42.4x".
juce::String fmtX (double x) { return juce::String (x, x < 100 ? 1 : 0) + "x"; }

// Values in plain units, applied through setPlain on top of the start sound.
const std::map<juce::String, double> everyEffectOn {
    { "/Orvandelium/Ensemble/Position", 1 },  // per voice, the costlier placement
    { "/Orvandelium/Chorus/On", 1 },
    { "/Orvandelium/Nebula/On", 1 },
};

// The heaviest factory presets, found by one pass over the bank (a second of
// audio each, long enough that the order holds from run to run).
std::vector<Scene> heaviestPresets (Contender& orvan, int count)
{
    std::vector<std::pair<double, juce::String>> costs;
    const auto folder = juce::File (ORVAN_SOURCE_DIR).getChildFile ("presets");
    for (auto& f : folder.findChildFiles (juce::File::findFiles, false, "*.broltpreset"))
    {
        // Each file is timed with an eight-note chord for one second of audio at 0.03 s of CPU.
        Scene s { f.getFileNameWithoutExtension(), 8, {}, f.getFileName() };
        orvan.start (s);
        costs.push_back ({ orvan.timeRealtime (0.03, 1.0), f.getFileName() });
    }
    // Sorted ascending by realtime factor, so the lowest factors, which cost the most CPU, come
    // first.
    std::sort (costs.begin(), costs.end());
    std::vector<Scene> scenes;
    for (int i = 0; i < count && i < (int) costs.size(); ++i)
        scenes.push_back ({ "preset " + costs[(size_t) i].second.upToLastOccurrenceOf (".", false, false), 8, {},
                            costs[(size_t) i].second });
    return scenes;
}

int run (const Options& opt)
{
    juce::AudioPluginFormatManager formats;
    formats.addDefaultFormats();

    std::vector<std::unique_ptr<Contender>> all;
    // Without the own bundle there is nothing to compare, so the run stops with exit code 1; a
    // missing peer is only skipped.
    if (auto d = describe (formats, "VST3", opt.bundle.getFullPathName()))
        all.push_back (std::make_unique<Contender> ("Orvandelium", *d));
    else
    {
        std::cerr << "peer-bench: cannot load " << opt.bundle.getFullPathName() << "\n";
        return 1;
    }
    for (auto& [label, uri] : { std::pair { "synthv1", synthv1Uri }, std::pair { "ZynAddSubFX", zynUri } })
    {
        if (auto d = describe (formats, "LV2", uri))
            all.push_back (std::make_unique<Contender> (label, *d));
        else
            std::cerr << "peer-bench: peer " << label << " (" << uri << ") not installed; skipped\n";
    }
    auto& orvan = *all.front();
    // Only the first contender is prepared again between scenes.
    orvan.restartEachScene = true;

    // With --quick only 48 kHz at 256 samples is measured.
    std::vector<Config> configs { { 48000.0, 256 } };
    if (! opt.quick)
        configs.insert (configs.end(), { { 44100.0, 256 }, { 96000.0, 256 }, { 48000.0, 32 }, { 48000.0, 1024 } });

    const std::vector<Scene> shared { { "eight held notes, start patch", 8, {}, {} },
                                      { "idle, no note", 0, {}, {} } };

    std::vector<juce::String> header;
    for (auto& c : all)
        header.push_back (c->name);

    for (auto config : configs)
    {
        std::vector<Contender*> ready;
        for (auto& c : all)
        {
            juce::String error;
            // A contender that fails to load is left out of this config only. Its header column
            // stays, and its cells print "-" because measure never made them.
            if (c->prepare (formats, config, error))
                ready.push_back (c.get());
            else
                std::cerr << "peer-bench: " << c->name << " failed to load: " << error << "\n";
        }

        std::fprintf (report, "\n%.1f kHz, block %d: real-time factor (audio seconds per CPU second, median of %d rounds)\n\n",
                     config.rate / 1000.0, config.block, opt.rounds);
        auto cells = measure (ready, shared, opt);
        auto headerRow = header;
        for (auto& c : all)
            if (c.get() != &orvan)
                headerRow.push_back ("Orv/" + c->name);
        printRow ("scene", headerRow);
        printRow (juce::String::repeatedString ("-", 44), std::vector<juce::String> (headerRow.size(), juce::String::repeatedString ("-", 14)));
        for (auto& scene : shared)
        {
            std::vector<juce::String> row;
            for (auto& c : all)
                row.push_back (cells.count ({ c->name, scene.name }) ? fmtX (cells[{ c->name, scene.name }]) : "-");
            for (auto& c : all)
                if (c.get() != &orvan && cells.count ({ c->name, scene.name }))
                    row.push_back (juce::String (cells[{ orvan.name, scene.name }] / cells[{ c->name, scene.name }], 2));
            printRow (scene.name, row);
        }

        // Orvandelium's own heavier scenes, against the same peers' chord figure.
        std::vector<Scene> own { { "Orvandelium every effect on, eight notes", 8, everyEffectOn, {} },
                                 { "Orvandelium every effect on, idle", 0, everyEffectOn, {} } };
        // The preset search and the note-count scenes run only for the 48 kHz, 256-sample config.
        if (config.rate == 48000.0 && config.block == 256)
        {
            auto heavy = heaviestPresets (orvan, 5);
            own.insert (own.end(), heavy.begin(), heavy.end());
            for (int n : { 1, 2, 4 })
                own.push_back ({ "Orvandelium " + juce::String (n) + " held note" + (n > 1 ? "s" : ""), n, {}, {} });
        }
        auto ownCells = measure ({ &orvan }, own, opt);
        for (auto& scene : own)
        {
            const double x = ownCells[{ orvan.name, scene.name }];
            std::vector<juce::String> row { fmtX (x) };
            // Peer columns get "-" for the own scenes. The ratio columns that follow compare each
            // scene with the peer's eight-note start-patch figure, and only for peers that have
            // that cell.
            for (auto& c : all)
                if (c.get() != &orvan && cells.count ({ c->name, shared[0].name }))
                    row.push_back ("-");
            for (auto& c : all)
                if (c.get() != &orvan && cells.count ({ c->name, shared[0].name }))
                    row.push_back (juce::String (x / cells[{ c->name, shared[0].name }], 2));
            printRow (scene.name, row);
        }
        for (auto* c : ready)
            c->release();
    }

    // Fixed cost per block: cost per block against block size, fitted by a line.
    std::fprintf (report, "\nOrvandelium cost per block at 48 kHz (microseconds, median of %d rounds)\n\n", opt.rounds);
    printRow ("block", { "idle", "eight notes", "8 notes/sample" });
    printRow (juce::String::repeatedString ("-", 44), std::vector<juce::String> (3, juce::String::repeatedString ("-", 14)));
    for (int block : { 32, 64, 256, 1024, 4096 })
    {
        juce::String error;
        // The own plug-in is prepared alone at each block size; a failure ends the program with
        // exit code 1.
        if (! orvan.prepare (formats, { 48000.0, block }, error))
            return 1;
        auto cells = measure ({ &orvan }, shared, opt);
        // Audio time per block divided by the realtime factor. At block 256 a block holds 5333 µs
        // of audio, so a factor of 100 gives 53.3 µs.
        auto usPerBlock = [&] (const Scene& s) { return 1e6 * block / 48000.0 / cells[{ orvan.name, s.name }]; };
        printRow (juce::String (block), { juce::String (usPerBlock (shared[1]), 2), juce::String (usPerBlock (shared[0]), 1),
                                          juce::String (1e3 * usPerBlock (shared[0]) / block, 1) + " ns" });
        orvan.release();
    }
    return 0;
}
} // namespace

int main (int argc, char** argv)
{
    // Keeps the JUCE message system alive, which plug-in hosting needs, for the whole run.
    juce::ScopedJuceInitialiser_GUI juce;
    Options opt;
    for (int i = 1; i < argc; ++i)
    {
        const juce::String a (argv[i]);
        // Options apply in order, so "--rounds 5 --quick" ends with 3 rounds.
        if (a == "--quick") { opt.quick = true; opt.rounds = 3; }
        else if (a == "--verbose") opt.verbose = true;
        else if (a == "--rounds" && i + 1 < argc) opt.rounds = std::max (1, juce::String (argv[++i]).getIntValue());
        else if (a == "--bundle" && i + 1 < argc) opt.bundle = juce::File (argv[++i]);
        else
        {
            std::cout << "usage: orvan_peer_bench [--quick] [--rounds N] [--verbose] [--bundle Orvandelium.vst3]\n";
            // --help exits with 0; any other unknown argument exits with 2.
            return a == "--help" ? 0 : 2;
        }
    }
    if (! opt.verbose)
        keepPluginChatterOut();
    return run (opt);
}
