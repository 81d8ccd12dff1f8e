/*
 * Builds small instruments from XML in a VQTestZoneRig and checks what their zones make of the
 * attributes on the groups, group and sample elements. Several tests read a zone's settings, edit
 * a ValueTree property and fetch the state again, so both the first parse and the later updates
 * are covered. Others put questions to a zone about notes, velocities, controllers, held keys or
 * pitch offset. Zones are addressed as rig.zone (group, zone), both counted from 0. A state
 * fetched before an edit keeps its old values, so the order of fetching and editing matters.
 */
#include "engine/zones/VQSamplerSound.h"
#include "instrument/VQSampleTag.h"
#include "support/VQTestModulationData.h"
#include "support/VQTestWaveFiles.h"
#include "support/VQTestZoneRig.h"

#include <gtest/gtest.h>

#include <cmath>

using VQTestWaveFiles::Loop;
using VQTestWaveFiles::rampValue;

namespace
{
// Turns tag indexes into names, so that expectations depend on names and their order and not on
// how the instrument numbers its tags. Each index must belong to an existing tag, because the
// result of getTag is dereferenced straight away.
juce::StringArray tagNames (const VQInstrument& instrument, const std::vector<int>& indexes)
{
    juce::StringArray names;
    for (const auto index : indexes)
        names.add (instrument.getTag (index)->getName());
    return names;
}

// Lists the set bits in ascending order, so a failed comparison prints note numbers instead of a
// 128-digit bit pattern.
std::vector<int> setNotes (const std::bitset<128>& flags)
{
    std::vector<int> notes;
    for (int n = 0; n < 128; ++n)
        if (flags[(size_t) n])
            notes.push_back (n);
    return notes;
}
} // namespace

