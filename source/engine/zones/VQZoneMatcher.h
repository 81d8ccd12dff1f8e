#pragma once
#include <juce_core/juce_core.h>

class VQRoundRobinTable;
class VQSampleTag;
struct VQZoneSettings;

// Whether a zone starts on a note or controller event: its trigger, key, controller and velocity
// ranges, the notes other voices hold, its tags and its round-robin position. Pure tests over the
// zone's published settings and the state the caller hands in; audio thread; never allocates.
class VQZoneMatcher
{
public:
    // The sampler's state a note start is tested against.
    struct NoteContext
    {
        const int* controllerValues = nullptr;    // the last value of each of the 128 controllers
        const bool* heldNotes = nullptr;          // 128 flags: notes held by the other voices
        const VQSampleTag* const* tags = nullptr; // the instrument's tags by index
        int numTags = 0;
        VQRoundRobinTable* roundRobin = nullptr;
    };

    // velocity is the note's 7-bit velocity after the velocity curve: a zone plays it when
    // loVel <= velocity <= hiVel, so adjacent layers meet exactly at their boundary values.
    [[nodiscard]] static bool soundMatches (const VQZoneSettings& zone, const NoteContext& context, int midiChannel,
                                            int note, int velocity, int trigger) noexcept;

    // Controller starts look only at the zone's trigger range for that controller and its round
    // robin; its trigger word, key and velocity ranges and tags do not matter.
    [[nodiscard]] static bool soundMatchesController (const VQZoneSettings& zone, VQRoundRobinTable& roundRobin,
                                                      int midiChannel, int controller, int value) noexcept;

    // The 0..1 velocity the zone test of a 7-bit velocity uses, placed half a step above the value
    // so that float rounding can never move it across a layer boundary.
    [[nodiscard]] static float velocityForRangeTest (int velocity) noexcept;
};
