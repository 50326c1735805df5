#pragma once
// What the fuzz targets share: one prepared processor that logs under the build tree,
// a reader that turns fuzz bytes into choices, and a check that stops the run loudly.

#include "PluginProcessor.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace orvanfuzz
{
// A broken promise is a finding: abort so the fuzzer keeps the input that broke it.
#define ORVAN_FUZZ_CHECK(condition, what)                                                         \
    do                                                                                            \
    {                                                                                             \
        if (! (condition))                                                                        \
        {                                                                                         \
            std::fprintf (stderr, "fuzz check failed: %s (%s:%d)\n", what, __FILE__, __LINE__);   \
            std::fflush (stderr);                                                                 \
            std::abort();                                                                         \
        }                                                                                         \
    } while (false)

constexpr double sampleRate = 48000.0;
constexpr int preparedBlockSize = 512;

// The plug-in as a host holds it: built once (that is slow), prepared, its log and any
// preset it saves kept in a scratch folder of the build tree, never the user's own folders.
class Plugin
{
public:
    static Plugin& get()
    {
        static Plugin plugin;
        return plugin;
    }

    OrvandeliumAudioProcessor& processor() { return *proc; }

    // Every parameter's normalised value, in the processor's order.
    std::vector<float> values() const
    {
        std::vector<float> v;
        for (auto* p : proc->getParameters())
            v.push_back (p->getValue());
        return v;
    }

    void checkParametersInRange() const
    {
        for (auto* p : proc->getParameters())
        {
            const float v = p->getValue();
            ORVAN_FUZZ_CHECK (v >= 0.0f && v <= 1.0f, "a parameter left its range");
        }
    }

    // Every parameter back to its value right after construction, told to the
    // processor's listeners as a host's change would be.
    void restoreDefaults()
    {
        auto& params = proc->getParameters();
        for (size_t i = 0; i < initial.size(); ++i)
            params[(int) i]->setValueNotifyingHost (initial[i]);
        trimLog();
    }

    // As right after construction: defaults, fresh DSP, no notes.
    void reset()
    {
        restoreDefaults();
        proc->prepareToPlay (sampleRate, preparedBlockSize);
    }

private:
    Plugin()
    {
        scratch.createDirectory();
        for (const char* name : { "TMPDIR", "HOME", "XDG_CONFIG_HOME" })
            setenv (name, scratch.getFullPathName().toRawUTF8(), 1);
        proc = std::make_unique<OrvandeliumAudioProcessor>();
        proc->prepareToPlay (sampleRate, preparedBlockSize);
        initial = values();
    }

    // The log only grows while a fuzzer runs; nobody reads it here.
    void trimLog()
    {
        if (++calls % 4096 == 0)
            scratch.getChildFile ("Quellmark_Orvandelium/dsp_version.log").deleteFile();
    }

    juce::ScopedJuceInitialiser_GUI juceInit;
    juce::File scratch { juce::File (ORVAN_FUZZ_SCRATCH) };
    std::unique_ptr<OrvandeliumAudioProcessor> proc;
    std::vector<float> initial;
    uint64_t calls = 0;
};

// What an input may change: every parameter's value and the preset identity.
struct Snapshot
{
    std::vector<float> values;
    juce::String name, author, tags;

    static Snapshot of (Plugin& plugin)
    {
        const auto view = plugin.processor().getPresetView();
        return { plugin.values(), view.name, view.author, view.tags };
    }

    bool operator== (const Snapshot& o) const { return values == o.values && name == o.name && author == o.author && tags == o.tags; }
};

// Takes choices from the front of the fuzz input; an exhausted input reads as zeros.
class ByteReader
{
public:
    ByteReader (const uint8_t* data, size_t size) : next (data), end (data + size) {}

    bool empty() const { return next == end; }
    size_t remaining() const { return (size_t) (end - next); }
    uint8_t byte() { return empty() ? 0 : *next++; }
    uint16_t word() { return (uint16_t) (byte() | byte() << 8); }
    // A value in [0, n), n > 0.
    int below (int n) { return (int) (word() % (unsigned) n); }

    // Up to `count` bytes, as many as are left.
    std::vector<uint8_t> bytes (size_t count)
    {
        count = std::min (count, remaining());
        std::vector<uint8_t> out (next, next + count);
        next += count;
        return out;
    }

private:
    const uint8_t* next;
    const uint8_t* end;
};
} // namespace orvanfuzz