// One group holds four samples, each stressing different conversions. Sample 0 has no attributes
// and shows pure inheritance; the others override, and several of their values are out of range or
// misspelt on purpose.
TEST (VQSamplerSound, attributesInheritFromGroupsThenGroupWithTheirConversions)
{
    const VQTestZoneRig rig (
        R"(<Vantelmorrick><groups tuning="2" seqLength="150" trigger="Release" seqMode="Round_Robin"
                                  glideMode="Off" volume="0.25" rootNote="C2" output3Target="bus_2">
        <group rootNote="D2" volume="4" silencingMode="NORMAL">
          <sample/>
          <sample tuning="-1" volume="-6dB" seqLength="-3" glideMode="always" loopCrossfadeMode="LINEAR" output3Target="BUS_17"/>
          <sample volume="6" rootNote="E#3" pan="-250" playbackMode="Memory" trigger="legato" seqMode="true_random"/>
          <sample volume="30" rootNote="Db3" sustain="1.5" ampVelTrack="-1" glideTime="12" pitchKeyTrack="0.25"/>
        </group>
      </groups></Vantelmorrick>)");

    struct Case
    {
        // Index of the sample within group 0, the only group in this preset.
        int zone;
        std::function<void (const VQZoneSettings&)> check;
    };
    const Case cases[] = {
        { 0,
          [] (const VQZoneSettings& s)
          {
              EXPECT_EQ (s.tuning, 2.0) << "from groups";
              // The groups element says 150, which is cut to the upper limit of 99. Sample 1 tests
              // the other end, where -3 becomes 0.
              EXPECT_EQ (s.seqLength, 99) << "clamped";
              EXPECT_EQ (s.trigger, TriggerMode::release) << "letter case ignored";
              // "Round_Robin" is not recognised because of its capitals, so the mode ends up as
              // always. Sample 2 spells true_random in lower case and gets it.
              EXPECT_EQ (s.seqMode, SequenceMode::always) << "letter case counts";
              EXPECT_EQ (s.glideMode, GlideMode::legato) << "letter case counts";
              // Note names count C3 as 60, so the group's D2 is 50. The C2 on groups would have
              // given 48.
              EXPECT_EQ (s.rootNote, 50) << "the group's overrides groups'";
              EXPECT_EQ (s.volume, 1.0f) << "volume is never inherited";
              EXPECT_EQ (s.silencingMode, SilencingMode::normal);
              EXPECT_EQ (s.getOutputTarget (3), VQOutputTarget::bus (2));
              // Outputs without a target attribute differ: the first goes to the main output,
              // later ones go nowhere.
              EXPECT_EQ (s.getOutputTarget (1), VQOutputTarget::mainOutput);
              EXPECT_EQ (s.getOutputTarget (2), VQOutputTarget::none);
              EXPECT_EQ (s.getOutputTarget (9), VQOutputTarget::none);
              EXPECT_EQ (s.envelope.release, 0.5f);
              EXPECT_EQ (s.envelope.attack, 0.0f);
          } },
        { 1,
          [] (const VQZoneSettings& s)
          {
              EXPECT_EQ (s.tuning, -1.0) << "the sample's overrides both";
              // The dB suffix selects a decibel conversion: 10 to the power of -6/20 is about
              // 0.501187. Sample 2 has a bare 6 and gets a gain of 6.
              EXPECT_NEAR (s.volume, 0.501187f, 1.0e-5f);
              EXPECT_EQ (s.seqLength, 0);
              EXPECT_EQ (s.glideMode, GlideMode::always);
              EXPECT_EQ (s.crossfadeMode, CrossfadeMode::linear);
              // An unusable target on the sample does not fall back to the inherited bus_2; the
              // output is simply left without a target.
              EXPECT_EQ (s.getOutputTarget (3), VQOutputTarget::none);
          } },
        { 2,
          [] (const VQZoneSettings& s)
          {
              EXPECT_EQ (s.volume, 6.0f) << "a plain number is a linear gain";
              // An unreadable note name gives -1 rather than the D2 of the group, so a bad
              // override still hides the inherited value.
              EXPECT_EQ (s.rootNote, -1) << "no flats or E# in note names";
              // A pan of -250 lies far beyond the left end and stops at -1.
              EXPECT_EQ (s.pan, -1.0f);
              EXPECT_TRUE (s.playFromMemory);
              EXPECT_EQ (s.trigger, TriggerMode::legato);
              EXPECT_EQ (s.seqMode, SequenceMode::trueRandom);
          } },
        { 3,
          [] (const VQZoneSettings& s)
          {
              // Each value here except the last lies outside its range and lands on the nearest
              // limit: volume 30 on 16, sustain 1.5 on 1, ampVelTrack -1 on 0 and glideTime 12 on
              // 10. The pitchKeyTrack of 0.25 passes unchanged.
              EXPECT_EQ (s.volume, 16.0f);
              EXPECT_EQ (s.envelope.sustain, 1.0f);
              EXPECT_EQ (s.ampVelTrack, 0.0f);
              EXPECT_EQ (s.glideTime, 10.0f);
              EXPECT_EQ (s.pitchKeyTrack, 0.25f);
          } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.zone);
        // The same check runs on the zone's own settings and then on those in its published state,
        // so a difference between the two copies fails under the same zone number.
        c.check (rig.zone (0, c.zone).getSettings());
        // What the audio thread sees is the same.
        c.check (rig.zone (0, c.zone).getState()->settings);
    }
}

