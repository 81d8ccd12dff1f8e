// Test entry point: every test runs with JUCE's message manager set up; the tests under tests/ui/
// get a private X server (support/VQTestDisplay.h), all others run headless.
#include "support/VQTestDisplay.h"

#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

int main (int argc, char** argv)
{
    testing::InitGoogleTest (&argc, argv);
    testing::AddGlobalTestEnvironment (VQTestDisplay::makeEnvironment());
    juce::ScopedJuceInitialiser_GUI juce;
    return RUN_ALL_TESTS();
}
