// vqtool render PRESET MIDIFILE -o OUT.wav [--rate HZ] [--block N] [--mode memory|stream|auto]
//                [--channels N] [--voices N] [--tail SECONDS] [--state-in FILE] [--state-out FILE]
//                [--midi-out FILE.mid]
// Plays a standard MIDI file through a preset and writes the result as a 32-bit float WAV. The preset
// goes through the processor exactly as in a host: it is handed over as the host's saved state, loads
// in the background once the start-up delay is over, and the MIDI starts with the first block after
// the load. The processor renders offline, so streamed zones wait for the disk and the result is exact.
// --state-in hands over a host state saved before instead of the preset (PRESET is then not read and
// may be "-"); --state-out writes the host state the processor gives after the render.
// The render lasts until the MIDI file's end of track (or its last event, if later) plus the tail.
// It plays with the user's voice count unless --voices says otherwise, and prints how many players
// sounded at most and how many notes were stolen or dropped, so a thin render is never a mystery.
// --param NAME=VALUE@SECONDS (repeatable) sets the host parameter of that name (or identifier) to
// VALUE, in its own units, from the audio thread at the first block that starts at or after SECONDS,
// as a host's automation would. --midi-out turns the processor's MIDI output on for the render and
// writes what it sends (the played MIDI less swallowed notes, plus note-sequence notes) as a MIDI
// file whose ticks are samples.
#include "VQToolCommands.h"

#include "VQHostSession.h"
#include "engine/pipeline/VQEngineStatus.h"
#include "engine/pipeline/VQOfflineRenderer.h"
#include "engine/voices/VQMPESampler.h"

#include <algorithm>
#include <cmath>
#include <iostream>
#include <vector>

namespace
{
int usageError (const juce::String& problem)
{
    std::cerr << "vqtool render: " << problem << "\n"
              << "usage: vqtool render PRESET MIDIFILE -o OUT.wav [--rate HZ] [--block N]"
                 " [--mode memory|stream|auto] [--channels N] [--voices N] [--tail SECONDS]"
                 " [--state-in FILE] [--state-out FILE] [--param NAME=VALUE@SECONDS]... [--midi-out FILE.mid]\n";
    return 2;
}

struct ParameterChange
{
    juce::String name;
    float value = 0.0f;
    double seconds = 0.0;
    juce::RangedAudioParameter* parameter = nullptr;
};

// NAME=VALUE@SECONDS; the name may itself hold '=' or '@' only before the last of each.
bool parseParameterChange (const juce::String& text, ParameterChange& change)
{
    const auto at = text.lastIndexOfChar ('@');
    const auto equals = text.substring (0, at).lastIndexOfChar ('=');
    if (at < 0 || equals <= 0)
        return false;
    const auto value = text.substring (equals + 1, at).trim();
    const auto seconds = text.substring (at + 1).trim();
    if (! value.containsOnly ("0123456789.-+eE") || ! seconds.containsOnly ("0123456789.eE+") || value.isEmpty() ||
        seconds.isEmpty())
        return false;
    change.name = text.substring (0, equals).trim();
    change.value = value.getFloatValue();
    change.seconds = seconds.getDoubleValue();
    return std::isfinite (change.value) && std::isfinite (change.seconds) && change.seconds >= 0.0;
}

juce::RangedAudioParameter* findParameter (juce::AudioProcessor& processor, const juce::String& name)
{
    for (auto* p : processor.getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (p))
            if (ranged->getName (1024) == name || ranged->paramID == name)
                return ranged;
    return nullptr;
}
} // namespace

