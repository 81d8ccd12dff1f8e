#pragma once
#include <juce_core/juce_core.h>

#include <array>

// The tempo-sync division names, shortest note value first. Controls and parameters in tempo-sync
// mode store the index and show the name, so the order is part of stored presets: never reorder.
namespace VQTempoSync
{
inline constexpr std::array<const char*, 21> tempoSyncDivisionNames{
    "1/64 triplet", "1/64", "1/32 triplet", "1/64 dotted", "1/32", "1/16 triplet", "1/32 dotted", "1/16", "1/8 triplet",
    "1/16 dotted",  "1/8",  "1/4 triplet",  "1/8 dotted",  "1/4",  "1/2 triplet",  "1/4 dotted",  "1/2",  "1 triplet",
    "1/2 dotted",   "1",    "1/1 dotted"
};

inline constexpr int maxDivisionIndex = (int) tempoSyncDivisionNames.size() - 1;

// The name at index, or empty text outside 0 .. maxDivisionIndex.
[[nodiscard]] juce::String divisionNameForIndex (int index);

// Exact comparison, letter case included; an unknown name gives 0, as stored values expect.
[[nodiscard]] int divisionIndexForName (const juce::String& name) noexcept;

// The length of the division at index in beats (quarter notes); an index below 0 counts as 0 and one
// above maxDivisionIndex as maxDivisionIndex.
[[nodiscard]] double beatsForDivisionIndex (int index) noexcept;

// The length of the division at index in seconds at a tempo in bpm (above 0).
[[nodiscard]] double secondsForDivisionIndex (int index, double bpm) noexcept;
} // namespace VQTempoSync
