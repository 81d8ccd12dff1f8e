#pragma once
#include <juce_core/juce_core.h>

// Numbers read from preset attributes, which may hold anything: "2147483648", "inf", "1e30".
// Whole numbers saturate at the int range instead of overflowing; reals that are not finite read as
// the attribute's default, so nothing a preset says can make the output inf or NaN. Stateless;
// safe on any thread.
namespace VQPresetNumber
{
// A gain beyond this is no setting anyone means; held here, a product of several gains stays finite.
constexpr float maxGain = 1.0e6f;

// The leading integer of a text (as JUCE reads it: spaces, a sign, digits), saturated; numbers
// other than text convert the same way. Anything else reads as 0.
[[nodiscard]] int toInt (const juce::var& value) noexcept;

// The value as a real, or defaultValue when it is not finite.
[[nodiscard]] double toFinite (const juce::var& value, double defaultValue);

// A linear gain: not finite reads as defaultGain; a finite one is held within +-maxGain.
[[nodiscard]] float toGain (const juce::var& value, float defaultGain);
} // namespace VQPresetNumber
