#include "engine/modulation/VQModulationData.h"

#include <algorithm>

bool ModulationTarget::sameTargetAs (const ModulationTarget& other) const noexcept
{
    if (level != other.level || type != other.type || parameter != other.parameter || groupIndex != other.groupIndex ||
        effectIndex != other.effectIndex || tagCount != other.tagCount)
        return false;

    const auto n = (size_t) juce::jlimit (0, maxTags, tagCount);
    return std::equal (tags.begin(), tags.begin() + (std::ptrdiff_t) n, other.tags.begin());
}

VQModulationData::VQModulationData (int numSubBlocks, int recordsPerSubBlock)
{
    if (numSubBlocks >= 0 && recordsPerSubBlock >= 0)
        resize (numSubBlocks, recordsPerSubBlock);
}

int VQModulationData::numSubBlocksFor (int numSamples) noexcept
{
    return numSamples <= 0 ? 0 : (numSamples + samplesPerSubBlock - 1) / samplesPerSubBlock;
}

void VQModulationData::resize (int numSubBlocks, int recordsPerSubBlock)
{
    if (numSubBlocks < 0 || recordsPerSubBlock < 0)
        return;

    const bool capacityChanged = recordsPerSubBlock != capacity;
    capacity = recordsPerSubBlock;

    if (capacityChanged)
        for (auto& list : subBlocks)
        {
            list.records.assign ((size_t) capacity, ModulationEntry{});
            list.count = 0;
        }

    const auto oldSize = subBlocks.size();
    subBlocks.resize ((size_t) numSubBlocks);
    for (auto i = oldSize; i < subBlocks.size(); ++i)
        subBlocks[i].records.assign ((size_t) capacity, ModulationEntry{});
    for (auto& list : subBlocks)
        list.targets = &targets;

    // Every binding writes one target, so the store never sees more distinct targets than slots.
    targets.resize ((size_t) capacity);
    numTargets = std::min (numTargets, capacity);
    numUsedSubBlocks = std::min (numUsedSubBlocks, numSubBlocks);
}

void VQModulationData::add (int subBlock, const ModulationTarget& target, int modBehavior, double value) noexcept
{
    // Past the last list the record has nowhere to go without allocating: the owner sizes the store
    // for its largest block, so this only happens when a caller renders more than it prepared for.
    if (subBlock < 0 || subBlock >= (int) subBlocks.size())
        return;

    auto& list = subBlocks[(size_t) subBlock];
    const auto index = addTargetIfAbsent (target);
    if (index >= 0 && list.count < capacity)
        list.records[(size_t) list.count++] = { index, modBehavior, value };

    numUsedSubBlocks = std::max (numUsedSubBlocks, subBlock + 1);
}

int VQModulationData::addTargetIfAbsent (const ModulationTarget& target) noexcept
{
    for (int i = 0; i < numTargets; ++i)
        if (targets[(size_t) i].sameTargetAs (target))
            return i;

    if (numTargets >= (int) targets.size())
        return -1;

    targets[(size_t) numTargets] = target;
    return numTargets++;
}

void VQModulationData::mergeFrom (const VQModulationData& other) noexcept
{
    for (int i = 0; i < other.numUsedSubBlocks; ++i)
    {
        const auto& list = other.subBlocks[(size_t) i];
        for (const auto& entry : list)
            add (i, list.targetOf (entry), entry.modBehavior, entry.value);
    }
}

void VQModulationData::reset() noexcept
{
    numUsedSubBlocks = 0;
    numTargets = 0;
    for (auto& list : subBlocks)
        list.count = 0;
}

void VQModulationData::clear() noexcept
{
    for (auto& list : subBlocks)
        std::fill (list.records.begin(), list.records.begin() + list.count, ModulationEntry{});
    std::fill (targets.begin(), targets.begin() + numTargets, ModulationTarget{});
    reset();
}

bool VQModulationData::isTargetModulated (int type, int level, int parameter, int groupIndex, int effectIndex,
                                          const int* tags, int tagCount) const noexcept
{
    if (numUsedSubBlocks == 0)
        return false;

    for (int i = 0; i < numTargets; ++i)
    {
        const auto& t = targets[(size_t) i];
        if (t.type != type || t.level != level || t.parameter != parameter)
            continue;

        bool groupMatches = true;
        if (tagCount > 0)
        {
            groupMatches = t.groupIndex == groupIndex;
            for (int a = 0; a < tagCount && ! groupMatches; ++a)
                for (int b = 0; b < std::min (t.tagCount, ModulationTarget::maxTags) && ! groupMatches; ++b)
                    groupMatches = tags[a] == t.tags[(size_t) b];
        }
        else if (groupIndex >= 0)
        {
            groupMatches = t.groupIndex == groupIndex;
        }

        if (groupMatches && (effectIndex < 0 || t.effectIndex == effectIndex))
            return true;
    }
    return false;
}
