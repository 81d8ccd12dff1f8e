/*
 * Decides whether a zone starts on an event by running its conditions as a chain of early returns.
 * The range and held-note tests live in VQZoneSettings; this code feeds them the caller's state
 * and settles what a null pointer in it means. The round-robin table is asked last, only about
 * zones that passed everything else.
 */
#include "engine/zones/VQZoneMatcher.h"

#include "engine/zones/VQRoundRobinTable.h"
#include "engine/zones/VQZoneSettings.h"
#include "instrument/VQSampleTag.h"

float VQZoneMatcher::velocityForRangeTest (int velocity) noexcept
{
    // Zones keep their range as loVel / 127 <= v < hiVel / 127 + 1 / 127; the middle of the step
    // of a 7-bit value lies inside exactly the layers whose integer range holds the value.
    return ((float) juce::jlimit (0, 127, velocity) + 0.5f) / 127.0f;
}

bool VQZoneMatcher::soundMatches (const VQZoneSettings& zone, const NoteContext& context, int /*midiChannel*/, int note,
                                  int velocity, int trigger) noexcept
{
    if (! zone.enabled || (int) zone.trigger != trigger)
        return false;
    if (! zone.appliesToNote (note))
        return false;
    if (context.controllerValues != nullptr && ! zone.controllersInRange (context.controllerValues))
        return false;
    if (! zone.velocityInRange (velocityForRangeTest (velocity)))
        return false;

    // Without held-note flags nothing counts as held, so a zone that asks for previous notes or a
    // legato interval does not start.
    static constexpr bool noneHeld[128]{};
    const bool* held = context.heldNotes != nullptr ? context.heldNotes : noneHeld;
    if (! zone.previousNotesMatch (held) || ! zone.legatoIntervalMatches (held, note))
        return false;

    // One disabled tag keeps the zone from starting; an index outside the tag array or a null
    // entry is ignored.
    for (auto tag : zone.tags)
        if (juce::isPositiveAndBelow (tag, context.numTags) && context.tags[tag] != nullptr &&
            ! context.tags[tag]->isEnabled())
            return false;

    return context.roundRobin == nullptr ||
           context.roundRobin->passes (trigger, (int) zone.seqMode, zone.seqLength, zone.seqPosition);
}

bool VQZoneMatcher::soundMatchesController (const VQZoneSettings& zone, VQRoundRobinTable& roundRobin,
                                            int /*midiChannel*/, int controller, int value) noexcept
{
    if (! juce::isPositiveAndBelow (controller, 128) || ! zone.controllerTriggers (controller, value))
        return false;
    // 2 is TriggerMode::cc, passed instead of the zone's own trigger, which is not consulted here.
    return roundRobin.passes (2, (int) zone.seqMode, zone.seqLength, zone.seqPosition);
}
