// orvandelium-render: plays MIDI through the built VST3 plug-in and writes a WAV and a spectrogram.

#include "DemoPhrase.h"
#include "Loudness.h"
#include "RenderHost.h"
#include "Spectrogram.h"

#include "BroltPresetEngine.h"
#include "OrvanEmbeddedResources.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_events/juce_events.h>

#include <cstdlib>
#include <iostream>
#include <optional>

namespace
{
// Added after the played phrase when --seconds is not given, so releases can ring out.
constexpr double tailSeconds = 4.0;
// Compared in run against the preset's stored mode value after rounding.
constexpr int soloMode = 3; // Play/Mode menu: POLY-1, POLY-2, UNISON, SOLO

// Printed for --help, and appended to the error for an unknown option.
const char* usage =
    "usage: orvandelium-render [options]\n"
    "  --plugin PATH        VST3 bundle to load (default: the one this build made)\n"
    "  --midi FILE          Standard MIDI File to play (default: a phrase suiting the preset's category\n"
    "                       and play mode, or the built-in demo phrase without a preset)\n"
    "  --preset FILE        preset document to apply before playing\n"
    "  --factory NAME|NUM   factory preset by number or name, from the project's presets folder\n"
    "  --rate HZ            sample rate (default 48000)\n"
    "  --block N            block size (default 256)\n"
    "  --seconds S          length (default: the phrase plus a release tail)\n"
    "  --out FILE           WAV file to write (default out/render.wav); a PNG spectrogram goes beside it\n"
    "  --list-params        print every host parameter with its value, then exit\n"
    "  --user-presets       print the preset list as the editor shows it (index, tier, name, author,\n"
    "                       tags; factory presets, then the user's folder), then exit\n";

// Thrown for every user-facing error. main prints the message and exits with code 2.
struct Failure
{
    juce::String message;
};

// The whole text must parse, so "48k" fails because end stops at 'k'. Empty, non-finite and
// out-of-range text is rejected, and min and max themselves are accepted.
double number (const juce::String& option, const juce::String& text, double min, double max)
{
    const auto raw = text.toStdString();
    char* end = nullptr;
    const double v = std::strtod (raw.c_str(), &end);
    if (raw.empty() || end == nullptr || *end != '\0' || ! std::isfinite (v) || v < min || v > max)
        throw Failure { option + " needs a number from " + juce::String (min) + " to " + juce::String (max) + ", not \"" + text + "\"" };
    return v;
}

// File names are split at the first space into number and name. The number is compared as an
// integer, so "007" matches 7, and the name is compared ignoring case. The first match in
// directory order wins, and no match throws.
juce::File findFactoryPreset (const juce::String& which)
{
    const auto folder = juce::File (ORVAN_SOURCE_DIR).getChildFile ("presets");
    const bool isNumber = which.isNotEmpty() && which.containsOnly ("0123456789");
    for (auto& f : folder.findChildFiles (juce::File::findFiles, false, "*.broltpreset"))
    {
        const auto base = f.getFileNameWithoutExtension();
        const auto num = base.upToFirstOccurrenceOf (" ", false, false);
        const auto name = base.fromFirstOccurrenceOf (" ", false, false);
        if ((isNumber && num.getIntValue() == which.getIntValue()) || name.equalsIgnoreCase (which))
            return f;
    }
    throw Failure { "no factory preset \"" + which + "\" in " + folder.getFullPathName() };
}

// Reads the whole file and parses it, then sets each value by parameter path. Unknown paths only
// warn. The parsed preset is returned so run can read its tags and play mode.
brolt::Preset applyPreset (RenderHost& host, const juce::File& file)
{
    if (! file.existsAsFile())
        throw Failure { "no such preset file: " + file.getFullPathName() };
    juce::MemoryBlock bytes;
    if (! file.loadFileAsData (bytes))
        throw Failure { "cannot read preset file: " + file.getFullPathName() };

    brolt::Preset preset;
    std::string error;
    if (! brolt::PresetEngine::parse ({ static_cast<const char*> (bytes.getData()), bytes.getSize() }, preset, &error))
        throw Failure { "preset " + file.getFileName() + " refused: " + juce::String (error) };

    for (auto& [path, value] : preset.values)
        if (! host.setPlainValue (path, value))
            std::cerr << "orvandelium-render: preset value for unknown parameter " << path << " ignored\n";
    return preset;
}

// Listing needs no processor: nothing is loaded, saved or applied.
struct ListingOnly : public OrvanPresetLibrary::Session
{
    // Empty stubs satisfy the session interface, so the library can list presets with no plug-in
    // instance.
    brolt::ValueMap captureValues() const override { return {}; }
    void applyValues (const brolt::ValueMap&) override {}
    OrvanPresetLibrary::Identity presetIdentity() const override { return {}; }
    void replacePresetIdentity (const OrvanPresetLibrary::Identity&) override {}
};

// Keeps each row on one line and its columns apart.
std::string column (const std::string& text)
{
    // Tab, newline and carriage return become two-character backslash escapes, so a name
    // containing a tab cannot split a row. Every other character passes through unchanged.
    std::string out;
    for (char c : text)
        out += c == '\t' ? std::string ("\\t") : c == '\n' ? std::string ("\\n") : c == '\r' ? std::string ("\\r") : std::string (1, c);
    return out;
}

// Log lines from the library go to stderr, keeping stdout a pure tab-separated listing. refresh
// must run before entries is read.
void listUserPresets()
{
    ListingOnly session;
    const brolt::PresetEngine engine ("Orvandelium", "1.0.0", {});
    OrvanPresetLibrary library (session, engine, embeddedResourceTable(), OrvanPresetLibrary::defaultUserFolder(),
                                [] (const std::string& line) { std::cerr << line << "\n"; });
    library.refresh();

    // Header lines start with '#' so a reader can skip them.
    std::cout << "# user presets folder: " << library.userFolder().string() << "\n";
    std::cout << "# index\ttier\tname\tauthor\ttags\n";
    // Indices count from 0 in the library's entry order.
    int index = 0;
    for (auto& e : library.entries())
        std::cout << index++ << "\t" << (e.isFactory ? "factory" : "user") << "\t" << column (e.name) << "\t" << column (e.author)
                  << "\t" << column (e.tags) << "\n";
}

bool writeWav (const juce::AudioBuffer<float>& audio, double rate, const juce::File& file)
{
    // FileOutputStream appends to an existing file, so the old file is deleted first. Otherwise
    // the new WAV would follow the old bytes.
    file.getParentDirectory().createDirectory();
    file.deleteFile();
    auto stream = std::make_unique<juce::FileOutputStream> (file);
    if (! stream->openedOk())
        return false;
    juce::WavAudioFormat wav;
    // Two channels at 24 bits, whatever the buffer holds. render always produces two channels.
    std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (stream.get(), rate, 2, 24, {}, 0));
    if (writer == nullptr)
        return false;
    // Ownership passes to the writer only once it exists. If creation fails, the stream is still
    // owned here and freed.
    stream.release();
    return writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples());
}

