/*
 * Computes a modulated value by folding the records of one sub-block over a base value.
 * subBlockFor picks the list; instrumentValue, groupValue and effectValue then walk it, keep the
 * records whose target matches and pass each through apply. Record order is part of the result,
 * because a replace discards what earlier records did. A null list gives the base back, so the
 * result of subBlockFor can be passed on unchecked.
 */
#include "engine/modulation/VQModulationReader.h"

const VQModulationData::SubBlock* VQModulationReader::subBlockFor (const VQModulationData* data, int index,
                                                                   bool fallBackToLastUsed) noexcept
{
    if (data == nullptr || index < 0)
        return nullptr;
    // Bounded by both counts, so the index below stays within the lists that exist.
    const auto used = juce::jmin (data->getNumUsedSubBlocks(), data->getNumSubBlocks());
    if (index < used)
        return &data->getSubBlock (index);
    // With 2 sub-blocks used, index 5 reads sub-block 1. When nothing was written there is no last
    // value to hold, and the result is null.
    if (fallBackToLastUsed && used > 0)
        return &data->getSubBlock (used - 1);
    return nullptr;
}

double VQModulationReader::apply (double running, const ModulationEntry& record) noexcept
{
    // From 0.5, a replace by 0.8 and then a multiply by 0.5 give 0.4; in the opposite order they
    // give 0.8.
    switch (record.modBehavior)
    {
        case (int) ModBehavior::replace:
            return record.value;
        case (int) ModBehavior::add:
            return running + record.value;
        case (int) ModBehavior::multiply:
            return running * record.value;
        default:
            return running;
    }
}

bool VQModulationReader::addressesGroup (const ModulationTarget& target, int groupIndex, const int* tags,
                                         int tagCount) noexcept
{
    // The target's count is a plain field, so it is clamped to keep the inner loop inside the tag
    // array.
    const auto targetTags = juce::jlimit (0, ModulationTarget::maxTags, target.tagCount);
    for (int a = 0; a < tagCount; ++a)
        for (int b = 0; b < targetTags; ++b)
            if (tags[a] == target.tags[(size_t) b])
                return true;
    return target.groupIndex == groupIndex;
}

double VQModulationReader::instrumentValue (const VQModulationData::SubBlock* records, BindingParameter parameter,
                                            double base) noexcept
{
    if (records == nullptr)
        return base;
    for (const auto& r : *records)
    {
        const auto& t = records->targetOf (r);
        // The level and type checks are needed because one list mixes records for all kinds of
        // targets.
        if (t.level == (int) BindingLevel::instrument && t.type == (int) BindingType::amp &&
            t.parameter == (int) parameter)
            base = apply (base, r);
    }
    return base;
}

double VQModulationReader::groupValue (const VQModulationData::SubBlock* records, BindingParameter parameter,
                                       int groupIndex, const int* tags, int tagCount, double base) noexcept
{
    if (records == nullptr)
        return base;
    for (const auto& r : *records)
    {
        const auto& t = records->targetOf (r);
        if (t.level == (int) BindingLevel::group && t.type == (int) BindingType::amp &&
            t.parameter == (int) parameter && addressesGroup (t, groupIndex, tags, tagCount))
            base = apply (base, r);
    }
    return base;
}

bool VQModulationReader::addressesEffect (const ModulationTarget& target, int level, int parameter, int groupIndex,
                                          int effectIndex, const int* tags, int tagCount) noexcept
{
    if (target.type != (int) BindingType::effect || target.level != level || target.parameter != parameter)
        return false;
    // With tags the group index is compared even when negative, so -1 then matches only a target
    // whose own index is -1 or that shares a tag. Without tags a negative index skips the group
    // test.
    if (tagCount > 0 ? ! addressesGroup (target, groupIndex, tags, tagCount)
                     : (groupIndex >= 0 && target.groupIndex != groupIndex))
        return false;
    return effectIndex < 0 || target.effectIndex == effectIndex;
}

double VQModulationReader::effectValue (const VQModulationData::SubBlock* records, int level, int parameter,
                                        int groupIndex, int effectIndex, const int* tags, int tagCount,
                                        double base) noexcept
{
    if (records == nullptr)
        return base;
    // Several bindings may address the same parameter, so the walk goes on after a match and each
    // one works on the result of the last.
    for (const auto& r : *records)
        if (addressesEffect (records->targetOf (r), level, parameter, groupIndex, effectIndex, tags, tagCount))
            base = apply (base, r);
    return base;
}