// Edits one element at a time and checks which zones follow. An attribute set nearer to the sample
// must keep hiding a change made further out, and a change must not leak into sibling samples or
// groups.
TEST (VQSamplerSound, treeChangesReachTheZonesTheyConcern)
{
    const VQTestZoneRig rig (R"(<Vantelmorrick><groups>
        <group><sample/><sample tuning="-1"/></group>
        <group><sample/></group>
      </groups></Vantelmorrick>)");
    auto& plain = rig.zone (0, 0);
    auto& ownTuning = rig.zone (0, 1);
    auto& otherGroup = rig.zone (1, 0);

    // Zone (0, 0) inherits the new 3, zone (0, 1) keeps its own -1, and the other group stays at
    // 0. The state is fetched anew for each check because the edit has to show up in it.
    rig.groupElement (0).setProperty (VQIds::tuning, 3, nullptr);
    EXPECT_EQ (plain.getState()->settings.tuning, 3.0);
    EXPECT_EQ (ownTuning.getState()->settings.tuning, -1.0);
    EXPECT_EQ (otherGroup.getState()->settings.tuning, 0.0);

    rig.groupElement (0).setProperty (VQIds::volume, 0.5, nullptr);
    EXPECT_EQ (plain.getState()->settings.volume, 1.0f) << "a group's volume is the group's";

    // Copies of a juce::ValueTree share one underlying node, so setting a property through this
    // temporary changes the live sample element. The other casts of this kind rely on the same
    // behaviour.
    juce::ValueTree (ownTuning.getSampleTree()).setProperty (VQIds::loNote, 70, nullptr);
    EXPECT_TRUE (plain.appliesToNote (10)) << "another zone's element, same group";
    EXPECT_FALSE (ownTuning.appliesToNote (10));

    // The group of zone (0, 0) has had its own tuning of 3 since the first edit, so the 5 set on
    // groups reaches only the second group.
    juce::ValueTree (rig.instrument.getGroupsTree()).setProperty (VQIds::tuning, 5, nullptr);
    EXPECT_EQ (otherGroup.getState()->settings.tuning, 5.0);
    EXPECT_EQ (plain.getState()->settings.tuning, 3.0);
}

// Tags and previous notes are gathered from several attributes instead of the nearest one winning.
// After each edit the list must equal a fresh gathering, since merely adding to the old list would
// leave removed entries behind.
TEST (VQSamplerSound, listsAreRebuiltFromAllThreeElementsOnEveryChange)
{
    const VQTestZoneRig rig (R"(<Vantelmorrick><groups tags="all">
        <group tags="a,b"><sample tags="c" previousNote="C3" previousNotes="62,64,200" silencedByTags="x"/></group>
      </groups></Vantelmorrick>)");
    auto& zone = rig.zone (0, 0);
    const auto& instrument = rig.instrument;

    // Names appear from the outermost element inwards: groups, then group, then sample.
    EXPECT_EQ (tagNames (instrument, zone.getState()->settings.tags), juce::StringArray ({ "all", "a", "b", "c" }));
    // C3 from previousNote joins 62 and 64 from previousNotes. The 200 is dropped because it is
    // not a note from 0 to 127.
    EXPECT_EQ (setNotes (zone.getState()->settings.previousNotes), (std::vector<int>{ 60, 62, 64 }));

    juce::ValueTree (zone.getSampleTree()).setProperty (VQIds::tags, "d", nullptr);
    EXPECT_EQ (tagNames (instrument, zone.getState()->settings.tags), juce::StringArray ({ "all", "a", "b", "d" }))
        << "a removed name no longer counts";

    // Dropping "a" on the group leaves "all" from groups and "d" from the sample in place, so the
    // middle element can shrink without disturbing its neighbours.
    rig.groupElement (0).setProperty (VQIds::tags, "b", nullptr);
    EXPECT_EQ (tagNames (instrument, zone.getState()->settings.tags), juce::StringArray ({ "all", "b", "d" }));

    juce::ValueTree (zone.getSampleTree()).setProperty (VQIds::previousNotes, "65", nullptr);
    // Replacing previousNotes removes 62 and 64, yet 60 stays because it comes from the separate
    // previousNote attribute. Removing that attribute next leaves 65 alone.
    EXPECT_EQ (setNotes (zone.getState()->settings.previousNotes), (std::vector<int>{ 60, 65 }));
    juce::ValueTree (zone.getSampleTree()).removeProperty (VQIds::previousNote, nullptr);
    EXPECT_EQ (setNotes (zone.getState()->settings.previousNotes), (std::vector<int>{ 65 }));

    juce::ValueTree (zone.getSampleTree()).setProperty (VQIds::silencedByTags, "", nullptr);
    EXPECT_TRUE (zone.getState()->settings.silencedByTags.empty());
}

