// vqtool bench-convolution [--seconds S] [--block N] [--rate HZ] [--impulse-seconds S]
// Plays a generated stereo impulse through three convolvers in real time, one host block at a time,
// and prints for each the CPU time of the audio thread and of all its threads as a share of one
// core, and the worst block's time against the block's budget: the engine's two-stage convolver
// (tail on background threads), one uniformly partitioned convolver of the block size over the whole
// impulse, and juce::dsp::Convolution with zero latency. A second run of the first changes the
// impulse every 100 ms; a bare loop first shows what the machine's scheduling alone costs a block.
#include "VQToolCommands.h"

#include "engine/effects/convolution/MultiThreadedFFTConvolver.h"
#include "engine/effects/convolution/VQConvolutionEngine.h"
#include "engine/effects/convolution/VQPartitionedConvolver.h"

#include <juce_dsp/juce_dsp.h>

#include <atomic>
#include <chrono>
#include <ctime>
#include <functional>
#include <iostream>
#include <thread>

namespace
{
int usageError (const juce::String& problem)
{
    std::cerr << "vqtool bench-convolution: " << problem << "\n"
              << "usage: vqtool bench-convolution [--seconds S] [--block N] [--rate HZ] [--impulse-seconds S]\n";
    return 2;
}

double cpuSeconds (clockid_t clock)
{
    timespec t{};
    clock_gettime (clock, &t);
    return (double) t.tv_sec + (double) t.tv_nsec * 1.0e-9;
}

juce::AudioBuffer<float> makeImpulse (int frames, double rate, juce::int64 seed)
{
    juce::Random random (seed);
    juce::AudioBuffer<float> impulse (2, frames);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < frames; ++i)
            impulse.setSample (c, i, 0.05f * (random.nextFloat() * 2.0f - 1.0f) * (float) std::exp (-3.0 * i / rate));
    return impulse;
}

juce::File writeImpulse (const juce::File& file, const juce::AudioBuffer<float>& impulse, double rate)
{
    file.deleteFile();
    std::unique_ptr<juce::OutputStream> stream (file.createOutputStream());
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (stream.get(), rate, 2, 32, {}, 0));
    if (writer != nullptr)
    {
        stream.release();
        writer->writeFromAudioSampleBuffer (impulse, 0, impulse.getNumSamples());
    }
    return file;
}

struct Figures
{
    double audioThreadCore = 0, totalCore = 0, meanBlockMicros = 0, worstBlockMicros = 0, worstBlockCpuMicros = 0;
};

// Renders blocks paced at the audio rate, as a sound card would ask for them. The audio thread's CPU
// time is taken around the process call only; the total adds every other thread (the convolvers'
// tail threads, and the rebuilds where the impulse changes) but not this loop's own work of making
// the input and waiting. The worst block is given as wall time, which includes any time the
// scheduler took the thread away, and as CPU time, which does not.
Figures playInRealTime (double seconds, int block, double rate,
                        const std::function<void (juce::AudioBuffer<float>&)>& process)
{
    using Clock = std::chrono::steady_clock;
    const auto blocks = (int) (seconds * rate / block);
    const auto period = std::chrono::duration<double> (block / rate);
    juce::AudioBuffer<float> buffer (2, block);
    juce::Random random (1);

    Figures f;
    double totalMicros = 0, threadSeconds = 0;
    const auto processStart = cpuSeconds (CLOCK_PROCESS_CPUTIME_ID);
    const auto loopStart = cpuSeconds (CLOCK_THREAD_CPUTIME_ID);
    const auto start = Clock::now();
    for (int b = 0; b < blocks; ++b)
    {
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < block; ++i)
                buffer.setSample (c, i, 0.5f * (random.nextFloat() * 2.0f - 1.0f));
        const auto cpuBefore = cpuSeconds (CLOCK_THREAD_CPUTIME_ID);
        const auto before = Clock::now();
        process (buffer);
        const auto micros = std::chrono::duration<double, std::micro> (Clock::now() - before).count();
        const auto blockCpuSeconds = cpuSeconds (CLOCK_THREAD_CPUTIME_ID) - cpuBefore;
        threadSeconds += blockCpuSeconds;
        totalMicros += micros;
        f.worstBlockMicros = std::max (f.worstBlockMicros, micros);
        f.worstBlockCpuMicros = std::max (f.worstBlockCpuMicros, 1.0e6 * blockCpuSeconds);
        std::this_thread::sleep_until (start + std::chrono::duration_cast<Clock::duration> (period * (b + 1)));
    }
    const auto audioSeconds = blocks * block / rate;
    const auto otherThreadsSeconds =
        (cpuSeconds (CLOCK_PROCESS_CPUTIME_ID) - processStart) - (cpuSeconds (CLOCK_THREAD_CPUTIME_ID) - loopStart);
    f.audioThreadCore = threadSeconds / audioSeconds;
    f.totalCore = (threadSeconds + otherThreadsSeconds) / audioSeconds;
    f.meanBlockMicros = totalMicros / blocks;
    return f;
}

