#pragma once
#include <juce_core/juce_core.h>

// Runs the built vqtool with the given arguments, as a user would from a shell.
namespace VQTestVqtool
{
struct Run
{
    int exitCode = -1;
    juce::String output; // standard output only; problems go to standard error
};

inline Run run (const juce::StringArray& args)
{
    juce::StringArray command{VQ_VQTOOL_PATH};
    command.addArray (args);
    juce::ChildProcess process;
    if (!process.start (command, juce::ChildProcess::wantStdOut))
        return {};
    Run result;
    result.output = process.readAllProcessOutput();
    process.waitForProcessToFinish (60000); // the output can end before the process does
    result.exitCode = (int) process.getExitCode();
    return result;
}
} // namespace VQTestVqtool
