/*
 * Checks how the sampler sizes and resizes its players, buses and modulation store as block size,
 * voice count and engine mode change. The fixture builds a whole engine around an almost empty
 * preset, and the tests drive the sampler through that engine's own instance. Setters change the
 * requested settings, prepareToPlay supplies sample rate and block size, and
 * applyPendingEngineChanges brings the players in line with the requested mode. Expected sizes
 * follow one rule: a block of n samples needs n * 32 + 5 source frames, so 512 samples need 16389.
 */
#include <gtest/gtest.h>

#include "engine/modulation/VQModulationData.h"
#include "engine/pipeline/VQEngine.h"
#include "engine/pipeline/VQEngineStatus.h"
#include "engine/pipeline/VQOutputBus.h"
#include "engine/voices/VQMPESampler.h"
#include "engine/voices/VQMPESamplerVoice.h"
#include "instrument/GlobalTuning.h"
#include "instrument/VQInstrument.h"
#include "instrument/VQSamplePathResolver.h"
#include "instrument/VQTempoManager.h"
#include "support/VQTestPresets.h"

namespace
{
// Answers any path with an empty string, so the engine gets a valid resolver without touching
// sample folders.
struct NoPaths final : VQSamplePathResolver
{
    juce::String resolveSamplePath (const juce::String&) const override { return {}; }
};

// Member order matters. The engine takes the preset and the address of the undo manager, so both
// are declared before it and destroyed after it. The references below it bind to the engine's own
// members and therefore have to follow it.
struct VQMPESamplerTest : ::testing::Test
{
    // The body runs once the members are initialised, so the instrument reference is already bound
    // here.
    VQMPESamplerTest() { instrument.cacheChildren(); }

    juce::UndoManager undo;
    juce::ValueTree preset{ VQTestPresets::fromXml ("<Vantelmorrick/>") };
    VQEngine engine{ preset, &undo, [] (const VQSampleFolders&) { return std::make_unique<NoPaths>(); } };
    VQInstrument& instrument = engine.instrument;
    VQEngineStatus& status = engine.status;
    GlobalTuning& tuning = engine.tuning;
    VQTempoManager& tempo = engine.tempo;
    VQMPESampler& sampler = engine.sampler;
};
} // namespace

TEST_F (VQMPESamplerTest, startsWithItsVoicesPlayersBusesAndResetRoundRobin)
{
    EXPECT_EQ (sampler.getNumPlayers(), 100);
    EXPECT_EQ (sampler.getNumVoices(), 15);
    for (int i = 0; i < VQMPESampler::numControllerVoices; ++i)
        EXPECT_NE (sampler.getControllerVoice (i), nullptr);
    // Index 4 lies outside the controller voices; the lookup answers null for it.
    EXPECT_EQ (sampler.getControllerVoice (4), nullptr);
    EXPECT_NE (sampler.getThreadPool(), nullptr);
    EXPECT_EQ (sampler.getThreadPool()->getNumThreads(), juce::SystemStats::getNumCpus());

    auto& roundRobin = sampler.getRoundRobinTable();
    // Length 0 is included to show that even an empty cycle has its own entry and starts at
    // position 1, like the longest one tried here, 99.
    for (const int length : { 0, 1, 3, 99 })
        for (int trigger = 0; trigger < VQRoundRobinTable::numTriggers; ++trigger)
            for (int mode = 0; mode < VQRoundRobinTable::numModes; ++mode)
            {
                ASSERT_EQ (roundRobin.getLength (length, trigger, mode), length);
                ASSERT_EQ (roundRobin.getPosition (length, trigger, mode), 1);
            }
}

