/*
 * Plays sines, noise and constants through complete effect processors and checks their levels,
 * their limits and their behaviour under change. The first tests take one effect each and compare
 * its output with a computed gain or with a second instance. The later ones build one processor of
 * seven effect types through a shared helper and run them all in turn, once counting heap use with
 * and without modulation, once while another thread edits their settings. A processor adopts its
 * settings while rendering, so the heap count starts after a first block.
 */
#include <gtest/gtest.h>

#include "VQEffectProcessorTestRig.h"
#include "engine/effects/VQChorusProcessor.h"
#include "engine/effects/VQDelayProcessor.h"
#include "engine/effects/VQPhaserProcessor.h"
#include "engine/effects/VQReverbProcessor.h"
#include "engine/effects/VQStkPitchShiftProcessor.h"
#include "engine/effects/VQWaveFolderProcessor.h"
#include "engine/effects/VQWaveShaperProcessor.h"
#include "support/VQAllocationCounter.h"
#include "support/VQTestAudio.h"
#include "support/VQTestModulationData.h"

#include <atomic>
#include <cmath>
#include <thread>

using namespace VQEffectProcessorTestRig;

TEST (VQReverbProcessor, oversizedRoomsStayFiniteWhetherSetOrModulated)
{
    // A room size of 2 once reached the reverb as it was and the tail grew without bound.
    for (const auto modulated : { false, true })
    {
        SCOPED_TRACE (modulated ? "modulated" : "setting");
        // The modulated pass leaves the room size at its default, so that the oversized value can
        // come from the records alone.
        VQReverbProcessor reverb (setting ("reverb", modulated ? "wetLevel=\"1\"" : "roomSize=\"2\" wetLevel=\"1\""));
        reverb.prepareToPlay (48000.0, 480);
        // Sub-blocks are 64 frames long, so a block of 480 needs eight of them, the last one
        // holding 32 frames.
        VQTestModulationData data (8, 4);
        for (int subBlock = 0; subBlock < 8; ++subBlock)
            data.add (subBlock, effectRecord (BindingParameter::fxReverbRoomSize, 0, 5.0));

        juce::Random random (11);
        juce::AudioBuffer<float> buffer (2, 480);
        float peak = 0.0f;
        // 3000 blocks of 10 ms make 30 s. Noise plays for the first 100 ms and silence follows,
        // which gives a growing tail time to show itself.
        for (int block = 0; block < 30 * 100; ++block)
        {
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < 480; ++i)
                    buffer.setSample (c, i, block < 10 ? 0.5f * (random.nextFloat() * 2.0f - 1.0f) : 0.0f);
            render (reverb, buffer, 480, modulated ? &data : nullptr);
            peak = juce::jmax (peak, buffer.getMagnitude (0, 480));
        }
        EXPECT_TRUE (std::isfinite (peak));
        EXPECT_LT (peak, 10.0f);
        EXPECT_LT (buffer.getMagnitude (0, 480), 1.0f); // a frozen room keeps ringing, but no louder
    }
}

TEST (VQReverbProcessor, aDryReverbIsSixDecibelsDownUnlessItMayBeSkipped)
{
    for (const auto skippable : { false, true })
    {
        SCOPED_TRACE (skippable);
        VQReverbProcessor reverb (setting ("reverb", ""));
        reverb.prepareToPlay (44100.0, 64);
        reverb.setDisableWhenNotInUse (skippable);
        auto buffer = VQTestAudio::sine (440.0, 44100.0, 4410, 2, 0.5f);
        const auto input = buffer;
        render (reverb, buffer, 64);
        // 0.50118723 is 10^(-6/20), the gain of the dry path when the reverb runs. A skipped
        // reverb must return the input at gain 1 instead.
        for (int i = 0; i < 4410; ++i)
            ASSERT_FLOAT_EQ (buffer.getSample (1, i), input.getSample (1, i) * (skippable ? 1.0f : 0.50118723f));
    }
}

