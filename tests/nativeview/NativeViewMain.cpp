/*
 * Runs the native view tests through the isolated runner.
 */
#include <juce_gui_extra/juce_gui_extra.h>

#include <gtest/gtest.h>

#include "IsolatedGuiTests.h"

int main (int argc, char** argv)
{
    return orvantest::runIsolatedGuiTests (argc, argv, juce::File (ORVAN_TEST_WORK_DIR));
}
