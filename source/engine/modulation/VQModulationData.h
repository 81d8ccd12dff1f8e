#pragma once
#include <juce_core/juce_core.h>

#include "engine/modulation/VQModulationTargets.h"

#include <vector>

// What a binding writes for one sub-block: its target, how it combines (modBehavior: 0 replaces the
// running value, 1 adds to it, 2 multiplies it) and its value.
struct ModulationRecord : ModulationTarget
{
    int modBehavior = 0;
    double value = 0.0;
};

// A record as the store keeps it: the target is an index into the preset's target table, so a record
// is a few bytes instead of a copy of its tag list.
struct ModulationEntry
{
    int target = 0;
    int modBehavior = 0;
    double value = 0.0;
};

// The modulation records of one audio block, one fixed-capacity list per 64-sample sub-block
// (sub-block i covers samples 64 i .. 64 i + 63). Records address their targets by index into the
// preset's target table (VQModulationTargets), which the owning bank hands over with useTargets when
// the audio thread adopts it; the store also notes which targets the block wrote, for
// isTargetModulated.
//
// Sized by its owner off the audio thread (constructor, resize) for the largest block and the number
// of bindings that write into it; on the audio thread add, mergeFrom, reset and the readers never
// allocate: a record that does not fit its list, lands past the last list or addresses no target of
// the table is dropped. Shared by std::shared_ptr between the sampler, its voices and the effects;
// written and read within one render call on the audio thread.
class VQModulationData
{
public:
    static constexpr int samplesPerSubBlock = 64;

    // The records of one sub-block, in the order they were added.
    class SubBlock
    {
    public:
        [[nodiscard]] int size() const noexcept { return count; }
        [[nodiscard]] int capacity() const noexcept { return (int) records.size(); }
        [[nodiscard]] const ModulationEntry& operator[] (int i) const noexcept { return records[(size_t) i]; }
        [[nodiscard]] const ModulationEntry* begin() const noexcept { return records.data(); }
        [[nodiscard]] const ModulationEntry* end() const noexcept { return records.data() + count; }
        [[nodiscard]] const ModulationTarget& targetOf (const ModulationEntry& entry) const noexcept
        {
            return (*store->targets)[entry.target];
        }

    private:
        friend class VQModulationData;
        std::vector<ModulationEntry> records; // capacity slots, zero-initialised
        const VQModulationData* store = nullptr;
        int count = 0;
    };

    // Negative arguments leave the store empty.
    VQModulationData (int numSubBlocks, int capacity);

    // Sub-blocks a block of numSamples needs: 64 gives 1, 65 gives 2, 0 or less gives 0.
    [[nodiscard]] static int numSubBlocksFor (int numSamples) noexcept;

    // Owner thread, off the audio thread. Negative arguments are ignored. Surplus lists are freed,
    // missing ones created; a new capacity gives every list fresh empty storage.
    void resize (int numSubBlocks, int capacity);

    // Audio thread. The table the records' indices count in; the caller keeps it alive while the
    // store's records are read (the bank holds it with the store it publishes).
    void useTargets (const VQModulationTargets* table) noexcept { targets = table; }
    [[nodiscard]] const VQModulationTargets* getTargets() const noexcept { return targets; }

    // Audio thread
    void add (int subBlock, int targetIndex, int modBehavior, double value) noexcept;
    // Looks the target up in the table first (see VQModulationTargets::indexOf).
    void add (int subBlock, const ModulationTarget& target, int modBehavior, double value) noexcept;
    void add (int subBlock, const ModulationRecord& record) noexcept
    {
        add (subBlock, record, record.modBehavior, record.value);
    }
    // Records of another store numbered in another table are looked up in this one.
    void mergeFrom (const VQModulationData& other) noexcept;
    void reset() noexcept; // forget every record; keeps the record contents and the table
    void clear() noexcept; // like reset, and blanks the records that were in use

    [[nodiscard]] bool hasRecords() const noexcept { return numUsedSubBlocks > 0; }
    [[nodiscard]] int getNumUsedSubBlocks() const noexcept { return numUsedSubBlocks; }
    [[nodiscard]] int getNumSubBlocks() const noexcept { return (int) subBlocks.size(); }
    [[nodiscard]] int getCapacity() const noexcept { return capacity; }
    [[nodiscard]] const SubBlock& getSubBlock (int i) const noexcept { return subBlocks[(size_t) i]; }
    // The distinct targets written in this block, in the order first written.
    [[nodiscard]] int getNumTargets() const noexcept { return numWritten; }
    [[nodiscard]] const ModulationTarget& getTarget (int i) const noexcept { return (*targets)[written[(size_t) i]]; }

    // Whether some target written in this block addresses the given parameter. With tags given a
    // target matches by a shared tag or else by group index; without tags by group index when one is
    // given; effectIndex < 0 matches any effect.
    [[nodiscard]] bool isTargetModulated (int type, int level, int parameter, int groupIndex, int effectIndex,
                                          const int* tags, int tagCount) const noexcept;

private:
    void noteWritten (int targetIndex) noexcept;

    std::vector<SubBlock> subBlocks;
    const VQModulationTargets* targets = nullptr;
    std::vector<int> written; // table indices, one slot per record slot; numWritten of them in use
    int numWritten = 0;
    int numUsedSubBlocks = 0;
    int capacity = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VQModulationData)
};