int runRenderCommand (const juce::StringArray& args)
{
    VQHostSession::Settings settings;
    settings.maxVoices = 0; // the user's
    bool voicesGiven = false;
    double tailSeconds = 2.0;
    juce::StringArray positional;
    juce::String outputPath, stateInPath, stateOutPath, midiOutPath;
    std::vector<ParameterChange> parameterChanges;

    for (int i = 0; i < args.size(); ++i)
    {
        const auto& arg = args[i];
        const bool hasValue = i + 1 < args.size();
        const auto value = hasValue ? args[i + 1] : juce::String();

        if (arg == "-o" || arg == "--rate" || arg == "--block" || arg == "--mode" || arg == "--channels" ||
            arg == "--voices" || arg == "--tail" || arg == "--state-in" || arg == "--state-out" || arg == "--param" ||
            arg == "--midi-out")
        {
            if (! hasValue)
                return usageError (arg + " needs a value");
            ++i;
            if (arg == "-o")
                outputPath = value;
            else if (arg == "--param")
            {
                ParameterChange change;
                if (! parseParameterChange (value, change))
                    return usageError ("--param needs NAME=VALUE@SECONDS, not '" + value + "'");
                parameterChanges.push_back (change);
            }
            else if (arg == "--state-in")
                stateInPath = value;
            else if (arg == "--state-out")
                stateOutPath = value;
            else if (arg == "--midi-out")
                midiOutPath = value;
            else if (arg == "--rate")
                settings.sampleRate = value.getDoubleValue();
            else if (arg == "--block")
                settings.blockSize = value.getIntValue();
            else if (arg == "--channels")
                settings.numChannels = value.getIntValue();
            else if (arg == "--voices")
            {
                settings.maxVoices = value.containsOnly ("0123456789") ? value.getIntValue() : -1;
                voicesGiven = true;
            }
            else if (arg == "--tail")
                tailSeconds = value.getDoubleValue();
            else if (value == "memory")
                settings.mode = VQHostSession::Settings::Mode::memory;
            else if (value == "stream")
                settings.mode = VQHostSession::Settings::Mode::stream;
            else if (value == "auto")
                settings.mode = VQHostSession::Settings::Mode::automatic;
            else
                return usageError ("unknown mode '" + value + "'");
        }
        else if (arg.startsWith ("-") && arg != "-")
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
    if (positional[0] == "-" && stateInPath.isEmpty())
        return usageError ("the preset \"-\" needs --state-in FILE");
    if (! (settings.sampleRate >= 8000.0 && settings.sampleRate <= 384000.0))
        return usageError ("--rate must lie between 8000 and 384000");
    if (settings.blockSize < 1 || settings.blockSize > 65536)
        return usageError ("--block must lie between 1 and 65536");
    if (settings.numChannels < 2 || settings.numChannels > 34 || settings.numChannels % 2 != 0)
        return usageError ("--channels must be an even number from 2 to 34");
    if (voicesGiven && (settings.maxVoices < 1 || settings.maxVoices > VQHostSession::maxVoices))
        return usageError ("--voices must lie between 1 and " + juce::String (VQHostSession::maxVoices));
    if (! (tailSeconds >= 0.0 && tailSeconds <= 3600.0))
        return usageError ("--tail must lie between 0 and 3600 seconds");

    const auto cwd = juce::File::getCurrentWorkingDirectory();
    const auto presetFile = cwd.getChildFile (positional[0]);
    const auto midiFile = cwd.getChildFile (positional[1]);
    const auto outputFile = cwd.getChildFile (outputPath);

    auto midi = VQOfflineRenderer::readMidiFileWithEnd (midiFile);
    if (! midi.ok())
    {
        std::cerr << "vqtool render: " << midi.errorMessage() << "\n";
        return 1;
    }
    const auto& events = midi->events;

    const auto renderSeconds =
        juce::jmax (events.getNumEvents() > 0 ? events.getEndTime() : 0.0, midi->endSeconds) + tailSeconds;
    if (! (renderSeconds <= VQOfflineRenderer::maxRenderSeconds))
    {
        std::cerr << "vqtool render: the MIDI file and the tail last " << renderSeconds << " seconds; at most "
                  << VQOfflineRenderer::maxRenderSeconds << " can be rendered\n";
        return 1;
    }

    juce::String problem;
    juce::MemoryBlock hostState;
    if (stateInPath.isNotEmpty())
    {
        const auto stateFile = cwd.getChildFile (stateInPath);
        if (! stateFile.loadFileAsData (hostState) || hostState.isEmpty())
            problem = "Unable to read the host state " + stateFile.getFullPathName();
    }
    else
    {
        hostState = VQHostSession::makeHostState (presetFile, problem); // as a host would have stored it
    }
    if (hostState.isEmpty() || problem.isNotEmpty())
    {
        std::cerr << "vqtool render: " << problem << "\n";
        return 1;
    }

    return VQHostSession::run (
        [&]
        {
            std::unique_ptr<VQAudioProcessor> processor;
            VQHostSession::callOnMessageThread (
                [&]
                {
                    processor = VQHostSession::createProcessor (settings);
                    if (midiOutPath.isNotEmpty())
                        processor->enableMidiOutputForThisSession();
                    processor->setStateInformation (hostState.getData(), (int) hostState.getSize());
                });

            const auto loaded = VQHostSession::waitForLoad (*processor, settings, 10 * 60 * 1000);
            juce::String unknownParameter;
            for (auto& change : parameterChanges)
                if ((change.parameter = findParameter (*processor, change.name)) == nullptr)
                    unknownParameter = change.name;
            std::stable_sort (parameterChanges.begin(), parameterChanges.end(),
                              [] (const auto& a, const auto& b) { return a.seconds < b.seconds; });

            juce::AudioBuffer<float> audio;
            juce::MidiMessageSequence midiOut; // timestamps in samples
            if (loaded && unknownParameter.isEmpty())
            {
                juce::int64 renderedFrames = 0;
                size_t nextChange = 0;
                audio = VQOfflineRenderer::renderInBlocks (
                    events, tailSeconds, settings.sampleRate, settings.blockSize,
                    processor->getTotalNumOutputChannels(),
                    [&] (juce::AudioBuffer<float>& block, juce::MidiBuffer& blockMidi)
                    {
                        const auto blockStart = (double) renderedFrames / settings.sampleRate;
                        for (; nextChange < parameterChanges.size() &&
                               parameterChanges[nextChange].seconds <= blockStart + 1.0e-9;
                             ++nextChange)
                        {
                            auto& change = parameterChanges[nextChange];
                            change.parameter->setValueNotifyingHost (change.parameter->convertTo0to1 (change.value));
                        }
                        processor->processBlock (block, blockMidi);
                        for (const auto metadata : blockMidi) // the message is stamped with its sample
                            midiOut.addEvent (metadata.getMessage(), (double) renderedFrames);
                        renderedFrames += block.getNumSamples();
                    },
                    midi->endSeconds);
            }

            juce::StringArray missing;
            juce::MemoryBlock stateAfter;
            juce::String voiceReport;
            VQHostSession::callOnMessageThread (
                [&]
                {
                    processor->getStateInformation (stateAfter);
                    const auto& engine = processor->getEngineStatus();
                    voiceReport << "voices: " << processor->getSampler().getMaxVoices() << "\n"
                                << "peak sounding players: " << engine.peakPlayersInUse.load() << "\n"
                                << "stolen players: " << engine.stolenPlayers.load() << "\n"
                                << "stolen note voices: " << engine.stolenNoteVoices.load() << "\n"
                                << "dropped notes: " << engine.droppedNotes.load() << "\n";
                    auto& status = processor->getFileManager().loadStatus;
                    for (auto m = status.takeNextMessage(); m.text.isNotEmpty(); m = status.takeNextMessage())
                        if (m.isError)
                            missing.add (m.text);
                    processor.reset();
                });

            if (unknownParameter.isNotEmpty())
            {
                std::cerr << "vqtool render: no host parameter is named '" << unknownParameter << "'\n";
                return 1;
            }
            if (! loaded)
            {
                std::cerr << "vqtool render: the preset did not finish loading\n";
                return 1;
            }
            if (! missing.isEmpty())
                std::cerr << "vqtool render: " << missing.joinIntoString ("\n") << "\n"; // those zones stay silent

            if (const auto written = VQOfflineRenderer::writeWav (outputFile, audio, settings.sampleRate);
                written.failed())
            {
                std::cerr << "vqtool render: " << written.getErrorMessage() << "\n";
                return 1;
            }
            std::cout << voiceReport;
            if (midiOutPath.isNotEmpty())
            {
                if (const auto written =
                        VQOfflineRenderer::writeMidiFile (cwd.getChildFile (midiOutPath), midiOut, settings.sampleRate);
                    written.failed())
                {
                    std::cerr << "vqtool render: " << written.getErrorMessage() << "\n";
                    return 1;
                }
            }
            if (stateOutPath.isNotEmpty())
            {
                const auto stateFile = cwd.getChildFile (stateOutPath);
                if (! stateFile.replaceWithData (stateAfter.getData(), stateAfter.getSize()))
                {
                    std::cerr << "vqtool render: Unable to write the host state " << stateFile.getFullPathName()
                              << "\n";
                    return 1;
                }
            }
            return 0;
        });
}
