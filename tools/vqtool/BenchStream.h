#pragma once
#include <juce_core/juce_core.h>

// vqtool bench-stream [options]: streaming voices from disk in real time; exit code 3 on an underrun.
int runBenchStream (const juce::StringArray& args);
