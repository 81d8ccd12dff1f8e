#pragma once
#include <gtest/gtest.h>

// A private X server for the tests that put components on screen. Started once per test process,
// before the framework first talks to X, when any test about to run lives under tests/ui/; it is
// ended by the kernel when the process ends, so nothing outlives a crashed test. Any other test
// process, and every program it starts, runs without X.
namespace VQTestDisplay
{
// For main(): an environment that starts the server after the test filter has been applied.
testing::Environment* makeEnvironment();

// True once a private server is up and DISPLAY points at it.
bool isRunning();
} // namespace VQTestDisplay
