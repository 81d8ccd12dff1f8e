/*
 * Checks the decision whether a zone starts for a note or a controller event. Sampler holds the
 * controllers, held keys, tags and round-robin counters, and hands them to VQZoneMatcher as a
 * NoteContext. Zones are built directly as VQZoneSettings, so no XML parsing is involved. State in
 * a Sampler lasts for a whole test, which means later checks depend on what earlier lines left in
 * it.
 */
#include <gtest/gtest.h>

#include "engine/zones/VQRoundRobinTable.h"
#include "engine/zones/VQZoneMatcher.h"
#include "engine/zones/VQZoneSettings.h"
#include "instrument/VQSampleTag.h"
#include "support/VQTestPresets.h"

#include <array>

namespace
{
// Trigger numbers as soundMatches and the round-robin table take them. They describe the event,
// whereas TriggerMode in the settings describes what the zone waits for.
constexpr int attack = 0, release = 1, first = 3, legato = 4;

// Builds a zone from whole-number limits, both ends included. Velocities become fractions of 127,
// and the high one is raised to the low one if it would fall below it. A hiNote below loNote
// leaves the zone without keys.
VQZoneSettings zone (int loNote = 0, int hiNote = 127, int loVel = 0, int hiVel = 127)
{
    VQZoneSettings z;
    for (int n = loNote; n <= hiNote; ++n)
        z.keys.set ((size_t) n);
    z.loVelocity = (float) loVel / 127.0f;
    z.hiVelocity = juce::jmax (z.loVelocity, (float) hiVel / 127.0f);
    return z;
}

struct Sampler
{
    std::array<int, 128> controllers{};
    std::array<bool, 128> held{};
    // Not owned: the tags must outlive the calls to matches that use them.
    std::vector<const VQSampleTag*> tags;
    VQRoundRobinTable roundRobin;

    bool matches (const VQZoneSettings& z, int note, int velocity, int trigger)
    {
        // Built anew for each call, because tests replace the tag list between calls and an older
        // data pointer or size would no longer fit.
        const VQZoneMatcher::NoteContext context{ controllers.data(), held.data(), tags.data(), (int) tags.size(),
                                                  &roundRobin };
        return VQZoneMatcher::soundMatches (z, context, 1, note, velocity, trigger);
    }
};
} // namespace

// Two layers that meet at 63 and 64 must share out the velocities with no gap and no overlap. In
// each case exactly one of soft and loud is expected to match.
TEST (VQZoneMatcher, velocityLayersMeetAtTheirBoundaryValues)
{
    Sampler sampler;
    const auto soft = zone (0, 127, 0, 63);
    const auto loud = zone (0, 127, 64, 127);
    const auto only64 = zone (0, 127, 64, 64);
    struct Case
    {
        int velocity;
        bool soft, loud, only64;
    };
    for (const auto& c : { Case{ 0, true, false, false }, Case{ 1, true, false, false }, Case{ 63, true, false, false },
                           Case{ 64, false, true, true }, Case{ 65, false, true, false },
                           Case{ 126, false, true, false }, Case{ 127, false, true, false } })
    {
        SCOPED_TRACE (c.velocity);
        EXPECT_EQ (sampler.matches (soft, 60, c.velocity, attack), c.soft);
        EXPECT_EQ (sampler.matches (loud, 60, c.velocity, attack), c.loud);
        EXPECT_EQ (sampler.matches (only64, 60, c.velocity, attack), c.only64);
    }
}

