/*
 * Checks that editing a preset's tree is enough to make zones come and go, and that a pooled wave
 * file lasts as long as some zone uses it. The tests parse a small preset, change its ValueTree
 * elements directly, then compare the group's zones, the context's pending count, the pool and the
 * names a listener collected. Where zones are loaded, their wave files are written first, because
 * loading opens them.
 */
#include "engine/zones/VQEngineGroupFactory.h"
#include "engine/zones/VQGroup.h"
#include "engine/zones/VQSamplerSound.h"
#include "support/VQTestWaveFiles.h"
#include "support/VQTestZoneRig.h"

#include <gtest/gtest.h>

using VQTestWaveFiles::rampValue;

namespace
{
// Stands in for the sampler and the file manager.
struct ZoneEvents final : VQZoneContext::Listener
{
    // The listener is attached after the preset has been parsed, so the added list holds only
    // zones made by later edits.
    void zoneAddedAfterLoad (VQSamplerSound& zone) override
    {
        added.add (zone.getSampleTree()[VQIds::name].toString());
    }
    void zoneRemoved (VQSamplerSound& zone) override { removed.add (zone.getSampleTree()[VQIds::name].toString()); }
    juce::StringArray added, removed;
};

juce::StringArray zoneNames (const VQGroup& group)
{
    juce::StringArray names;
    for (auto* zone : group.getZones())
        names.add (zone->getSampleTree()[VQIds::name].toString());
    return names;
}

juce::ValueTree sample (const juce::String& name, const juce::String& path)
{
    juce::ValueTree s (VQIds::sample);
    s.setProperty (VQIds::name, name, nullptr);
    s.setProperty (VQIds::path, path, nullptr);
    return s;
}
} // namespace

TEST (VQGroupZones, zonesFollowTheSampleElementsWhereverTheyStand)
{
    // The effects element comes first, so child positions and zone positions differ by one.
    VQTestZoneRig rig (R"(<Vantelmorrick><groups><group>
        <effects><effect type="gain"/></effects>
        <sample name="a" path="a.wav"/><sample name="b" path="b.wav"/><sample name="c" path="c.wav"/>
      </group></groups></Vantelmorrick>)");
    ZoneEvents events;
    rig.context.addListener (&events);
    auto* group = rig.instrument.getGroup (0);
    auto element = rig.groupElement (0);

    EXPECT_EQ (zoneNames (*group), juce::StringArray ({ "a", "b", "c" }));
    EXPECT_EQ (group->getEffectSettings().size(), 1u);
    EXPECT_EQ (rig.context.getNumPendingZones(), 3);

    // Child positions are now effects 0, a 1, c 2, so the insertion at child 2 further down lands
    // between a and c and must become zone 1.
    element.removeChild (element.getChildWithProperty (VQIds::name, "b"), nullptr);
    EXPECT_EQ (zoneNames (*group), juce::StringArray ({ "a", "c" }));
    EXPECT_EQ (events.removed, juce::StringArray ({ "b" }));
    EXPECT_EQ (rig.context.getNumPendingZones(), 2) << "a removed zone is not loaded any more";

    // A sample added later takes its place among the samples and is handed on for loading.
    element.addChild (sample ("between", "a.wav"), 2, nullptr);
    element.appendChild (sample ("last", "a.wav"), nullptr);
    EXPECT_EQ (zoneNames (*group), juce::StringArray ({ "a", "between", "c", "last" }));
    EXPECT_EQ (events.added, juce::StringArray ({ "between", "last" }));
    // c is child 3 but zone 2 here, so the lookup has to go by the element and not by its child
    // position.
    EXPECT_EQ (group->findZone (element.getChildWithProperty (VQIds::name, "c")), group->getZones()[2]);

    // Removing something that is not a sample leaves the zones alone.
    element.removeChild (element.getChildWithName (VQIds::effects), nullptr);
    EXPECT_EQ (zoneNames (*group), juce::StringArray ({ "a", "between", "c", "last" }));

    // The listener is declared after the rig and is destroyed before it, so the context must let
    // go of it first.
    rig.context.removeListener (&events);
}