// Controller limits are found by attribute name, and each end of a range may come from a different
// element. Stored ranges are half open: the written high value counts as inside, so it is kept
// with 1 added.
TEST (VQSamplerSound, controllerRangesAndTriggersByAttributeName)
{
    const VQTestZoneRig rig (R"(<Vantelmorrick><groups hiCC1="90">
        <group loCC64="64" onLoCC2="10"><sample hiCC64="100" loCC07="50" loCC="5" onHiCC2="20" onLoCC1="10" loCC300="1"/></group>
      </groups></Vantelmorrick>)");
    auto& zone = rig.zone (0, 0);
    const auto& s = zone.getState()->settings;

    // The group's loCC64 of 64 meets the sample's hiCC64 of 100, which is stored as 101.
    EXPECT_EQ (s.controllerRanges[64], (ControllerRange{ 64, 101 })) << "low from the group, high from the sample";
    EXPECT_EQ (s.controllerRanges[7], (ControllerRange{ 0, 128 })) << "loCC07 names controller 7 but reads loCC7";
    EXPECT_EQ (s.controllerRanges[0], (ControllerRange{ 0, 128 })) << "loCC alone names controller 0 but reads loCC0";
    EXPECT_EQ (s.controllerRanges[1], (ControllerRange{ 0, 91 })) << "from groups";
    // onLoCC1 has no matching onHiCC1, and the pair of -1 means that controller 1 starts nothing.
    EXPECT_EQ (s.triggerRanges[1], (ControllerRange{ -1, -1 })) << "a trigger needs both ends";

    int values[128];
    std::fill (std::begin (values), std::end (values), 0);
    // With the array still at 0, controller 64 would be below its low limit of 64. The other
    // controllers can stay at 0, which their ranges include.
    values[64] = 64;
    EXPECT_TRUE (zone.controllersInRange (values));
    // Both written ends, 64 and 100, are inside; one step beyond either is outside.
    for (const auto& [value, inRange] : { std::pair{ 63, false }, { 64, true }, { 100, true }, { 101, false } })
    {
        values[64] = value;
        EXPECT_EQ (zone.controllersInRange (values), inRange) << value;
    }

    // The trigger range of controller 2 is also split: 10 comes from the group and 20 from the
    // sample.
    for (const auto& [value, triggers] : { std::pair{ 9, false }, { 10, true }, { 20, true }, { 21, false } })
        EXPECT_EQ (zone.controllerTriggers (2, value), triggers) << value;
    EXPECT_FALSE (zone.controllerTriggers (1, 10));
    // 128 is one past the last controller and must be answered with false rather than used as an
    // index.
    EXPECT_FALSE (zone.controllerTriggers (128, 10));

    juce::ValueTree (zone.getSampleTree()).setProperty (VQIds::hiCC[64], 70, nullptr);
    // The state is fetched again because s refers to the settings from before the edit. The new
    // high of 70 is stored as 71.
    EXPECT_EQ (zone.getState()->settings.controllerRanges[64], (ControllerRange{ 64, 71 }));
}

