#include "foundation/VQTempoSync.h"

namespace VQTempoSync
{
juce::String divisionNameForIndex (int index)
{
    if (! juce::isPositiveAndNotGreaterThan (index, maxDivisionIndex))
        return {};
    return tempoSyncDivisionNames[(size_t) index];
}

int divisionIndexForName (const juce::String& name) noexcept
{
    for (size_t i = 0; i < tempoSyncDivisionNames.size(); ++i)
        if (name == tempoSyncDivisionNames[i])
            return (int) i;
    return 0;
}

double beatsForDivisionIndex (int index) noexcept
{
    // In the order of the names: plain values are 4 / n beats, triplets two thirds, dotted one and a half.
    static constexpr std::array<double, tempoSyncDivisionNames.size()> beats{
        1.0 / 24.0, 1.0 / 16.0, 1.0 / 12.0, 3.0 / 32.0, 1.0 / 8.0, 1.0 / 6.0, 3.0 / 16.0,
        1.0 / 4.0,  1.0 / 3.0,  3.0 / 8.0,  1.0 / 2.0,  2.0 / 3.0, 3.0 / 4.0, 1.0,
        4.0 / 3.0,  3.0 / 2.0,  2.0,        8.0 / 3.0,  3.0,       4.0,       6.0
    };
    return beats[(size_t) juce::jlimit (0, maxDivisionIndex, index)];
}

double secondsForDivisionIndex (int index, double bpm) noexcept
{
    return 60.0 / bpm * beatsForDivisionIndex (index);
}
} // namespace VQTempoSync
