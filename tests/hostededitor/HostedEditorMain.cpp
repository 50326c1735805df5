/*
 * Runs the hosted editor tests through the isolated GUI runner.
 */
#include <juce_audio_processors/juce_audio_processors.h>

#include <gtest/gtest.h>

#include "IsolatedGuiTests.h"

// Called after a plug-in's editor is created or deleted.
void reinstallLenientXErrorHandler()
{
    orvantest::installLenientXErrorHandler();
}

int main (int argc, char** argv)
{
    return orvantest::runIsolatedGuiTests (argc, argv, juce::File (ORVAN_TEST_WORK_DIR));
}
