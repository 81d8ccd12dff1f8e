// vqtool bench-load [--zones N] [--mode memory|stream] [--seconds S] [--runs R] [--block N] [--preset FILE]
// Generates N short samples and a preset with one zone for each (or takes the given preset), opens
// it in the processor R times as the user would, and prints the wall time from the open to "loaded"
// beside the audio thread's worst block during the load: the host keeps calling processBlock in real
// time meanwhile, and a block that waited on the load would show here. Then, with the preset loaded
// and no note playing, the resident memory beside the sample data the mode holds in memory.
#include "VQToolCommands.h"

#include "VQHostSession.h"
#include "VQProcessUsage.h"
#include "engine/streaming/VQWaveCache.h"
#include "engine/streaming/VQWaveCacheFile.h"
#include "engine/voices/VQMPESampler.h"
#include "engine/zones/VQGroup.h"
#include "engine/zones/VQSamplerSound.h"
#include "engine/zones/VQZoneState.h"
#include "foundation/VQFolders.h"
#include "instrument/VQInstrument.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <algorithm>
#include <iostream>
#include <vector>

namespace
{
// Returns the exit code 2 for wrong arguments, so that callers can return the call itself.
int usageError (const juce::String& problem)
{
    std::cerr << "vqtool bench-load: " << problem << "\n"
              << "usage: vqtool bench-load [--zones N] [--mode memory|stream] [--seconds S] [--runs R] [--block N]"
                 " [--preset FILE]\n";
    return 2;
}

// N mono 16-bit files of the given length, each a tone of its own, and a preset spreading them over
// the keyboard.
juce::File writeLibrary (const juce::File& folder, int zones, double seconds)
{
    // The rate of the files, independent of the rate the host session runs at.
    constexpr double rate = 44100.0;
    // 0.25 s gives 11025 frames. The minimum of 1 keeps very short times from making empty files.
    const auto frames = juce::jmax (1, (int) (seconds * rate));
    juce::AudioBuffer<float> tone (1, frames);
    juce::WavAudioFormat wav;
    juce::String samples;

    for (int z = 0; z < zones; ++z)
    {
        // Climbs in semitones from 110 Hz: z = 12 gives 220 Hz and z = 47 about 1661 Hz, far below
        // half the sample rate. At z = 48 the pitch starts over, though the zone still has a file
        // of its own.
        const auto hz = 110.0 * std::pow (2.0, (z % 48) / 12.0);
        for (int i = 0; i < frames; ++i)
            tone.setSample (0, i, (float) (0.4 * std::sin (juce::MathConstants<double>::twoPi * hz * i / rate)));

        // Four digits cover the largest library the command allows, s0000 to s9999.
        const auto name = "s" + juce::String (z).paddedLeft ('0', 4) + ".wav";
        const auto file = folder.getChildFile (name);
        std::unique_ptr<juce::OutputStream> stream (file.createOutputStream());
        // The writer takes the stream over only if it is created. Until then the unique_ptr stays
        // the owner, so the failure path below frees the stream; the empty File returned there
        // tells the caller that writing failed.
        std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (stream.get(), rate, 1, 16, {}, 0));
        if (writer == nullptr)
            return {};
        // The writer deletes the stream from here on; keeping it in the unique_ptr as well would
        // delete it twice.
        stream.release();
        writer->writeFromAudioSampleBuffer (tone, 0, frames);

        // Each zone covers a single key from 24 to 119. After 96 zones the keys repeat with a
        // higher lower velocity: z = 100 gets key 28 and loVel 1. With at most 10000 zones loVel
        // stays at 104 or below.
        const auto note = 24 + z % 96;
        samples << "<sample path=\"" << name << "\" loNote=\"" << note << "\" hiNote=\"" << note << "\" rootNote=\""
                << note << "\" loVel=\"" << (z / 96) % 127 << "\"/>";
    }

