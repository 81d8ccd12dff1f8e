// vqtool: the project's command-line harness for checking the engine from outside.
#include <juce_core/juce_core.h>
#include <juce_events/juce_events.h>

#include "BenchStream.h"

#include <iostream>

namespace
{
int usage()
{
    std::cerr << "usage: vqtool <command> [arguments]\n"
                 "commands: bench-stream\n";
    return 2;
}
} // namespace

int main (int argc, char* argv[])
{
    juce::ScopedJuceInitialiser_GUI juce;
    if (argc < 2)
        return usage();

    juce::StringArray args;
    for (int i = 2; i < argc; ++i)
        args.add (argv[i]);

    const juce::String command (argv[1]);
    if (command == "bench-stream")
        return runBenchStream (args);

    std::cerr << "vqtool: unknown command '" << argv[1] << "'\n";
    return usage();
}