// Velocities arrive as fractions of 127 and may fall between two whole steps, while keys are whole
// numbers. The three samples cover a single velocity step, limits given the wrong way round, and a
// key range running past the top note.
TEST (VQSamplerSound, velocityAndKeyRangesAtTheirBoundaries)
{
    const VQTestZoneRig rig (R"(<Vantelmorrick><groups><group>
        <sample loVel="64" hiVel="64" loNote="C3" hiNote="B3"/>
        <sample loVel="100" hiVel="20" loNote="60" hiNote="50"/>
        <sample loNote="120" hiNote="300"/>
      </group></groups></Vantelmorrick>)");
    auto& layer = rig.zone (0, 0);
    // With its limits reversed, the two ranges behave differently: loVel 100 and hiVel 20 still
    // leave velocity 100 playable, whereas loNote 60 and hiNote 50 leave no keys.
    auto& inverted = rig.zone (0, 1);
    auto& top = rig.zone (0, 2);

    struct VelocityCase
    {
        float velocity;
        bool layerPlays, invertedPlays;
    };
    // One velocity step covers everything from its own value up to the next: 64.99 still belongs
    // to 64, and 65 does not. The same holds for the reversed zone at 100 and 101.
    for (const auto& c : { VelocityCase{ 63.0f / 127.0f, false, false }, VelocityCase{ 64.0f / 127.0f, true, false },
                           VelocityCase{ 64.99f / 127.0f, true, false }, VelocityCase{ 65.0f / 127.0f, false, false },
                           VelocityCase{ 100.0f / 127.0f, false, true }, VelocityCase{ 100.99f / 127.0f, false, true },
                           VelocityCase{ 101.0f / 127.0f, false, false } })
    {
        // Multiplied back by 127, so a failure reports the velocity on the familiar scale.
        SCOPED_TRACE (c.velocity * 127.0f);
        EXPECT_EQ (layer.velocityInRange (c.velocity), c.layerPlays);
        EXPECT_EQ (inverted.velocityInRange (c.velocity), c.invertedPlays);
    }

    for (const auto& [note, plays] :
         { std::pair{ -1, false }, { 59, false }, { 60, true }, { 71, true }, { 72, false } })
        EXPECT_EQ (layer.appliesToNote (note), plays) << note;
    for (int note = 0; note < 128; ++note)
        ASSERT_FALSE (inverted.appliesToNote (note)) << note;
    // hiNote 300 is cut to 127, so the top key plays and 128 is refused.
    EXPECT_TRUE (top.appliesToNote (127));
    EXPECT_FALSE (top.appliesToNote (128));

    EXPECT_TRUE (rig.instrument.hasSamplesForNote (60));
    // 55 lies between the reversed limits 50 and 60, so marking keys from the lower to the higher
    // limit would wrongly report it.
    EXPECT_FALSE (rig.instrument.hasSamplesForNote (55)) << "a zone without keys marks none";
}

// Both queries look at the keys currently held. A zone without the attributes accepts anything,
// even when nothing is held.
TEST (VQSamplerSound, previousNoteAndLegatoQueries)
{
    const VQTestZoneRig rig (R"(<Vantelmorrick><groups><group>
        <sample legatoInterval="12" previousNotes="48,50"/>
        <sample/>
      </group></groups></Vantelmorrick>)");
    auto& legato = rig.zone (0, 0);
    auto& plain = rig.zone (0, 1);

    bool held[128] = {};
    EXPECT_FALSE (legato.previousNotesMatch (held));
    EXPECT_TRUE (plain.previousNotesMatch (held));
    EXPECT_TRUE (plain.legatoIntervalMatches (held, 60));

    held[48] = true;
    // One listed note is enough: 48 is held and 50 is not.
    EXPECT_TRUE (legato.previousNotesMatch (held));
    // The interval is the new note minus a held one, so 60 - 48 = 12 matches. It is signed, which
    // is why 36 fails.
    EXPECT_TRUE (legato.legatoIntervalMatches (held, 60));
    EXPECT_FALSE (legato.legatoIntervalMatches (held, 36)) << "-12 is not 12";
    held[48] = false;
    held[49] = true;
    // 49 lies between the listed 48 and 50, so the list is not treated as a range.
    EXPECT_FALSE (legato.previousNotesMatch (held));
}