TEST (VQGroupZones, aFileLeavesThePoolWithItsLastZoneButStaysReadableForWhatStillPlaysIt)
{
    VQTestZoneRig rig (R"(<Vantelmorrick><groups>
        <group><sample name="one" path="shared.wav"/><sample name="only" path="only.wav"/></group>
        <group><sample name="two" path="shared.wav"/></group>
      </groups></Vantelmorrick>)");
    VQTestWaveFiles::writeWav (rig.presetFolder.getChildFile ("shared.wav"), 1, 300, 44100.0);
    VQTestWaveFiles::writeWav (rig.presetFolder.getChildFile ("only.wav"), 2, 300, 44100.0);
    for (int g = 0; g < 2; ++g)
        for (auto* zone : rig.instrument.getGroup (g)->getZones())
            rig.load (*zone);
    ASSERT_EQ (rig.pool.size(), 2u);

    const auto sharedFile = rig.zone (0, 0).getWaveFile();
    EXPECT_TRUE (rig.instrument.getGroup (1)->usesFile (*sharedFile));

    // One of two zones on a file goes: the file stays.
    auto first = rig.groupElement (0);
    first.removeChild (first.getChildWithProperty (VQIds::name, "one"), nullptr);
    // Zone "two" in the second group still uses shared.wav, so the count stays at 2 and the lookup
    // below returns the same file object, not a new one.
    EXPECT_EQ (rig.pool.size(), 2u);
    EXPECT_EQ (rig.pool.getOrCreate ("shared.wav"), sharedFile);

    // The only zone on a file goes while a note still plays it: the pool lets go, the note reads on.
    const auto playing = rig.zone (0, 0).retainState();
    // With "one" already gone, zone (0, 0) is the zone named "only".
    first.removeChild (first.getChildWithProperty (VQIds::name, "only"), nullptr);
    EXPECT_EQ (rig.pool.size(), 1u);
    ASSERT_TRUE (playing->isOpen());
    juce::AudioBuffer<float> out (2, 10);
    // Ten frames from frame 200 on, so index 9 is file frame 209; channel 1 can be compared
    // because only.wav was written with two channels.
    playing->readLooped (out, 10, 200);
    EXPECT_NEAR (out.getSample (1, 9), rampValue (209, 1), 1.0e-6f);
}

TEST (VQGroupZones, removingAGroupDropsItsZonesAndWithoutAContextNoneAreMade)
{
    VQTestZoneRig rig (
        R"(<Vantelmorrick><groups><group><sample name="x" path="x.wav"/></group></groups></Vantelmorrick>)");
    VQTestWaveFiles::writeWav (rig.presetFolder.getChildFile ("x.wav"), 1, 10, 44100.0);
    rig.load (rig.zone (0, 0));
    ZoneEvents events;
    rig.context.addListener (&events);

    // A copied ValueTree refers to the same underlying node, so removing a child through this copy
    // edits the instrument's own tree.
    auto groups = juce::ValueTree (rig.instrument.getGroupsTree());
    groups.removeChild (0, nullptr);
    EXPECT_EQ (events.removed, juce::StringArray ({ "x" }));
    EXPECT_EQ (rig.pool.size(), 0u);
    rig.context.removeListener (&events);

    juce::ValueTree preset ("Vantelmorrick");
    const VQFolderPathResolver paths;
    VQEngineGroupFactory zonelessGroups;
    // The factory is passed as a pointer, so it is declared before the instrument and outlives it.
    // With no context the group is still made from its element, but its sample child yields no
    // zone.
    VQInstrument modelOnly (paths, nullptr, preset, &zonelessGroups);
    modelOnly.loadFromTree (
        VQTestPresets::fromXml (R"(<Vantelmorrick><groups><group><sample/></group></groups></Vantelmorrick>)"));
    EXPECT_TRUE (modelOnly.getGroup (0)->getZones().isEmpty());
}
