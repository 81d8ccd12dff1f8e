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
} // namespace VQTempoSync