TEST (VQWaveFolderProcessor, foldsAtTheSettingsThresholdAndAModulatedNegativeOneFoldsAll)
{
    VQWaveFolderProcessor folder (setting ("wave_folder", "")); // drive 1, threshold 0.25
    juce::AudioBuffer<float> buffer (2, 128);
    // Channel 0 lies above the threshold and channel 1 below it: 2 x 0.25 - 0.4 = 0.1, while 0.2
    // passes as it is.
    for (int i = 0; i < 128; ++i)
        buffer.setSample (0, i, 0.4f), buffer.setSample (1, i, 0.2f);
    VQTestModulationData data (2, 4);
    // The record sits in sub-block 1, so it acts from frame 64 on and frame 0 still shows the
    // setting's 0.25. The modulated value stands in place of the setting and keeps its sign: with
    // a threshold of -0.1, even 0.2 is beyond it.
    data.add (1, effectRecord (BindingParameter::fxThreshold, 0, -0.1));
    render (folder, buffer, 128, &data);
    EXPECT_FLOAT_EQ (buffer.getSample (0, 0), 0.1f);
    EXPECT_FLOAT_EQ (buffer.getSample (1, 0), 0.2f);
    EXPECT_FLOAT_EQ (buffer.getSample (1, 64), -0.4f); // -0.2 - 0.2
}

TEST (VQWaveShaperProcessor, defaultsSaturateAFullScaleSineToTanhOfOneTenth)
{
    VQWaveShaperProcessor shaper (setting ("wave_shaper", "highQuality=\"0\""));
    shaper.prepareToPlay (44100.0, 64);
    auto buffer = VQTestAudio::sine (100.0, 44100.0, 4410, 2, 1.0f);
    render (shaper, buffer, 64);
    // The output level is applied after the curve: 0.1 x tanh (1) = 0.07616, whereas tanh (0.1)
    // would be about 0.0997.
    EXPECT_NEAR (buffer.getMagnitude (0, 0, 4410), 0.07616f, 1.0e-5f);

    // An inaudible shaper that may be skipped leaves the buffer as it is.
    VQWaveShaperProcessor neutral (setting ("wave_shaper", "outputLevel=\"1\""));
    neutral.prepareToPlay (44100.0, 64);
    neutral.setDisableWhenNotInUse (true);
    EXPECT_TRUE (rendersUnchanged (neutral, VQTestAudio::sine (100.0, 44100.0, 256, 2, 1.0f), 64));
}

TEST (VQPhaserProcessor, aSettingThatChangesNothingLeavesTheSweepRunning)
{
    // Two phasers; one is told of a setting change that limits to the values it has (rate 50 is
    // 10): both must go on sounding alike.
    VQPhaserProcessor a (setting ("phaser", "modRate=\"10\"")), b (setting ("phaser", "modRate=\"10\""));
    juce::AudioBuffer<float> outputs[2] = { VQTestAudio::sine (700.0, 44100.0, 8192, 2, 0.5f),
                                            VQTestAudio::sine (700.0, 44100.0, 8192, 2, 0.5f) };
    for (auto* p : { &a, &b })
        p->prepareToPlay (44100.0, 256);
    // The first pass moves both sweeps well away from their starting point. If the change below
    // restarted the sweep of b, the second pass would differ from a.
    render (a, outputs[0], 256);
    render (b, outputs[1], 256);
    auto element = b.getEffectSetting()->getTree();
    element.setProperty ("modRate", 50.0f, nullptr);
    // Rendering overwrote the buffers, so both need the same fresh input before they can be
    // compared again.
    for (auto& o : outputs)
        o = VQTestAudio::sine (700.0, 44100.0, 8192, 2, 0.5f);
    render (a, outputs[0], 256);
    render (b, outputs[1], 256);
    for (int s = 0; s < 8192; ++s)
        ASSERT_EQ (outputs[0].getSample (0, s), outputs[1].getSample (0, s)) << s;
}

