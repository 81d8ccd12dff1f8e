#pragma once
#include <juce_core/juce_core.h>

// The sub-commands of vqtool. Each takes the arguments after its name, prints its result on
// standard output and its problems on standard error, and returns the process exit code:
// 0 success, 1 failure, 2 wrong usage.
int runDumpCommand (const juce::StringArray& args);
int runRenderCommand (const juce::StringArray& args);
int runBenchCommand (const juce::StringArray& args);
int runBenchLoadCommand (const juce::StringArray& args);
int runBenchStreamCommand (const juce::StringArray& args);
int runDbCommand (const juce::StringArray& args);
int runBenchDbCommand (const juce::StringArray& args);
int runBenchConvolutionCommand (const juce::StringArray& args);
int runBenchEffectsCommand (const juce::StringArray& args);
int runSnapshotCommand (const juce::StringArray& args);
int runStoreCommand (const juce::StringArray& args);
int runImportCommand (const juce::StringArray& args);
int runOpenCommand (const juce::StringArray& args);
