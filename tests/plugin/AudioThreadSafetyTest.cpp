// processBlock must neither allocate nor lock. The malloc family and
// pthread_mutex_lock are interposed for this executable; they count calls made
// while the current thread is inside a watched processBlock and otherwise pass
// straight through (operator new reaches malloc, so it is counted as well).

#include "PluginProcessor.h"

#include "OrvandeliumBinaryData.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <pthread.h>

#include <atomic>
#include <cstring>
#include <mutex>

namespace
{
// Counts heap allocations and mutex locks made inside the plugin processor's processBlock, across
// play modes, effect settings, parameter sweeps and preset loads, at two host sample rates.
// Replacement malloc, calloc, realloc and pthread_mutex_lock (or an allocation hook under the
// address sanitizer) add to shared atomic counters only while the calling thread's thread-local
// watching flag is set. The fixture's block helper sets the flag just around processBlock, so
// setup, MIDI building and parameter changes are not counted. expectClean then reads and zeroes
// both counters for each scene, and a last test checks that the hooks do register a known
// allocation and lock.
thread_local bool watching = false;
// Atomic because the hooks run on whichever thread calls them; they are reset only through
// exchange(0).
std::atomic<int> allocations { 0 }, locks { 0 };
} // namespace

#if defined(__SANITIZE_ADDRESS__)
// Under the address sanitizer the malloc family is the sanitizer's own; it reports each
// allocation to a hook instead.
extern "C" int __sanitizer_install_malloc_and_free_hooks (void (*) (const volatile void*, size_t),
                                                          void (*) (const volatile void*));
namespace
{
void countAllocation (const volatile void*, size_t)
{
    if (watching)
        ++allocations;
}
void ignoreFree (const volatile void*) {}
// Runs the installation during static initialisation, before any test; the stored result exists
// only to force that call.
[[maybe_unused]] const int allocationHookInstalled = __sanitizer_install_malloc_and_free_hooks (countAllocation, ignoreFree);
} // namespace
#else
// These are glibc's internal entry points. The replacements forward to them directly, so a counted
// call does not re-enter the replaced malloc. free is not replaced, so releases are never counted.
extern "C" void* __libc_malloc (size_t);
extern "C" void* __libc_calloc (size_t, size_t);
extern "C" void* __libc_realloc (void*, size_t);

extern "C" void* malloc (size_t size)
{
    if (watching)
        ++allocations;
    return __libc_malloc (size);
}

extern "C" void* calloc (size_t count, size_t size)
{
    if (watching)
        ++allocations;
    return __libc_calloc (count, size);
}

extern "C" void* realloc (void* p, size_t size)
{
    if (watching)
        ++allocations;
    return __libc_realloc (p, size);
}
#endif

namespace
{
using MutexLock = int (*) (pthread_mutex_t*);
// Resolved on the first call with RTLD_NEXT, which finds the next definition after this
// executable's, so the replacement forwards to the library's lock rather than to itself.
MutexLock realMutexLock = nullptr;
} // namespace

extern "C" int pthread_mutex_lock (pthread_mutex_t* mutex)
{
    if (realMutexLock == nullptr)
        realMutexLock = reinterpret_cast<MutexLock> (dlsym (RTLD_NEXT, "pthread_mutex_lock"));
    if (watching)
        ++locks;
    return realMutexLock (mutex);
}

namespace
{
// Always reports a playing transport at 133 BPM, so any tempo-dependent code gets a valid position
// in every block.
struct FixedTempo : juce::AudioPlayHead
{
    juce::Optional<PositionInfo> getPosition() const override
    {
        PositionInfo info;
        info.setBpm (133.0);
        info.setIsPlaying (true);
        return info;
    }
};

class AudioThreadSafety : public ::testing::TestWithParam<double>
{
protected:
    static constexpr int maxBlock = 512;