namespace
{
// Owns the processor. The type is a pointer to a string literal and serves to name the effect in a
// failure.
struct NamedProcessor
{
    const char* type;
    std::unique_ptr<VQModulatableProcessorBase> processor;
};

// The delay is built on the caller's tempo manager. Both callers declare it before the vector, so
// it is destroyed after the processors. Several settings are given explicitly to move the effect
// away from its defaults.
std::vector<NamedProcessor> everyEffect (VQTempoManager& tempo)
{
    std::vector<NamedProcessor> all;
    all.push_back ({ "chorus", std::make_unique<VQChorusProcessor> (setting ("chorus", "")) });
    all.push_back ({ "delay", std::make_unique<VQDelayProcessor> (tempo, setting ("delay", "")) });
    all.push_back ({ "phaser", std::make_unique<VQPhaserProcessor> (setting ("phaser", "")) });
    all.push_back ({ "reverb", std::make_unique<VQReverbProcessor> (setting ("reverb", "wetLevel=\"0.3\"")) });
    all.push_back (
        { "pitch_shift", std::make_unique<VQStkPitchShiftProcessor> (setting ("pitch_shift", "pitchShift=\"3\"")) });
    all.push_back ({ "wave_folder", std::make_unique<VQWaveFolderProcessor> (setting ("wave_folder", "drive=\"3\"")) });
    all.push_back ({ "wave_shaper", std::make_unique<VQWaveShaperProcessor> (setting ("wave_shaper", "drive=\"4\"")) });
    return all;
}

// The values step through 0.9, 0.95, 1.0 and 1.05, and n shifts the starting point from one
// parameter to the next. The second parameter, for example, gets 0.95, 1.0, 1.05 and 0.9, so a
// parameter changes at every sub-block boundary.
void modulateEveryParameter (VQTestModulationData& data)
{
    int n = 0;
    for (const auto p :
         { BindingParameter::fxMix, BindingParameter::fxModDepth, BindingParameter::fxModRate,
           BindingParameter::fxCenterFrequency, BindingParameter::fxFeedback, BindingParameter::fxWetLevel,
           BindingParameter::fxDelayTime, BindingParameter::fxStereoOffset, BindingParameter::fxReverbWetLevel,
           BindingParameter::fxReverbRoomSize, BindingParameter::fxReverbDamping, BindingParameter::fxPitchShift,
           BindingParameter::fxDrive, BindingParameter::fxThreshold, BindingParameter::fxOutputLevel,
           BindingParameter::fxDriveBoost })
    {
        for (int subBlock = 0; subBlock < 4; ++subBlock)
            data.add (subBlock, effectRecord (p, 2, 0.9 + 0.05 * ((n + subBlock) % 4)));
        ++n;
    }
}
} // namespace

TEST (VQSoundEffectProcessors, renderingWithOrWithoutModulationAllocatesNothing)
{
    VQTempoManager tempo;
    auto all = everyEffect (tempo);
    VQTestModulationData data (4, 64);
    modulateEveryParameter (data);
    for (auto& [type, processor] : all)
    {
        SCOPED_TRACE (type);
        processor->prepareToPlay (48000.0, 256);
        auto buffer = VQTestAudio::sine (330.0, 48000.0, 256, 2, 0.5f);
        render (*processor, buffer, 256); // first block adopts the settings
        VQAllocationCounter counter;
        // Even blocks are modulated and odd ones are not, so the switch into and out of modulation
        // is counted as well. The buffer is not refilled: the output of one block is the input of
        // the next.
        for (int block = 0; block < 8; ++block)
            render (*processor, buffer, 256, block % 2 == 0 ? &data : nullptr);
        EXPECT_EQ (counter.allocations(), 0);
        EXPECT_EQ (counter.frees(), 0);
        for (int i = 0; i < 256; ++i)
            ASSERT_TRUE (std::isfinite (buffer.getSample (0, i)));
    }
}

TEST (VQSoundEffectProcessors, settingsChangedWhileTheAudioThreadRendersReachItWhole)
{
    // The tree's thread edits every setting while another thread renders: the values cross through
    // atomics and only the audio thread touches the DSP (the thread sanitizer checks this).
    VQTempoManager tempo;
    auto all = everyEffect (tempo);
    for (auto& e : all)
        e.processor->prepareToPlay (44100.0, 128);

    std::atomic<bool> done{ false };
    std::atomic<int> blocks{ 0 };
    std::thread audio (
        [&]
        {
            juce::AudioBuffer<float> buffer (2, 128);
            while (! done.load())
            {
                // Refilling the block each time keeps the output of the last effect from running
                // round the chain again.
                for (int i = 0; i < 128; ++i)
                    buffer.setSample (0, i, 0.3f), buffer.setSample (1, i, -0.3f);
                for (auto& e : all)
                    render (*e.processor, buffer, 128);
                blocks.fetch_add (1);
            }
        });
    for (int round = 0; round < 200; ++round)
    {
        for (auto& e : all)
        {
            auto element = e.processor->getEffectSetting()->getTree();
            // setProperty adds a property that the tree doesn't have, so one list of names can
            // serve all the effect types. The values run from 0.1 to 0.59 and repeat after 50
            // rounds.
            for (const auto* name : { "mix", "roomSize", "wetLevel", "drive", "delayTime", "modRate", "pitchShift" })
                element.setProperty (name, 0.1f + 0.01f * (float) (round % 50), nullptr);
            element.setProperty ("highQuality", round % 2 == 0, nullptr);
        }
        // Wait for a block to run with these values before changing them again.
        const auto seen = blocks.load();
        while (blocks.load() == seen)
            std::this_thread::yield();
    }
    done.store (true);
    audio.join();
    // Every round waits until the block count has moved on, so 200 rounds need at least 200
    // blocks.
    EXPECT_GE (blocks.load(), 200);
}
