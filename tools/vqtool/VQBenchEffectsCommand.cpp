// vqtool bench-effects [--seconds S] [--block N] [--rate HZ]
// Renders generated stereo noise through each sound effect processor in host blocks, as fast as it
// goes, and prints the audio thread's CPU time per second of audio: once with the setting's values
// and once with every sub-block modulated. The first row is an empty loop over the same blocks.
#include "VQToolCommands.h"

#include "engine/effects/VQChorusProcessor.h"
#include "engine/effects/VQDelayProcessor.h"
#include "engine/effects/VQPhaserProcessor.h"
#include "engine/effects/VQReverbProcessor.h"
#include "engine/effects/VQStkPitchShiftProcessor.h"
#include "engine/effects/VQWaveFolderProcessor.h"
#include "engine/effects/VQWaveShaperProcessor.h"
#include "instrument/VQFolderPathResolver.h"

#include <ctime>
#include <functional>
#include <iostream>

namespace
{
// Prints the problem and the usage line, then returns 2, so a caller can report and leave in one
// statement: return usageError (...).
int usageError (const juce::String& problem)
{
    std::cerr << "vqtool bench-effects: " << problem << "\n"
              << "usage: vqtool bench-effects [--seconds S] [--block N] [--rate HZ]\n";
    return 2;
}

// CPU time of the calling thread, meaningful only as the difference of two readings. Time the
// thread spends preempted or asleep is not in it, and neither is work done on other threads.
double threadCpuSeconds()
{
    timespec t{};
    clock_gettime (CLOCK_THREAD_CPUTIME_ID, &t);
    return (double) t.tv_sec + (double) t.tv_nsec * 1.0e-9;
}

// Pastes the attributes into the element as they are, so they must already be well-formed XML with
// quoted values: type reverb with wetLevel="0.3" gives <effect type="reverb" wetLevel="0.3"/>.
// With an empty string the setting gets its type alone.
std::shared_ptr<VQEffectSetting> makeSetting (const juce::String& type, const juce::String& attributes)
{
    // Static, so one resolver serves all calls and lives until the program ends, longer than any
    // setting built on it.
    static const VQFolderPathResolver noFolders;
    return std::make_shared<VQEffectSetting> (
        noFolders, juce::ValueTree::fromXml ("<effect type=\"" + type + "\" " + attributes + "/>"));
}

// Records for every sound-effect parameter in every sub-block of a block, multiplying by about 1.
void modulateEverything (VQModulationData& data, VQModulationTargets& targets, int numSubBlocks)
{
    data.useTargets (&targets);
    // Relies on the enum order: only the parameters that lie between these two enumerators get a
    // record, and one added outside the range would go unmodulated here.
    for (int p = (int) BindingParameter::fxCenterFrequency; p <= (int) BindingParameter::fxPitchShift; ++p)
    {
        ModulationRecord r;
        // Level, type and indices must agree with the scope that runBenchEffectsCommand passes to
        // the processors (group level, indices 0 and 0).
        r.level = (int) BindingLevel::group;
        r.type = (int) BindingType::effect;
        r.parameter = p;
        r.groupIndex = 0;
        r.effectIndex = 0;
        r.modBehavior = 2;
        const auto target = targets.add (r);
        for (int s = 0; s < numSubBlocks; ++s)
        {
            // Steps through 0.95, 0.96 .. 1.02 and starts again at sub-block 8, so neighbouring
            // sub-blocks always differ and a processor sees a changed value each time.
            r.value = 0.95 + 0.01 * (s % 8);
            data.add (s, target, r.modBehavior, r.value);
        }
    }
}

// CPU seconds of the calling thread per second of audio.
double cpuPerAudioSecond (double seconds, int block, double rate,
                          const std::function<void (juce::AudioBuffer<float>&)>& process)
{
    // 20 s at 48000 Hz in blocks of 64 make 15000 blocks. The fraction is cut off, and the minimum
    // of 1 keeps the division at the end from being by zero when the time is shorter than a block.
    const auto blocks = juce::jmax (1, (int) (seconds * rate / block));
    juce::AudioBuffer<float> buffer (2, block);
    // The fixed seed gives each processor, in both its passes, the same noise.
    juce::Random random (1);
    double cpu = 0.0;
    for (int b = 0; b < blocks; ++b)
    {
        // Refilled before each block because the processors work in place and leave their output
        // in the buffer. This stays outside the timed part; the samples lie within -0.5 .. 0.5.
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < block; ++i)
                buffer.setSample (c, i, 0.5f * (random.nextFloat() * 2.0f - 1.0f));
        const auto before = threadCpuSeconds();
        process (buffer);
        cpu += threadCpuSeconds() - before;
    }
    // Divides by the audio really rendered, not by the seconds asked for: 0.001 s at 48000 Hz
    // still renders one block of 64, which counts as 1.33 ms.
    return cpu / (blocks * block / rate);
}
} // namespace

