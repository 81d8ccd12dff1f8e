/*
 * Tests the effects chain from outside: a setting list goes in through rebuild, the next process
 * call adopts it, and the tests then look at the slots, the rendered samples or the processors'
 * own values. Most of them share a fixture helper that does both steps on one thread, so timing
 * plays no part. One test instead rebuilds and edits settings while a second thread renders, and
 * the last asks the factory directly.
 */
#include <gtest/gtest.h>

#include "engine/effects/VQEffectFactory.h"
#include "engine/effects/VQEffectsChain.h"
#include "engine/effects/VQFilterProcessor.h"
#include "engine/effects/VQModulatableProcessorBase.h"
#include "engine/effects/VQOnePoleLowPassFilterProcessor.h"
#include "instrument/VQTempoManager.h"
#include "support/VQAllocationCounter.h"
#include "support/VQTestEffects.h"
#include "support/VQTestModulationData.h"

#include <atomic>
#include <thread>

namespace
{
using Settings = std::vector<std::shared_ptr<VQEffectSetting>>;

// What the audio thread sees after one block.
void runBlock (VQEffectsChain& chain, juce::AudioBuffer<float>& buffer)
{
    juce::MidiBuffer midi;
    chain.process (buffer, midi, nullptr);
}

struct ChainFixture : ::testing::Test
{
    VQTempoManager tempo;
    VQEffectsChain chain{ tempo };

    void SetUp() override { chain.prepare (44100.0, 512, 2, true); }

    // Rebuilds, lets the audio thread adopt, and returns slot 0's processor.
    VQModulatableProcessorBase* rebuildAndAdopt (const Settings& settings)
    {
        // The new list is adopted by the process call below, so getProcessor has to come last. The
        // short block is silent, which keeps test signal out of the filters' memory.
        chain.rebuild (settings);
        juce::AudioBuffer<float> b (2, 16);
        b.clear();
        runBlock (chain, b);
        return chain.getProcessor (0);
    }
};
} // namespace

TEST_F (ChainFixture, slotsKeepTheirProcessorWhileTheKindStays)
{
    struct Case
    {
        const char* first;
        const char* second;
        const char* name;
    };
    for (const auto& c : { Case{ "lowpass", "highpass", "Filter" }, Case{ "notch", "peak", "EQ" },
                           Case{ "lowpass_1pl", "lowpass_1pl", "OnePoleLowPass" }, Case{ "gain", "gain", "Gain" } })
    {
        // Lowpass and highpass both report Filter, so the slot keeps the same object. Comparing
        // the setting pointer at the end catches a kept processor that is still tied to the old
        // setting.
        auto* before = rebuildAndAdopt ({ VQTestEffects::setting (c.first) });
        ASSERT_NE (before, nullptr) << c.first;
        EXPECT_EQ (before->getName(), c.name);
        auto second = VQTestEffects::setting (c.second);
        auto* after = rebuildAndAdopt ({ second });
        EXPECT_EQ (after, before) << c.first << " -> " << c.second;
        EXPECT_EQ (after->getEffectSetting(), second);
    }

    auto* filter = rebuildAndAdopt ({ VQTestEffects::setting ("lowpass") });
    EXPECT_NE (rebuildAndAdopt ({ VQTestEffects::setting ("gain") }), filter);
}

TEST_F (ChainFixture, slotsFollowTheSettingList)
{
    Settings seventeen;
    for (int i = 0; i < 17; ++i)
        seventeen.push_back (VQTestEffects::setting ("gain"));
    rebuildAndAdopt (seventeen);
    EXPECT_EQ (chain.getNumProcessors(), 16);

    // A weak pointer watches setting 2 without owning it, so once the local list is cleared only
    // the chain could keep it alive.
    std::weak_ptr<VQEffectSetting> dropped = seventeen[2];
    rebuildAndAdopt ({ seventeen[0] });
    EXPECT_EQ (chain.getNumProcessors(), 1);
    EXPECT_EQ (chain.getProcessor (1), nullptr);

    // The audio thread let go of the old list; the writer frees it with the next rebuild.
    seventeen.clear();
    // Passing back the setting in use leaves the slot as it is; the call serves as the extra
    // rebuild that frees the retired list.
    rebuildAndAdopt ({ chain.getProcessor (0)->getEffectSetting() });
    EXPECT_TRUE (dropped.expired());
}

