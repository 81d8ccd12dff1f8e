// vqtool bench [--voices N] [--rate HZ] [--block N] [--seconds S] [--mode memory|stream] [--group-effects on|off]
//              [--modulation on|off]
// Renders N simultaneous stereo voices (each a looping zone at its own pitch and pan, with its amp
// envelope, and with --group-effects on a low-pass filter and an EQ band in every note's group chain;
// with --modulation on a global LFO and per-voice LFO and envelope modulating pan, volume and, with group
// effects, the filter's cutoff) in
// memory and in streaming mode, at 64- and 512-sample blocks unless one mode or block is
// asked for, all in one run so the figures compare. The cost is the CPU time of the whole process,
// refill threads included, minus a run of as many blocks without notes, per voice and audio second;
// beside it the real-time factor, how many such voices one core renders, the underruns, resident
// memory, and a bare loop that only adds each voice's frames to the output.
#include "VQProcessUsage.h"
#include "VQToolCommands.h"

#include "engine/pipeline/VQEngineStatus.h"
#include "engine/pipeline/VQOfflineRenderer.h"
#include "engine/voices/VQMPESampler.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <iomanip>
#include <iostream>
#include <vector>

namespace
{
int usageError (const juce::String& problem)
{
    std::cerr << "vqtool bench: " << problem << "\n"
              << "usage: vqtool bench [--voices N] [--rate HZ] [--block N] [--seconds S] [--mode memory|stream]"
                 " [--group-effects on|off] [--modulation on|off]\n";
    return 2;
}

// Two seconds of a stereo tone with a loop over its second half.
juce::File writeTone (const juce::File& folder, double sampleRate)
{
    const auto file = folder.getChildFile ("tone.wav");
    const int frames = (int) (2.0 * sampleRate);
    juce::AudioBuffer<float> tone (2, frames);
    for (int i = 0; i < frames; ++i)
    {
        const auto phase = juce::MathConstants<double>::twoPi * 220.0 * (double) i / sampleRate;
        tone.setSample (0, i, (float) (0.5 * std::sin (phase)));
        tone.setSample (1, i, (float) (0.5 * std::sin (phase * 1.5)));
    }
    std::unique_ptr<juce::OutputStream> stream (file.createOutputStream());
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (stream.get(), sampleRate, 2, 24, {}, 0));
    if (writer != nullptr)
    {
        stream.release();
        writer->writeFromAudioSampleBuffer (tone, 0, frames);
    }
    return file;
}

juce::ValueTree benchPreset (int voices, double sampleRate, bool groupEffects, bool modulation)
{
    const auto loopStart = (int) sampleRate;
    const auto loopEnd = (int) (2.0 * sampleRate) - 1;
    juce::Random random (42);
    juce::String samples;
    for (int v = 0; v < voices; ++v)
        samples << "<sample path=\"tone.wav\" loNote=\"60\" hiNote=\"60\" rootNote=\"60\""
                << " tuning=\"" << juce::String (random.nextFloat() * 24.0f - 12.0f, 3) << "\""
                << " pan=\"" << juce::String (random.nextInt (201) - 100) << "\""
                << " loopEnabled=\"true\" loopStart=\"" << loopStart << "\" loopEnd=\"" << loopEnd << "\""
                << " attack=\"0.01\" decay=\"0.2\" sustain=\"0.7\" release=\"0.5\"/>";
    const juce::String effects = groupEffects ? "<effects><effect type=\"lowpass\" frequency=\"2000\" resonance=\"1\"/>"
                                                "<effect type=\"peak\" frequency=\"800\" gain=\"2\" q=\"1\"/></effects>"
                                              : "";
    juce::String modulators;
    if (modulation)
    {
        modulators << "<modulators><lfo frequency=\"3\"><binding level=\"instrument\" type=\"amp\" parameter=\"PAN\""
                      " modBehavior=\"add\" translation=\"linear\" translationOutputMin=\"-0.3\""
                      " translationOutputMax=\"0.3\"/></lfo>"
                      "<envelope scope=\"voice\" attack=\"0.1\" sustain=\"0.8\"><binding level=\"group\" type=\"amp\""
                      " parameter=\"AMP_VOLUME\" groupIndex=\"0\"/></envelope>"
                      "<lfo scope=\"voice\" frequency=\"5\"><binding level=\"group\" type=\"amp\" parameter=\"PAN\""
                      " groupIndex=\"0\" modBehavior=\"add\" translation=\"linear\" translationOutputMin=\"-0.2\""
                      " translationOutputMax=\"0.2\"/>";
        if (groupEffects)
            modulators << "<binding level=\"group\" type=\"effect\" groupIndex=\"0\" effectIndex=\"0\""
                          " parameter=\"FX_FILTER_FREQUENCY\" modBehavior=\"multiply\" translation=\"linear\""
                          " translationOutputMin=\"0.5\" translationOutputMax=\"1.5\"/>";
        modulators << "</lfo></modulators>";
    }
    return juce::ValueTree::fromXml ("<Vantelmorrick><groups><group>" + effects + samples + "</group></groups>" +
                                     modulators + "</Vantelmorrick>");
}
struct Run
{
    VQOfflineRenderer::EngineMode mode;
    int blockSize;
    int playing = 0;
    double cpuPerVoiceSecond = 0.0; // seconds of process CPU per voice and audio second
    double audioThreadShare = 0.0;  // of that, the rendering thread's
    double realTimeFactor = 0.0;
    double copyPerVoiceSecond = 0.0;
    int underruns = 0;
    double residentMiB = 0.0;
};

