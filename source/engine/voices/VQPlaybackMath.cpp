/*
 * Plain arithmetic shared by the sub-block loop of a wave player: playback speed, gliding pitch
 * and pan gain, each computed from its arguments alone, with a fixed result for unusable input.
 */
#include "engine/voices/VQPlaybackMath.h"

#include <cmath>

float VQPlaybackMath::increment (double pitchOffset, double note, double pitchBend, int rootNote, float keyTrack,
                                 double fileRate, double outputRate) noexcept
{
    // Written as negated comparisons so that a NaN rate is rejected too.
    if (! (fileRate > 0.0) || ! (outputRate > 0.0))
        return 0.0f;
    const auto semitones = (pitchOffset + note + pitchBend - (double) rootNote) * (double) keyTrack;
    const auto ratio = std::exp2 (semitones / 12.0) * fileRate / outputRate;
    // An overflowing exponent lands on the cap, while NaN semitones fail the comparison and give
    // 0, which holds the read position.
    if (! std::isfinite (ratio))
        return semitones > 0.0 ? maxIncrement : 0.0f;
    return (float) juce::jmin ((double) maxIncrement, ratio);
}

double VQPlaybackMath::glideNote (int previousNote, double target, float glideSeconds, double elapsedSeconds) noexcept
{
    if (previousNote == -1 || juce::exactlyEqual ((double) previousNote, target) || glideSeconds <= 0.0f)
        return target;
    const auto fraction = juce::jmin (1.0, elapsedSeconds / (double) glideSeconds);
    if (fraction >= 1.0)
        return target;
    return (double) previousNote + (target - (double) previousNote) * fraction;
}

float VQPlaybackMath::panGain (const float* sineTable, int tableSize, float pan, bool right) noexcept
{
    if (sineTable == nullptr || tableSize <= 0)
        return 1.0f;
    const auto f = juce::jlimit (0.0f, 1.0f, pan * 0.5f + 0.5f);
    const auto phase = right ? f : 1.0f - f;
    // Centre pan gives phase 0.5, an eighth of the period, so both sides read about 0.707.
    const auto index = juce::roundToInt (phase * (float) tableSize / 4.0f) % tableSize;
    return sineTable[index];
}
