#include <juce_gui_extra/juce_gui_extra.h>

#include <gtest/gtest.h>

// Xlib's macros clash with gtest's names: after it.
#include "LenientXErrors.h"

// The web view's helpers write caches and settings under HOME and the XDG folders: keep them in a
// folder of this run's own, under the build tree, and remove it afterwards.
int main (int argc, char** argv)
{
    const auto work = juce::File (ORVAN_TEST_WORK_DIR).getChildFile ("run-" + juce::String (getpid()));
    work.createDirectory();
    for (auto* name : { "HOME", "TMPDIR", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_DATA_HOME" })
    {
        const auto dir = work.getChildFile (juce::String (name).toLowerCase());
        dir.createDirectory();
        setenv (name, dir.getFullPathName().toRawUTF8(), 1);
    }

    int result = 0;
    {
        juce::ScopedJuceInitialiser_GUI juce;
        orvantest::installLenientXErrorHandler();
        ::testing::InitGoogleTest (&argc, argv);
        result = RUN_ALL_TESTS();
    }
    work.deleteRecursively();
    return result;
}