const char* modeName (VQOfflineRenderer::EngineMode mode)
{
    return mode == VQOfflineRenderer::EngineMode::memory ? "memory" : "stream";
}

// The floor: every voice's frames only added into the output, no pitch, gain or routing.
double bareCopySeconds (int voices, int blockSize, int numBlocks)
{
    juce::AudioBuffer<float> block (2, blockSize), source (2, blockSize * 4);
    for (int ch = 0; ch < 2; ++ch)
        juce::FloatVectorOperations::fill (source.getWritePointer (ch), 0.25f, source.getNumSamples());
    const auto start = VQProcessUsage::threadCpuSeconds();
    for (int b = 0; b < numBlocks; ++b)
    {
        block.clear();
        for (int v = 0; v < voices; ++v)
            for (int ch = 0; ch < 2; ++ch)
                block.addFrom (ch, 0, source, ch, (v % 4) * blockSize, blockSize);
    }
    return VQProcessUsage::threadCpuSeconds() - start;
}

juce::Result measure (Run& run, int voices, double sampleRate, double seconds, bool groupEffects, bool modulation,
                      const juce::File& folder)
{
    VQOfflineRenderer::Options options;
    options.mode = run.mode;
    options.sampleRate = sampleRate;
    options.blockSize = run.blockSize;
    options.maxVoices = voices;
    VQOfflineRenderer renderer (options);
    if (const auto loaded = renderer.loadPreset (benchPreset (voices, sampleRate, groupEffects, modulation), folder);
        loaded.failed())
        return loaded;
    // As a live host plays: a late refill is an underrun, not a wait that burns the rendering thread.
    renderer.getSampler().setOfflineRendering (false);

    const auto blockSize = run.blockSize;
    const auto numBlocks = juce::jmax (1, (int) (seconds * sampleRate / blockSize));
    juce::AudioBuffer<float> block (2, blockSize);
    juce::MidiBuffer noteOn, none;
    noteOn.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 0);

    // What the engine costs without a note: buses, effects and the block loop.
    const auto idleStart = VQProcessUsage::processCpuSeconds();
    for (int b = 0; b < numBlocks; ++b)
        renderer.renderBlock (block, none);
    const auto idleCpu = VQProcessUsage::processCpuSeconds() - idleStart;

    renderer.renderBlock (block, noteOn);
    for (int b = 0; b < 8; ++b) // past the attack, into steady state
        renderer.renderBlock (block, none);
    run.playing = renderer.getEngineStatus().playersInUse.load();

    const auto processStart = VQProcessUsage::processCpuSeconds();
    const auto threadStart = VQProcessUsage::threadCpuSeconds();
    for (int b = 0; b < numBlocks; ++b)
        renderer.renderBlock (block, none);
    const auto threadCpu = VQProcessUsage::threadCpuSeconds() - threadStart;
    const auto processCpu = juce::jmax (1.0e-9, VQProcessUsage::processCpuSeconds() - processStart - idleCpu);

    for (int i = 0; i < renderer.getSampler().getNumPlayers(); ++i)
        run.underruns += renderer.getSampler().getPlayer (i)->getLoader().getUnderrunCount();
    run.residentMiB = VQProcessUsage::residentMiB();

    const auto audioSeconds = (double) numBlocks * blockSize / sampleRate;
    run.cpuPerVoiceSecond = processCpu / audioSeconds / voices;
    run.audioThreadShare = juce::jlimit (0.0, 1.0, threadCpu / (processCpu + idleCpu));
    run.realTimeFactor = audioSeconds / processCpu;
    run.copyPerVoiceSecond = bareCopySeconds (voices, blockSize, numBlocks) / audioSeconds / voices;
    return juce::Result::ok();
}
} // namespace

