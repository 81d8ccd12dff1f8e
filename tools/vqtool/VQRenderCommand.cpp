// vqtool render PRESET MIDIFILE -o OUT.wav [--rate HZ] [--block N] [--mode memory|stream|auto]
//                [--channels N] [--tail SECONDS]
// Plays a standard MIDI file through a preset offline and writes the result as a 32-bit float WAV.
#include "VQToolCommands.h"

#include "engine/VQOfflineRenderer.h"

#include <iostream>

namespace
{
int usageError (const juce::String& problem)
{
    std::cerr << "vqtool render: " << problem << "\n"
              << "usage: vqtool render PRESET MIDIFILE -o OUT.wav [--rate HZ] [--block N]"
                 " [--mode memory|stream|auto] [--channels N] [--tail SECONDS]\n";
    return 2;
}
} // namespace

int runRenderCommand (const juce::StringArray& args)
{
    VQOfflineRenderer::Options options;
    double tailSeconds = 2.0;
    juce::StringArray positional;
    juce::String outputPath;

    for (int i = 0; i < args.size(); ++i)
    {
        const auto& arg = args[i];
        const bool hasValue = i + 1 < args.size();
        const auto value = hasValue ? args[i + 1] : juce::String();

        if (arg == "-o" || arg == "--rate" || arg == "--block" || arg == "--mode" || arg == "--channels"
            || arg == "--tail")
        {
            if (! hasValue)
                return usageError (arg + " needs a value");
            ++i;
            if (arg == "-o")
                outputPath = value;
            else if (arg == "--rate")
                options.sampleRate = value.getDoubleValue();
            else if (arg == "--block")
                options.blockSize = value.getIntValue();
            else if (arg == "--channels")
                options.numChannels = value.getIntValue();
            else if (arg == "--tail")
                tailSeconds = value.getDoubleValue();
            else if (value == "memory")
                options.mode = VQOfflineRenderer::EngineMode::memory;
            else if (value == "stream")
                options.mode = VQOfflineRenderer::EngineMode::stream;
            else if (value == "auto")
                options.mode = VQOfflineRenderer::EngineMode::automatic;
            else
                return usageError ("unknown mode '" + value + "'");
        }
        else if (arg.startsWith ("-"))
        {
            return usageError ("unknown option '" + arg + "'");
        }
        else
        {
            positional.add (arg);
        }
    }

    if (positional.size() != 2 || outputPath.isEmpty())
        return usageError ("a preset, a MIDI file and -o OUT.wav are needed");
    if (! (options.sampleRate >= 8000.0 && options.sampleRate <= 384000.0))
        return usageError ("--rate must lie between 8000 and 384000");
    if (options.blockSize < 1 || options.blockSize > 65536)
        return usageError ("--block must lie between 1 and 65536");
    if (options.numChannels < 2 || options.numChannels > 34 || options.numChannels % 2 != 0)
        return usageError ("--channels must be an even number from 2 to 34");
    if (! (tailSeconds >= 0.0 && tailSeconds <= 3600.0))
        return usageError ("--tail must lie between 0 and 3600 seconds");

    const auto cwd = juce::File::getCurrentWorkingDirectory();
    const auto presetFile = cwd.getChildFile (positional[0]);
    const auto midiFile = cwd.getChildFile (positional[1]);
    const auto outputFile = cwd.getChildFile (outputPath);

    auto events = VQOfflineRenderer::readMidiFile (midiFile);
    if (! events.ok())
    {
        std::cerr << "vqtool render: " << events.errorMessage() << "\n";
        return 1;
    }

    VQOfflineRenderer renderer (options);
    if (const auto loaded = renderer.loadPresetFile (presetFile); loaded.failed())
    {
        std::cerr << "vqtool render: " << loaded.getErrorMessage() << "\n";
        if (renderer.getMissingSamples().isEmpty())
            return 1;   // no preset at all; missing samples only leave their zones silent
    }

    const auto audio = renderer.render (*events, tailSeconds);
    if (const auto written = VQOfflineRenderer::writeWav (outputFile, audio, options.sampleRate); written.failed())
    {
        std::cerr << "vqtool render: " << written.getErrorMessage() << "\n";
        return 1;
    }
    return 0;
}
