// vqtool bench [--voices N] [--rate HZ] [--block N] [--seconds S] [--mode memory|stream] [--group-effects on|off]
// Renders N simultaneous stereo voices (each a looping zone at its own pitch and pan, with its amp
// envelope, and with --group-effects on a low-pass filter and an EQ band in every note's group chain) and prints the
// CPU time they cost, the real-time factor and how many such voices one core renders in real time, beside a bare loop
// that only adds each voice's frames to the output.
#include "VQToolCommands.h"

#include "engine/pipeline/VQEngineStatus.h"
#include "engine/pipeline/VQOfflineRenderer.h"
#include "engine/voices/VQMPESampler.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <ctime>
#include <iostream>

namespace
{
int usageError (const juce::String& problem)
{
    std::cerr << "vqtool bench: " << problem << "\n"
              << "usage: vqtool bench [--voices N] [--rate HZ] [--block N] [--seconds S] [--mode memory|stream]"
                 " [--group-effects on|off]\n";
    return 2;
}

// CPU time of the calling thread: what the audio thread would spend, whatever else the machine does.
double threadCpuSeconds()
{
    timespec t{};
    clock_gettime (CLOCK_THREAD_CPUTIME_ID, &t);
    return (double) t.tv_sec + (double) t.tv_nsec * 1.0e-9;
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

juce::ValueTree benchPreset (int voices, double sampleRate, bool groupEffects)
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
    return juce::ValueTree::fromXml ("<Vantelmorrick><groups><group>" + effects + samples +
                                     "</group></groups></Vantelmorrick>");
}
} // namespace

int runBenchCommand (const juce::StringArray& args)
{
    int voices = 500;
    double seconds = 10.0;
    bool groupEffects = false;
    VQOfflineRenderer::Options options;
    options.mode = VQOfflineRenderer::EngineMode::memory;

    for (int i = 0; i < args.size(); i += 2)
    {
        const auto& arg = args[i];
        if (i + 1 >= args.size())
            return usageError (arg + " needs a value");
        const auto& value = args[i + 1];
        if (arg == "--voices")
            voices = value.getIntValue();
        else if (arg == "--rate")
            options.sampleRate = value.getDoubleValue();
        else if (arg == "--block")
            options.blockSize = value.getIntValue();
        else if (arg == "--seconds")
            seconds = value.getDoubleValue();
        else if (arg == "--mode" && (value == "memory" || value == "stream"))
            options.mode =
                value == "memory" ? VQOfflineRenderer::EngineMode::memory : VQOfflineRenderer::EngineMode::stream;
        else if (arg == "--group-effects" && (value == "on" || value == "off"))
            groupEffects = value == "on";
        else
            return usageError ("unknown option '" + arg + " " + value + "'");
    }
    if (voices < 1 || voices > 500)
        return usageError ("--voices must lie between 1 and 500");
    if (! (options.sampleRate >= 8000.0 && options.sampleRate <= 384000.0) || options.blockSize < 1 ||
        options.blockSize > 8192 || ! (seconds > 0.0 && seconds <= 600.0))
        return usageError ("--rate, --block or --seconds out of range");

    juce::TemporaryFile scratch;
    const auto folder = scratch.getFile();
    folder.createDirectory();
    writeTone (folder, options.sampleRate);

    options.maxVoices = voices;
    VQOfflineRenderer renderer (options);
    if (const auto loaded = renderer.loadPreset (benchPreset (voices, options.sampleRate, groupEffects), folder);
        loaded.failed())
    {
        std::cerr << "vqtool bench: " << loaded.getErrorMessage() << "\n";
        folder.deleteRecursively();
        return 1;
    }

    const auto blockSize = options.blockSize;
    const auto numBlocks = juce::jmax (1, (int) (seconds * options.sampleRate / blockSize));
    juce::AudioBuffer<float> block (2, blockSize);
    juce::MidiBuffer noteOn, none;
    noteOn.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 0);

    renderer.renderBlock (block, noteOn);
    for (int b = 0; b < 8; ++b) // past the attack, into steady state
        renderer.renderBlock (block, none);
    const auto playing = renderer.getEngineStatus().playersInUse.load();

    const auto engineStart = threadCpuSeconds();
    for (int b = 0; b < numBlocks; ++b)
        renderer.renderBlock (block, none);
    const auto engineCpu = threadCpuSeconds() - engineStart;

    // The floor: every voice's frames only added into the output, no pitch, gain or routing.
    juce::AudioBuffer<float> source (2, blockSize * 4);
    for (int ch = 0; ch < 2; ++ch)
        juce::FloatVectorOperations::fill (source.getWritePointer (ch), 0.25f, source.getNumSamples());
    const auto copyStart = threadCpuSeconds();
    for (int b = 0; b < numBlocks; ++b)
    {
        block.clear();
        for (int v = 0; v < voices; ++v)
            for (int ch = 0; ch < 2; ++ch)
                block.addFrom (ch, 0, source, ch, (v % 4) * blockSize, blockSize);
    }
    const auto copyCpu = threadCpuSeconds() - copyStart;

    const auto audioSeconds = (double) numBlocks * blockSize / options.sampleRate;
    const auto realTimeFactor = audioSeconds / engineCpu;
    std::cout << "voices: " << voices << "\n"
              << "players playing: " << playing << "\n"
              << "group effects: " << (groupEffects ? "low-pass + EQ" : "none") << "\n"
              << "mode: " << (options.mode == VQOfflineRenderer::EngineMode::memory ? "memory" : "stream") << "\n"
              << "sample rate: " << options.sampleRate << "\n"
              << "block: " << blockSize << "\n"
              << "audio seconds: " << audioSeconds << "\n"
              << "cpu seconds: " << engineCpu << "\n"
              << "cpu per voice per audio second (us): " << engineCpu / audioSeconds / voices * 1.0e6 << "\n"
              << "real-time factor: " << realTimeFactor << "\n"
              << "voices per core in real time: " << (int) (voices * realTimeFactor) << "\n"
              << "bare copy cpu per voice per audio second (us): " << copyCpu / audioSeconds / voices * 1.0e6 << "\n"
              << "engine cost over bare copy: " << engineCpu / juce::jmax (1.0e-9, copyCpu) << "x\n";

    folder.deleteRecursively();
    return 0;
}
