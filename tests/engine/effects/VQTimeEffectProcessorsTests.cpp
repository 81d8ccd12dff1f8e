/*
 * Renders impulses and sines through complete delay, pitch-shift and chorus processors and checks
 * at which frame, how loud or at what pitch they come out. A processor is built from attribute
 * text, prepared at a sample rate, and then plays a buffer in place, block by block. Its delay
 * line keeps its contents between renders, so some tests render twice on one instance to hear what
 * the first pass left, while others build fresh instances so that both sides of a comparison start
 * from the same state.
 */
#include <gtest/gtest.h>

#include "VQEffectProcessorTestRig.h"
#include "engine/effects/VQChorusProcessor.h"
#include "engine/effects/VQDelayProcessor.h"
#include "engine/effects/VQStkPitchShiftProcessor.h"
#include "support/VQTestAudio.h"
#include "support/VQTestModulationData.h"

#include <cmath>

using namespace VQEffectProcessorTestRig;

namespace
{
juce::AudioBuffer<float> impulseAt (int frame, int numFrames)
{
    juce::AudioBuffer<float> buffer (2, numFrames);
    buffer.clear();
    buffer.setSample (0, frame, 0.1f);
    buffer.setSample (1, frame, 0.1f);
    return buffer;
}

// The search includes the frame at from, and the strict comparison keeps the earliest of equally
// loud frames; if nothing later is louder, from itself comes back. Callers therefore start one
// frame past the impulse, so that a dry remainder can't win.
int loudestFrameAfter (const juce::AudioBuffer<float>& buffer, int channel, int from)
{
    int best = from;
    for (int i = from; i < buffer.getNumSamples(); ++i)
        if (std::abs (buffer.getSample (channel, i)) > std::abs (buffer.getSample (channel, best)))
            best = i;
    return best;
}
} // namespace

TEST (VQDelayProcessor, musicalTimeFollowsTheHostTempo)
{
    VQTempoManager tempo;
    tempo.setTempo (90.0f);
    VQDelayProcessor delay (tempo,
                            setting ("delay", "delayTimeFormat=\"musical_time\" delayTime=\"13\" stereoOffset=\"0\" "
                                              "feedback=\"0\" wetLevel=\"1\""));
    delay.prepareToPlay (44100.0, 64);

    // A quarter note at 90 bpm: 0.6667 s.
    auto first = impulseAt (0, 30000);
    render (delay, first, 64);
    // 60 / 90 s x 44100 = 29400 frames, the same on both channels because the stereo offset is 0.
    EXPECT_EQ (loudestFrameAfter (first, 0, 1), 29400);
    EXPECT_EQ (loudestFrameAfter (first, 1, 1), 29400);

    // At 120 bpm the repeats glide to 0.5 s.
    tempo.setTempo (120.0f);
    // The impulse waits until frame 20000, about 0.45 s after the tempo change, so that the glide
    // is over when it is repeated. The buffer still has to reach past frame 42050.
    auto second = impulseAt (20000, 43000);
    render (delay, second, 64);
    EXPECT_EQ (loudestFrameAfter (second, 0, 20001), 20000 + 22050);
}

TEST (VQDelayProcessor, settingOffsetsMayBeNegativeButModulatedOnesStopAtZero)
{
    VQTempoManager tempo;
    VQDelayProcessor delay (tempo, setting ("delay", "feedback=\"0\" wetLevel=\"1\"")); // 0.5 s, offset -0.02
    delay.prepareToPlay (44100.0, 128);
    auto plain = impulseAt (0, 23000);
    render (delay, plain, 128);
    // The offset moves the channels in opposite directions: 22050 x 1.02 = 22491 on channel 0 and
    // 22050 x 0.98 = 21609 on channel 1.
    EXPECT_EQ (loudestFrameAfter (plain, 0, 1), 22491);
    EXPECT_EQ (loudestFrameAfter (plain, 1, 1), 21609);

    // A second processor is needed because the first still holds the earlier impulse in its line.
    VQDelayProcessor modulated (tempo, setting ("delay", "feedback=\"0\" wetLevel=\"1\""));
    modulated.prepareToPlay (44100.0, 128);
    VQTestModulationData data (2, 4);
    for (int subBlock = 0; subBlock < 2; ++subBlock)
        data.add (subBlock, effectRecord (BindingParameter::fxStereoOffset, 0, -0.3));
    auto both = impulseAt (0, 23000);
    render (modulated, both, 128, &data);
    // A modulated offset of -0.3 counts as 0, so both channels repeat at the plain 0.5 s.
    EXPECT_EQ (loudestFrameAfter (both, 0, 1), 22050);
    EXPECT_EQ (loudestFrameAfter (both, 1, 1), 22050);
}