    // Declared before the processor, so by member order JUCE is initialised before the processor
    // is built and shut down only after it is destroyed.
    juce::ScopedJuceInitialiser_GUI juceInit;
    FixedTempo tempo;
    std::unique_ptr<OrvandeliumAudioProcessor> proc = std::make_unique<OrvandeliumAudioProcessor>();
    juce::AudioBuffer<float> buffer { 2, maxBlock };

    // Both calls run before any block and outside the watch, so allocations made while preparing
    // are allowed.
    void SetUp() override
    {
        proc->setPlayHead (&tempo);
        proc->prepareToPlay (GetParam(), maxBlock);
    }

    // Sets a parameter by its plain value through its normalised range; a missing path fails the
    // test and returns from this helper only.
    void setPlain (const juce::String& path, float plain)
    {
        auto* p = proc->getParameterTree().getParameter (path);
        ASSERT_NE (p, nullptr) << path;
        p->setValueNotifyingHost (p->convertTo0to1 (plain));
    }

    // One watched processBlock; its allocations and locks add to the scene's.
    void block (int n, juce::MidiBuffer& midi)
    {
        // Built before watching starts and over the preallocated 512-sample buffer, so the view's
        // own cost is not charged to the plugin.
        juce::AudioBuffer<float> view (buffer.getArrayOfWritePointers(), 2, n);
        watching = true;
        proc->processBlock (view, midi);
        watching = false;
        // Cleared outside the watch, so each event is delivered once and the next block starts
        // empty.
        midi.clear();
    }

    void expectClean (const juce::String& scene)
    {
        // exchange(0) both reads and resets, so each scene is judged on its own counts.
        EXPECT_EQ (allocations.exchange (0), 0) << scene;
        EXPECT_EQ (locks.exchange (0), 0) << scene;
    }

    // Ten held notes over two channels at odd positions, controller, pitch bend,
    // a long system-exclusive message, releases and an all-notes-off, in blocks
    // of several sizes.
    void phrase (const juce::String& scene)
    {
        juce::MidiBuffer midi;
        // k runs from 0 to 9: channels alternate 1 and 2, notes go from 48 to 75 in steps of 3,
        // velocities from 40 to 112, and sample offsets from 0 to 45.
        for (int k = 0; k < 10; ++k)
            midi.addEvent (juce::MidiMessage::noteOn (1 + k % 2, 48 + 3 * k, (juce::uint8) (40 + 8 * k)), 5 * k);
        block (maxBlock, midi);

        const juce::uint8 sysex[64] = { 0x7d };
        midi.addEvent (juce::MidiMessage::createSysExMessage (sysex, (int) sizeof (sysex)), 0);
        midi.addEvent (juce::MidiMessage::pitchWheel (1, 12000), 3);
        midi.addEvent (juce::MidiMessage::controllerEvent (1, 1, 90), 4);
        // Velocity 0 on channel 2, note 51, which is the k = 1 note above; MIDI treats this as a
        // release.
        midi.addEvent (juce::MidiMessage::noteOn (2, 51, (juce::uint8) 0), 7);
        block (17, midi);

        // k = 0, 2, 4, 6 and 8 are exactly the channel 1 notes 48, 54, 60, 66 and 72. They arrive
        // with a one-sample block.
        for (int k = 0; k < 10; k += 2)
            midi.addEvent (juce::MidiMessage::noteOff (1, 48 + 3 * k), k);
        block (1, midi);
        block (maxBlock, midi);
        midi.addEvent (juce::MidiMessage::noteOn (1, 72, (juce::uint8) 100), 100);
        // Controller 123 is the MIDI all-notes-off message.
        midi.addEvent (juce::MidiMessage::controllerEvent (1, 123, 0), 300);
        block (maxBlock, midi);
        // Six more empty blocks let releases and any tails play out while still watched.
        for (int i = 0; i < 6; ++i)
            block (maxBlock, midi);
        expectClean (scene);
    }
};

// Twelve scenes: four play modes times three ensemble positions, with chorus and Nebula on
// whenever the position is above 0. Parameters are changed outside the watch.
TEST_P (AudioThreadSafety, PlayModesAndEffects)
{
    const char* modes[] = { "POLY-1", "POLY-2", "UNISON", "SOLO" };
    for (int mode = 0; mode < 4; ++mode)
        for (int ensemble = 0; ensemble < 3; ++ensemble)
        {
            setPlain ("/Orvandelium/Play/Mode", (float) mode);
            setPlain ("/Orvandelium/Ensemble/Position", (float) ensemble);
            setPlain ("/Orvandelium/Chorus/On", ensemble > 0 ? 1.0f : 0.0f);
            setPlain ("/Orvandelium/Nebula/On", ensemble > 0 ? 1.0f : 0.0f);
            phrase (juce::String (modes[mode]) + " ensemble " + juce::String (ensemble));
        }
}

TEST_P (AudioThreadSafety, ParameterSweeps)
{
    // Takes each parameter in turn to normalised 0, 1 and 0.37, striking two notes and releasing
    // one at each value. The parameter is then restored to its default, so later parameters are
    // tested against defaults.
    for (auto* p : proc->getParameters())
    {
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (p);
        ASSERT_NE (ranged, nullptr);
        for (float normalised : { 0.0f, 1.0f, 0.37f })
        {
            ranged->setValueNotifyingHost (normalised);
            juce::MidiBuffer midi;
            midi.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 0);
            midi.addEvent (juce::MidiMessage::noteOn (1, 67, (juce::uint8) 100), 0);
            block (maxBlock, midi);
            midi.addEvent (juce::MidiMessage::noteOff (1, 60), 10);
            block (maxBlock, midi);
        }
        expectClean (ranged->getParameterID());
        ranged->setValueNotifyingHost (ranged->getDefaultValue());
    }
}

