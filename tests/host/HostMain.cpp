#include <juce_audio_processors/juce_audio_processors.h>

#include <gtest/gtest.h>

// The plug-in logs into TMPDIR; keep test runs out of the user's temporary folder.
int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juce;
    auto tmp = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("orvan-host-tests-" + juce::String (juce::Time::currentTimeMillis()));
    tmp.createDirectory();
    setenv ("TMPDIR", tmp.getFullPathName().toRawUTF8(), 1);
    ::testing::InitGoogleTest (&argc, argv);
    const int result = RUN_ALL_TESTS();
    tmp.deleteRecursively();
    return result;
}
