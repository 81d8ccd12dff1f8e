// vqtool: the project's command-line harness for checking the engine from outside.
#include <juce_core/juce_core.h>
#include <juce_events/juce_events.h>

#include <iostream>

namespace
{
int usage()
{
    std::cerr << "usage: vqtool <command> [arguments]\n";
    return 2;
}
} // namespace

int main (int argc, char* argv[])
{
    juce::ScopedJuceInitialiser_GUI juce;
    if (argc < 2)
        return usage();
    std::cerr << "vqtool: unknown command '" << argv[1] << "'\n";
    return usage();
}
