/*
 * Drives the modulation base class with a small gain processor that logs each sample range it is
 * asked to render and counts setting updates and adoptions. A setting value takes two steps: an
 * edit stores it in an atomic at once, and the next processed block copies it to the level the DSP
 * reads. Modulation records then override that level for 64-sample sub-blocks. The tests compare
 * both the logs and the samples, so they check the calls as well as the sound.
 */
#include <gtest/gtest.h>

#include "engine/effects/VQModulatableProcessorBase.h"
#include "engine/modulation/VQModulationReader.h"
#include "instrument/VQFolderPathResolver.h"
#include "support/VQTestModulationData.h"
#include "support/VQTestPresets.h"

#include <vector>

namespace
{
// Multiplies by its level; records what the base asked of it.
class ScaleProcessor final : public VQModulatableProcessorBase
{
public:
    // Called from the constructor body, where the override of updateFromSetting already applies;
    // this counts as the first update.
    explicit ScaleProcessor (std::shared_ptr<VQEffectSetting> s) { setEffectSetting (std::move (s)); }

    const juce::String getName() const override { return "Scale"; }
    bool supportsMonoOutput() const noexcept override { return true; }
    bool hasModulation (const VQModulationData& m, const VQEffectScope& scope) const noexcept override
    {
        return isAnyModulated (m, scope, { BindingParameter::level });
    }

    std::vector<std::pair<int, int>> ranges;
    int updates = 0;
    int adoptions = 0;

protected:
    // Runs on the thread that sets or edits the setting, so of the two levels it may write only
    // the atomic one, which the audio thread can read at the same moment.
    void updateFromSetting (const VQEffectSetting::Parameters& p) override
    {
        ++updates;
        storedLevel.store (p.level);
    }
    void adoptSettings() noexcept override
    {
        ++adoptions;
        level = storedLevel.load();
    }
    void applyModulation (const VQModulationData::SubBlock* records, const VQEffectScope& scope) noexcept override
    {
        // Starts from the stored level, not the current one, so that one sub-block's result does
        // not feed into the next.
        level = modulatedValue (records, scope, BindingParameter::level, storedLevel.load());
    }
    void processRange (juce::AudioBuffer<float>& buffer, int start, int count) noexcept override
    {
        ranges.emplace_back (start, count);
        for (int ch = 0; ch < juce::jmin (channelCount, buffer.getNumChannels()); ++ch)
            buffer.applyGain (ch, start, count, level);
    }

private:
    std::atomic<float> storedLevel{ 1.0f };
    float level = 1.0f;
};

std::shared_ptr<VQEffectSetting> gainSetting (const juce::String& attributes)
{
    // Static, so the resolver outlives the settings built with it.
    static const VQFolderPathResolver noFolders;
    return std::make_shared<VQEffectSetting> (noFolders,
                                              VQTestPresets::fromXml ("<effect type=\"gain\" " + attributes + "/>"));
}

ModulationRecord levelRecord (int behaviour, double value, int groupIndex = 0)
{
    ModulationRecord r;
    r.level = (int) BindingLevel::group;
    r.type = (int) BindingType::effect;
    r.parameter = (int) BindingParameter::level;
    r.groupIndex = groupIndex;
    r.effectIndex = 0;
    // 0 replaces the value, 1 adds to it and 2 multiplies it.
    r.modBehavior = behaviour;
    r.value = value;
    return r;
}

juce::AudioBuffer<float> ones (int numSamples)
{
    // Three channels, one more than the processor serves, so a write past its last channel shows
    // up.
    juce::AudioBuffer<float> b (3, numSamples);
    for (int ch = 0; ch < 3; ++ch)
        juce::FloatVectorOperations::fill (b.getWritePointer (ch), 1.0f, numSamples);
    return b;
}

const VQEffectScope groupZero{ (int) BindingLevel::group, 0, 0, nullptr, 0 };
} // namespace

TEST (VQModulatableProcessorBase, subBlocksCombineRecordsAndKeepTheLastValues)
{
    ScaleProcessor p (gainSetting ("level=\"0\""));
    VQTestModulationData data (3, 4);
    data.add (0, levelRecord (0, 0.5));  // replace
    data.add (0, levelRecord (1, 0.25)); // add: 0.75
    data.add (1, levelRecord (2, 0.0));  // multiply by 0 gives 0, not the stored 1

    auto buffer = ones (130);
    juce::MidiBuffer midi;
    p.processWithModulation (buffer, midi, &data, groupZero);

    // 130 samples split into 64 + 64 + 2; the last range is the remainder, not padded to full
    // length.
    EXPECT_EQ (p.ranges, (std::vector<std::pair<int, int>>{ { 0, 64 }, { 64, 64 }, { 128, 2 } }));
    EXPECT_FLOAT_EQ (buffer.getSample (1, 0), 0.75f);
    EXPECT_FLOAT_EQ (buffer.getSample (1, 64), 0.0f);
    EXPECT_FLOAT_EQ (buffer.getSample (1, 129), 0.0f); // sub-block 2 unwritten: the last value stays
    EXPECT_FLOAT_EQ (buffer.getSample (2, 0), 1.0f);   // the third channel is never touched
}