TEST (VQDelayProcessor, aSilentDelayThatMayBeSkippedLeavesTheBufferAlone)
{
    VQTempoManager tempo;
    VQDelayProcessor delay (tempo, setting ("delay", "wetLevel=\"0\" delayTime=\"0.01\""));
    delay.prepareToPlay (44100.0, 64);
    delay.setDisableWhenNotInUse (true);
    auto buffer = VQTestAudio::sine (440.0, 44100.0, 1024, 2, 0.9f);
    EXPECT_TRUE (rendersUnchanged (delay, buffer, 64));

    // Not skipped, the line is fed: tanh of the input comes back 10 ms later once the wet level rises.
    delay.setDisableWhenNotInUse (false);
    render (delay, buffer, 64);
    // A ValueTree is a shared handle, so setting the property here changes the very setting that
    // the processor uses.
    auto element = delay.getEffectSetting()->getTree();
    element.setProperty ("wetLevel", 1.0f, nullptr);
    juce::AudioBuffer<float> silence (2, 64);
    silence.clear();
    render (delay, silence, 64);
    // The delay is 441 frames and the line has taken in 1024, so these 64 silent frames already
    // play back the sine.
    EXPECT_GT (silence.getMagnitude (0, 0, 64), 0.1f);
}

TEST (VQStkPitchShiftProcessor, twoInstancesAtDifferentRatesBothShiftByAnOctave)
{
    // Both are prepared before either renders: if they shared one rate, the second prepare would
    // detune the first.
    VQStkPitchShiftProcessor low (setting ("pitch_shift", "pitchShift=\"12\" mix=\"1\""));
    VQStkPitchShiftProcessor high (setting ("pitch_shift", "pitchShift=\"12\" mix=\"1\""));
    low.prepareToPlay (44100.0, 64);
    high.prepareToPlay (96000.0, 64);
    for (const auto& [processor, rate] : { std::pair{ &low, 44100.0 }, std::pair{ &high, 96000.0 } })
    {
        SCOPED_TRACE (rate);
        auto buffer = VQTestAudio::sine (220.0, rate, (int) rate, 2, 0.5f);
        render (*processor, buffer, 64);
        // The shifter's cross-fade puts the measured pitch a few tens of cents either side.
        const auto measured = VQTestAudio::frequencyOf (buffer.getReadPointer (0, 8000), (int) rate - 8000, rate);
        EXPECT_LT (std::abs (VQTestAudio::cents (measured, 440.0)), 60.0) << measured;
    }
}

TEST (VQStkPitchShiftProcessor, nothingIsProcessedBeforePreparingOrWhenSkippedAtMixZero)
{
    const auto buffer = VQTestAudio::sine (220.0, 44100.0, 512, 2, 0.5f);
    VQStkPitchShiftProcessor unprepared (setting ("pitch_shift", "pitchShift=\"5\" mix=\"1\""));
    EXPECT_TRUE (rendersUnchanged (unprepared, buffer, 64));
    VQStkPitchShiftProcessor silent (setting ("pitch_shift", "pitchShift=\"5\" mix=\"0\""));
    silent.prepareToPlay (44100.0, 64);
    silent.setDisableWhenNotInUse (true);
    EXPECT_TRUE (rendersUnchanged (silent, buffer, 64));
}

TEST (VQChorusProcessor, settingsBeyondTheirRangesSoundAsTheLimits)
{
    struct Case
    {
        const char* given;
        const char* limit;
    };
    for (const auto& c : { Case{ "mix=\"1.5\"", "mix=\"1\"" }, Case{ "modRate=\"25\"", "modRate=\"10\"" },
                           Case{ "modDepth=\"-2\"", "modDepth=\"0\"" } })
    {
        SCOPED_TRACE (c.given);
        juce::AudioBuffer<float> outputs[2];
        // Pass 0 takes the value beyond the range and pass 1 the limit, on a new processor each
        // time so that no modulation phase or delay line carries over. The samples must then match
        // exactly, not just closely.
        for (int i = 0; i < 2; ++i)
        {
            VQChorusProcessor chorus (setting ("chorus", i == 0 ? c.given : c.limit));
            chorus.prepareToPlay (48000.0, 128);
            outputs[i] = VQTestAudio::sine (300.0, 48000.0, 9600, 2, 0.5f);
            render (chorus, outputs[i], 128);
        }
        for (int ch = 0; ch < 2; ++ch)
            for (int s = 0; s < 9600; ++s)
                ASSERT_EQ (outputs[0].getSample (ch, s), outputs[1].getSample (ch, s)) << s;
    }
}