// Processes channel 0 with left and channel 1 with right, in place.
template <typename Convolver>
std::function<void (juce::AudioBuffer<float>&)> inPlacePair (Convolver& left, Convolver& right, int block)
{
    return [&left, &right, block] (juce::AudioBuffer<float>& b)
    {
        left.process (b.getReadPointer (0), b.getWritePointer (0), (size_t) block);
        right.process (b.getReadPointer (1), b.getWritePointer (1), (size_t) block);
    };
}

void print (const char* name, const Figures& f, int block, double rate)
{
    const auto budgetMicros = 1.0e6 * block / rate;
    std::cout << juce::String (name).paddedRight (' ', 40)
              << juce::String (100.0 * f.audioThreadCore, 2).paddedLeft (' ', 9) << " %"
              << juce::String (100.0 * f.totalCore, 2).paddedLeft (' ', 9) << " %"
              << juce::String (f.meanBlockMicros, 1).paddedLeft (' ', 10) << " us"
              << juce::String (f.worstBlockMicros, 1).paddedLeft (' ', 10) << " us"
              << juce::String (100.0 * f.worstBlockMicros / budgetMicros, 1).paddedLeft (' ', 8) << " %"
              << juce::String (f.worstBlockCpuMicros, 1).paddedLeft (' ', 10) << " us"
              << juce::String (100.0 * f.worstBlockCpuMicros / budgetMicros, 1).paddedLeft (' ', 8) << " %\n";
}
} // namespace