TEST_F (VQMPESamplerTest, preparationSizesEverythingTheAudioThreadTouches)
{
    sampler.setMaxVoices (8); // a smaller pool keeps the test quick; every player is checked
    sampler.setAutoEngineMode (true);
    sampler.applyPendingEngineChanges();
    sampler.prepareToPlay (48000.0, 512);

    // The automatic read size (16384) is less than a 512-sample block can need at the highest pitch.
    EXPECT_EQ (sampler.getStreamingBufferSize(), 512 * 32 + 5);
    for (int i = 0; i < sampler.getNumPlayers(); ++i)
    {
        auto player = sampler.getPlayer (i);
        ASSERT_EQ (player->getLoader().getBufferSize(), 512 * 32 + 5);
        ASSERT_EQ (player->getBlockSize(), 512);
        ASSERT_GE (player->getWindowCapacity(), 512 * 32 + 5);
    }

    // Bus buffers hold the prepared block; shorter host blocks reuse them.
    auto& bus = sampler.getOutputBus (16);
    // Comparing this address after later blocks shows that the storage was not reallocated, even
    // when 512 follows 7.
    const auto* storage = bus.buffer.getReadPointer (0);
    for (const int hostBlock : { 100, 512, 7, 512 })
    {
        bus.beginBlock (hostBlock);
        EXPECT_EQ (bus.getNumSamples(), hostBlock);
        EXPECT_EQ (bus.buffer.getReadPointer (0), storage);
    }
    bus.beginBlock (4096);
    EXPECT_EQ (bus.getNumSamples(), 512) << "a longer block is cut to the prepared size, not reallocated";
}

// Streaming buffers cost a quarter of a megabyte per player: only the streaming mode has them, and
// they follow the mode and the block size when those change.
TEST_F (VQMPESamplerTest, playersHoldStreamingBuffersOnlyInStreamingMode)
{
    sampler.setMaxVoices (8);
    sampler.setAutoEngineMode (false);
    // Checks both sizes on all players. A failed ASSERT leaves only this lambda, so the later
    // phases of the test still run.
    const auto expectSizes = [&] (int buffer, int window)
    {
        for (int i = 0; i < sampler.getNumPlayers(); ++i)
        {
            const auto player = sampler.getPlayer (i);
            ASSERT_EQ (player->getLoader().getBufferSize(), buffer) << "player " << i;
            ASSERT_EQ (player->getWindowCapacity(), window) << "player " << i;
        }
    };

    sampler.setEngineMode (VQMPESampler::memoryMode);
    sampler.prepareToPlay (48000.0, 512);
    sampler.applyPendingEngineChanges();
    expectSizes (0, 0);

    sampler.setEngineMode (VQMPESampler::streamingMode);
    sampler.applyPendingEngineChanges();
    // The two sizes have different sources: the loader keeps its default because that already
    // covers the block, while the window follows the block, 16389 frames here.
    expectSizes (VQMPESampler::defaultBufferFrames, 512 * 32 + 5);

    // Preparing again is enough to resize, with no pending change to apply. A block of 2048 needs
    // 65541 frames, which now outgrows the loader's default too.
    sampler.prepareToPlay (48000.0, 2048);
    expectSizes (2048 * 32 + 5, 2048 * 32 + 5);

    sampler.setEngineMode (VQMPESampler::memoryMode);
    sampler.applyPendingEngineChanges();
    expectSizes (0, 0);
}

TEST_F (VQMPESamplerTest, modulationRecordsCoverThePreparedBlock)
{
    sampler.setMaxVoices (4);
    struct Case
    {
        int block;
        int subBlocks;
    };
    // Sub-blocks cover 64 samples and a partial one counts in full: 64 gives 1, 65 gives 2, 2048
    // gives 32. A block of 0 still yields a store, with no sub-blocks in it.
    for (const auto c : { Case{ 64, 1 }, Case{ 65, 2 }, Case{ 0, 0 }, Case{ 2048, 32 } })
    {
        SCOPED_TRACE (c.block);
        sampler.prepareToPlay (44100.0, c.block);
        // The rebuild comes after prepareToPlay because the store is sized from the prepared
        // block.
        sampler.rebuildEffectsAndModulation();
        ASSERT_NE (sampler.getModulationData(), nullptr);
        EXPECT_EQ (sampler.getModulationData()->getNumSubBlocks(), c.subBlocks);
        EXPECT_EQ (sampler.getNoteVoice (0)->getModulationData()->getNumSubBlocks(), c.subBlocks);
    }

    // An unchanged shape keeps the store the voices already share.
    const auto* before = sampler.getModulationData().get();
    sampler.rebuildEffectsAndModulation();
    EXPECT_EQ (sampler.getModulationData().get(), before);
}

