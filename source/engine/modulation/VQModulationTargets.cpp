/*
 * Numbers distinct modulation targets by their position in a list that only grows, so an index
 * once given out stays valid for that table.
 */
#include "engine/modulation/VQModulationTargets.h"

#include <algorithm>

bool ModulationTarget::sameTargetAs (const ModulationTarget& other) const noexcept
{
    if (level != other.level || type != other.type || parameter != other.parameter || groupIndex != other.groupIndex ||
        effectIndex != other.effectIndex || tagCount != other.tagCount)
        return false;

    // Both counts are equal by now, so one length serves both arrays; entries past it are ignored.
    const auto n = (size_t) juce::jlimit (0, maxTags, tagCount);
    return std::equal (tags.begin(), tags.begin() + (std::ptrdiff_t) n, other.tags.begin());
}

int VQModulationTargets::add (const ModulationTarget& target)
{
    if (const auto found = indexOf (target); found >= 0)
        return found;
    targets.push_back (target);
    return size() - 1;
}

int VQModulationTargets::indexOf (const ModulationTarget& target) const noexcept
{
    for (int i = 0; i < size(); ++i)
        if (targets[(size_t) i].sameTargetAs (target))
            return i;
    return -1;
}

bool VQModulationTargets::sameAs (const VQModulationTargets& other) const noexcept
{
    // Passing both end iterators makes tables of different length unequal, and order counts
    // because positions are the indices.
    return std::equal (targets.begin(), targets.end(), other.targets.begin(), other.targets.end(),
                       [] (const auto& a, const auto& b) { return a.sameTargetAs (b); });
}