// A removed or unknown effect must stop sounding instead of keeping the slot's old processor.
TEST_F (ChainFixture, aSettingWithoutProcessorEmptiesItsSlot)
{
    rebuildAndAdopt ({ VQTestEffects::setting ("gain", "level=\"-20dB\""), VQTestEffects::setting ("lowpass") });
    // Slot 0 comes back null although the lowpass behind it still has its processor: the list does
    // not move up to fill the gap, and the count of 1 below covers processors, not settings.
    EXPECT_EQ (rebuildAndAdopt ({ VQTestEffects::setting ("nonsense"), VQTestEffects::setting ("lowpass") }), nullptr);
    EXPECT_EQ (chain.getNumProcessors(), 1);

    rebuildAndAdopt ({ VQTestEffects::setting ("nonsense") });
    const auto input = VQTestEffects::noise (256);
    auto output = input;
    runBlock (chain, output);
    EXPECT_TRUE (VQTestEffects::bitIdentical (input, output));
}

TEST_F (ChainFixture, processorsRunInSlotOrderWithTheirOwnRecords)
{
    rebuildAndAdopt (
        { VQTestEffects::setting ("gain", "level=\"-6.0206\""), VQTestEffects::setting ("gain", "level=\"-6.0206\"") });

    VQTestModulationData data (1, 2);
    ModulationRecord r;
    r.level = (int) BindingLevel::instrument;
    r.type = (int) BindingType::effect;
    r.parameter = (int) BindingParameter::level;
    // Index 1 picks the second gain. Both are stored as 0.5 (-6.0206 dB), giving 0.25 unmodulated;
    // the record replaces the second by 2.0, so the bus pass gives 0.5 * 2.0 = 1.0.
    r.effectIndex = 1;
    r.value = 2.0;
    data.add (0, r);

    auto ones = []
    {
        juce::AudioBuffer<float> b (2, 64);
        for (int ch = 0; ch < 2; ++ch)
            juce::FloatVectorOperations::fill (b.getWritePointer (ch), 1.0f, 64);
        return b;
    };
    juce::MidiBuffer midi;
    auto group = ones();
    chain.process (group, midi, &data, 3); // a group chain does not answer to instrument records
    EXPECT_NEAR (group.getSample (0, 10), 0.25f, 1e-4);

    auto bus = ones();
    chain.process (bus, midi, &data); // a bus chain: instrument-level records, slot = effect index
    EXPECT_NEAR (bus.getSample (0, 10), 1.0f, 1e-4);
}

TEST_F (ChainFixture, velocityDrivesTheNoteFilterOfTheSlot)
{
    rebuildAndAdopt ({ VQTestEffects::setting ("gain"), VQTestEffects::setting ("lowpass"),
                       VQTestEffects::setting ("lowpass_1pl") });
    // The velocity calls act on the processors now in the slots, so they come after adoption, and
    // no block runs between them and the checks.
    chain.beginNote();
    VQVelocityFilterTables::BindingResponse zeroToOne{ 0.0, 1.0, 0.5, true };
    chain.applyVelocityToFilter (1, BindingParameter::fxFilterFrequency, zeroToOne, 0.5);
    chain.applyVelocityToFilter (1, BindingParameter::fxFilterResonance, zeroToOne, 1.0);
    chain.applyVelocityToFilter (2, BindingParameter::fxFilterFrequency, zeroToOne, 0.0);
    chain.applyVelocityToFilter (0, BindingParameter::fxFilterFrequency, zeroToOne, 0.5); // a gain: ignored

    auto* filter = dynamic_cast<VQFilterProcessor*> (chain.getProcessor (1));
    auto* onePole = dynamic_cast<VQOnePoleLowPassFilterProcessor*> (chain.getProcessor (2));
    ASSERT_NE (filter, nullptr);
    ASSERT_NE (onePole, nullptr);
    EXPECT_FLOAT_EQ (filter->getFilter().getCutoffFrequency(), 1100.0f);
    EXPECT_FLOAT_EQ (filter->getFilter().getResonance(), 5.0f);
    EXPECT_DOUBLE_EQ (onePole->getChannel (0).cutoff, 60.0); // the table's 33 Hz, held to 60
}

