#pragma once
#include <juce_core/juce_core.h>

// The per-sub-block values of a wave player that follow from its settings alone: the playback
// increment, the glide between two notes and the constant-power pan gains. Stateless; any thread.
class VQPlaybackMath
{
public:
    // A block of n output samples never reads more than n x 32 source frames (plus interpolation),
    // which sizes the streaming window.
    static constexpr float maxIncrement = 32.0f;

    // Source frames per output sample: 2 ^ ((pitchOffset + note + pitchBend - rootNote) x keyTrack / 12)
    // x fileRate / outputRate, at most maxIncrement; 0 without valid rates.
    [[nodiscard]] static float increment (double pitchOffset, double note, double pitchBend, int rootNote,
                                          float keyTrack, double fileRate, double outputRate) noexcept;

    // The note sounding elapsedSeconds into a glide from previousNote (-1: none) to target.
    [[nodiscard]] static double glideNote (int previousNote, double target, float glideSeconds,
                                           double elapsedSeconds) noexcept;

    // One constant-power gain of pan -1..1 read from a one-period sine table of tableSize points:
    // sin (f x pi / 2) for the right channel, sin ((1 - f) x pi / 2) for the left, f = pan / 2 + 1/2.
    // Pans beyond the range act as hard left or right.
    [[nodiscard]] static float panGain (const float* sineTable, int tableSize, float pan, bool right) noexcept;
};
