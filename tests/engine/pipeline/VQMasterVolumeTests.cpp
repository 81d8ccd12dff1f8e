/*
 * Feeds blocks of ones through VQMasterVolume, so each output sample is the gain itself. The first
 * test follows the ramp towards a new volume within and across blocks, and the second lets
 * modulation records move the target per sub-block. One VQMasterVolume carries its gain from call
 * to call, so the order of the apply calls matters.
 */
#include <gtest/gtest.h>

#include "engine/modulation/VQModulationData.h"
#include "engine/modulation/VQModulationReader.h"
#include "engine/pipeline/VQMasterVolume.h"
#include "support/VQTestModulationData.h"

namespace
{
juce::AudioBuffer<float> ones (int channels, int samples)
{
    juce::AudioBuffer<float> b (channels, samples);
    for (int ch = 0; ch < channels; ++ch)
        juce::FloatVectorOperations::fill (b.getWritePointer (ch), 1.0f, samples);
    return b;
}

// Behaviour 0 replaces the volume, 1 adds to it and 2 multiplies it, as the expected gains below
// show.
ModulationRecord masterVolumeRecord (int behaviour, double value)
{
    ModulationRecord r;
    r.level = (int) BindingLevel::instrument;
    r.type = (int) BindingType::amp;
    r.parameter = (int) BindingParameter::ampVolume;
    r.groupIndex = 5; // not compared at the instrument level
    r.modBehavior = behaviour;
    r.value = value;
    return r;
}
} // namespace

TEST (VQMasterVolume, volumeChangeRampsOverSixtyFourSamplesAcrossTheBlockBoundary)
{
    VQMasterVolume master;
    auto first = ones (2, 100);
    master.apply (first, 0, 100, 1.0f, nullptr);
    EXPECT_FLOAT_EQ (first.getSample (1, 99), 1.0f);

    auto second = ones (2, 100);
    master.apply (second, 0, 100, 0.5f, nullptr);
    // The first sample already takes one step, to 0.9921875, and sample 63 reaches 0.5 exactly.
    for (int i = 0; i < 64; ++i)
        ASSERT_NEAR (second.getSample (0, i), 1.0f - 0.5f * (float) (i + 1) / 64.0f, 1e-5) << i;
    for (int i = 64; i < 100; ++i)
        ASSERT_FLOAT_EQ (second.getSample (1, i), 0.5f) << i;

    // A ramp that does not finish within a block goes on in the next one.
    auto shortBlock = ones (1, 16);
    master.apply (shortBlock, 0, 16, 1.0f, nullptr);
    EXPECT_NEAR (master.getCurrentGain(), 0.5f + 0.5f * 16.0f / 64.0f, 1e-5);
    auto next = ones (1, 64);
    master.apply (next, 0, 64, 1.0f, nullptr);
    // The short block used 16 of the 64 steps and stopped at 0.625. The other 48 end at index 47
    // here.
    EXPECT_NEAR (next.getSample (0, 47), 1.0f, 1e-5);

    // An empty block changes nothing.
    juce::AudioBuffer<float> empty (2, 0);
    master.apply (empty, 0, 0, 0.1f, nullptr);
    EXPECT_FLOAT_EQ (master.getCurrentGain(), 1.0f);
}

TEST (VQMasterVolume, volumeRecordsSetTheTargetOfTheirSubBlockOnly)
{
    VQTestModulationData modulation (2, 4);
    modulation.add (0, masterVolumeRecord (1, 0.25)); // add: 1 + 0.25
    // A replace with 0 on another parameter: taken for a volume record, it would override the
    // added 0.25 and pull the gain towards silence.
    ModulationRecord otherParameter = masterVolumeRecord (0, 0.0);
    otherParameter.parameter = (int) BindingParameter::pan;
    modulation.add (0, otherParameter);
    modulation.add (1, otherParameter);

    VQMasterVolume master;
    auto block = ones (2, 128);
    master.apply (block, 0, 128, 1.0f, &modulation);
    EXPECT_NEAR (block.getSample (0, 31), 1.0f + 0.25f * 32.0f / 64.0f, 1e-5);
    EXPECT_NEAR (block.getSample (0, 63), 1.25f, 1e-5);
    // Without a volume record the target falls back to the base volume of 1, so the gain ramps
    // down from 1.25 and is 1.125 halfway.
    EXPECT_NEAR (block.getSample (1, 64 + 31), 1.25f - 0.25f * 32.0f / 64.0f, 1e-5)
        << "sub-block 1 has no volume record";

    // Replace then multiply, in record order.
    VQTestModulationData chain (1, 4);
    chain.add (0, masterVolumeRecord (0, 2.0));
    chain.add (0, masterVolumeRecord (2, 0.25));
    chain.add (0, masterVolumeRecord (7, 9.0)); // unknown behaviour: no change
    VQMasterVolume second;
    auto b2 = ones (1, 64);
    second.apply (b2, 0, 64, 1.0f, &chain);
    EXPECT_NEAR (b2.getSample (0, 63), 0.5f, 1e-5);
}
