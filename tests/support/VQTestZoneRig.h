#pragma once
#include "engine/pipeline/VQEngine.h"
#include "engine/streaming/VQSampleFolders.h"
#include "engine/streaming/VQWaveCache.h"
#include "engine/zones/VQGroup.h"
#include "engine/zones/VQSamplerSound.h"
#include "engine/zones/VQZoneContext.h"
#include "foundation/VQIdentifiers.h"
#include "instrument/VQFolderPathResolver.h"
#include "instrument/VQInstrument.h"
#include "support/VQTestFolders.h"
#include "support/VQTestPresets.h"

#include <gtest/gtest.h>

// An instrument built from a preset written in the test, in an engine as the processor assembles
// it: the sample folders (the preset folder is a scratch folder), the file pool, the zone context.
struct VQTestZoneRig
{
    explicit VQTestZoneRig (const juce::String& presetXml)
        : preset (VQTestPresets::fromXml (presetXml))
    {
        presetFolder.createDirectory();
        // As the file manager does at a load: the base folder starts at the preset's folder.
        folders.setPresetFolder (presetFolder);
        folders.setSampleBaseFolder (presetFolder);
        folders.setStateTree (preset);
        instrument.loadFromTree (preset);
    }

    VQSamplerSound& zone (int groupIndex, int zoneIndex) const
    {
        auto* group = instrument.getGroup (groupIndex);
        EXPECT_NE (group, nullptr);
        EXPECT_LT (zoneIndex, group->getZones().size());
        return *group->getZones()[zoneIndex];
    }

    // What the sample-loading job does for a zone, plus the reload the file's opening schedules.
    VQSamplerSound& load (VQSamplerSound& z) const
    {
        z.applyProperty (VQIds::path, true);
        z.flushPendingReload();
        return z;
    }

    juce::ValueTree groupElement (int groupIndex) const { return instrument.getGroup (groupIndex)->getTree(); }

    VQTestFolders scratch;
    const juce::File presetFolder = scratch.root.getChildFile ("preset");
    juce::ValueTree preset;
    VQEngine engine{ preset, nullptr,
                     [] (const VQSampleFolders&) { return std::make_unique<VQFolderPathResolver>(); } };
    VQSampleFolders& folders = engine.folders;
    VQWaveCache& pool = engine.pool;
    VQZoneContext& context = engine.zoneContext;
    VQInstrument& instrument = engine.instrument;
};
