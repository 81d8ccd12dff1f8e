#pragma once
#include "instrument/VQOutputTarget.h"

#include <array>
#include <bitset>
#include <vector>

// Codes of a zone's word attributes, as stored in the zone and compared by the engine.
enum class TriggerMode : int
{
    attack = 0,  // note-on
    release = 1, // note-off
    cc = 2,      // controller
    first = 3,   // note-on with no other note held
    legato = 4   // note-on while another note is held
};

enum class SequenceMode : int
{
    always = 0,
    roundRobin = 1,
    trueRandom = 2,
    random = 3
};

enum class GlideMode : int
{
    off = 0,
    legato = 1,
    always = 2
};

enum class CrossfadeMode : int
{
    equalPower = 1,
    linear = 2
};

enum class SilencingMode : int
{
    normal = 1, // silenced players release through their envelope
    fast = 2    // silenced players stop at once
};

// Controller values lo <= v < hiExclusive. A trigger range of {-1, -1} holds no value.
struct ControllerRange
{
    int lo = 0;
    int hiExclusive = 128;

    [[nodiscard]] bool contains (int value) const noexcept { return lo <= value && value < hiExclusive; }
    [[nodiscard]] bool operator== (const ControllerRange&) const noexcept = default;
};

// The amplitude envelope of a zone's players: times in seconds, sustain as a level 0..1, curve
// amounts -100..100.
struct EnvelopeSettings
{
    float attack = 0.1f;
    float decay = 0.1f;
    float sustain = 1.0f;
    float release = 0.1f;
    float attackCurve = -100.0f;
    float decayCurve = 100.0f;
    float releaseCurve = 100.0f;
};

// Everything a zone's attributes say, as plain values. A zone keeps a draft of these on the
// message and loading threads and publishes copies whole (VQZoneState), so the audio thread and
// the streaming threads always see one consistent set. The queries allocate nothing and lock
// nothing: the sampler runs them for every zone on every note.
struct VQZoneSettings
{
    static constexpr int numNotes = 128;
    static constexpr int numControllers = 128;
    static constexpr int numOutputs = 8;
    static constexpr int anyLegatoInterval = -99;

    struct OutputRoute
    {
        OutputTarget target = VQOutputTarget::none;
        float volume = 1.0f; // linear gain
    };

    VQZoneSettings();

    // Queries
    [[nodiscard]] bool appliesToNote (int note) const noexcept;
    [[nodiscard]] bool velocityInRange (float velocity) const noexcept;                 // velocity 0..1
    [[nodiscard]] bool controllersInRange (const int* controllerValues) const noexcept; // 128 values
    [[nodiscard]] bool controllerTriggers (int controller, int value) const noexcept;
    [[nodiscard]] bool previousNotesMatch (const bool* heldNotes) const noexcept; // 128 flags
    [[nodiscard]] bool legatoIntervalMatches (const bool* heldNotes, int note) const noexcept;

    // Routes n = 1..8; any other n gives 0.
    [[nodiscard]] OutputTarget getOutputTarget (int n) const noexcept;
    [[nodiscard]] float getOutputVolume (int n) const noexcept;

    bool enabled = true;
    std::bitset<numNotes> keys;
    int rootNote = 0;

    bool loopEnabled = false;
    int loopStart = 0;     // frame
    int loopEnd = 0;       // frame, inclusive
    int loopCrossfade = 0; // frames before the loop end
    CrossfadeMode crossfadeMode = CrossfadeMode::equalPower;
    int start = 0; // frame
    int end = -1;  // frame, inclusive; -1 is the file's last frame

    double tuning = 0.0;     // semitones
    float loVelocity = 0.0f; // fractions of 127
    float hiVelocity = 0.0f;

    std::vector<int> tags;           // tag indexes
    std::vector<int> silencedByTags; // tag indexes whose zones silence this one
    std::bitset<numNotes> previousNotes;
    int legatoInterval = anyLegatoInterval;

    std::array<OutputRoute, numOutputs> outputs;
    std::array<ControllerRange, numControllers> triggerRanges;
    std::array<ControllerRange, numControllers> controllerRanges;

    int seqPosition = 1;
    int seqLength = 0; // 0..99; 0 lets the sampler choose
    SequenceMode seqMode = SequenceMode::always;
    TriggerMode trigger = TriggerMode::attack;

    float ampVelTrack = 1.0f;
    float pitchKeyTrack = 1.0f;
    float volume = 1.0f;    // linear gain 0..16
    float pan = 0.0f;       // -1..1
    float glideTime = 0.0f; // seconds 0..10
    GlideMode glideMode = GlideMode::legato;
    SilencingMode silencingMode = SilencingMode::normal;
    bool playFromMemory = false;
    bool ampEnvEnabled = true;
    EnvelopeSettings envelope;
};