int runBenchConvolutionCommand (const juce::StringArray& args)
{
    double seconds = 10.0, rate = 48000.0, impulseSeconds = 5.0;
    int block = 64;
    for (int i = 0; i < args.size(); i += 2)
    {
        if (i + 1 >= args.size())
            return usageError ("missing value for " + args[i]);
        const auto value = args[i + 1];
        if (args[i] == "--seconds")
            seconds = value.getDoubleValue();
        else if (args[i] == "--block")
            block = value.getIntValue();
        else if (args[i] == "--rate")
            rate = value.getDoubleValue();
        else if (args[i] == "--impulse-seconds")
            impulseSeconds = value.getDoubleValue();
        else
            return usageError ("unknown option " + args[i]);
    }
    if (seconds <= 0 || rate < 8000 || block < 1 || impulseSeconds <= 0)
        return usageError ("values out of range");

    const auto impulse = makeImpulse ((int) (impulseSeconds * rate), rate, 42);
    const juce::TemporaryFile first (".wav"), second (".wav");
    writeImpulse (first.getFile(), impulse, rate);
    writeImpulse (second.getFile(), makeImpulse ((int) (impulseSeconds * rate), rate, 43), rate);

    std::cout << "stereo impulse " << impulseSeconds << " s at " << rate << " Hz, blocks of " << block << " ("
              << juce::String (1.0e3 * block / rate, 3) << " ms), " << seconds << " s per run\n"
              << juce::String ("convolver").paddedRight (' ', 40) << "  audio thread     total      mean block"
              << "   worst block (wall)   worst block (CPU)\n";

    // What the machine's scheduling alone costs a block: the worst block of a loop that only scales.
    print ("bare loop (gain only)", playInRealTime (seconds, block, rate, [] (auto& b) { b.applyGain (0.5f); }), block,
           rate);

    {
        VQConvolutionEngine engine;
        engine.setMix (1.0f);
        engine.prepare (rate, block);
        engine.loadImpulse (first.getFile().getFullPathName());
        print ("two-stage (head on audio, tail in bg)",
               playInRealTime (seconds, block, rate, [&] (auto& b) { engine.process (b, 0, block); }), block, rate);

        std::atomic<bool> playing{ true };
        std::thread changer (
            [&]
            {
                for (int n = 0; playing.load(); ++n)
                {
                    std::this_thread::sleep_for (std::chrono::milliseconds (100));
                    engine.loadImpulse ((n % 2 == 0 ? second : first).getFile().getFullPathName());
                }
            });
        print ("two-stage, impulse changed every 100 ms",
               playInRealTime (seconds, block, rate, [&] (auto& b) { engine.process (b, 0, block); }), block, rate);
        playing = false;
        changer.join();
    }

    {
        // The same convolvers without the engine around them, to count tail steps that came late.
        const auto sizes = VQConvolutionEngine::stageSizes (block, impulse.getNumSamples());
        MultiThreadedFFTConvolver left, right;
        left.init (sizes.head, sizes.tail, impulse.getReadPointer (0), (size_t) impulse.getNumSamples());
        right.init (sizes.head, sizes.tail, impulse.getReadPointer (1), (size_t) impulse.getNumSamples());
        right.delayBlocks (sizes.tail / 2 + right.getHeadTurnSamples()); // as the engine does
        print ("two-stage convolvers alone", playInRealTime (seconds, block, rate, inPlacePair (left, right, block)),
               block, rate);
        std::cout << "    tail steps the audio thread had to wait for: "
                  << left.getNumLateSteps() + right.getNumLateSteps() << " of "
                  << 2 * (int) (seconds * rate / (double) sizes.tail) << "\n";
    }

    {
        const auto partitionSize = (size_t) juce::nextPowerOfTwo (block);
        VQPartitionedConvolver left, right;
        left.init (partitionSize, impulse.getReadPointer (0), (size_t) impulse.getNumSamples());
        right.init (partitionSize, impulse.getReadPointer (1), (size_t) impulse.getNumSamples());
        print ("uniformly partitioned (one stage)",
               playInRealTime (seconds, block, rate, inPlacePair (left, right, block)), block, rate);
    }

    {
        juce::dsp::Convolution convolution;
        convolution.prepare ({ rate, (juce::uint32) block, 2 });
        auto copy = impulse;
        convolution.loadImpulseResponse (std::move (copy), rate, juce::dsp::Convolution::Stereo::yes,
                                         juce::dsp::Convolution::Trim::no, juce::dsp::Convolution::Normalise::no);
        // The impulse is installed by a background thread and adopted during processing.
        juce::AudioBuffer<float> warmUp (2, block);
        for (int tries = 0; convolution.getCurrentIRSize() != impulse.getNumSamples() && tries < 100000; ++tries)
        {
            juce::dsp::AudioBlock<float> audioBlock (warmUp);
            convolution.process (juce::dsp::ProcessContextReplacing<float> (audioBlock));
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
        }
        print ("juce::dsp::Convolution (zero latency)",
               playInRealTime (seconds, block, rate,
                               [&] (auto& b)
                               {
                                   juce::dsp::AudioBlock<float> audioBlock (b);
                                   convolution.process (juce::dsp::ProcessContextReplacing<float> (audioBlock));
                               }),
               block, rate);
    }
    return 0;
}
