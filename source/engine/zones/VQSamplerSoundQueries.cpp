/*
 * Answers whether a note, velocity, controller or position fits the zone, and how far its pitch is
 * shifted, without taking the zone's lock. Each match goes through query(), which reads the
 * published state once and answers false if there is none. The pitch offset adds group and
 * instrument tuning, which are read live and are not part of the state.
 */
#include "engine/zones/VQSamplerSound.h"

#include "engine/modulation/VQModulationReader.h"
#include "engine/zones/VQGroup.h"
#include "instrument/VQBindingCodes.h"
#include "instrument/VQInstrument.h"

// What voices and the note matching ask of the zone: lock-free reads of the published state.

bool VQSamplerSound::appliesToNote (int note)
{
    // Every query opens its own snapshot, so two calls in a row may see different states. A caller
    // that needs consistent answers should retain one state and ask that.
    return query ([note] (const VQZoneState& s) { return s.settings.appliesToNote (note); });
}

bool VQSamplerSound::velocityInRange (float velocity) const noexcept
{
    return query ([velocity] (const VQZoneState& s) { return s.settings.velocityInRange (velocity); });
}

bool VQSamplerSound::controllersInRange (const int* values) const noexcept
{
    return query ([values] (const VQZoneState& s) { return s.settings.controllersInRange (values); });
}

bool VQSamplerSound::controllerTriggers (int controller, int value) const noexcept
{
    return query ([=] (const VQZoneState& s) { return s.settings.controllerTriggers (controller, value); });
}

bool VQSamplerSound::previousNotesMatch (const bool* held) const noexcept
{
    return query ([held] (const VQZoneState& s) { return s.settings.previousNotesMatch (held); });
}

bool VQSamplerSound::legatoIntervalMatches (const bool* held, int note) const noexcept
{
    return query ([=] (const VQZoneState& s) { return s.settings.legatoIntervalMatches (held, note); });
}

bool VQSamplerSound::isPositionPlayable (juce::int64 position) const noexcept
{
    return query ([position] (const VQZoneState& s) { return s.isPositionPlayable (position); });
}

float VQSamplerSound::getPitchOffset (const VQModulationData::SubBlock* records) const noexcept
{
    const auto state = published.read();
    // The local reader keeps the state valid during the nested call. A playing note can pass its
    // retained state to the other overload instead.
    return state ? getPitchOffset (*state, records) : 0.0f;
}

float VQSamplerSound::getPitchOffset (const VQZoneState& state,
                                      const VQModulationData::SubBlock* records) const noexcept
{
    // Read through the one reader every modulated value uses, so tuning combines its records (and
    // bounds a record's tag count) exactly as volume and pan do.
    const auto* g = group.load();
    auto groupValue = 0.0;
    if (g != nullptr)
    {
        // Held in a local because the call below receives a raw pointer into its indices. A group
        // without tags passes null and a count of 0.
        const auto tags = g->getTags();
        groupValue = VQModulationReader::groupValue (records, BindingParameter::groupTuning, g->getIndex(),
                                                     tags ? tags->indices.data() : nullptr, tags ? tags->count : 0,
                                                     (double) g->getTuning());
    }
    const auto globalValue = VQModulationReader::instrumentValue (records, BindingParameter::globalTuning,
                                                                  (double) instrument.getGlobalTuning());

    // Without modulation, a group tuning of 2, an instrument tuning of -1 and a zone tuning of 0.5
    // give 1.5 semitones.
    return (float) (groupValue + globalValue + state.settings.tuning);
}

int VQSamplerSound::getGroupIndex() const noexcept
{
    // Loaded once, so the null check and the call use the same pointer even if detachFromGroup()
    // clears it in between.
    const auto* g = group.load();
    return g != nullptr ? g->getIndex() : -1;
}