    // The preset lies beside the samples because its paths are bare file names.
    auto preset = folder.getChildFile ("Bench.vqpreset");
    preset.replaceWithText ("<Vantelmorrick><groups><group>" + samples + "</group></groups></Vantelmorrick>");
    return preset;
}

// Sample frames the engine holds in memory: whole files in memory mode (and for zones that play from
// memory), the zones' preloads in streaming mode. Message thread.
double heldSampleMiB (VQAudioProcessor& processor)
{
    double bytes = 0.0;
    // The list can hold empty entries, and memory() gives null for a file that is not held whole.
    // Sizes are counted as floats whatever the file's bit depth: 500 mono zones of 11025 frames
    // come to 22050000 bytes, about 21 MiB.
    for (const auto& file : processor.getWaveCache().getFiles())
        if (file != nullptr)
            if (const auto memory = file->memory(); memory)
                bytes += (double) memory->getNumChannels() * memory->getNumSamples() * sizeof (float);

    // Adds the preloads on top of the whole files. The retained state keeps a zone's buffers alive
    // while they are measured; an empty loop preload adds nothing.
    auto& instrument = processor.getInstrument();
    for (int g = 0; g < instrument.getNumGroups(); ++g)
        if (auto* group = instrument.getGroup (g))
            for (auto* zone : group->getZones())
                if (const auto state = zone->retainState(); state != nullptr && state->preload != nullptr)
                    for (const auto* buffer : { &state->preload->startPreload, &state->preload->loopPreload })
                        bytes += (double) buffer->getNumChannels() * buffer->getNumSamples() * sizeof (float);
    return bytes / 1048576.0;
}

// What one open of the preset measured. A fresh one is made for each run; the worst block and the
// silence flag gather over the blocks of that run.
struct Run
{
    // Wall time from just before the open until the polling loop notices the end of the load, so
    // it is coarse by up to about one block period.
    double loadMs = 0.0;
    double openMs = 0.0; // the message thread's part: reading the file, building the model, queueing

    double worstBlockUs = 0.0;
    int blocksDuringLoad = 0;
    // Starts true and, once a block with sound has cleared it, stays false for the run.
    bool silentDuringLoad = true;
    int loadedZones = 0;
};
} // namespace