TEST (VQModulatableProcessorBase, unaddressedOrEmptyBlocksAreOneCall)
{
    ScaleProcessor p (gainSetting ("level=\"-6.0206\""));
    VQTestModulationData data (2, 2);
    data.add (0, levelRecord (0, 0.1, 7)); // another group's record
    juce::MidiBuffer midi;

    auto buffer = ones (100);
    p.processWithModulation (buffer, midi, &data, groupZero);
    auto empty = ones (0);
    p.processWithModulation (empty, midi, &data, groupZero);
    p.processWithModulation (empty, midi, nullptr, groupZero);

    // A record for group 7 does not address group 0, so the 100 samples come as one range and not
    // as 64 + 36. The empty buffers add no entry, with or without modulation data.
    EXPECT_EQ (p.ranges, (std::vector<std::pair<int, int>>{ { 0, 100 } }));
    EXPECT_NEAR (buffer.getSample (0, 99), 0.5f, 1e-4);
}

TEST (VQModulatableProcessorBase, disabledProcessorLeavesTheBufferBitIdentical)
{
    ScaleProcessor p (gainSetting ("level=\"-6.0206\" enabled=\"0\""));
    VQTestModulationData data (1, 1);
    data.add (0, levelRecord (0, 0.25));
    juce::MidiBuffer midi;

    juce::Random random (3);
    juce::AudioBuffer<float> buffer (2, 200);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < 200; ++i)
            buffer.setSample (ch, i, random.nextFloat() * 2.0f - 1.0f);
    const auto before = buffer;

    p.processWithModulation (buffer, midi, &data, groupZero);
    p.processWithModulation (buffer, midi, nullptr, groupZero);
    p.processBlock (buffer, midi);

    // Comparing bytes is stricter than comparing floats: 0.0 and -0.0 are equal as floats but
    // differ here.
    for (int ch = 0; ch < 2; ++ch)
        EXPECT_EQ (0, std::memcmp (buffer.getReadPointer (ch), before.getReadPointer (ch), 200 * sizeof (float)));
    EXPECT_TRUE (p.ranges.empty());
}

TEST (VQModulatableProcessorBase, settingChangesReachTheAudioThreadAtTheNextBlockOnly)
{
    auto setting = gainSetting ("level=\"-6.0206\"");
    ScaleProcessor p (setting);
    p.setEffectSetting (setting); // the same setting: no second listener entry, but updated again
    EXPECT_EQ (p.updates, 2);
    EXPECT_EQ (p.adoptions, 0); // nothing reaches the DSP off the audio thread

    juce::MidiBuffer midi;
    auto buffer = ones (10);
    p.processBlock (buffer, midi);
    EXPECT_NEAR (buffer.getSample (0, 0), 0.5f, 1e-4);

    auto tree = setting->getTree();
    // The update arrives within this call, while the adoption count stays at 1 until the next
    // block. A second listener entry would have raised updates to 4.
    tree.setProperty ("level", "-12.0412", nullptr);
    EXPECT_EQ (p.updates, 3);
    EXPECT_EQ (p.adoptions, 1);

    buffer = ones (10);
    p.processBlock (buffer, midi);
    EXPECT_EQ (p.adoptions, 2);
    EXPECT_NEAR (buffer.getSample (0, 0), 0.25f, 1e-4);
    p.processBlock (buffer, midi);
    EXPECT_EQ (p.adoptions, 2); // unchanged settings are not adopted again
}

TEST (VQModulatableProcessorBase, recordsMatchByTagGroupAndEffectIndex)
{
    // A recordTag of -1 leaves the record without tags; a groupIndex of -1 skips the group test
    // and an effectIndex of -1 matches every effect.
    struct Case
    {
        const char* what;
        int recordGroup, recordEffect, recordTag;
        int groupIndex, effectIndex;
        bool withTags, matches;
    };
    // Tag 9 is shared with one record below and 5 is not. A shared tag lets a record in despite
    // its group, while without one the group test decides.
    const int tags[] = { 4, 9 };
    for (const auto& c :
         { Case{ "same group", 2, 0, -1, 2, 0, false, true }, Case{ "other group", 3, 0, -1, 2, 0, false, false },
           Case{ "no group test for bus chains", 3, 0, -1, -1, 0, false, true },
           Case{ "shared tag", 3, 0, 9, 2, 0, true, true },
           Case{ "no shared tag, same group", 2, 0, 5, 2, 0, true, true },
           Case{ "no shared tag, other group", 3, 0, 5, 2, 0, true, false },
           Case{ "other effect", 2, 1, -1, 2, 0, false, false }, Case{ "any effect", 2, 1, -1, 2, -1, false, true } })
    {
        auto r = levelRecord (0, 0.5, c.recordGroup);
        r.effectIndex = c.recordEffect;
        if (c.recordTag >= 0)
        {
            r.tags[0] = c.recordTag;
            r.tagCount = 1;
        }
        VQTestModulationData data (1, 1);
        data.add (0, r);
        const VQEffectScope scope{ (int) BindingLevel::group, c.groupIndex, c.effectIndex, c.withTags ? tags : nullptr,
                                   c.withTags ? 2 : 0 };

        ScaleProcessor p (gainSetting ("level=\"0\""));
        EXPECT_EQ (p.hasModulation (data, scope), c.matches) << c.what;
        auto buffer = ones (4);
        juce::MidiBuffer midi;
        p.processWithModulation (buffer, midi, &data, scope);
        // The yes-or-no query and the rendered sample must agree: a match replaces the level with
        // 0.5, otherwise the 0 dB setting gives 1.
        EXPECT_FLOAT_EQ (buffer.getSample (0, 0), c.matches ? 0.5f : 1.0f) << c.what;

        // A bus-level record is refused by a group-level scope even where group, effect or tag
        // would match.
        auto wrongLevel = r;
        wrongLevel.level = (int) BindingLevel::bus;
        EXPECT_FALSE (VQModulationReader::addressesEffect (wrongLevel, scope.level, r.parameter, scope.groupIndex,
                                                           scope.effectIndex, scope.tags, scope.tagCount))
            << c.what;
    }
}
