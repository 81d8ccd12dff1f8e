#include "engine/modulation/VQModulationReader.h"

const VQModulationData::SubBlock* VQModulationReader::subBlockFor (const VQModulationData* data, int index,
                                                                   bool fallBackToLastUsed) noexcept
{
    if (data == nullptr || index < 0)
        return nullptr;
    const auto used = juce::jmin (data->getNumUsedSubBlocks(), data->getNumSubBlocks());
    if (index < used)
        return &data->getSubBlock (index);
    if (fallBackToLastUsed && used > 0)
        return &data->getSubBlock (used - 1);
    return nullptr;
}

double VQModulationReader::apply (double running, const ModulationRecord& record) noexcept
{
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

bool VQModulationReader::addressesGroup (const ModulationRecord& record, int groupIndex, const int* tags,
                                         int tagCount) noexcept
{
    const auto recordTags = juce::jlimit (0, ModulationTarget::maxTags, record.tagCount);
    for (int a = 0; a < tagCount; ++a)
        for (int b = 0; b < recordTags; ++b)
            if (tags[a] == record.tags[(size_t) b])
                return true;
    return record.groupIndex == groupIndex;
}

double VQModulationReader::instrumentValue (const VQModulationData::SubBlock* records, BindingParameter parameter,
                                            double base) noexcept
{
    if (records == nullptr)
        return base;
    for (const auto& r : *records)
        if (r.level == (int) BindingLevel::instrument && r.type == (int) BindingType::amp &&
            r.parameter == (int) parameter)
            base = apply (base, r);
    return base;
}

double VQModulationReader::groupValue (const VQModulationData::SubBlock* records, BindingParameter parameter,
                                       int groupIndex, const int* tags, int tagCount, double base) noexcept
{
    if (records == nullptr)
        return base;
    for (const auto& r : *records)
        if (r.level == (int) BindingLevel::group && r.type == (int) BindingType::amp &&
            r.parameter == (int) parameter && addressesGroup (r, groupIndex, tags, tagCount))
            base = apply (base, r);
    return base;
}

bool VQModulationReader::addressesEffect (const ModulationRecord& record, int level, int parameter, int groupIndex,
                                          int effectIndex, const int* tags, int tagCount) noexcept
{
    if (record.type != (int) BindingType::effect || record.level != level || record.parameter != parameter)
        return false;
    if (tagCount > 0 ? ! addressesGroup (record, groupIndex, tags, tagCount)
                     : (groupIndex >= 0 && record.groupIndex != groupIndex))
        return false;
    return effectIndex < 0 || record.effectIndex == effectIndex;
}

double VQModulationReader::effectValue (const VQModulationData::SubBlock* records, int level, int parameter,
                                        int groupIndex, int effectIndex, const int* tags, int tagCount,
                                        double base) noexcept
{
    if (records == nullptr)
        return base;
    for (const auto& r : *records)
        if (addressesEffect (r, level, parameter, groupIndex, effectIndex, tags, tagCount))
            base = apply (base, r);
    return base;
}