TEST_F (ChainFixture, processingAllocatesNothing)
{
    rebuildAndAdopt ({ VQTestEffects::setting ("lowpass"), VQTestEffects::setting ("peak", "gain=\"2\""),
                       VQTestEffects::setting ("gain") });
    auto buffer = VQTestEffects::noise (512);
    VQTestModulationData data (8, 1);
    juce::MidiBuffer midi;

    // This list is still waiting when the counter starts, so the first process call adopts it
    // inside the counted part. It also drops the gain, so a processor leaves its slot without the
    // audio thread freeing it.
    chain.rebuild ({ VQTestEffects::setting ("highpass"), VQTestEffects::setting ("peak") });
    const VQAllocationCounter counter;
    chain.beginNote();
    chain.process (buffer, midi, &data);
    chain.process (buffer, midi, nullptr, 2);
    chain.reset();
    EXPECT_EQ (counter.allocations(), 0);
    EXPECT_EQ (counter.frees(), 0);
}

// Rebuilds and setting edits on this thread while another thread renders: run under the thread
// sanitizer as well.
TEST_F (ChainFixture, rebuildsWhileRendering)
{
    auto lowpass = VQTestEffects::setting ("lowpass", "frequency=\"2000\"");
    chain.rebuild ({ lowpass, VQTestEffects::setting ("gain") });

    std::atomic<bool> stop{ false };
    std::atomic<int> blocks{ 0 };
    std::atomic<bool> finite{ true };
    std::thread audio (
        [&]
        {
            auto buffer = VQTestEffects::noise (256);
            juce::MidiBuffer midi;
            while (! stop.load())
            {
                chain.process (buffer, midi, nullptr, 0);
                // The read and the write of finite are separate steps, which is enough because
                // only this thread changes it; one bad block leaves it false for good.
                finite = finite && VQTestEffects::allFinite (buffer);
                buffer = VQTestEffects::noise (256, 2, 0.5f, blocks.fetch_add (1));
            }
        });

    const char* types[] = { "lowpass", "highpass", "peak", "gain", "lowpass_1pl", "nonsense" };
    for (int i = 0; i < 300; ++i)
    {
        auto tree = lowpass->getTree();
        tree.setProperty ("frequency", 200 + (i * 37) % 15000, nullptr);
        // The two later slots change type every round and at times go empty: round 3 gives gain
        // and nonsense, round 5 nonsense and highpass.
        chain.rebuild ({ lowpass, VQTestEffects::setting (types[i % 6]), VQTestEffects::setting (types[(i + 2) % 6]) });
        // Waiting for one more finished block spreads the rebuilds over the rendering instead of
        // letting all 300 run ahead of it.
        const auto target = blocks.load() + 1;
        while (blocks.load() < target)
            std::this_thread::yield();
    }
    // The loop ends only on stop, so it is set before the join. The join must come before the
    // chain is destroyed, and it makes the value of finite final.
    stop = true;
    audio.join();
    EXPECT_TRUE (finite.load());
}

// A chain keeps a slot's processor only when the processor reports the name its new type asks for,
// so every type must make a processor that reports exactly that name.
TEST_F (ChainFixture, everyEffectTypeMakesAProcessorReportingItsName)
{
    for (const auto* type :
         { "chorus", "convolution", "delay", "gain", "lowpass", "lowpass_1pl", "bandpass", "highpass", "phaser",
           "reverb", "wave_folder", "wave_shaper", "peak", "notch", "pitch_shift" })
    {
        SCOPED_TRACE (type);
        const auto setting = VQTestEffects::setting (type);
        const auto processor = VQEffectFactory::create (setting, tempo);
        ASSERT_NE (processor, nullptr);
        EXPECT_EQ (processor->getName(), VQEffectFactory::nameFor (setting->getType()));
    }
    // An unknown type yields null, not a pass-through processor, which is what leaves a slot empty
    // in the chain.
    EXPECT_EQ (VQEffectFactory::create (VQTestEffects::setting ("limiter"), tempo), nullptr);
}
