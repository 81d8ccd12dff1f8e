#pragma once
#include <juce_core/juce_core.h>

// Where a bus route or a zone output sends its signal. Stored presets name targets in text
// ("MAIN_OUTPUT", "AUX_STEREO_OUTPUT_n", "BUS_n"); the engine works with these codes.
using OutputTarget = int;

namespace VQOutputTarget
{
constexpr OutputTarget none = 0;
constexpr OutputTarget mainOutput = 1;
constexpr int numAuxStereoOutputs = 16;
constexpr int numBuses = 16;

// n counts from 1, as in the texts.
constexpr OutputTarget auxStereoOutput (int n) noexcept
{
    return n + 1;
}
constexpr OutputTarget bus (int n) noexcept
{
    return n + 1 + numAuxStereoOutputs;
}
} // namespace VQOutputTarget

// The code of an output text, ignoring case over the whole text (no trimming). Bus names count only
// where buses are allowed (zone outputs); elsewhere (bus routes, which must not feed a bus) and for
// any unknown text the result is VQOutputTarget::none.
[[nodiscard]] OutputTarget getOutputBusIndex (const juce::String& text, bool busesAllowed);