int runBenchEffectsCommand (const juce::StringArray& args)
{
    double seconds = 20.0, rate = 48000.0;
    int block = 64;
    // Options come strictly in pairs of name and value, hence the step of 2.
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
        else
            return usageError ("unknown option " + args[i]);
    }
    // Text that is no number reads as 0 and is refused by the lower bounds.
    if (seconds <= 0.0 || block < 1 || block > 65536 || rate < 8000.0 || rate > 384000.0)
        return usageError ("seconds must be above 0, block 1 .. 65536, rate 8000 .. 384000");

    // Declared before the entries, so it is destroyed after the delay processor that was built
    // with it.
    VQTempoManager tempo;
    struct Entry
    {
        const char* name;
        std::unique_ptr<VQModulatableProcessorBase> processor;
    };
    std::vector<Entry> entries;
    entries.push_back ({ "chorus", std::make_unique<VQChorusProcessor> (makeSetting ("chorus", "")) });
    entries.push_back ({ "delay", std::make_unique<VQDelayProcessor> (tempo, makeSetting ("delay", "")) });
    entries.push_back ({ "phaser", std::make_unique<VQPhaserProcessor> (makeSetting ("phaser", "")) });
    entries.push_back (
        { "reverb (wet 0.3)", std::make_unique<VQReverbProcessor> (makeSetting ("reverb", "wetLevel=\"0.3\"")) });
    entries.push_back ({ "pitch shift (+7)", std::make_unique<VQStkPitchShiftProcessor> (
                                                 makeSetting ("pitch_shift", "pitchShift=\"7\"")) });
    entries.push_back ({ "wave folder (drive 3)",
                         std::make_unique<VQWaveFolderProcessor> (makeSetting ("wave_folder", "drive=\"3\"")) });
    entries.push_back ({ "wave shaper (high quality)",
                         std::make_unique<VQWaveShaperProcessor> (makeSetting ("wave_shaper", "drive=\"4\"")) });
    entries.push_back ({ "wave shaper (direct)", std::make_unique<VQWaveShaperProcessor> (
                                                     makeSetting ("wave_shaper", "drive=\"4\" highQuality=\"0\"")) });

    // Rounds up, so a last, shorter sub-block has its records too. If a sub-block had 32 samples,
    // a block of 65 would need 3.
    const auto numSubBlocks =
        (block + VQModulatableProcessorBase::samplesPerSubBlock - 1) / VQModulatableProcessorBase::samplesPerSubBlock;
    VQModulationData modulation (numSubBlocks, 32);
    VQModulationTargets targets;
    modulateEverything (modulation, targets, numSubBlocks);
    const VQEffectScope scope{ (int) BindingLevel::group, 0, 0, nullptr, 0 };
    juce::MidiBuffer midi;

    std::cout << "stereo, " << rate << " Hz, blocks of " << block << ", " << seconds
              << " s each; CPU per second of audio\n"
              << juce::String ("effect").paddedRight (' ', 30) << juce::String ("plain").paddedLeft (' ', 14)
              << juce::String ("modulated").paddedLeft (' ', 14) << "\n";
    const auto row = [] (const juce::String& name, double plain, double modulated)
    {
        std::cout << name.paddedRight (' ', 30) << (juce::String (1000.0 * plain, 3) + " ms").paddedLeft (' ', 14)
                  << (juce::String (1000.0 * modulated, 3) + " ms").paddedLeft (' ', 14) << "\n";
    };
    // One measurement fills both columns. It shows the cost of the two clock readings and the
    // call, which is contained in the other rows and not subtracted from them.
    const auto empty = cpuPerAudioSecond (seconds, block, rate, [] (juce::AudioBuffer<float>&) {});
    row ("(empty loop)", empty, empty);
    for (auto& e : entries)
    {
        // Prepared once for both passes: the modulated pass goes on from the state the plain one
        // left.
        e.processor->prepareToPlay (rate, block);
        const auto plain = cpuPerAudioSecond (seconds, block, rate,
                                              [&] (juce::AudioBuffer<float>& b)
                                              { e.processor->processWithModulation (b, midi, nullptr, scope); });
        // The modulation data was filled once and is passed again with every block.
        const auto modulated = cpuPerAudioSecond (
            seconds, block, rate,
            [&] (juce::AudioBuffer<float>& b) { e.processor->processWithModulation (b, midi, &modulation, scope); });
        row (e.name, plain, modulated);
    }
    return 0;
}
