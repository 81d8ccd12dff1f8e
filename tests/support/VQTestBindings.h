#pragma once
#include "engine/zones/VQEngineGroupFactory.h"
#include "instrument/VQBinding.h"
#include "instrument/VQFolderPathResolver.h"
#include "instrument/VQInstrument.h"
#include "support/VQTestPresets.h"

// An instrument over a small preset, to parse `binding` elements written inline in a test.
struct VQTestBindings
{
    explicit VQTestBindings (const juce::String& presetXml = "<Vantelmorrick><tags/></Vantelmorrick>")
        : preset (VQTestPresets::fromXml (presetXml))
    {
        instrument.loadFromTree (preset);
    }

    // A record for a single firing of the element.
    VQBinding parse (const juce::String& bindingXml)
    {
        VQBinding binding (instrument);
        binding.parse (VQTestPresets::fromXml (bindingXml));
        return binding;
    }

    juce::ValueTree preset;
    VQFolderPathResolver paths;
    VQEngineGroupFactory zonelessGroups; // groups without zones, for tag and group selection
    VQInstrument instrument{ paths, nullptr, preset, &zonelessGroups };
};