// The pitch offset is the sum of global, group and zone tuning. Modulation records can change the
// global and group parts first, and a group is addressed either by its index or by one of its
// tags.
TEST (VQSamplerSound, pitchOffsetAddsZoneGroupAndGlobalTuningWithTheirRecords)
{
    const VQTestZoneRig rig (R"(<Vantelmorrick><groups globalTuning="2">
        <group groupTuning="1" tags="lead"><sample tuning="0.5"/></group>
        <group groupTuning="-3"><sample/></group>
      </groups></Vantelmorrick>)");
    auto& tagged = rig.zone (0, 0);
    auto& untagged = rig.zone (1, 0);
    // Without records the sums are 2 + 1 + 0.5 = 3.5 and 2 - 3 + 0 = -1.
    EXPECT_FLOAT_EQ (tagged.getPitchOffset (nullptr), 3.5f);
    EXPECT_FLOAT_EQ (untagged.getPitchOffset (nullptr), -1.0f);

    VQTestModulationData data (1, 8);
    // Fills in a record with the fields these tests vary. Tags are copied in order and tagCount
    // ends up as their number, so the list must fit in the record's tag array.
    const auto record =
        [] (int level, int parameter, int behaviour, double value, int groupIndex, std::vector<int> tags)
    {
        ModulationRecord r;
        r.level = level;
        r.type = 1;
        r.parameter = parameter;
        r.modBehavior = behaviour;
        r.value = value;
        r.groupIndex = groupIndex;
        for (const auto t : tags)
            r.tags[(size_t) r.tagCount++] = t;
        return r;
    };
    // Records refer to tags by index, so the name has to be looked up in this instrument first.
    const auto lead = rig.instrument.findTagIndex ("lead");
    data.add (0, record (3, 44, 1, 1.0, -1, {}));      // global tuning + 1
    data.add (0, record (2, 45, 2, 2.0, 5, { lead })); // group tuning x 2 where the group has tag lead
    data.add (0, record (2, 45, 0, 7.0, 1, {}));       // group tuning = 7 for group 1
    data.add (0, record (2, 45, 9, 100.0, 1, {}));     // unknown behaviour: no effect
    const auto& records = data.getSubBlock (0);

    // Global is 2 + 1 = 3 and the group part is 1 x 2 = 2. The doubling reaches this group through
    // its tag, since group index 5 matches neither group.
    EXPECT_FLOAT_EQ (tagged.getPitchOffset (&records), 2.0f + 3.0f + 0.5f);
    // The behaviour that sets a value replaces -3 with 7 instead of adding to it, and global is
    // again 3. Had the unknown behaviour counted as an addition, the result would be 100 higher.
    EXPECT_FLOAT_EQ (untagged.getPitchOffset (&records), 7.0f + 3.0f);

    // A record claiming more tags than it holds is read over the tags it holds: it addresses
    // neither group here, and nothing past its tag array is read.
    VQTestModulationData overlong (1, 1);
    auto stray = record (2, 45, 1, 100.0, 7, {});
    // With -1 in each slot, no stored tag can match a real index, and group index 7 does not exist
    // either. If the record did apply, its 100 would be plain to see in the sum.
    stray.tags.fill (-1);
    stray.tagCount = 1000;
    overlong.add (0, stray);
    EXPECT_FLOAT_EQ (tagged.getPitchOffset (&overlong.getSubBlock (0)), 3.5f);
    EXPECT_FLOAT_EQ (untagged.getPitchOffset (&overlong.getSubBlock (0)), -1.0f);
}

// A retained state must keep the settings it was taken with, while the zone itself moves on to the
// new ones.
TEST (VQSamplerSound, aRetainedStateIsUntouchedByLaterChanges)
{
    const VQTestZoneRig rig (
        R"(<Vantelmorrick><groups><group><sample loNote="60" hiNote="72" tags="a"/></group></groups></Vantelmorrick>)");
    auto& zone = rig.zone (0, 0);
    // Taken before the edits; retaining it afterwards would show the narrowed key range and the
    // new tags.
    const auto playing = zone.retainState();

    juce::ValueTree (zone.getSampleTree()).setProperty (VQIds::hiNote, 61, nullptr);
    juce::ValueTree (zone.getSampleTree()).setProperty (VQIds::tags, "b,c", nullptr);
    EXPECT_FALSE (zone.appliesToNote (70));
    // The zone now ends at 61, but the retained state still covers 60 to 72 and still holds its
    // single tag.
    EXPECT_TRUE (playing->settings.appliesToNote (70));
    EXPECT_EQ (playing->settings.tags.size(), 1u);
}
