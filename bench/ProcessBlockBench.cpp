// Whole processBlock calls at 48 kHz, block 256, playing the side-by-side host's chord (the variants with another block
// size show the fixed cost per block, those with fewer notes the cost per voice).
// "realtime_x" is audio seconds rendered per CPU second on one core;
// "ns_per_sample" the cost per sample.

#include "PluginProcessor.h"

#include <benchmark/benchmark.h>

namespace
{
constexpr double rate = 48000.0;
constexpr int defaultBlock = 256;

// The chord the side-by-side host plays.
int chordNote (int k) { return 48 + 3 * k + (k > 3 ? 5 : 0); }

enum class Scene { asleep, asleepAllEffects, eightNotes, eightNotesAllEffects, eightNotesStruck };

void setParam (OrvandeliumAudioProcessor& p, const char* path, float plain)
{
    auto* param = p.getParameterTree().getParameter (path);
    param->setValueNotifyingHost (param->convertTo0to1 (plain));
}

void processBlocks (benchmark::State& state, Scene scene, int block = defaultBlock, int notes = 8)
{
    juce::ScopedJuceInitialiser_GUI juce;
    OrvandeliumAudioProcessor proc;
    proc.prepareToPlay (rate, block);
    juce::AudioBuffer<float> buffer (2, block);
    juce::MidiBuffer midi;

    const bool allEffects = scene == Scene::eightNotesAllEffects || scene == Scene::asleepAllEffects;
    if (allEffects)
    {
        setParam (proc, "/Orvandelium/Ensemble/Position", 1);
        setParam (proc, "/Orvandelium/Chorus/On", 1);
        setParam (proc, "/Orvandelium/Nebula/On", 1);
    }
    auto strike = [&] {
        for (int k = 0; k < notes; ++k)
            midi.addEvent (juce::MidiMessage::noteOn (1, chordNote (k), (juce::uint8) 100), 0);
    };
    if (scene != Scene::asleep && scene != Scene::asleepAllEffects)
        strike();

    // let voices settle (or fall asleep) and effect stages count down
    for (int i = 0; i < 200 * defaultBlock / block + 1; ++i)
    {
        proc.processBlock (buffer, midi);
        midi.clear();
    }

    // Struck chords are released and played again every 0.75 s, so that
    // envelopes and the cutoff they drive are always on the move, as while a
    // musician plays. The new notes come a block after the releases: a gate
    // that falls and rises between two samples is no new attack.
    const int restrikeBlocks = (int) (0.75 * rate) / block;
    int sinceStrike = 0;
    for (auto _ : state)
    {
        if (scene == Scene::eightNotesStruck && ++sinceStrike >= restrikeBlocks - 1)
        {
            if (sinceStrike == restrikeBlocks - 1)
                for (int k = 0; k < notes; ++k)
                    midi.addEvent (juce::MidiMessage::noteOff (1, chordNote (k)), 0);
            else
            {
                strike();
                sinceStrike = 0;
            }
        }
        proc.processBlock (buffer, midi);
        midi.clear();
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
    }
    state.counters["realtime_x"] = benchmark::Counter ((double) block / rate * (double) state.iterations(),
                                                       benchmark::Counter::kIsRate);
    state.counters["ns_per_sample"] = benchmark::Counter ((double) block * (double) state.iterations(),
                                                          benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["voices"] = proc.lastBlock().voicesRendered;
}
} // namespace

BENCHMARK_CAPTURE (processBlocks, all_voices_asleep, Scene::asleep);
BENCHMARK_CAPTURE (processBlocks, all_voices_asleep_every_effect_on, Scene::asleepAllEffects);
BENCHMARK_CAPTURE (processBlocks, eight_held_notes, Scene::eightNotes);
BENCHMARK_CAPTURE (processBlocks, eight_held_notes_every_effect_on, Scene::eightNotesAllEffects);
BENCHMARK_CAPTURE (processBlocks, eight_notes_struck_again_and_again, Scene::eightNotesStruck);
BENCHMARK_CAPTURE (processBlocks, one_held_note, Scene::eightNotes, defaultBlock, 1);
BENCHMARK_CAPTURE (processBlocks, four_held_notes, Scene::eightNotes, defaultBlock, 4);
BENCHMARK_CAPTURE (processBlocks, all_voices_asleep_block32, Scene::asleep, 32);
BENCHMARK_CAPTURE (processBlocks, all_voices_asleep_block4096, Scene::asleep, 4096);
BENCHMARK_CAPTURE (processBlocks, eight_held_notes_block32, Scene::eightNotes, 32);
BENCHMARK_CAPTURE (processBlocks, eight_held_notes_block4096, Scene::eightNotes, 4096);

BENCHMARK_MAIN();
