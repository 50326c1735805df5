#pragma once

// Included after gtest: Xlib's macros clash with gtest's names.
#include "LenientXErrors.h"

#include <juce_events/juce_events.h>

#include <gtest/gtest.h>

namespace orvantest
{
// Runs the tests with a JUCE GUI and a lenient X error handler. The plug-in and the web view write
// logs and caches under TMPDIR, HOME and the XDG folders: those point into a folder of this run's
// own under workDir, removed afterwards.
inline int runIsolatedGuiTests (int argc, char** argv, const juce::File& workDir)
{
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