TEST_P (AudioThreadSafety, PresetLoadsAndStateRestores)
{
    namespace bd = Orvandelium_BinaryData;
    int loaded = 0;
    // i % 5 selects by resource index, not by how many presets came before.
    for (int i = 0; i < bd::namedResourceListSize; ++i)
    {
        const std::string file = bd::originalFilenames[i];
        if (file.find (".broltpreset") == std::string::npos || i % 5 != 0)
            continue;
        int size = 0;
        const char* data = bd::getNamedResource (bd::namedResourceList[i], size);
        brolt::Preset preset;
        ASSERT_TRUE (brolt::PresetEngine::parse ({ data, (size_t) size }, preset)) << file;
        // Applies and plays the preset, then saves and restores the whole state and plays again,
        // so both loading paths are covered.
        proc->applyValues (proc->getPresetEngine().apply (preset));
        phrase (file);

        juce::MemoryBlock state;
        proc->getStateInformation (state);
        proc->setStateInformation (state.getData(), (int) state.getSize());
        phrase (file + " restored");
        ++loaded;
    }
    EXPECT_GT (loaded, 10);
}

// The hooks must see what they are meant to catch, or every test above passes vacuously.
TEST (AudioThreadHooks, SeeAllocationsAndLocks)
{
    // new std::vector<int>(100) makes at least two allocations, the vector object and its storage.
    // std::mutex::lock reaches pthread_mutex_lock once. Unlock and delete run after watching is
    // cleared, so they add nothing.
    std::mutex mutex;
    watching = true;
    auto* p = new std::vector<int> (100);
    mutex.lock();
    watching = false;
    mutex.unlock();
    delete p;
    EXPECT_GE (allocations.exchange (0), 2);
    EXPECT_EQ (locks.exchange (0), 1);
}

// Each test runs twice, prepared at 44.1 kHz and at 96 kHz.
INSTANTIATE_TEST_SUITE_P (HostRates, AudioThreadSafety, ::testing::Values (44100.0, 96000.0));
} // namespace
