#pragma once

// The 101-step equal-power curve shared by gain crossfades and sample-loop crossfades: step i has
// the gain sqrt (1 - i / 100) in single precision, so a fade's two sides always sum to equal power
// with bit-identical gains wherever they are used. No allocation, no locks: audio-thread safe.
namespace VQEqualPower
{
// Position 0..1 is rounded to the nearest step (halves away from zero) and limited to the table.
// Falling gives sqrt (1 - position), rising sqrt (position).
[[nodiscard]] float getEqualPowerGain (float position, bool falling) noexcept;

// Gain of step 0..100 of the falling curve; steps outside are limited to the ends.
[[nodiscard]] float getEqualPowerTableGain (int step) noexcept;
} // namespace VQEqualPower
