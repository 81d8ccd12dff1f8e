#pragma once
#include "engine/modulation/VQModulationData.h"
#include "instrument/VQBindingCodes.h"

// How the engine's modulated values read the records of one sub-block: each matching record, in
// order, replaces, adds to or multiplies a running value that starts from the unmodulated setting.
// Stateless; audio thread; never allocates.
class VQModulationReader
{
public:
    // The records of sub-block index, or nullptr when that sub-block was not written. With
    // fallBackToLastUsed a later sub-block reads the last one written (players keep the value they
    // last had); without it a sub-block beyond the written ones has no records.
    [[nodiscard]] static const VQModulationData::SubBlock* subBlockFor (const VQModulationData* data, int index,
                                                                        bool fallBackToLastUsed) noexcept;

    // One record applied to a running value: 0 replaces it, 1 adds, 2 multiplies, anything else
    // leaves it.
    [[nodiscard]] static double apply (double running, const ModulationEntry& record) noexcept;

    // A record addresses a group through a shared tag when the group has tags, else (or when no tag
    // is shared) through its group index.
    [[nodiscard]] static bool addressesGroup (const ModulationTarget& target, int groupIndex, const int* tags,
                                              int tagCount) noexcept;

    // base after the instrument-level amp records of that parameter; indexes and tags not compared.
    [[nodiscard]] static double instrumentValue (const VQModulationData::SubBlock* records, BindingParameter parameter,
                                                 double base) noexcept;

    // base after the group-level amp records of that parameter addressed to the group.
    [[nodiscard]] static double groupValue (const VQModulationData::SubBlock* records, BindingParameter parameter,
                                            int groupIndex, const int* tags, int tagCount, double base) noexcept;

    // An effect record addresses a processor's parameter at the given level: with tags by a shared tag or
    // else the group index, without tags by the group index when it is 0 or above; effectIndex < 0
    // matches any effect.
    [[nodiscard]] static bool addressesEffect (const ModulationTarget& target, int level, int parameter, int groupIndex,
                                               int effectIndex, const int* tags, int tagCount) noexcept;

    // base after the effect records of that parameter addressed as addressesEffect says.
    [[nodiscard]] static double effectValue (const VQModulationData::SubBlock* records, int level, int parameter,
                                             int groupIndex, int effectIndex, const int* tags, int tagCount,
                                             double base) noexcept;
};
