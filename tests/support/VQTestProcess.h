#pragma once
#include <juce_core/juce_core.h>

// Runs a program to its end, as a user would from a shell, and keeps what it printed. The exit code
// is taken from the ended process itself, so a program killed by a signal never reads as a success
// (the framework's ChildProcess reports 0 for it).
namespace VQTestProcess
{
struct Run
{
    int exitCode = -1;   // the program's own code, 128 + the signal's number if one ended it, -1 if it never ran
    juce::String output; // standard output, and standard error when asked for
};

// streams: juce::ChildProcess::wantStdOut and/or wantStdErr; a stream not asked for goes to /dev/null.
// Returns once the program has exited, not merely closed its output.
[[nodiscard]] Run run (const juce::StringArray& command, int streams = juce::ChildProcess::wantStdOut);
} // namespace VQTestProcess
