// Any bytes as the component state a host hands to setStateInformation. The reader must
// return promptly (the fuzzer's time limit), never fault, keep every parameter in range,
// and leave everything as it was when it refuses the input.

#include "FuzzSupport.h"

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    orvanfuzz::Plugin::get();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    if (size > (size_t) std::numeric_limits<int>::max())
        return 0;
    auto& plugin = orvanfuzz::Plugin::get();
    plugin.restoreDefaults();
    auto& proc = plugin.processor();

    const auto before = orvanfuzz::Snapshot::of (plugin);
    const int revision = proc.presetRevision.load();
    proc.setStateInformation (data, (int) size);
    plugin.checkParametersInRange();
    if (proc.presetRevision.load() == revision)
    {
        ORVAN_FUZZ_CHECK (orvanfuzz::Snapshot::of (plugin) == before, "a refused state changed the plug-in");
        return 0;
    }

    // What was taken in is saved again, and that save restores to the same plug-in.
    const auto accepted = orvanfuzz::Snapshot::of (plugin);
    juce::MemoryBlock saved;
    proc.getStateInformation (saved);
    plugin.restoreDefaults();
    proc.setStateInformation (saved.getData(), (int) saved.getSize());
    ORVAN_FUZZ_CHECK (proc.presetRevision.load() == revision + 2, "a state the plug-in saved was refused");
    ORVAN_FUZZ_CHECK (orvanfuzz::Snapshot::of (plugin) == accepted, "a saved state restored differently");
    return 0;
}
