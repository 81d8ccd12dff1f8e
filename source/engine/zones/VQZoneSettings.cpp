/*
 * Answers the yes-or-no questions that a note or controller event puts to one zone, and looks up
 * its output routes. The queries read only the settings and their arguments and change nothing, so
 * they may run in any order. Freshly built settings hold no keys and so apply to no note.
 */
#include "engine/zones/VQZoneSettings.h"

VQZoneSettings::VQZoneSettings()
{
    outputs[0].target = VQOutputTarget::mainOutput;
    // The member default 0..127 would let every controller value start the zone, so each trigger
    // range begins empty.
    triggerRanges.fill ({ -1, -1 });
}

bool VQZoneSettings::appliesToNote (int note) const noexcept
{
    return note >= 0 && note < numNotes && keys[(size_t) note];
}

bool VQZoneSettings::velocityInRange (float velocity) const noexcept
{
    // The top of the range is a whole velocity step wide: hiVel 64 takes everything below 65/127.
    return loVelocity <= velocity && velocity < hiVelocity + 0.007874016f;
}

bool VQZoneSettings::controllersInRange (const int* controllerValues) const noexcept
{
    for (size_t c = 0; c < (size_t) numControllers; ++c)
        if (! controllerRanges[c].contains (controllerValues[c]))
            return false;
    return true;
}

bool VQZoneSettings::controllerTriggers (int controller, int value) const noexcept
{
    if (controller < 0 || controller >= numControllers)
        return false;
    const auto& range = triggerRanges[(size_t) controller];
    return range.lo >= 0 && range.contains (value);
}

bool VQZoneSettings::previousNotesMatch (const bool* heldNotes) const noexcept
{
    // An empty set is no condition; otherwise a single listed note among the held ones is enough.
    if (previousNotes.none())
        return true;

    for (size_t n = 0; n < (size_t) numNotes; ++n)
        if (previousNotes[n] && heldNotes[n])
            return true;
    return false;
}

bool VQZoneSettings::legatoIntervalMatches (const bool* heldNotes, int note) const noexcept
{
    if (legatoInterval == anyLegatoInterval)
        return true;

    // The interval is signed: with 60 held, note 64 gives 4 and note 56 gives -4.
    for (int held = 0; held < numNotes; ++held)
        if (heldNotes[held] && note - held == legatoInterval)
            return true;
    return false;
}

OutputTarget VQZoneSettings::getOutputTarget (int n) const noexcept
{
    return n >= 1 && n <= numOutputs ? outputs[(size_t) n - 1].target : VQOutputTarget::none;
}

float VQZoneSettings::getOutputVolume (int n) const noexcept
{
    return n >= 1 && n <= numOutputs ? outputs[(size_t) n - 1].volume : 0.0f;
}
