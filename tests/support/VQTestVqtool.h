#pragma once
#include <juce_core/juce_core.h>

// Runs the built vqtool with the given arguments, as a user would from a shell.
namespace VQTestVqtool
{
struct Run
{
    int exitCode = -1;
    juce::String output; // standard output, and standard error when asked for
};

inline Run run (const juce::StringArray& args, int streams = juce::ChildProcess::wantStdOut)
{
    juce::StringArray command{ VQ_VQTOOL_PATH };
    command.addArray (args);
    juce::ChildProcess process;
    if (! process.start (command, streams))
        return {};
    Run result;
    result.output = process.readAllProcessOutput();
    process.waitForProcessToFinish (60000); // the output can end before the process does
    result.exitCode = (int) process.getExitCode();
    return result;
}
} // namespace VQTestVqtool
