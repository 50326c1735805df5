/*
 * Runs the built render tool as a child process and checks its exit code and combined output. Each
 * refused argument must exit with 2 and print one prefixed message. A factory render must write a
 * WAV, a PNG and a summary line, and the preset listing must number factory and user presets in
 * one sequence. The last test calls the level and loudness meters directly on generated sines.
 */
#include "HostFixture.h"
#include "Loudness.h"
#include "TempHome.h"

namespace
{
// Outcome of one tool run; exitCode is -1 when the process could not be started at all.
struct Run
{
    int exitCode;
    juce::String output;
};

Run runTool (const juce::StringArray& args)
{
    juce::StringArray command { ORVAN_RENDER_TOOL };
    command.addArray (args);
    juce::ChildProcess p;
    if (! p.start (command, juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr))
        return { -1, "could not start" };
    // All of stdout and stderr is read first; the wait of at most 60 s then lets getExitCode
    // report the finished process.
    auto out = p.readAllProcessOutput();
    p.waitForProcessToFinish (60000);
    return { (int) p.getExitCode(), out };
}
} // namespace

TEST (RenderTool, RefusesBadInputWithOneClearMessage)
{
    // The temp file path is turned into a directory that holds each case's fixture files.
    const auto tmp = juce::File::createTempFile ("orvan");
    tmp.createDirectory();
    const auto bad = tmp.getChildFile ("bad.broltpreset");
    bad.replaceWithText ("{ \"values\": [ 1, 2 ] }");
    const auto notMidi = tmp.getChildFile ("not.mid");
    notMidi.replaceWithText ("hello");

    struct Case { juce::StringArray args; const char* expected; };
    // Each case expects only a substring of the message, so the preset case still passes when the
    // tool appends its refusal reason.
    const Case cases[] = {
        { { "--rate", "fast" }, "--rate needs a number" },
        { { "--block", "0" }, "--block needs a number" },
        { { "--seconds" }, "--seconds needs a value" },
        { { "--frobnicate" }, "unknown option \"--frobnicate\"" },
        { { "--plugin", tmp.getChildFile ("none.vst3").getFullPathName() }, "no such plug-in bundle" },
        { { "--plugin", tmp.getFullPathName() }, "not a loadable VST3 bundle" },
        { { "--midi", tmp.getChildFile ("missing.mid").getFullPathName() }, "cannot open MIDI file" },
        { { "--midi", notMidi.getFullPathName() }, "not a Standard MIDI File" },
        { { "--preset", bad.getFullPathName() }, "preset bad.broltpreset refused: " },
        { { "--factory", "Nonexistent Sound" }, "no factory preset \"Nonexistent Sound\"" },
    };
    for (auto& c : cases)
    {
        // Labels any failure with the arguments of the case that produced it.
        SCOPED_TRACE (c.args.joinIntoString (" "));
        const auto r = runTool (c.args);
        EXPECT_EQ (r.exitCode, 2);
        EXPECT_TRUE (r.output.contains (c.expected)) << r.output;
        EXPECT_TRUE (r.output.startsWith ("orvandelium-render: ")) << r.output;
    }
    tmp.deleteRecursively();
}

TEST (RenderTool, RendersAFactoryPresetToWavAndPng)
{
    const auto dir = juce::File::createTempFile ("orvan");
    dir.createDirectory();
    const auto wav = dir.getChildFile ("x.wav");
    // Block 333 does not divide the 96000 samples of 2 s at 48000 Hz (288 full blocks plus 96), so
    // the render ends on a partial block.
    const auto r = runTool ({ "--factory", "1", "--seconds", "2", "--block", "333", "--out", wav.getFullPathName() });
    EXPECT_EQ (r.exitCode, 0) << r.output;
    EXPECT_TRUE (r.output.contains ("x.wav: peak ")) << r.output;
    EXPECT_TRUE (r.output.contains (" dBTP, RMS ")) << r.output;
    EXPECT_TRUE (r.output.contains (" LUFS integrated (")) << r.output;
    EXPECT_TRUE (r.output.contains ("LUFS momentary max), duration 2.00 s, realtime x")) << r.output;
    // The WAV must exceed 2 × 48000 × 6 = 576000 bytes.
    EXPECT_GT (wav.getSize(), 2 * 48000 * 6);
    // The PNG is written next to the WAV, with the same stem.
    EXPECT_GT (dir.getChildFile ("x.png").getSize(), 1000);
    dir.deleteRecursively();
}