TEST_F (VQMPESamplerTest, playersAddedAfterPreparationArePreparedAtOnce)
{
    sampler.prepareToPlay (48000.0, 256);
    sampler.setMaxVoices (120);
    ASSERT_EQ (sampler.getNumPlayers(), 120);

    // These are the last player of the initial hundred, the first one added and the last one
    // added, so both sides of the growth boundary are compared.
    for (const int index : { 99, 100, 119 })
    {
        SCOPED_TRACE (index);
        auto player = sampler.getPlayer (index);
        EXPECT_EQ (player->getPlayerNumber(), index + 1);
        EXPECT_EQ (player->getSampleRate(), 48000.0);
        EXPECT_EQ (player->getBlockSize(), 256);
        EXPECT_GE (player->getWindowCapacity(), 256 * 32 + 5);
        EXPECT_EQ (player->getLoader().getBufferSize(), sampler.getStreamingBufferSize());
    }

    auto kept = sampler.getPlayer (5);
    sampler.setMaxVoices (10);
    EXPECT_EQ (sampler.getNumPlayers(), 10);
    EXPECT_EQ (sampler.getPlayer (5), kept) << "shrinking keeps the first players";
    // Valid indices now end at 9, and the first one past them gives null.
    EXPECT_EQ (sampler.getPlayer (10), nullptr);
    EXPECT_EQ (sampler.getMaxVoices(), 10);

    sampler.setMaxVoices (0);
    EXPECT_EQ (sampler.getNumPlayers(), 1) << "the pool never empties";
}

TEST_F (VQMPESamplerTest, engineSettingsFollowTheAutoModeAndMarkChanges)
{
    EXPECT_EQ (sampler.getEngineMode(), VQMPESampler::streamingMode);
    EXPECT_EQ (sampler.getReadSize(), 44000);

    sampler.setEngineMode (VQMPESampler::streamingMode);
    EXPECT_FALSE (sampler.haveEngineSettingsChanged()) << "the same mode changes nothing";

    sampler.setEngineMode (VQMPESampler::memoryMode);
    // Both values differ from the automatic 16384, so the later checks prove that auto mode
    // replaces them.
    sampler.setReadSize (30000);
    sampler.setPreloadSize (20000);
    EXPECT_TRUE (sampler.haveEngineSettingsChanged());
    sampler.applyPendingEngineChanges();
    EXPECT_FALSE (sampler.haveEngineSettingsChanged());
    EXPECT_EQ (sampler.getPlayer (0)->getLoader().getBufferSize(), 0) << "memory mode streams nothing";

    // Auto mode also overrides the memory mode chosen above, without a call to setEngineMode.
    sampler.setAutoEngineMode (true);
    EXPECT_EQ (sampler.getEngineMode(), VQMPESampler::streamingMode);
    EXPECT_EQ (sampler.getReadSize(), 16384);
    EXPECT_EQ (sampler.getPreloadSize(), 16384);
    sampler.applyPendingEngineChanges();
    EXPECT_EQ (sampler.getPlayer (0)->getLoader().getBufferSize(), 16384);

    // Auto is already on and the previous changes have been applied, so the flag can only come
    // from this repeated call. Repeating setEngineMode, by contrast, leaves it unset.
    sampler.setAutoEngineMode (true);
    EXPECT_TRUE (sampler.haveEngineSettingsChanged()) << "turning auto on always asks for a re-preload";

    // Auto mode is still on, yet the explicit setter takes effect: -5 is raised to 0 and replaces
    // 16384.
    sampler.setReadSize (-5);
    EXPECT_EQ (sampler.getReadSize(), 0) << "a damaged setting cannot ask for negative buffers";
}
