#pragma once
#include "support/VQTestProcess.h"

// Runs the built vqtool with the given arguments, as a user would from a shell.
namespace VQTestVqtool
{
using Run = VQTestProcess::Run;

inline Run run (const juce::StringArray& args, int streams = juce::ChildProcess::wantStdOut)
{
    juce::StringArray command{ VQ_VQTOOL_PATH };
    command.addArray (args);
    return VQTestProcess::run (command, streams);
}
} // namespace VQTestVqtool
