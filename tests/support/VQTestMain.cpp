// Test entry point: every test runs with JUCE's message manager set up; the tests under tests/ui/
// get a private X server (support/VQTestDisplay.h), all others run headless.
#include "support/VQTestDisplay.h"

#include <cstdlib>
#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

int main (int argc, char** argv)
{
    // Processors start their store client after the start-up delay: in tests it may only ever reach
    // this machine (a closed loopback port unless a test points it at its stand-in server).
    ::setenv ("VQ_STORE_URL", "http://127.0.0.1:9/store", 0);
    testing::InitGoogleTest (&argc, argv);
    testing::AddGlobalTestEnvironment (VQTestDisplay::makeEnvironment());
    juce::ScopedJuceInitialiser_GUI juce;
    return RUN_ALL_TESTS();
}
