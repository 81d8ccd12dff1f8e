// vqtool: the project's command-line harness for checking the engine from outside.
#include "VQToolCommands.h"

#include <juce_events/juce_events.h>

#include <iostream>

namespace
{
// Maps the first command-line word to a function through one table and returns that function's
// result as the exit code. The same table feeds the usage text, so a new sub-command needs a
// declaration in the shared header and one entry here. main() sets up JUCE, collects the remaining
// words and calls the first entry whose name matches; a missing or unknown name prints the usage
// and gives 2.
struct Command
{
    const char* name;
    // Shown in the usage text alone; each command parses its own arguments. Longer texts carry
    // their own line breaks and a six-space indent, to line up with the summary.
    const char* arguments;
    const char* summary;
    // Gets the words after the command name, so its args[0] is the first real argument, and may be
    // given an empty array.
    int (*run) (const juce::StringArray& args);
};

// One entry per sub-command; its code lives in a file of its own.
const Command commands[]{
    { "dump", "PRESET", "load a preset into the model and print it as JSON, zones included", runDumpCommand },
    { "render",
      "PRESET MIDIFILE -o OUT.wav [--rate HZ] [--block N] [--mode memory|stream|auto] [--channels N] [--voices N]\n"
      "      [--tail SECONDS] [--state-in FILE] [--state-out FILE] [--param NAME=VALUE@SECONDS]...\n"
      "      [--midi-out FILE.mid]",
      "play a standard MIDI file through a preset offline into a 32-bit float WAV; print the voices used, stolen\n"
      "      and dropped",
      runRenderCommand },
    { "bench", "[--voices N] [--rate HZ] [--block N] [--seconds S] [--mode memory|stream] [--group-effects on|off]",
      "render N voices in memory and streaming mode and print the whole process's CPU per voice, the real-time\n"
      "      factor and the peak resident memory",
      runBenchCommand },
    { "bench-load", "[--zones N] [--mode memory|stream] [--seconds S] [--runs R] [--block N] [--preset FILE]",
      "open a generated preset of N short samples (or FILE) and print the time to loaded, the worst audio block\n"
      "      and the idle resident memory beside the sample data held in memory",
      runBenchLoadCommand },
    { "bench-stream",
      "[--voices N] [--block N] [--rate HZ] [--seconds S] [--ratio R] [--spread S]\n"
      "      [--read-size N] [--preload-size N] [--warm] [--dir FOLDER] [--keep]",
      "stream voices from disk in real time; fails on an underrun", runBenchStreamCommand },
    { "db", "[--rebuild ROOT] [PATH...]",
      "register library folders and preset files in the library database (VQ_APPDATA_DIR), optionally rebuild\n"
      "      the search index over ROOT, and print the libraries, presets and live index as JSON",
      runDbCommand },
    { "bench-db", "[--presets N] [--libraries L] [--dir FOLDER] [--keep]",
      "rebuild the search index over N generated presets in L libraries; print time, peak memory and a search",
      runBenchDbCommand },
    { "bench-convolution", "[--seconds S] [--block N] [--rate HZ] [--impulse-seconds S]",
      "play a stereo impulse through the convolution reverb and two other convolvers in real time",
      runBenchConvolutionCommand },
    { "bench-effects", "[--seconds S] [--block N] [--rate HZ]",
      "render stereo noise through each sound effect and print its CPU time per second of audio",
      runBenchEffectsCommand },
    { "snapshot", "WIDGET -o OUT.png",
      "paint a gallery page (labels, slider-strip, numeric-input, message, question, text-box) into a PNG",
      runSnapshotCommand },
    { "store", "login EMAIL | logout | catalog | link [PATH] | download PRODUCT_ID | check-update",
      "log in to the store (password on standard input), log out, print the catalogue or the website link,\n"
      "      download and install a product's library, or ask the website for a newer version",
      runStoreCommand },
    { "import", "FILE.sfz|FILE.exs -o OUT.vqpreset",
      "convert an SFZ or EXS instrument as the program imports it and write it as a preset file", runImportCommand },
    { "open", "PATH [--install yes|no]",
      "open a preset, library folder, bundle, archive or instrument as a dropped file, wait for the load and\n"
      "      print the outcome and the load messages",
      runOpenCommand },
};

// Writes to standard error, which keeps standard output free for results, and returns the code for
// wrong usage so that callers can pass it on.
int usage()
{
    std::cerr << "usage: vqtool <command> [arguments]\n\ncommands:\n";
    for (const auto& c : commands)
        std::cerr << "  " << c.name << " " << c.arguments << "\n      " << c.summary << "\n";
    return 2;
}
} // namespace

int main (int argc, char* argv[])
{
    // Must outlive the command, because components, fonts and the message thread depend on JUCE
    // being initialised; it shuts JUCE down when main() returns.
    juce::ScopedJuceInitialiser_GUI juce;
    if (argc < 2)
        return usage();

    const juce::String name (argv[1]);
    juce::StringArray args;
    // Starts behind the program's path and the command name: "vqtool snapshot labels -o a.png"
    // gives labels, -o and a.png. Reading the words as UTF-8 keeps accented letters in file names
    // intact.
    for (int i = 2; i < argc; ++i)
        args.add (juce::CharPointer_UTF8 (argv[i]));

    // The match is exact and case-sensitive, so "Dump" is reported as unknown.
    for (const auto& c : commands)
        if (name == c.name)
            return c.run (args);

    std::cerr << "vqtool: unknown command '" << name << "'\n";
    return usage();
}
