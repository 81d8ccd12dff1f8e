/*
 * Collects the modulation records of one block in preallocated lists, one per sub-block. Both the
 * overload taking a target and mergeFrom end in the index-based add, so its range and capacity
 * checks hold for every record stored. That add also notes each target once for the whole block,
 * which lets isTargetModulated answer without walking the lists. A table must be set with
 * useTargets before records are added, since without one they are dropped.
 */
#include "engine/modulation/VQModulationData.h"

#include <algorithm>

VQModulationData::VQModulationData (int numSubBlocks, int recordsPerSubBlock)
{
    if (numSubBlocks >= 0 && recordsPerSubBlock >= 0)
        resize (numSubBlocks, recordsPerSubBlock);
}

int VQModulationData::numSubBlocksFor (int numSamples) noexcept
{
    // Integer division rounded up: 100 samples give (100 + 63) / 64 = 2. The early 0 keeps a large
    // negative count from giving a negative result.
    return numSamples <= 0 ? 0 : (numSamples + samplesPerSubBlock - 1) / samplesPerSubBlock;
}

void VQModulationData::resize (int numSubBlocks, int recordsPerSubBlock)
{
    if (numSubBlocks < 0 || recordsPerSubBlock < 0)
        return;

    // Compared before capacity is overwritten; with an unchanged capacity the surviving lists keep
    // their records.
    const bool capacityChanged = recordsPerSubBlock != capacity;
    capacity = recordsPerSubBlock;

    if (capacityChanged)
        for (auto& list : subBlocks)
        {
            list.records.assign ((size_t) capacity, ModulationEntry{});
            list.count = 0;
        }

    // Lists up to the old size already have storage of the right capacity, so only those created
    // by the resize need it.
    const auto oldSize = subBlocks.size();
    subBlocks.resize ((size_t) numSubBlocks);
    for (auto i = oldSize; i < subBlocks.size(); ++i)
        subBlocks[i].records.assign ((size_t) capacity, ModulationEntry{});
    // Set on every list, new ones included, because targetOf reaches the table through this
    // pointer.
    for (auto& list : subBlocks)
        list.store = this;

    // Every binding writes one target, so the store never sees more distinct targets than slots.
    written.resize ((size_t) capacity);
    numWritten = std::min (numWritten, capacity);
    numUsedSubBlocks = std::min (numUsedSubBlocks, numSubBlocks);
}

void VQModulationData::add (int subBlock, int targetIndex, int modBehavior, double value) noexcept
{
    // Past the last list the record has nowhere to go without allocating: the owner sizes the store
    // for its largest block, so this only happens when a caller renders more than it prepared for.
    if (subBlock < 0 || subBlock >= (int) subBlocks.size())
        return;

    auto& list = subBlocks[(size_t) subBlock];
    // Checking the index here is what lets targetOf and getTarget index the table without a check
    // of their own.
    if (targets != nullptr && targets->contains (targetIndex) && list.count < capacity)
    {
        list.records[(size_t) list.count++] = { targetIndex, modBehavior, value };
        noteWritten (targetIndex);
    }

    // Reached even when the record was dropped. Writing sub-block 3 first gives 4 used sub-blocks,
    // the first three with empty lists.
    numUsedSubBlocks = std::max (numUsedSubBlocks, subBlock + 1);
}

void VQModulationData::add (int subBlock, const ModulationTarget& target, int modBehavior, double value) noexcept
{
    // An index of -1 fails the contains check, so an unknown target is dropped but its sub-block
    // still counts as used.
    add (subBlock, targets != nullptr ? targets->indexOf (target) : -1, modBehavior, value);
}

void VQModulationData::noteWritten (int targetIndex) noexcept
{
    for (int i = 0; i < numWritten; ++i)
        if (written[(size_t) i] == targetIndex)
            return;
    if (numWritten < (int) written.size())
        written[(size_t) numWritten++] = targetIndex;
}

void VQModulationData::mergeFrom (const VQModulationData& other) noexcept
{
    // Compares addresses, not contents: equal tables held in two objects still take the slower
    // lookup by target.
    const bool sameNumbers = other.targets == targets;
    for (int i = 0; i < other.numUsedSubBlocks; ++i)
    {
        const auto& list = other.subBlocks[(size_t) i];
        for (const auto& entry : list)
            if (sameNumbers)
                add (i, entry.target, entry.modBehavior, entry.value);
            else
                add (i, list.targetOf (entry), entry.modBehavior, entry.value);
    }
}

void VQModulationData::reset() noexcept
{
    numUsedSubBlocks = 0;
    numWritten = 0;
    for (auto& list : subBlocks)
        list.count = 0;
}

void VQModulationData::clear() noexcept
{
    // Must come before reset, which zeroes the counts that say how many records to blank.
    for (auto& list : subBlocks)
        std::fill (list.records.begin(), list.records.begin() + list.count, ModulationEntry{});
    reset();
}

bool VQModulationData::isTargetModulated (int type, int level, int parameter, int groupIndex, int effectIndex,
                                          const int* tags, int tagCount) const noexcept
{
    if (numUsedSubBlocks == 0)
        return false;

    for (int i = 0; i < numWritten; ++i)
    {
        const auto& t = getTarget (i);
        if (t.type != type || t.level != level || t.parameter != parameter)
            continue;

        bool groupMatches = true;
        if (tagCount > 0)
        {
            // An equal group index is enough; tags are searched only when it differs, and the
            // first shared tag ends both loops. A group with index 2 and tag 5 matches a target
            // with index -1 and tag 5.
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