TEST (RenderTool, ListsThePresetLibraryAsTheEditorShowsIt)
{
    TempHome home;
    // The user presets folder is placed under the temporary home.
    const auto folder = home / ".config/Quellmark/Orvandelium/Presets";
    std::filesystem::create_directories (folder);
    juce::File (folder.string()).getChildFile ("Mine.broltpreset").replaceWithText (
        "{ \"plugin\": \"Orvandelium\", \"name\": \"Mine\\tTabbed\", \"author\": \"me\", \"tags\": \"pad, warm\", \"values\": {} }");
    juce::File (folder.string()).getChildFile ("broken.broltpreset").replaceWithText ("nope");

    const auto r = runTool ({ "--user-presets" });
    EXPECT_EQ (r.exitCode, 0) << r.output;
    EXPECT_TRUE (r.output.contains ("# user presets folder: " + juce::String (folder.string()) + "\n")) << r.output;
    // Factory presets are numbered from 0, with the tab-separated columns index, source, name,
    // author and tags.
    EXPECT_TRUE (r.output.contains ("\n0\tfactory\tInit\tQuellmark\tinit\n")) << r.output;
    EXPECT_TRUE (r.output.contains ("\n76\tfactory\t")) << r.output;
    // The user preset continues the factory numbering at 77; its name's tab comes out as a
    // backslash and t, so the columns stay tab-separated.
    EXPECT_TRUE (r.output.contains ("\n77\tuser\tMine\\tTabbed\tme\tpad, warm\n")) << r.output;
    // The unreadable file gets no number; it is only reported on the skip line checked next.
    EXPECT_FALSE (r.output.contains ("\n78\t")) << r.output;
    EXPECT_TRUE (r.output.contains ("[PRESETS] skipping invalid/foreign user preset " + juce::String ((folder / "broken.broltpreset").string())))
        << r.output;
}

TEST (RenderTool, LoudnessAndTruePeakReadSinesAsMetersDo)
{
    constexpr double rate = 48000;
    // Builds a 3 s stereo buffer at 48000 Hz with the same sine on both channels.
    auto sine = [] (double amplitude, double hz, double phase) {
        juce::AudioBuffer<float> a (2, (int) (3 * rate));
        for (int i = 0; i < a.getNumSamples(); ++i)
            for (int ch = 0; ch < 2; ++ch)
                a.setSample (ch, i, (float) (amplitude * std::sin (2 * M_PI * hz * i / rate + phase)));
        return a;
    };
    // 997 Hz at -20 dBFS on both channels: -20 LUFS by the meter's calibration
    const auto calibration = measureLoudness (sine (0.1, 997, 0), rate);
    EXPECT_NEAR (calibration.integratedLufs, -20.0, 0.1);
    EXPECT_NEAR (calibration.momentaryMaxLufs, -20.0, 0.1);
    EXPECT_NEAR (calibration.truePeakDb, -20.0, 0.1);

    // fs/4 sampled between its crests: the samples peak at -3 dB, the wave at 0
    const auto between = sine (1.0, rate / 4, M_PI / 4);
    EXPECT_NEAR (measureLevels (between).peakDb, -3.0, 0.1);
    EXPECT_NEAR (measureLoudness (between, rate).truePeakDb, 0.0, 0.3);

    juce::AudioBuffer<float> quiet (2, 48000);
    quiet.clear();
    const auto silent = measureLoudness (quiet, rate);
    // One second of silence must give minus infinity, not a finite floor, for both loudness and
    // true peak.
    EXPECT_TRUE (std::isinf (silent.integratedLufs) && std::isinf (silent.truePeakDb));
}