int runBenchCommand (const juce::StringArray& args)
{
    int voices = 256;
    double seconds = 10.0;
    double sampleRate = 48000.0;
    bool groupEffects = false;
    bool modulation = false;
    std::vector<int> blockSizes{ 64, 512 };
    std::vector<VQOfflineRenderer::EngineMode> modes{ VQOfflineRenderer::EngineMode::memory,
                                                      VQOfflineRenderer::EngineMode::stream };

    for (int i = 0; i < args.size(); i += 2)
    {
        const auto& arg = args[i];
        if (i + 1 >= args.size())
            return usageError (arg + " needs a value");
        const auto& value = args[i + 1];
        if (arg == "--voices")
            voices = value.getIntValue();
        else if (arg == "--rate")
            sampleRate = value.getDoubleValue();
        else if (arg == "--block")
            blockSizes = { value.getIntValue() };
        else if (arg == "--seconds")
            seconds = value.getDoubleValue();
        else if (arg == "--mode" && (value == "memory" || value == "stream"))
            modes = { value == "memory" ? VQOfflineRenderer::EngineMode::memory
                                        : VQOfflineRenderer::EngineMode::stream };
        else if (arg == "--group-effects" && (value == "on" || value == "off"))
            groupEffects = value == "on";
        else if (arg == "--modulation" && (value == "on" || value == "off"))
            modulation = value == "on";
        else
            return usageError ("unknown option '" + arg + " " + value + "'");
    }
    if (voices < 1 || voices > 500)
        return usageError ("--voices must lie between 1 and 500");
    if (! (sampleRate >= 8000.0 && sampleRate <= 384000.0) || blockSizes[0] < 1 || blockSizes[0] > 8192 ||
        ! (seconds > 0.0 && seconds <= 600.0))
        return usageError ("--rate, --block or --seconds out of range");

    juce::TemporaryFile scratch;
    const auto folder = scratch.getFile();
    folder.createDirectory();
    writeTone (folder, sampleRate);

    std::cout << "bench: " << voices << " voices at " << sampleRate << " Hz, " << seconds
              << " s per run; cpu is the whole process's (refill threads included) minus a run without notes\n"
              << "mode    block  players  cpu us/voice-s  audio thread  voices/core  real-time  over bare copy"
                 "  underruns  resident MiB\n";

    std::vector<Run> runs;
    for (const auto blockSize : blockSizes)
        for (const auto mode : modes)
        {
            Run run{ mode, blockSize };
            VQProcessUsage::returnFreedMemory(); // what the run before left behind
            if (const auto measured = measure (run, voices, sampleRate, seconds, groupEffects, modulation, folder);
                measured.failed())
            {
                std::cerr << "vqtool bench: " << measured.getErrorMessage() << "\n";
                folder.deleteRecursively();
                return 1;
            }
            std::cout << std::fixed << std::left << std::setw (8) << modeName (mode) << std::right << std::setw (5)
                      << blockSize << std::setw (9) << run.playing << std::setw (16) << std::setprecision (3)
                      << run.cpuPerVoiceSecond * 1.0e6 << std::setw (13) << std::setprecision (0)
                      << run.audioThreadShare * 100.0 << "%" << std::setw (13) << (int) (voices * run.realTimeFactor)
                      << std::setw (11) << std::setprecision (2) << run.realTimeFactor << std::setw (15)
                      << run.cpuPerVoiceSecond / juce::jmax (1.0e-12, run.copyPerVoiceSecond) << "x" << std::setw (11)
                      << run.underruns << std::setw (14) << std::setprecision (1) << run.residentMiB << "\n";
            runs.push_back (run);
        }

    for (const auto blockSize : blockSizes)
    {
        const Run* memory = nullptr;
        const Run* stream = nullptr;
        for (const auto& run : runs)
            if (run.blockSize == blockSize)
                (run.mode == VQOfflineRenderer::EngineMode::memory ? memory : stream) = &run;
        if (memory != nullptr && stream != nullptr)
            std::cout << "streaming costs " << std::setprecision (2)
                      << stream->cpuPerVoiceSecond / juce::jmax (1.0e-12, memory->cpuPerVoiceSecond)
                      << "x memory mode at " << blockSize << "-sample blocks\n";
    }
    std::cout << "peak resident memory: " << std::setprecision (1) << VQProcessUsage::peakResidentMiB() << " MiB\n";

    folder.deleteRecursively();
    return 0;
}