int runBenchLoadCommand (const juce::StringArray& args)
{
    int zones = 500, runs = 3;
    double seconds = 0.25;
    VQHostSession::Settings settings;
    settings.offline = false;
    settings.blockSize = 256;
    settings.mode = VQHostSession::Settings::Mode::memory;
    juce::File givenPreset;

    for (int i = 0; i < args.size(); ++i)
    {
        const auto& arg = args[i];
        // Every option of this command takes a value, so a name in last place is an error.
        if (i + 1 >= args.size())
            return usageError (arg + " needs a value");
        const auto value = args[++i];
        // A --mode with any other word fails its condition and falls through to the last branch,
        // which is why that message prints the value too. A relative --preset is resolved against
        // the working directory, an absolute one is taken as it is.
        if (arg == "--zones")
            zones = value.getIntValue();
        else if (arg == "--runs")
            runs = value.getIntValue();
        else if (arg == "--seconds")
            seconds = value.getDoubleValue();
        else if (arg == "--block")
            settings.blockSize = value.getIntValue();
        else if (arg == "--mode" && (value == "memory" || value == "stream"))
            settings.mode =
                value == "memory" ? VQHostSession::Settings::Mode::memory : VQHostSession::Settings::Mode::stream;
        else if (arg == "--preset")
            givenPreset = juce::File::getCurrentWorkingDirectory().getChildFile (value);
        else
            return usageError ("unknown option '" + arg + " " + value + "'");
    }
    // The negated range test on seconds also refuses NaN, for which both comparisons are false.
    // The limits on zones and seconds hold even when a preset is given and they go unused.
    if (zones < 1 || zones > 10000 || runs < 1 || runs > 100 || ! (seconds > 0.0 && seconds <= 60.0) ||
        settings.blockSize < 16 || settings.blockSize > 8192)
        return usageError ("--zones 1..10000, --runs 1..100, --seconds up to 60, --block 16..8192");

    const auto folder = createTempExtractionFolder();
    if (! folder.ok())
        return usageError (folder.errorMessage());
    if (givenPreset != juce::File() && ! givenPreset.existsAsFile())
        return usageError ("no preset file " + givenPreset.getFullPathName());
    // Samples are generated only when no preset was given. An empty File can therefore come only
    // from writeLibrary, and the check below takes it as a failed write.
    const auto preset = givenPreset != juce::File() ? givenPreset : writeLibrary (*folder, zones, seconds);
    if (preset == juce::File())
    {
        folder->deleteRecursively();
        return usageError ("cannot write the samples into " + folder->getFullPathName());
    }

    // These live outside the session because they are filled inside it and printed after it has
    // ended.
    std::vector<Run> results;
    double residentBeforeMiB = 0.0, idleResidentMiB = 0.0, heldMiB = 0.0;
    // The body plays the audio thread and passes creating, opening, measuring and destroying to
    // the message thread. It uses the results of callOnMessageThread straight away, so it depends
    // on that call returning only when the work is done.
    const auto exitCode = VQHostSession::run (
        [&]
        {
            // Read before the processor exists, as the baseline printed in the last line of the
            // report.
            residentBeforeMiB = VQProcessUsage::residentMiB();
            std::unique_ptr<VQAudioProcessor> processor;
            VQHostSession::callOnMessageThread ([&] { processor = VQHostSession::createProcessor (settings); });
            const auto& status = processor->getFileManager().loadStatus;
            // For blocks of 256 at 48000 Hz this would be 5.33 ms.
            const auto blockPeriodMs = 1000.0 * settings.blockSize / settings.sampleRate;
            juce::AudioBuffer<float> block (2, settings.blockSize);
            juce::MidiBuffer midi;

            for (int r = 0; r < runs; ++r)
            {
                Run run;
                double started = 0.0;
                VQHostSession::callOnMessageThread (
                    [&]
                    {
                        // Taken on the message thread, so the wait for that thread to pick up the
                        // call is not counted.
                        started = juce::Time::getMillisecondCounterHiRes();
                        const juce::URL url (preset);
                        processor->getFileManager().loadPresetFromUrl (url, url, {}, false, 3);
                        // The open returns while the samples may still be loading, so this holds
                        // only the message thread's share; the loop below waits for the rest.
                        run.openMs = juce::Time::getMillisecondCounterHiRes() - started;
                    });

                // The audio thread goes on as in a live host, one block per block period, a note held.
                while (status.loading.load() || status.state.load() != LoadStatus::complete)
                {
                    // The buffer is refilled each time because processBlock may change the MIDI it
                    // is given.
                    midi.clear();
                    midi.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 0);
                    // Wall time and not CPU time: a block that waits for a lock uses no CPU, yet
                    // it must show as long.
                    const auto blockStart = juce::Time::getMillisecondCounterHiRes();
                    processor->processBlock (block, midi);
                    const auto blockMs = juce::Time::getMillisecondCounterHiRes() - blockStart;
                    run.worstBlockUs = std::max (run.worstBlockUs, blockMs * 1000.0);
                    // Only exact zeros count as silent.
                    run.silentDuringLoad = run.silentDuringLoad && block.getMagnitude (0, settings.blockSize) <= 0.0f;
                    ++run.blocksDuringLoad;
                    // Sleeps for what is left of the period in whole milliseconds: 5.33 ms less
                    // 0.10 ms of work gives 5 ms. The minimum of 1 ms also applies when the block
                    // overran, so the loop never spins.
                    juce::Thread::sleep (juce::jmax (1, (int) (blockPeriodMs - blockMs)));
                }
                run.loadMs = juce::Time::getMillisecondCounterHiRes() - started;
                run.loadedZones = processor->getSampler().getNumSounds();
                results.push_back (run);
            }

            // Idle: the preset loaded, blocks going on without a note.
            midi.clear();
            // A quarter of a second of audio, run without pacing: at 48000 Hz and 256 samples the
            // fraction is cut and 46 blocks remain.
            for (int b = 0; b < (int) (0.25 * settings.sampleRate / settings.blockSize); ++b)
                processor->processBlock (block, midi);
            // Measured while the processor still holds the preset. Freed memory goes back to the
            // system first, or the resident figure would include pages that no longer hold
            // anything; heldSampleMiB needs the message thread.
            VQHostSession::callOnMessageThread (
                [&]
                {
                    VQProcessUsage::returnFreedMemory(); // what the earlier runs left behind
                    idleResidentMiB = VQProcessUsage::residentMiB();
                    heldMiB = heldSampleMiB (*processor);
                });

            // The processor is destroyed on the thread that created it, and before the session
            // ends.
            VQHostSession::callOnMessageThread ([&] { processor.reset(); });
            return 0;
        });
    // Done after the session, when the processor that read the samples is gone. A given preset
    // lies outside this folder and stays.
    folder->deleteRecursively();
    // The report below takes the last and the middle element, so it needs at least one result; a
    // completed session has one per run, and runs is at least 1.
    if (exitCode != 0)
        return exitCode;

    std::vector<double> times;
    for (const auto& run : results)
        times.push_back (run.loadMs);
    std::sort (times.begin(), times.end());
    // With an even number of runs this is the upper of the two middle values: of 4 sorted times it
    // takes the third.
    const auto median = times[times.size() / 2];
    // The worst block and the silence are judged over all runs, while the zone count and the
    // number of blocks printed below are those of the last run.
    const auto worstBlock =
        std::max_element (results.begin(), results.end(),
                          [] (const Run& a, const Run& b) { return a.worstBlockUs < b.worstBlockUs; })
            ->worstBlockUs;
    const bool allSilent =
        std::all_of (results.begin(), results.end(), [] (const Run& r) { return r.silentDuringLoad; });

    std::cout << (givenPreset != juce::File()
                      ? "preset: " + givenPreset.getFullPathName()
                      : "zones: " + juce::String (zones) + " of " + juce::String (seconds) + " s")
              << ", mode: " << (settings.mode == VQHostSession::Settings::Mode::memory ? "memory" : "stream")
              << ", loader threads: 1, runs: " << runs << "\n";
    std::cout << "zones loaded: " << results.back().loadedZones << "\n";
    std::cout << "wall time to loaded: median " << juce::String (median, 1) << " ms, best "
              << juce::String (times.front(), 1) << " ms, worst " << juce::String (times.back(), 1) << " ms\n";
    std::vector<double> openTimes;
    for (const auto& run : results)
        openTimes.push_back (run.openMs);
    std::sort (openTimes.begin(), openTimes.end());
    std::cout << "of which the message thread's open (model built, jobs queued): median "
              << juce::String (openTimes[openTimes.size() / 2], 1) << " ms\n";
    // 500 zones in a median of 800 ms give 625 per second. Left out for a given preset, because
    // zones then says nothing about what was loaded.
    if (givenPreset == juce::File())
        std::cout << "zones per second: " << juce::roundToInt (zones / (median / 1000.0)) << "\n";
    std::cout << "audio blocks during the load: " << results.back().blocksDuringLoad
              << ", worst block: " << juce::String (worstBlock, 1) << " us of a "
              << juce::String (1000.0 * settings.blockSize / settings.sampleRate, 2)
              << " ms period, silent: " << (allSilent ? "yes" : "no") << "\n";
    // The rest is a plain subtraction, so it contains the tool itself as well as the engine and
    // the model.
    std::cout << "idle, the preset loaded: resident " << juce::String (idleResidentMiB, 1)
              << " MiB, of which sample data held in memory " << juce::String (heldMiB, 1) << " MiB; the rest "
              << juce::String (idleResidentMiB - heldMiB, 1)
              << " MiB (the tool alone, before the processor: " << juce::String (residentBeforeMiB, 1) << " MiB)\n";
    return 0;
}