// Options are read left to right, and a later option overrides an earlier one. --help and
// --user-presets act where they appear, so options after them are never parsed. Returns 0, or 3
// when the render held non-finite samples.
int run (const juce::StringArray& args)
{
    juce::File bundle (ORVAN_DEFAULT_BUNDLE), midiFile, presetFile, outFile = juce::File::getCurrentWorkingDirectory().getChildFile ("out/render.wav");
    juce::String factory;
    double rate = 48000, seconds = -1;
    int block = 256;
    bool listParams = false;

    auto cwd = juce::File::getCurrentWorkingDirectory();
    for (int i = 0; i < args.size(); ++i)
    {
        const auto& a = args[i];
        // Consumes the option's argument by advancing i, and throws when the option is last.
        auto value = [&] {
            if (i + 1 >= args.size())
                throw Failure { a + " needs a value" };
            return args[++i];
        };
        if (a == "--help" || a == "-h")
        {
            std::cout << usage;
            return 0;
        }
        else if (a == "--plugin") bundle = cwd.getChildFile (value());
        else if (a == "--midi") midiFile = cwd.getChildFile (value());
        else if (a == "--preset") presetFile = cwd.getChildFile (value());
        else if (a == "--factory") factory = value();
        else if (a == "--rate") rate = number (a, value(), 8000, 384000);
        else if (a == "--block") block = (int) number (a, value(), 1, 65536);
        else if (a == "--seconds") seconds = number (a, value(), 0.001, 3600);
        else if (a == "--out") outFile = cwd.getChildFile (value());
        else if (a == "--list-params") listParams = true;
        else if (a == "--user-presets")
        {
            listUserPresets();
            return 0;
        }
        else throw Failure { "unknown option \"" + a + "\"\n" + usage };
    }

    juce::MidiMessageSequence sequence;
    // The MIDI file is read before the plug-in is loaded, so an unreadable file fails first.
    if (midiFile != juce::File())
    {
        juce::String error;
        if (! readMidiFile (midiFile, sequence, error))
            throw Failure { error };
    }

    juce::String error;
    auto host = RenderHost::load (bundle, rate, block, error);
    if (host == nullptr)
        throw Failure { error };

    // Without a MIDI file a preset plays a phrase that suits its category and play mode.
    std::optional<brolt::Preset> applied;
    // With both options, the factory preset is applied first and the file second. applied keeps
    // only the file's preset, whose tags and mode then choose the phrase.
    if (factory.isNotEmpty())
        applied = applyPreset (*host, findFactoryPreset (factory));
    if (presetFile != juce::File())
        applied = applyPreset (*host, presetFile);

    double playedSeconds = demoPhraseSeconds();
    if (midiFile != juce::File())
    {
        // The end time is the last event's timestamp. The tail is added on top of it.
        playedSeconds = sequence.getEndTime();
    }
    else if (applied)
    {
        // Read from the preset's stored values, not from the plug-in. A missing key counts as not
        // solo.
        const auto mode = applied->values.find ("/Orvandelium/Play/Mode");
        const bool solo = mode != applied->values.end() && std::lround (mode->second) == soloMode;
        sequence = phraseFor (categoryOfTags (applied->tags), solo);
        playedSeconds = phraseSeconds;
    }
    else
    {
        sequence = demoPhrase();
    }
    // A 6 s phrase renders 10 s.
    if (seconds < 0)
        seconds = playedSeconds + tailSeconds;

    // Checked after loading and applying presets, so the listing shows the preset's values.
    if (listParams)
    {
        // Parameter changes reach the plug-in with a block; render one so values read back settled.
        juce::AudioBuffer<float> one (2, block);
        juce::MidiBuffer none;
        host->processBlock (one, none);
        int wrapperParams = 0;
        for (auto* p : host->plugin().getParameters())
        {
            // The VST3 wrapper adds non-automatable stand-ins for MIDI controllers.
            if (! p->isAutomatable())
            {
                ++wrapperParams;
                continue;
            }
            std::cout << p->getName (1024) << " = " << p->getCurrentValueAsText() << "\n";
        }
        std::cout << "(" << wrapperParams << " non-automatable MIDI controller parameters of the VST3 wrapper not listed)\n";
        return 0;
    }

    // Times only the render, not the file writes. 10 s rendered in 0.5 s prints x20.0.
    const auto started = juce::Time::getMillisecondCounterHiRes();
    auto audio = host->render (sequence, seconds);
    const auto elapsed = (juce::Time::getMillisecondCounterHiRes() - started) / 1000.0;

    if (! writeWav (audio, rate, outFile))
        throw Failure { "cannot write " + outFile.getFullPathName() };
    // Same base name as the WAV, with a png extension.
    const auto png = outFile.withFileExtension ("png");
    if (! writeSpectrogramPng (audio, rate, png))
        throw Failure { "cannot write " + png.getFullPathName() };

    const auto levels = measureLevels (audio);
    const auto loudness = measureLoudness (audio, rate);
    // Loudness can be -inf for silence and prints as "-inf". The peak and RMS from measureLevels
    // are floored, so they stay finite.
    auto db = [] (double v) { return std::isfinite (v) ? juce::String (v, 1) : juce::String ("-inf"); };
    std::cout << outFile.getFileName() << ": peak " << juce::String (levels.peakDb, 1) << " dBFS, true peak "
              << db (loudness.truePeakDb) << " dBTP, RMS " << juce::String (levels.rmsDb, 1) << " dBFS, loudness "
              << db (loudness.integratedLufs) << " LUFS integrated (" << db (loudness.momentaryMaxLufs)
              << " LUFS momentary max), duration " << juce::String (seconds, 2) << " s, realtime x"
              << juce::String (seconds / std::max (elapsed, 1e-6), 1) << (levels.finite ? "" : ", NON-FINITE SAMPLES") << "\n";
    // Both files are already written when this returns 3.
    return levels.finite ? 0 : 3;
}
} // namespace

int main (int argc, char** argv)
{
    // Keeps JUCE initialised for the whole run, and is destroyed only after run and its host are
    // gone.
    juce::ScopedJuceInitialiser_GUI juce;
    juce::StringArray args;
    for (int i = 1; i < argc; ++i)
        args.add (juce::String::fromUTF8 (argv[i]));

    try
    {
        return run (args);
    }
    catch (const Failure& f)
    {
        std::cerr << "orvandelium-render: " << f.message << "\n";
        return 2;
    }
    catch (const std::exception& e)
    {
        std::cerr << "orvandelium-render: " << e.what() << "\n";
        return 2;
    }
}