// Starts from a zone that matches and adds one condition at a time, each on a copy, so a refusal
// can be traced to that condition.
TEST (VQZoneMatcher, noteTestsTriggerKeysControllersHeldNotesAndTags)
{
    Sampler sampler;
    const auto plain = zone (60, 71);
    EXPECT_TRUE (sampler.matches (plain, 60, 100, attack));
    EXPECT_FALSE (sampler.matches (plain, 72, 100, attack)) << "key range";
    EXPECT_FALSE (sampler.matches (plain, 60, 100, release)) << "trigger";
    EXPECT_FALSE (sampler.matches (plain, -1, 100, attack));

    auto disabled = plain;
    disabled.enabled = false;
    EXPECT_FALSE (sampler.matches (disabled, 60, 100, attack));

    // Controllers start at 0: a zone that needs controller 64 at 64 or more waits for it.
    auto pedal = plain;
    // The upper end is exclusive, so 128 admits values up to and including 127.
    pedal.controllerRanges[64] = { 64, 128 };
    EXPECT_FALSE (sampler.matches (pedal, 60, 100, attack));
    sampler.controllers[64] = 64;
    EXPECT_TRUE (sampler.matches (pedal, 60, 100, attack));

    auto afterC3 = plain;
    // The zone now requires key 48 to be held. It is refused until the held flag is set below,
    // although note 60 itself is in range.
    afterC3.previousNotes.set (48);
    EXPECT_FALSE (sampler.matches (afterC3, 60, 100, attack));
    sampler.held[48] = true;
    EXPECT_TRUE (sampler.matches (afterC3, 60, 100, attack));

    auto octaveLegato = plain;
    octaveLegato.trigger = TriggerMode::legato;
    octaveLegato.legatoInterval = 12;
    // Relies on key 48 still being held from the previous check. 60 - 48 = 12 fits the interval,
    // while 61 - 48 = 13 does not.
    EXPECT_TRUE (sampler.matches (octaveLegato, 60, 100, legato)) << "48 is held, 12 below";
    EXPECT_FALSE (sampler.matches (octaveLegato, 61, 100, legato));
    // Released so that the next check really runs with no key held.
    sampler.held[48] = false;
    auto anyInterval = plain;
    anyInterval.trigger = TriggerMode::first;
    EXPECT_TRUE (sampler.matches (anyInterval, 60, 100, first)) << "-99 passes with nothing held";

    // A disabled tag keeps its zones from notes; tag indexes beyond the list are ignored.
    const VQSampleTag on (VQTestPresets::fromXml (R"(<tag name="on"/>)"));
    const VQSampleTag off (VQTestPresets::fromXml (R"(<tag name="off" enabled="false"/>)"));
    sampler.tags = { &on, &off };
    auto tagged = plain;
    // Index 0 is the enabled tag. Index 7 is beyond the two-entry list and must be skipped, not
    // looked up.
    tagged.tags = { 0, 7 };
    EXPECT_TRUE (sampler.matches (tagged, 60, 100, attack));
    // Index 1 is the disabled tag. One disabled tag is enough to stop the zone, even next to an
    // enabled one.
    tagged.tags.push_back (1);
    EXPECT_FALSE (sampler.matches (tagged, 60, 100, attack));

    // ...but a controller may still start it.
    tagged.triggerRanges[1] = { 10, 21 };
    // 20 lies in the half-open range from 10 to 21. The zone still carries the disabled tag that
    // has just blocked a note.
    EXPECT_TRUE (VQZoneMatcher::soundMatchesController (tagged, sampler.roundRobin, 1, 1, 20));
}

TEST (VQZoneMatcher, controllerStartsNeedTheTriggerRangeOfThatController)
{
    VQRoundRobinTable roundRobin;
    auto z = zone (60, 60);
    z.trigger = TriggerMode::attack; // the trigger word does not matter for controller starts
    z.triggerRanges[7] = { 10, 21 }; // onLoCC7 10, onHiCC7 20
    struct Case
    {
        int controller, value;
        bool starts;
    };
    // 10 and 20 start the zone, and 9 and 21 fall just outside. Controller 8 has no trigger range,
    // and 200 is no valid controller, so it must be refused before it is used as an index.
    for (const auto& c : { Case{ 7, 10, true }, Case{ 7, 20, true }, Case{ 7, 9, false }, Case{ 7, 21, false },
                           Case{ 8, 15, false }, Case{ 200, 15, false } })
    {
        SCOPED_TRACE (testing::Message() << "cc" << c.controller << " = " << c.value);
        EXPECT_EQ (VQZoneMatcher::soundMatchesController (z, roundRobin, 1, c.controller, c.value), c.starts);
    }
}

// Three zones share a sequence of length 3 and differ only in position. All three are asked about
// each event, and exactly one should answer.
TEST (VQZoneMatcher, roundRobinPicksOneZoneOfASequencePerEvent)
{
    Sampler sampler;
    std::vector<VQZoneSettings> sequence;
    for (int position = 1; position <= 3; ++position)
    {
        auto z = zone();
        z.seqMode = SequenceMode::roundRobin;
        z.seqLength = 3;
        z.seqPosition = position;
        sequence.push_back (z);
    }

    std::vector<int> played;
    for (int event = 0; event < 6; ++event)
    {
        // Advanced once per event, before the zones are asked. Advancing per zone would let them
        // see different counts and could play several or none.
        sampler.roundRobin.advance (attack);
        for (int i = 0; i < 3; ++i)
            if (sampler.matches (sequence[(size_t) i], 60, 100, attack))
                played.push_back (i + 1);
    }
    // Because the counter moves before the first event, position 2 plays first, and position 1
    // follows after 3.
    EXPECT_EQ (played, (std::vector<int>{ 2, 3, 1, 2, 3, 1 }));
}
