#pragma once

// Included after gtest: Xlib's macros clash with gtest's names.
#include "LenientXErrors.h"

#include <juce_events/juce_events.h>

#include <gtest/gtest.h>

#include <dlfcn.h>

namespace orvantest
{
// The framework loads the web view's libraries when a view opens and unloads them at shutdown;
// their one-time allocations (GL dispatch tables among them) would then show in the leak check at
// exit with no module to name. Kept loaded, they stay reachable, as in a host that never unloads.
inline void keepWebViewLibrariesLoaded()
{
#if defined(__SANITIZE_ADDRESS__)
    for (auto* name : { "libgtk-3.so.0", "libwebkit2gtk-4.0.so.37" })
        dlopen (name, RTLD_NOW | RTLD_NODELETE);
#endif
}

inline int runIsolatedGuiTests (int argc, char** argv, const juce::File& workDir)
{
    keepWebViewLibrariesLoaded();
    const auto work = workDir.getChildFile ("run-" + juce::String (getpid()));
    work.createDirectory();
    for (auto* name : { "HOME", "TMPDIR", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_DATA_HOME" })
    {
        const auto dir = work.getChildFile (juce::String (name).toLowerCase());
        dir.createDirectory();
        setenv (name, dir.getFullPathName().toRawUTF8(), 1);
    }

    int result = 0;
    {
        juce::ScopedJuceInitialiser_GUI gui;
        installLenientXErrorHandler();
        ::testing::InitGoogleTest (&argc, argv);
        result = RUN_ALL_TESTS();
    }
    work.deleteRecursively();
    return result;
}
} // namespace orvantest
