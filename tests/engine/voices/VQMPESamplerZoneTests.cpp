/*
 * Adds the zones of a small preset to a sampler and checks what it keeps for them: preload sizes,
 * whole files in memory, round robin lengths and the list of sounds. The fixture writes the wave
 * files first, and each test then calls addAll, after setting any sizes it wants. No audio is
 * rendered, so a change of engine mode takes effect when the test itself calls
 * applyPendingEngineChanges.
 */
#include <gtest/gtest.h>

#include "engine/pipeline/VQEngineStatus.h"
#include "engine/voices/VQMPESampler.h"
#include "instrument/GlobalTuning.h"
#include "instrument/VQTempoManager.h"
#include "support/VQTestWaveFiles.h"
#include "support/VQTestZoneRig.h"

namespace
{
// Zones on shared and own files: "a" and "b" share a.wav, "m" plays its file from memory whatever the
// engine mode, "r" shares r.wav with the memory zone "m2" that comes before it.
constexpr const char* preset = R"(<Vantelmorrick><groups>
    <group>
      <sample name="a" path="a.wav" seqPosition="3"/>
      <sample name="b" path="a.wav" seqPosition="2" trigger="release" seqMode="round_robin"/>
      <sample name="m" path="m.wav" playbackMode="memory"/>
    </group>
    <group>
      <sample name="m2" path="r.wav" playbackMode="memory"/>
      <sample name="r" path="r.wav" seqLength="4" seqPosition="7"/>
    </group>
  </groups></Vantelmorrick>)";

struct SamplerWithZones : ::testing::Test
{
    SamplerWithZones()
    {
        // Each file has 2 channels of 30000 frames, which is 240000 bytes as 4-byte floats. The
        // memory checks count in this unit.
        for (const auto* name : { "a.wav", "m.wav", "r.wav" })
            VQTestWaveFiles::writeWav (rig.presetFolder.getChildFile (name), 2, 30000, 48000.0);
        sampler.setMaxVoices (2);
    }

    // Zones are added in preset order, group by group, so "m2" comes before "r". A failed ASSERT
    // leaves only this helper and not the test that called it.
    void addAll()
    {
        for (int g = 0; g < rig.instrument.getNumGroups(); ++g)
            for (auto* zone : rig.instrument.getGroup (g)->getZones())
                ASSERT_TRUE (sampler.addSound (&rig.load (*zone)).wasOk());
    }

    VQTestZoneRig rig{ preset };
    VQEngineStatus status;
    GlobalTuning tuning;
    VQTempoManager tempo;
    // Built from the members above, so it has to be declared after them.
    VQMPESampler sampler{ rig.instrument, status, tuning, tempo };
};
} // namespace

TEST_F (SamplerWithZones, eachZoneIsPreloadedForItsModeAndSharedFilesStayWhereAZoneNeedsThem)
{
    sampler.setReadSize (20000);
    sampler.setPreloadSize (12000);
    addAll();
    ASSERT_EQ (sampler.getNumSounds(), 5);

    auto& a = rig.zone (0, 0);
    auto& m = rig.zone (0, 2);
    auto& r = rig.zone (1, 1);
    EXPECT_EQ (a.getRequestedPreloadSize(), 20000) << "the larger of the two sizes";
    EXPECT_EQ (rig.zone (0, 1).getWaveFile(), a.getWaveFile());
    EXPECT_FALSE (a.getWaveFile()->isLoadedIntoMemory());
    EXPECT_EQ (m.getRequestedPreloadSize(), 0);
    EXPECT_TRUE (m.getWaveFile()->isLoadedIntoMemory());
    EXPECT_TRUE (r.getWaveFile()->isLoadedIntoMemory()) << "its memory zone still plays from it";
    // Only m.wav and r.wav are held whole: 2 x 240000 bytes. The preloads of a.wav are not part of
    // this figure.
    EXPECT_EQ (rig.pool.getMemoryInUse(), 2 * (juce::int64) 30000 * 2 * 4);

    // Memory mode: every file held once, no preloads; back to streaming keeps only the memory zones'.
    sampler.setEngineMode (VQMPESampler::memoryMode);
    // Setting the mode only asks for the change; the zones are prepared anew here.
    sampler.applyPendingEngineChanges();
    EXPECT_EQ (a.getRequestedPreloadSize(), 0);
    EXPECT_TRUE (a.getWaveFile()->isLoadedIntoMemory());
    // Five zones use three files, and a shared file counts once: 3 x 240000 bytes.
    EXPECT_EQ (rig.pool.getMemoryInUse(), 3 * (juce::int64) 30000 * 2 * 4);

    sampler.setAutoEngineMode (true);
    sampler.applyPendingEngineChanges();
    EXPECT_EQ (sampler.getEngineMode(), VQMPESampler::streamingMode);
    // Automatic mode brings its own preload size, so the 20000 from the earlier settings no longer
    // applies.
    EXPECT_EQ (a.getRequestedPreloadSize(), 16384);
    EXPECT_FALSE (a.getWaveFile()->isLoadedIntoMemory());
    EXPECT_EQ (m.getRequestedPreloadSize(), 0);
    EXPECT_EQ (rig.pool.getMemoryInUse(), 2 * (juce::int64) 30000 * 2 * 4);
}

TEST_F (SamplerWithZones, addingZonesRaisesTheOpenRoundRobinRowsAndClearingResetsThem)
{
    addAll();
    // Zones without a sequence length size row 0 of their trigger and mode by their position.
    EXPECT_EQ (sampler.getRoundRobinTable().getLength (0, 0, 0), 3);
    // The arguments are the sequence length, the trigger and the mode. Zone "b" has position 2 and
    // no length, so it raises only the row for release and round robin.
    EXPECT_EQ (sampler.getRoundRobinTable().getLength (0, 1, 1), 2);
    EXPECT_EQ (sampler.getRoundRobinTable().getLength (0, 1, 0), 0);
    // Zone "r" has length 4 and position 7. Its row takes the length, and row 0 keeps the 3 from
    // zone "a" rather than growing to 7.
    EXPECT_EQ (sampler.getRoundRobinTable().getLength (4, 0, 0), 4) << "a set length leaves row 0 alone";

    sampler.clearSounds();
    EXPECT_EQ (sampler.getNumSounds(), 0);
    EXPECT_EQ (sampler.getRoundRobinTable().getLength (0, 0, 0), 0);
    EXPECT_EQ (sampler.getRoundRobinTable().getLength (0, 1, 1), 0);
    // Positions start at 1, so that is what a cleared row returns to, while its length goes to 0.
    EXPECT_EQ (sampler.getRoundRobinTable().getPosition (0, 1, 1), 1);
}

TEST_F (SamplerWithZones, aZoneRemovedFromItsGroupLeavesTheSamplerWhileAHeldListStaysIntact)
{
    // The sampler learns of the removal below only as a listener of the tree.
    rig.context.addListener (&sampler);
    addAll();
    const auto held = sampler.getSounds(); // a note start walking the list

    auto group = rig.groupElement (0);
    group.removeChild (group.getChildWithProperty (VQIds::name, "b"), nullptr);
    EXPECT_EQ (sampler.getNumSounds(), 4);
    // The sampler has to put a new list in place of the old one, so a reader finishes its walk
    // over all five sounds.
    EXPECT_EQ (held->size(), 5u) << "the list a reader holds is never edited under it";

    // Members are destroyed in reverse order, so the rig outlives the sampler and must not keep a
    // listener that is gone.
    rig.context.removeListener (&sampler);
}
