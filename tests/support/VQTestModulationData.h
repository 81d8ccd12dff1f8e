#pragma once
#include "engine/modulation/VQModulationData.h"

// A record store with a target table of its own that numbers each record's target as it is added,
// standing in for the preset's table in tests that write records by hand.
class VQTestModulationData : public VQModulationData
{
public:
    VQTestModulationData (int numSubBlocks, int recordsPerSubBlock)
        : VQModulationData (numSubBlocks, recordsPerSubBlock)
    {
        useTargets (&table);
    }

    void add (int subBlock, const ModulationRecord& record)
    {
        table.add (record);
        VQModulationData::add (subBlock, record);
    }

    VQModulationTargets table;
};
